/*
 * A horizontal fader and a level meter, both drawn as a partly filled three-slice bar. The fader
 * turns pointer movement into small steps added to its value and puts each drag or wheel step
 * between a begin and an end call to the listener. When a float is bound, the fader shows that one
 * and copies it into its own value on idle, except during a drag. The meter takes no input: its
 * idle tick reads the source, lets the level fall and asks for a redraw only when the picture
 * would change.
 */
#include "views/PtFader.h"

#include "gui/KvDrawing.h"
#include "gui/KvFrame.h"
#include "gui/KvOptionMenu.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/KvClock.h"

#include <algorithm>
#include <cstdio>

namespace
{
float clamp01(float v)
{
    // NaN fails the comparison and becomes 0, so no NaN reaches the width calculations.
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}
} // namespace

// ---- fader ----------------------------------------------------------------------

PtFader::PtFader(const CRect& r, CControlListener* l, int32_t t, KvFrame* f) : KvControl(r, l, t, f)
{
    margins[1] = margins[3] = 16;
    setViewSizeWithMargins(r);
}

float PtFader::shown() const
{
    // The bound float wins over the fader's own value, also during a drag.
    return clamp01(boundValue ? boundValue.load() : value);
}

std::string PtFader::caption() const
{
    // The label shows only at rest; a hover or a drag swaps it for the percentage, for example 0.5
    // as 50.
    if (!label.empty() && !hovered && !dragging) return label;
    char text[16];
    std::snprintf(text, sizeof text, "%3.0f", double(shown()) * 100.0);
    return text;
}

void PtFader::draw(CDrawContext* context)
{
    drawRect(context, size);
}

// The rectangle passed in is ignored: the whole fader is drawn each time.
void PtFader::drawRect(CDrawContext* context, const CRect&)
{
    if (!visible) return;
    if (hovered || dragging)
        drawThreeSlicePartial(context, size, hoverLeftCap, hoverRightCap, hoverMiddle, shown());
    else
        drawThreeSlicePartial(context, size, leftCap, rightCap, middle, shown());
    context->setFont(font, fontSize);
    context->setFontColor(textColor);
    context->drawString(caption().c_str(),
                        CRect(size.left, size.top + 3, size.right, size.bottom + 3), kCenterText);
    setDirty(false);
}

int32_t PtFader::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!visible || !kvPointInside(mouseArea, where)) return kMouseNotHandled;
    if (!(buttons & kLButton))
    {
        // A right press opens the menu; other presses are no edit of this fader.
        if (!(buttons & kRButton) || !contextMenu) return kMouseNotHandled;
        CPoint at = where;
        if (auto* menu = dynamic_cast<KvOptionMenu*>(contextMenu))
            menu->bringToFront(2, &at, tag, &mouseArea, false);
        else if (auto* panel = dynamic_cast<KvViewContainer*>(contextMenu))
            panel->bringToFront(2, &at, tag);
        else
            contextMenu->bringToFront(2);
        return kMouseHandledNoMore;
    }
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    // Starts from what is on screen, since the bound float may have moved after the last idle tick
    // and the first step would then jump.
    value = shown();
    if (listener) listener->controlBeginEdit(this);
    // Remembers that an end call is owed, so that endDrag() sends just one.
    editOpen = true;
    if (frame) frame->setCursor(KvCursor::HSize);
    dragging = 1;
    return kMouseHandled;
}

int32_t PtFader::onMouseMoved(CPoint& where, int32_t buttons, int32_t)
{
    if (!(buttons & (kLButton | kRButton)) || !dragging) return kMouseNotHandled;
    // The full range takes 200 pixels, or 2000 with Shift.
    const float factor = buttons & kShift ? 0.0005f : 0.005f;
    value = clamp01(value + float(where.x - lastPoint[0]) * factor);
    if (listener) listener->valueChanged(this);
    setDirty(true);
    // The next step is measured from here and not from the press. Pressing Shift midway therefore
    // causes no jump, and after running past an end the fader answers as soon as the pointer turns
    // back.
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    return kMouseHandled;
}

void PtFader::endDrag()
{
    dragging = 0;
    setDirty(true);
    // A release may arrive without a drag, and then no end call goes out. The flag is cleared
    // before the listener runs, so a nested call cannot send a second one.
    if (editOpen)
    {
        editOpen = false;
        if (listener) listener->controlEndEdit(this);
    }
    if (frame) frame->setCursor(KvCursor::Default);
}

int32_t PtFader::onMouseUp(CPoint&, int32_t, int32_t)
{
    endDrag();
    return kMouseNotHandled;
}

void PtFader::onMouseCancel(int32_t)
{
    if (dragging) endDrag();
}

bool PtFader::onWheel(const CPoint&, float distance, int32_t)
{
    const float v = (boundValue ? boundValue.load() : value) + distance * 0.0175f;
    // Written so that NaN fails both comparisons and lands on vmin.
    value = v > vmax ? vmax : (v >= vmin ? v : vmin);
    if (listener)
    {
        // Each wheel step is a complete edit of its own, as no release follows that could close
        // it.
        listener->controlBeginEdit(this);
        listener->valueChanged(this);
        listener->controlEndEdit(this);
    }
    setDirty(true);
    return true;
}

void PtFader::onIdle(int32_t arg)
{
    // During a drag the bound float must not overwrite the value the steps are added to.
    if (boundValue && !dragging)
    {
        const float v = boundValue.load();
        if (v != value && v == v) value = v, setDirty(true);
    }
    KvControl::onIdle(arg);
}

int32_t PtFader::onMouseEntered(CPoint&, int32_t)
{
    hovered = 1;
    setDirty(true);
    return kMouseHandled;
}

int32_t PtFader::onMouseExited(CPoint&, int32_t)
{
    hovered = 0;
    setDirty(true);
    return kMouseHandled;
}

// ---- level meter ----------------------------------------------------------------

PtLevelMeter::PtLevelMeter(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f), barRect(r), clipTime(currentTimeMs())
{
    setMouseEnabled(false);
}

void PtLevelMeter::setClipLight(CBitmap* light)
{
    clipLight = light;
    // The light takes its width from the right end of the bar: 100 wide with a light of 10 leaves
    // 90 for the bar. Without a light the bar keeps the full width.
    const int32_t w = light ? light->getWidth() : 0;
    barRect = size;
    barRect.right -= w;
    clipRect = CRect(size.right - w, size.top, size.right, size.bottom);
}

void PtLevelMeter::onIdle(int32_t arg)
{
    const float a = source.load();
    const int64_t now = currentTimeMs();
    const uint8_t wasOn = clipOn;
    // A rise shows at once, while a fall loses 4 percent per tick: 1.0, 0.96, 0.9216.
    if (a > level)
    {
        level = a;
        // The level is capped at 1, so any reading above 1 gets here and restarts the hold time,
        // even while the light is already on.
        if (a > 1.0f) clipTime = now, clipOn = 1, level = 1.0f;
    }
    else
        level *= 0.96f;
    // Long silence would decay into denormals, slow on every tick; no bar shows them.
    if (level > 0.0f && level < 1e-6f) level = 0.0f;
    if (clipOn && now - clipTime > clipHoldMs) clipOn = 0, clipTime = now;
    // Compared in whole pixels, so a change too small to see costs no redraw.
    const int32_t w = int32_t(float(barRect.right - barRect.left) * clamp01(level));
    // The light going out redraws too, even when the bar keeps its width.
    if (w != drawnWidth || clipOn != wasOn)
    {
        drawnWidth = w;
        setDirty(true);
    }
    KvControl::onIdle(arg);
}

void PtLevelMeter::draw(CDrawContext* context)
{
    if (!visible) return;
    if (clipOn && clipLight) clipLight->draw(context, clipRect);
    drawThreeSlicePartial(context, barRect, barLeftCap, barRightCap, barMiddle, clamp01(level));
    setDirty(false);
}
