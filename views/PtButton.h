#pragma once
// The product's clickable controls: PtButton (bitmap or text, toggle or momentary,
// gated by an optional condition, an optional right-click menu) and PtMenuOpener
// (a sliced button with an icon and a label whose release asks for a menu or panel).

#include "gui/KvBinding.h"
#include "gui/KvControl.h"

#include <cstdint>
#include <memory>
#include <string>

class KvCondition;
class PtButton;

/// Opens a context menu or panel at where with tag; anchor is the opener's mouse area.
void ptOpenContextMenu(KvControl* menu, const CPoint& where, int32_t tag, const CRect* anchor);

class PtButton : public KvControl
{
public:
    using CustomDraw = void (*)(CDrawContext* context, const CRect& rect, bool pressed,
                                bool hovered, PtButton* button, void* userData);

    /// margins: left, top, right, bottom growth of the mouse area; momentary: 1, or 0
    /// for a toggle. The background is a vertical strip of frames as high as the button.
    PtButton(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
             CBitmap* background, const int32_t margins[4], bool momentary,
             KvControl* contextMenu = nullptr);
    ~PtButton() override;

    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    using CView::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    void onIdle(int32_t arg) override;
    void setViewSizeWithMargins(const CRect& rect) override;
    void setContextMenu(KvControl* menu) override { contextMenu = menu; }

    /// The source y of the background frame drawn now, or -1 for none.
    int32_t frameSourceY() const;
    /// Owned from now on; the previous condition is deleted.
    void setCondition(KvCondition* c);
    void setPressDraw();
    void setCheckDraw();
    /// Custom looks: frames normal, hovered, pressed; and the settings' checkbox.
    static void drawPressFrame(CDrawContext* context, const CRect& rect, bool pressed, bool hovered,
                               PtButton* button, void* userData);
    static void drawCheckFrame(CDrawContext* context, const CRect& rect, bool pressed, bool hovered,
                               PtButton* button, void* userData);

    /// @name Fields the views set directly
    CustomDraw customDraw = nullptr;
    void* customDrawData = nullptr;
    KvControl* wheelTarget = nullptr;
    int32_t textAlignment = 0;
    CBitmap* hoverMark = nullptr;
    CColor hoverTextColor = kTransparentCColor;
    CColor pressedTextColor = kTransparentCColor;
    int32_t mouseMargins[4];
    KvControl* contextMenu = nullptr;
    KvBinding boundValue;
    std::string label;
    const std::string* boundText = nullptr;
    std::unique_ptr<KvCondition> condition;
    uint8_t rightClick = 0;
    uint8_t pressed = 0;
    uint8_t hovered = 0;
    uint8_t momentary;
    uint8_t hoverOnly = 0;

private:
    bool allowed() const;
    void drawText(CDrawContext* context);
};

class PtMenuOpener : public KvControl
{
public:
    PtMenuOpener(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                 const int32_t margins[4], bool momentary, KvControl* contextMenu = nullptr);

    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    using CView::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    void onIdle(int32_t arg) override;
    void setViewSizeWithMargins(const CRect& rect) override;
    void setContextMenu(KvControl* menu) override { contextMenu = menu; }

    /// The icon's place and source y now (source y -1: no icon).
    CRect iconRect() const;
    int32_t iconSourceY() const;
    /// The label as drawn: cut from its end until it fits, without dots.
    std::string fittedLabel(CDrawContext* context) const;

    /// @name Fields the views set directly
    CBitmap* leftCap = nullptr;
    CBitmap* middle = nullptr;
    CBitmap* rightCap = nullptr;
    CBitmap* icon = nullptr;
    KvControl* wheelTarget = nullptr;
    int32_t textAlignment = 0;
    int32_t mouseMargins[4];
    KvControl* contextMenu = nullptr;
    KvBinding boundValue;
    std::string label;
    const std::string* boundText = nullptr;
    uint8_t pressed = 0;
    uint8_t hovered = 0;
    uint8_t momentary;
    uint8_t disabledLook = 0;
};
