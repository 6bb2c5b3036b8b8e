#pragma once
// The header bar's horizontal controls: the fader ("Dry/Wet", "Swing") that shows its
// label at rest and the value while in use, and the peak meter with its clip light.

#include "gui/KvBinding.h"
#include "gui/KvControl.h"

#include <cstdint>
#include <string>

class PtFader : public KvControl
{
public:
    /// The mouse area reaches 16 px above and below the bar.
    PtFader(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);

    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    using CView::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    void onIdle(int32_t arg) override;
    void setContextMenu(KvControl* menu) override { contextMenu = menu; }

    /// The text drawn on the bar now: the label at rest, else the value in percent.
    std::string caption() const;

    /// @name Fields the header sets directly
    CBitmap* leftCap = nullptr;
    CBitmap* middle = nullptr;
    CBitmap* rightCap = nullptr;
    CBitmap* hoverLeftCap = nullptr;
    CBitmap* hoverMiddle = nullptr;
    CBitmap* hoverRightCap = nullptr;
    KvBinding boundValue;
    std::string label;
    KvControl* contextMenu = nullptr;
    int32_t lastPoint[2] = {0, 0};
    uint8_t dragging = 0;
    uint8_t hovered = 0;

private:
    float shown() const;
    void endDrag();

    bool editOpen = false;
};

class PtLevelMeter : public KvControl
{
public:
    PtLevelMeter(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);

    void draw(CDrawContext* context) override;
    void onIdle(int32_t arg) override;
    /// The light sits at the right end; the bar takes the rest.
    void setClipLight(CBitmap* light);

    /// @name Fields the header sets directly
    CBitmap* barLeftCap = nullptr;
    CBitmap* barMiddle = nullptr;
    CBitmap* barRightCap = nullptr;
    CBitmap* clipLight = nullptr;
    CRect barRect;
    CRect clipRect;
    KvBinding source;
    int32_t drawnWidth = 0;
    int64_t clipHoldMs = 500;
    int64_t clipTime;
    float level = -1.0f;
    uint8_t clipOn = 0;
};
