#pragma once
// The film-strip knob of the effect and modulation panels: a KvKnob that reports its
// edits to the owning view in paired brackets (a press, a wheel series), drags finer,
// steps the wheel by the parameter's positions when the user wants that, draws
// stepped parameters at their positions and shows selection and hover rings.

#include "gui/KvBinding.h"
#include "gui/KvKnob.h"

#include <cstdint>

/// A unit's step count as the knob takes it: 0 (continuous) for negative or NaN
/// counts, at most kMaxSteps.
uint32_t ptStepCount(float steps);

class PtKnob : public KvKnob
{
public:
    static constexpr uint32_t kMaxSteps = 1024;

    PtKnob(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
           CBitmap* strip, int32_t frameHeight, int32_t frameCount, float sensitivity);

    /// @name CView, CControl and KvControl
    void draw(CDrawContext* context) override;
    void drawRect(CDrawContext* context, const CRect& update) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    using KvKnob::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    void onIdle(int32_t arg) override;

    /// v moved to the nearest of `steps` positions (unchanged when continuous).
    float stepped(float v) const;
    /// The value a wheel step of distance gives from the current value.
    float wheelTarget(float distance, int32_t buttons) const;
    /// A wheel series is open: its begin was sent, its end comes when the hold expires.
    bool wheelEditOpen() const { return wheelSeriesOpen; }

    /// @name Fields the panels set directly
    uint32_t steps = 0;
    CBitmap* selectedRing = nullptr;
    CBitmap* hoverRing = nullptr;
    CBitmap* bipolarMark = nullptr;
    float raster = 0.0f;
    /// Non-zero: wheel steps move by one stepped position (the user's setting).
    KvBinding rasteredWheel;
    /// @name State the owning view reads
    uint8_t wheelEditing = 0;
    uint8_t hovered = 0;
    uint8_t inPress = 0;

private:
    uint32_t stepCount() const { return steps < kMaxSteps ? steps : kMaxSteps; }
    void endPressEdit();
    void endWheelEdit();
    void paint(CDrawContext* context, const CRect& update);
    void blit(CDrawContext* context, CBitmap* bitmap, const CRect& rect, const CPoint& source);

    int64_t wheelSeriesDeadline = 0;
    bool pressEditOpen = false;
    bool wheelSeriesOpen = false;
};
