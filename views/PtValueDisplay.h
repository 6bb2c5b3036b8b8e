#pragma once
// A parameter's caption that turns into its formatted value while its knob is in use
// (the knob writes showValue through its touch binding); it can itself be dragged
// and wheeled.

#include "gui/KvBinding.h"
#include "gui/KvControl.h"

#include <cstddef>
#include <cstdint>
#include <string>

class KvEffect;
class KvOptionMenu;
class PtKnob;

class PtValueDisplay : public KvControl
{
public:
    /// Formatters write at most outSize bytes, the terminating zero included.
    using Format = void (*)(float value, char* out, std::size_t outSize);
    using FormatWithData = void (*)(float value, char* out, std::size_t outSize, void* userData);
    /// The display text buffer, as large as the effects' display texts.
    static constexpr std::size_t kTextSize = 64;
    /// lastShownValue after bindValue: no real value equals it, so the next idle redraws.
    static constexpr float kRedrawSentinel = 1000.345f;

    /// flags is kept for the creator and not used.
    PtValueDisplay(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                   uint8_t flags = 0);

    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    using CView::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    void onIdle(int32_t arg) override;
    void setContextMenu(KvControl* menu) override { contextMenu = menu; }

    /// Binds the shown value; the next idle redraws.
    void bindValue(KvBinding value, KvEffect* effect, int32_t parameterIndex, KvBinding optionByte);
    /// The text draw shows now (empty without a bound value).
    std::string text() const;

    /// @name Fields the panels set directly
    Format formatValue = nullptr;
    FormatWithData formatValueWithData = nullptr;
    PtKnob* linkedKnob = nullptr;
    CColor valueColor = kUnsetColor;
    void* userData = nullptr;
    std::string caption;
    int32_t alignment = 1;
    /// Text wider than this (0: the view's width) is drawn smaller, down to three quarters
    /// of fontSize: the effect panel's displays are wider than their columns.
    int32_t textWidthLimit = 0;
    CControlListener* editListener = nullptr;
    float lastShownValue = -1.0f;
    KvBinding boundValue;
    KvEffect* effect = nullptr;
    int32_t parameterIndex = 0;
    /// The parameter's option byte; unbound reads as option 0.
    KvBinding optionByte;
    KvOptionMenu* nameMenu = nullptr;
    KvControl* contextMenu = nullptr;
    int32_t lastPoint[2] = {0, 0};
    /// Non-zero: the value is shown instead of the caption.
    float showValue = 0.0f;
    uint8_t lastShownOption = 0;
    uint8_t dragging = 0;
    uint8_t lastShowState = 0;
    uint8_t flags;

    static constexpr CColor kUnsetColor{1, 1, 1, 0};

private:
    bool showsCaption() const { return !caption.empty() && showValue == 0.0f; }
    void endDrag();

    bool editOpen = false;
    /// What the last draw measured: the text, for which font, size and width, and the
    /// size it drew at.
    std::string measuredText;
    const void* measuredFont = nullptr;
    int32_t measuredFor = 0;
    double measuredLimit = 0.0;
    int32_t drawnSize = 0;
    std::string drawnText; // the text fitted to the width (shrunk, then cut with an ellipsis)
};
