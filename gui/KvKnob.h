#pragma once
// The value control: a rotary knob or slider drawn from a film strip (or, without
// one, a value box). Relative drags, absolute clicks on sliders, the wheel, reset
// on Ctrl-click or double click, a context menu on the right button, a bound model
// float, a touch float held while the user interacts, spring back to the middle.

#include "gui/KvBinding.h"
#include "gui/KvControl.h"
#include "gui/KvValueMagnet.h"

#include <cstdint>
#include <memory>

class KvKnob : public KvControl
{
public:
    KvKnob(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
           CBitmap* strip, int32_t frameHeight, int32_t frameCount, float sensitivity);
    ~KvKnob() override;

    /// @name CView, CControl and KvControl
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
    void getBounds(CRect& out) const override;
    void onIdle(int32_t arg) override;
    void setBounds(const CRect& rect) override { setViewSizeWithMargins(rect); }
    void setContextMenu(KvControl* menu) override { contextMenu = menu; }
    void setContextTag(int32_t t) override { contextTag = t; }
    int32_t getContextTag() override { return contextTag; }

    /// The value shown: the bound float within its range, else the control value;
    /// always 0..1 (an empty range gives 0).
    float shownValue() const;
    /// The film-strip frame for v, or -1 when there is nothing to draw.
    int32_t frameFor(float v) const;

    /// The value a drag or wheel step proposes, held by the magnet when one is set.
    float snapped(float proposed) const
    {
        return magnet ? magnet->snap(value, proposed) : proposed;
    }
    /// A press offers the frame's undo recorder a record of undoRecordKind, when both exist.
    void offerUndoRecord();
    /// After a wheel step set the value: holds the touch flag for wheelTouchHold, tells
    /// the listener (inside begin/end with editBracketing) and redraws.
    void reportWheelStep();

    /// @name Fields the panels set directly
    std::unique_ptr<KvValueMagnet> magnet;
    int32_t lastPoint[2] = {0, 0};
    KvControl* contextMenu = nullptr;
    CBitmap* stripBitmap = nullptr;
    CBitmap* backgroundBitmap = nullptr;
    CBitmap* overlayBitmap = nullptr;
    KvBinding valueBinding;
    KvBinding overlayBinding;
    KvBinding touchFlag;
    int32_t wheelTouchHold = 0;
    int64_t touchReleaseDeadline = -1;
    int32_t frameHeight;
    int32_t frameCount;
    int32_t overlayMode = 0;
    int32_t bitmapDrawMode = 0;
    uint8_t alpha = 0;
    float lastOverlay = 0.0f;
    float rangeMax = 1.0f;
    float rangeMin = 0.0f;
    float sensitivity;
    int32_t absoluteMode = 0;
    int32_t contextTag = -1;
    int32_t dragMode = 0;
    int32_t boxStyle = 0;
    bool dragging = false;
    bool springBack = false;
    bool drawDisabled = false;
    bool inclusiveFrames = false;
    bool menuAtPoint = true;
    bool horizontalStrip = false;
    bool forceRelative = false;

private:
    bool relative() const { return absoluteMode == 0 || forceRelative; }
    float valueFromPoint(const CPoint& where) const;
    void setClamped(float v);
    void setTouch(float v);
    void endGesture(const CPoint& where, bool always);
    void paint(CDrawContext* context, const CRect& update, bool partial);
};
