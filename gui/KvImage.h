#pragma once
// A bitmap whose position, size, source offset and alpha follow bound floats, read
// on every idle tick. Optionally clickable (tells a target "mousedown") and with a
// second bitmap while hovered.

#include "gui/KvBinding.h"
#include "gui/KvControl.h"

class KvImage : public KvControl
{
public:
    KvImage(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
            CBitmap* bitmap, CBitmap* secondBitmap = nullptr);
    ~KvImage() override;

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    bool hitTest(const CPoint& where, int32_t buttons = -1) override;
    void onIdle(int32_t arg) override;
    void setViewSizeWithMargins(const CRect& rect) override;
    void setBounds(const CRect& rect) override;
    void forgetControl(KvControl* control) override;

    /// Reads the bindings; moves the view and marks it dirty when something changed.
    void applyBindings();
    void setHoverBitmap(CBitmap* b);

    CBaseObject* notifyTarget = nullptr;
    /// Unbound offsets, growths and sources read 0.
    KvBinding offsetX;
    KvBinding offsetY;
    KvBinding growX;
    KvBinding growY;
    KvBinding sourceX;
    KvBinding sourceY;
    KvBinding alphaBinding;
    /// 0 or less draws once; else columns this wide from the left edge.
    int32_t tileWidth = 0;
    CRect baseRect;
    bool hovered = false;
    bool clickable = false;
    bool frozen = false;

protected:
    void moveBase(int32_t x, int32_t y) override { baseRect.moveTo(x, y); }

private:
    void paint(CDrawContext* context, const CRect& clip);

    CBitmap* bitmap = nullptr;
    CBitmap* hoverBitmap = nullptr;
    float lastOffsetX = 0.0f;
    float lastOffsetY = 0.0f;
    float lastAlpha = 0.0f;
    int32_t lastSourceX = 0;
    int32_t lastSourceY = 0;
};
