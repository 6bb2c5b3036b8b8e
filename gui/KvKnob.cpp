/*
 * Turns mouse and wheel gestures into a control value and draws it as a film-strip frame, a moving
 * handle, a box or text. A press starts the drag, raises the touch float and can open an edit;
 * moves report new values, and endGesture closes what the press opened. Outside a drag the idle
 * pass copies the bound float into the value, so model changes show without fighting the hand.
 * Wheel steps have no release, so the idle pass also lowers their touch float after a deadline.
 */
#include "gui/KvKnob.h"

#include "gui/KvFrame.h"
#include "gui/KvOptionMenu.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

KvKnob::KvKnob(const CRect& r, CControlListener* l, int32_t t, KvFrame* f, CBitmap* strip,
               int32_t fh, int32_t fc, float s)
    : KvControl(r, l, t, f), stripBitmap(strip), frameHeight(fh), frameCount(fc), sensitivity(s)
{
    kind = kKindKnob;
}

KvKnob::~KvKnob() = default;

float KvKnob::shownValue() const
{
    float v = value;
    // Maps the bound float onto 0..1: 5 in a range of 0..10 gives 0.5. The equality test avoids a
    // division by zero.
    if (valueBinding)
        v = rangeMax == rangeMin ? 0.0f : (valueBinding.load() - rangeMin) / (rangeMax - rangeMin);
    if (!(v >= 0.0f)) return 0.0f; // also NaN
    return std::min(v, 1.0f);
}

int32_t KvKnob::frameFor(float v) const
{
    if (frameCount < 1) return -1;
    // With 10 frames and v = 0.95, inclusive counting gives 9 and the other 8. Inclusive gives
    // each frame an equal share of the range; otherwise the last frame appears only at v = 1.
    const int32_t frame = inclusiveFrames ? std::min(int32_t(float(frameCount) * v), frameCount - 1)
                                          : int32_t(float(frameCount - 1) * v);
    return std::clamp(frame, int32_t(0), frameCount - 1);
}

// ---- drawing --------------------------------------------------------------------

void KvKnob::draw(CDrawContext* context)
{
    paint(context, size, false);
}

void KvKnob::drawRect(CDrawContext* context, const CRect& update)
{
    paint(context, update, true);
}

void KvKnob::paint(CDrawContext* context, const CRect& update, bool partial)
{
    if (!visible || drawDisabled) return;
    CRect dest = size;
    dest.bound(update);
    if (dest.isEmpty()) return;
    const CPoint clipped(dest.left - size.left, dest.top - size.top);
    if (boxStyle == 1)
    {
        context->setFillColor(kBlackCColor);
        context->setFrameColor(kBlackCColor);
        context->drawRect(size, KvDrawStyle::FilledAndStroked);
        // The 5-pixel marker travels the height less its own size: in a box 105 high, value 1
        // lifts it by 100 and its top meets the box's top.
        const int32_t bottom = size.bottom - int32_t(float(size.height() - 5) * value);
        context->setFillColor(kWhiteCColor);
        context->drawRect(CRect(size.left, bottom - 5, size.right, bottom), KvDrawStyle::Filled);
        return;
    }
    if (backgroundBitmap) backgroundBitmap->draw(context, dest, clipped);
    const float v = shownValue();
    if (!stripBitmap)
    {
        context->setFillColor(kWhiteCColor);
        context->drawRect(size, KvDrawStyle::Filled);
        context->setFont(font, fontSize);
        context->setFontColor(kBlackCColor);
        char text[32];
        // A bound float is printed in its own units, not scaled to 0..1.
        std::snprintf(text, sizeof text, "%2.2f",
                      valueBinding ? double(valueBinding.load()) : double(v));
        context->drawString(text, size);
        return;
    }
    CRect handle = size;
    CPoint source;
    if (absoluteMode == 2)
    {
        const int32_t hw = stripBitmap->getWidth(), hh = stripBitmap->getHeight();
        int32_t x = size.left, y = size.top;
        // The handle stays inside the control: with height 100, a handle of 20 and v = 0.25 it
        // sits 60 below the top, and v = 1 puts it at the top.
        if (overlayMode == 2) y += int32_t((1.0f - v) * float(size.height() - hh));
        if (overlayMode == 1) x += int32_t(float(size.width() - hw) * v);
        handle = CRect(x, y, x + hw, y + hh);
    }
    else
    {
        const int32_t frame = frameFor(v);
        if (frame < 0) return;
        // frameHeight is the step between frames in both directions, so in a horizontal strip it
        // acts as a width: frame 3 at 40 starts at x = 120.
        source = horizontalStrip ? CPoint(frame * frameHeight, 0) : CPoint(0, frame * frameHeight);
    }
    CRect part = handle;
    part.bound(update);
    if (part.isEmpty()) return;
    // The source moves by as much as clipping cut off the handle, so a partial repaint lines up
    // with the pixels around it.
    source.x += part.left - handle.left;
    source.y += part.top - handle.top;
    // bitmapDrawMode counts only for drawRect; a plain draw chooses by the transparent flag.
    const int32_t mode = partial ? bitmapDrawMode : (transparent ? 2 : 0);
    if (mode == 1)
        stripBitmap->drawAlphaBlend(context, part, source, alpha);
    else if (mode == 2)
        stripBitmap->drawTransparent(context, part, source);
    else
        stripBitmap->draw(context, part, source);
}

// ---- mouse ----------------------------------------------------------------------

float KvKnob::valueFromPoint(const CPoint& p) const
{
    if (dragMode == 1)
    {
        if (p.x > size.right) return 1.0f;
        if (p.x < size.left) return 0.0f;
        const int32_t w = std::abs(size.right - size.left);
        return w ? float(p.x - size.left) / float(w) : 0.0f;
    }
    // Vertical values grow upwards: with top 100 and bottom 200, y = 125 gives 0.75. Points beyond
    // either end take the end value.
    if (p.y > size.bottom) return 0.0f;
    if (p.y < size.top) return 1.0f;
    const int32_t h = std::abs(size.bottom - size.top);
    return h ? 1.0f - float(p.y - size.top) / float(h) : 0.0f;
}

void KvKnob::setClamped(float v)
{
    // Written so that NaN fails both comparisons' good cases and ends at vmin.
    if (v > vmax)
        v = vmax;
    else if (!(v >= vmin))
        v = vmin;
    value = v;
}

void KvKnob::offerUndoRecord()
{
    if (undoRecordKind != 0 && kvFrame && kvFrame->undoRecorder)
        kvFrame->undoRecorder->offerUndoRecord(this, undoRecordKind);
}

void KvKnob::setTouch(float v)
{
    if (!touchFlag) return;
    // Stored before the report, so a listener that reads the touch float sees the new state.
    touchFlag.store(v);
    valueChanged();
}

int32_t KvKnob::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!visible || !kvPointInside(mouseArea, where)) return kMouseNotHandled;
    if ((buttons & (kRButton | kApple)) && contextMenu)
    {
        // A negative contextTag means the menu works on the knob's own tag.
        const int32_t t = contextTag < 0 ? tag : contextTag;
        contextMenu->setContextTag(t);
        contextMenu->setContextSubTag(0);
        CPoint at = where;
        // The popup and the option menu take extra arguments for place and tag, so the concrete
        // type picks the call.
        if (auto* popup = dynamic_cast<KvViewContainer*>(contextMenu))
            popup->bringToFront(2, menuAtPoint ? &at : nullptr, t);
        else if (auto* menu = dynamic_cast<KvOptionMenu*>(contextMenu))
            menu->bringToFront(2, menuAtPoint ? &at : nullptr, t, &size, true);
        else
            contextMenu->bringToFront(2);
        setDirty(true);
        hideDeadline = frameTick() + (kvFrame ? kvFrame->exitDelay : 0);
        dragging = false;
        return kMouseHandledNoMore;
    }
    offerUndoRecord();
    // Ctrl resets in every mode; a double click only where it cannot mean a position.
    if ((buttons & kControl) || ((buttons & kDoubleClick) && relative()))
    {
        // A reset is a whole gesture in one press: touch goes up, the default is reported, touch
        // goes down, all inside one edit. It starts no drag.
        if (editBracketing) beginEdit();
        value = getDefaultValue();
        if (touchFlag) touchFlag.store(1.0f);
        valueChanged();
        setTouch(0.0f);
        if (editBracketing) endEdit();
        setDirty(true);
        return kMouseHandledNoMore;
    }
    showHover();
    dragging = true;
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    setTouch(1.0f);
    if (editBracketing) beginEdit();
    if (!relative())
    {
        // An absolute press jumps to the clicked place at once; a relative one keeps the value
        // until the mouse moves.
        setValue(valueFromPoint(where));
        valueChanged();
        setDirty(true);
    }
    return kMouseHandled;
}

int32_t KvKnob::onMouseMoved(CPoint& where, int32_t buttons, int32_t)
{
    if (!(buttons & (kLButton | kRButton)) || !dragging) return kMouseNotHandled;
    float v = value;
    if (relative())
    {
        const int32_t dx = where.x - lastPoint[0], dy = where.y - lastPoint[1];
        // Each move counts from the previous point, so after overshooting an end the value
        // responds as soon as the mouse turns back.
        lastPoint[0] = where.x, lastPoint[1] = where.y;
        const int32_t d = dragMode == 0 ? dy : dragMode == 1 ? -dx : dragMode == 2 ? dy - dx : 0;
        // Up and right make d negative, and the negative factor turns that into an increase: 10
        // pixels up at sensitivity 1 add 0.1, or 0.005 with Shift. Shift also bypasses the magnet.
        if (buttons & kShift)
            v = value + float(d) * -0.0005f * sensitivity;
        else
            v = snapped(value + float(d) * -0.01f * sensitivity);
    }
    else
        v = valueFromPoint(where);
    setClamped(v);
    valueChanged();
    setDirty(true);
    return kMouseHandled;
}

void KvKnob::endGesture(const CPoint& where, bool always)
{
    if (always || !kvPointInside(size, where))
        hideDeadline = frameTick() + (kvFrame ? kvFrame->exitDelay : 0);
    // Read before it is cleared, so the edit is closed only for a press that began a drag; menu
    // and reset presses leave nothing open.
    const bool wasDragging = dragging;
    dragging = false;
    if (springBack)
    {
        value = 0.5f;
        valueChanged();
    }
    else
        setTouch(0.0f);
    if (editBracketing && wasDragging) endEdit();
    setDirty(true);
}

int32_t KvKnob::onMouseUp(CPoint& where, int32_t, int32_t)
{
    endGesture(where, false);
    return kMouseHandled;
}

void KvKnob::onMouseCancel(int32_t)
{
    endGesture(CPoint(), true);
}

int32_t KvKnob::onMouseEntered(CPoint&, int32_t)
{
    showDeadline = frameTick() + (kvFrame ? kvFrame->enterDelay : 0);
    hideDeadline = -1;
    return kMouseHandled;
}

int32_t KvKnob::onMouseExited(CPoint&, int32_t)
{
    // A drag may leave the knob without ending; endGesture then sets the hide deadline on release.
    if (!dragging)
    {
        hideDeadline = frameTick() + (kvFrame ? kvFrame->exitDelay : 0);
        showDeadline = -1;
    }
    return kMouseHandled;
}

bool KvKnob::onWheel(const CPoint&, float distance, int32_t buttons)
{
    if (!visible || springBack) return false;
    const float factor = buttons & kShift ? -0.11f : -0.35f;
    // The two negative factors make a positive step: a distance of 1 adds 0.0175, or 0.0055 with
    // Shift, before the magnet.
    setClamped(snapped(value + distance * -0.05f * factor));
    reportWheelStep();
    return true;
}

void KvKnob::reportWheelStep()
{
    if (wheelTouchHold != 0 && touchFlag)
    {
        touchFlag.store(1.0f);
        // Each further step pushes the release back, so a run of steps counts as one touch.
        touchReleaseDeadline = frameTick() + wheelTouchHold;
    }
    if (editBracketing) beginEdit();
    valueChanged();
    if (editBracketing) endEdit();
    setDirty(true);
}

void KvKnob::getBounds(CRect& out) const
{
    out = size;
    CRect b;
    for (KvControl* c : hoverCompanions)
    {
        c->getBounds(b);
        out.unite(b);
    }
}

void KvKnob::onIdle(int32_t arg)
{
    if (visible)
    {
        // Skipped during a drag, where the bound float would overwrite the hand's value. The
        // change is not reported, as it did not come from the user.
        if (valueBinding && !dragging)
        {
            const float v = shownValue();
            if (v != value) value = v, setDirty(true);
        }
        if (overlayBitmap && overlayMode && overlayBinding && overlayBinding.load() != lastOverlay)
            lastOverlay = overlayBinding.load(), setDirty(true);
        if (touchReleaseDeadline != -1 && !dragging && touchReleaseDeadline < frameTick())
        {
            touchReleaseDeadline = -1;
            if (touchFlag && touchFlag.load() != 0.0f) touchFlag.store(0.0f);
        }
    }
    KvControl::onIdle(arg);
}
