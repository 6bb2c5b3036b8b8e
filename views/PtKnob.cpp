/*
 * Turns presses, drags and wheel turns into value changes for the listener, and paints the knob as
 * stacked bitmaps. A press opens an edit in onMouseDown, onMouseMoved changes the value, and
 * onMouseUp or onMouseCancel closes the edit. A wheel turn opens a series that onIdle closes once
 * no further turn has come for the hold time, so idle calls are needed for its end to be sent.
 * pressEditOpen and wheelSeriesOpen remember which end is still owed. paint() draws the value
 * through stepped(), so what is shown can differ from the exact value held.
 */
#include "views/PtKnob.h"

#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/KvMouse.h"

#include <algorithm>
#include <cmath>

// The limit is tested in float before the cast, because converting a float too large for uint32_t
// is undefined. 5000 gives 1024, 7.9 gives 7 and 0.5 gives 0.
uint32_t ptStepCount(float steps)
{
    if (!(steps >= 1.0f)) return 0; // negative and NaN too
    return steps >= float(PtKnob::kMaxSteps) ? PtKnob::kMaxSteps : uint32_t(steps);
}

namespace
{
/// The value ring's place inside the knob's background.
constexpr int32_t kRingInset = 14;

// NaN fails the comparison and comes out as 0.
float clamp01(float v)
{
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}
} // namespace

PtKnob::PtKnob(const CRect& r, CControlListener* l, int32_t t, KvFrame* f, CBitmap* strip,
               int32_t fh, int32_t fc, float s)
    : KvKnob(r, l, t, f, strip, fh, fc, s)
{
    // Frames lie side by side in the strip, so paint() picks one by moving along x.
    horizontalStrip = true;
}

float PtKnob::stepped(float v) const
{
    const uint32_t n = stepCount();
    if (n == 0) return v;
    const int32_t g = int32_t(float(n - 1) * v + 0.5f);
    if (g == int32_t(n - 1)) return 1.0f;
    return g > 0 ? (float(g) + 0.5f) / float(n) : 0.0f;
}

// ---- edit brackets --------------------------------------------------------------
// Every controlBeginEdit the view hears is matched by one controlEndEdit: a press's
// at its release (or at once when the press ends there), a wheel series' when the
// wheel hold runs out.

void PtKnob::endPressEdit()
{
    // The flag drops before the listener is called, so a call that leads back here cannot end the
    // same edit twice.
    if (!pressEditOpen) return;
    pressEditOpen = false;
    if (listener) listener->controlEndEdit(this);
}

void PtKnob::endWheelEdit()
{
    if (!wheelSeriesOpen) return;
    wheelSeriesOpen = false;
    if (listener) listener->controlEndEdit(this);
}

// ---- mouse ----------------------------------------------------------------------

int32_t PtKnob::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    if (!visible || !kvPointInside(mouseArea, where)) return kMouseNotHandled;
    // A wheel series still within its hold ends first, so the listener gets its end before the
    // press's begin.
    endWheelEdit();
    if (buttons & kLButton)
    {
        if (listener) listener->controlBeginEdit(this);
        pressEditOpen = true;
    }
    // Ctrl inverts apply-to-all in the views; only a double click resets this knob.
    inPress = 1;
    const int32_t result = KvKnob::onMouseDown(where, buttons & ~kControl, index);
    inPress = 0;
    // A reset or an opened menu wants no release: its edit ends now.
    if (result != kMouseHandled) endPressEdit();
    return result;
}

int32_t PtKnob::onMouseUp(CPoint& where, int32_t, int32_t)
{
    if (editBracketing && dragging) endEdit();
    dragging = false;
    endPressEdit();
    // Released off the knob, the touch ends here; released over it, the flag stays up until the
    // pointer leaves.
    if (touchFlag && !kvPointInside(mouseArea, where)) touchFlag.store(0.0f);
    return kMouseHandled;
}

void PtKnob::onMouseCancel(int32_t index)
{
    KvKnob::onMouseCancel(index);
    endPressEdit();
}

int32_t PtKnob::onMouseMoved(CPoint& where, int32_t buttons, int32_t)
{
    if (!(buttons & (kLButton | kRButton)) || !dragging) return kMouseNotHandled;
    float v;
    float keep = -1.0f;
    if (absoluteMode == 0 || forceRelative)
    {
        // Movement is measured from the last event, not from the press. Up and right raise the
        // value: d is negative then and is subtracted below. At sensitivity 1, ten pixels up add
        // 0.07, or 0.005 with Shift, which also turns snapping off.
        const int32_t dx = where.x - lastPoint[0], dy = where.y - lastPoint[1];
        lastPoint[0] = where.x, lastPoint[1] = where.y;
        int32_t d;
        if (dragMode == 0)
            d = dy;
        else if (dragMode == 1)
            d = -dx;
        else if (dragMode == 2)
            d = dy - dx;
        else
            return kMouseHandled;
        if (d == 0) return kMouseHandled;
        const float factor = buttons & kShift ? 0.0005f : 0.007f;
        v = value - float(d) * factor * sensitivity;
        if (!(buttons & kShift)) v = snapped(v);
        if (raster > 0.0f)
        {
            // The listener sees raster points; the knob keeps the exact position so a
            // slow drag is not held on a point.
            keep = clamp01(v);
            v = std::trunc(keep * raster) / raster;
        }
    }
    else if (dragMode == 1)
    {
        // Absolute modes take the value from where the pointer is within the control; a control
        // without width or height gives 0 instead of dividing by zero.
        const float w = float(std::abs(size.left - size.right));
        v = w > 0.0f ? float(where.x - size.left) / w : 0.0f;
    }
    else
    {
        const float h = float(std::abs(size.top - size.bottom));
        v = h > 0.0f ? 1.0f - float(where.y - size.top) / h : 0.0f;
    }
    value = std::clamp(v, vmin, vmax);
    // NaN passes through std::clamp because its comparisons are false; only NaN differs from
    // itself, so this catches it.
    if (!(value == value)) value = vmin;
    valueChanged();
    // Must follow valueChanged(). With raster 10 and a position of 0.57 the listener reads 0.5,
    // then 0.57 is put back for the next move to build on.
    if (keep >= 0.0f) value = keep;
    setDirty(true);
    return kMouseHandled;
}

int32_t PtKnob::onMouseEntered(CPoint&, int32_t)
{
    hovered = 1;
    if (touchFlag) touchFlag.store(1.0f);
    setDirty(true);
    return kMouseHandled;
}

int32_t PtKnob::onMouseExited(CPoint&, int32_t)
{
    hovered = 0;
    if (touchFlag) touchFlag.store(0.0f);
    setDirty(true);
    return kMouseHandled;
}

float PtKnob::wheelTarget(float distance, int32_t buttons) const
{
    const uint32_t n = stepCount();
    if (rasteredWheel.load() != 0.0f && n > 0)
    {
        // Goes from the nearest index to its neighbour. With 5 positions and value 0.5, a turn up
        // gives index 3 and 3.5 / 5 = 0.7. The top index gives 0.9, which stepped() shows as 1.0.
        int32_t i = int32_t(float(n - 1) * value + 0.5f) + (distance > 0.0f ? 1 : -1);
        i = std::clamp(i, int32_t(0), int32_t(n - 1));
        return i == 0 ? 0.0f : (float(i) + 0.5f) / float(n);
    }
    // The base knob's factors, in the same single-precision steps.
    const float factor = buttons & kShift ? -0.11f : -0.35f;
    // The two negative factors make a positive distance raise the value: 0.0175 per unit, or
    // 0.0055 with Shift.
    float v = value + distance * -0.05f * factor;
    if (!(buttons & kShift) && raster > 0.0f) v = std::trunc(clamp01(v) * raster) / raster;
    return v;
}

bool PtKnob::onWheel(const CPoint&, float distance, int32_t buttons)
{
    if (!visible) return false;
    wheelEditing = 1;
    // One begin per series; the series ends when the hold runs out (onIdle).
    if (!wheelSeriesOpen)
    {
        wheelSeriesOpen = true;
        if (listener) listener->controlBeginEdit(this);
    }
    // Each turn moves the deadline on, so a run of turns stays one edit.
    wheelSeriesDeadline = frameTick() + wheelTouchHold;
    const float v = snapped(wheelTarget(distance, buttons));
    // Written so that NaN fails both comparisons and lands on vmin.
    value = v > vmax ? vmax : (v >= vmin ? v : vmin);
    reportWheelStep();
    wheelEditing = 0;
    return true;
}

void PtKnob::onIdle(int32_t arg)
{
    KvKnob::onIdle(arg);
    if (wheelSeriesOpen && wheelSeriesDeadline < frameTick()) endWheelEdit();
}

// ---- drawing --------------------------------------------------------------------

void PtKnob::draw(CDrawContext* context)
{
    paint(context, size);
}

void PtKnob::drawRect(CDrawContext* context, const CRect& update)
{
    paint(context, update);
}

void PtKnob::blit(CDrawContext* context, CBitmap* bitmap, const CRect& rect, const CPoint& source)
{
    if (bitmapDrawMode == 1)
        bitmap->drawAlphaBlend(context, rect, source, alpha);
    else if (bitmapDrawMode == 2)
        bitmap->drawTransparent(context, rect, source);
    else
        bitmap->draw(context, rect, source);
}

void PtKnob::paint(CDrawContext* context, const CRect& update)
{
    if (!visible || drawDisabled) return;
    CRect area = size;
    area.bound(update);
    if (area.isEmpty()) return;
    const CRect oldClip = context->getClipRect();
    CRect clip = area;
    // Drawing is held to the knob, the update area and the caller's clip together; the old clip is
    // put back at the end, so no return may be added in between.
    context->setClipRect(clip.bound(oldClip));
    if (backgroundBitmap) backgroundBitmap->draw(context, size);
    const CPoint ringAt(size.left + kRingInset, size.top + kRingInset);
    auto ring = [&](CBitmap* b)
    {
        b->draw(context,
                CRect(ringAt.x, ringAt.y, ringAt.x + b->getWidth(), ringAt.y + b->getHeight()));
    };
    if (selectedRing) ring(selectedRing);
    if (hoverRing && (hovered || dragging)) ring(hoverRing);
    if (stripBitmap)
    {
        const int32_t frame = frameFor(stepped(shownValue()));
        // The step is frameHeight along x as well, so frames of a horizontal strip are taken to be
        // as wide as frameHeight.
        if (frame >= 0)
            blit(context, stripBitmap, size,
                 horizontalStrip ? CPoint(frame * frameHeight, 0) : CPoint(0, frame * frameHeight));
    }
    if (overlayBitmap && overlayMode && overlayBinding)
    {
        const float raw = overlayBinding.load();
        lastOverlay = raw;
        // A negative overlay value means nothing to show, though lastOverlay still records it.
        if (raw >= 0.0f)
        {
            const float o = clamp01(stepped(raw));
            const int32_t bw = overlayBitmap->getWidth(), bh = overlayBitmap->getHeight();
            if (overlayMode == 3)
            {
                const int32_t frame = std::max(0, int32_t(float(frameCount - 1) * o));
                blit(context, overlayBitmap, size, CPoint(frame * frameHeight, 0));
            }
            else if (overlayMode == 2)
            {
                // The overlay travels only the room it leaves free: in a height of 60, a 10 px
                // bitmap at 0.5 starts 25 px down.
                const int32_t y = size.top + int32_t(o * float(size.height() - bh));
                blit(context, overlayBitmap, CRect(size.left, y, size.left + bw, y + bh), CPoint());
            }
            else if (overlayMode == 1)
            {
                const int32_t x = size.left + int32_t(o * float(size.width() - bw));
                blit(context, overlayBitmap, CRect(x, size.top, x + bw, size.top + bh), CPoint());
            }
        }
    }
    if (bipolarMark)
        bipolarMark->draw(context, CRect(size.left + 42, size.top, size.left + 46, size.top + 4));
    context->setClipRect(oldClip);
}
