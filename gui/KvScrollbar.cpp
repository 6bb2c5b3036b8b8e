/*
 * Draws and drives two scrollbars that write a position from 0 to 1 through a pointer; whether
 * target is set picks the mode for drawing, pressing and dragging. A press that starts a drag
 * stores its point in lastPoint and sets pressed, a move turns the distance from that point into a
 * change of position or zoom, and the release clears pressed. Drawing stores the two ends of the
 * thumb, and the idle check of a bound bar compares them with freshly computed ones, so a position
 * or content changed from outside leads to a redraw.
 */
#include "gui/KvScrollbar.h"

#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/COffscreenContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
float clampTo(float v, float most)
{
    // Both comparisons are false for NaN, which is why the last branch, and not v, is what it ends
    // in.
    return v > most ? most : v >= 0.0f ? v : 0.0f; // NaN goes to 0
}

float clamp01(float v)
{
    return clampTo(v, 1.0f);
}

int32_t bitmapHeight(const CBitmap* b)
{
    return b ? b->getHeight() : 0;
}

// The thumb of a bar bound to a target: the bar's share of the content, never shorter
// than the slices together (or 15 px without them).
int32_t targetThumbLength(int32_t h, KvControl* target, const CBitmap* top, const CBitmap* middle,
                          const CBitmap* bottom)
{
    float ratio = 1.0f;
    if (target && target->getViewSize().height() > 0)
        ratio = float(target->getContentHeight()) / float(target->getViewSize().height());
    // A bar of 200 px whose target shows 200 of 800 px has ratio 4 and a thumb of 50 px. Content
    // shorter than the view would give a ratio below 1; raising it to 1 makes the thumb as long as
    // the bar, which the callers take as nothing to scroll.
    const int32_t length = int32_t(float(h) / std::max(ratio, 1.0f));
    const int32_t slices = bitmapHeight(top) + bitmapHeight(middle) + bitmapHeight(bottom);
    // The minimum can exceed h on a very short bar, so callers compare the result with the height
    // before they draw or drag.
    return std::max(length, top || middle || bottom ? slices : 15);
}

// Middle slices tiled from y0 to y1, each step tall, the last one cut.
void tile(CDrawContext* ctx, CBitmap* middle, int32_t left, int32_t right, int32_t y0, int32_t y1,
          int32_t step)
{
    // A step of 0 would never advance y and the loop would not end.
    if (!middle || step <= 0) return;
    // From 10 to 35 with step 10 this draws 10 to 20, 20 to 30 and a last piece from 30 to 35.
    for (int32_t y = y0; y < y1; y += step)
        middle->draw(ctx, CRect(left, y, right, std::min(y + step, y1)));
}
} // namespace

// ---- what both bars share ------------------------------------------------------

int32_t KvScrollbarBase::onMouseUp(CPoint&, int32_t, int32_t)
{
    setDirty(true);
    pressed = false;
    return kMouseHandled;
}

// The target gets a point 1 px inside its own corner, since the real one lies over the bar. Its
// answer is not looked at: once the mouse is over wheelArea the wheel counts as taken, even if the
// target did not move.
bool KvScrollbarBase::onWheel(const CPoint& where, float distance, int32_t buttons)
{
    if (!target || !kvPointInside(wheelArea(), where)) return false;
    const CRect& t = target->getViewSize();
    target->onWheel(CPoint(t.left + 1, t.top + 1), distance, buttons);
    setDirty(true);
    return true;
}

void KvScrollbarBase::forgetControl(KvControl* control)
{
    KvControl::forgetControl(control);
    // The target is not owned here. With the pointer cleared, the bar goes on as one without a
    // target, because each handler picks its mode from it.
    if (target == control) target = nullptr;
}

// ---- the bar that scrolls a target ----------------------------------------------

KvScrollbarX::KvScrollbarX(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvScrollbarBase(r, l, t, f), position(dummyValuePointer())
{
}

int32_t KvScrollbarX::thumbLength() const
{
    return targetThumbLength(size.height(), target, thumbTop, thumbMiddle, thumbBottom);
}

int32_t KvScrollbarX::barWidth() const
{
    const float z = zoom ? clamp01(*zoom) : 0.0f;
    // A box 107 px wide gives 105 px at zoom 0, 55 px at zoom 0.5 and 5 px at zoom 1. The 7 is the
    // 5 px minimum plus 1 px of outline on each side.
    return int32_t(float(size.width() - 7) * (1.0f - z)) + 5;
}

int32_t KvScrollbarX::thumbOffset(int32_t length) const
{
    // With a bar of 200 px and a thumb of 50 px, position 0.5 puts the thumb 75 px down. Drawing,
    // pressing and the idle check share this, so they agree on where the thumb is.
    return int32_t(float(size.height() - length) * clamp01(*position));
}

void KvScrollbarX::draw(CDrawContext* context)
{
    if (!visible) return;
    if (!target)
    {
        drawFree(context);
        return;
    }
    const int32_t length = thumbLength();
    setDirty(false);
    // The stored ends are relative to size.top here, as onIdle compares them with thumbOffset;
    // KvScrollbarY stores absolute ones.
    const int32_t top = size.top + thumbOffset(length), end = top + length;
    // Also without a thumb, so the idle check does not ask for a redraw every tick.
    drawnThumbTop = top - size.top, drawnThumbEnd = end - size.top;
    if (length >= size.height()) return;
    if (thumbTop && thumbMiddle && thumbBottom)
    {
        // Both end slices are drawn at the middle slice's height, whatever their own, and the
        // tiles fill what is left between them.
        const int32_t d = thumbMiddle->getHeight();
        thumbTop->draw(context, CRect(size.left + 1, top, size.right - 1, top + d));
        thumbBottom->draw(context, CRect(size.left + 1, end - d, size.right - 1, end));
        tile(context, thumbMiddle, size.left + 1, size.right - 1, top + d, end - d, d);
        return;
    }
    context->setFillColor(kWhiteCColor);
    context->drawRect(CRect(size.left + 1, top, size.right - 1, end), KvDrawStyle::Filled);
}

// Without a target: the box's outline and a horizontal bar inside it, drawn through an
// offscreen whose clear colour has alpha 0, so only they cover what lies beneath.
void KvScrollbarX::drawFree(CDrawContext* context)
{
    setDirty(false);
    const int32_t w = size.width(), h = size.height();
    if (w <= 0 || h <= 0) return;
    const int32_t bar = barWidth();
    // With w 107 and a bar of 55 px, 50 px are free, so position 0.5 gives x 26. In a box under 7
    // px wide the 5 px bar can be wider than the inside; the lower limit of 0 then keeps it at x
    // 1.
    const int32_t x = 1 + int32_t(float(std::max(w - 2 - bar, 0)) * clamp01(*position));
    drawnThumbTop = x, drawnThumbEnd = x + bar;
    COffscreenContext offscreen(w, h, CColor{190, 190, 190, 0});
    offscreen.setFrameColor(textColor);
    offscreen.drawRect(CRect(0, 0, w, h), KvDrawStyle::Stroked);
    offscreen.setFillColor(fillColor);
    offscreen.drawRect(CRect(x, 1, x + bar, h - 1), KvDrawStyle::Filled);
    CBitmap* image = new CBitmap(w, h);
    int32_t stride = 0;
    if (uint8_t* to = image->lockPixels(stride))
    {
        const uint8_t* from = offscreen.pixels();
        // Copied row by row because the bitmap and the offscreen each have their own stride; a
        // pixel takes 4 bytes.
        for (int32_t y = 0; y < h; ++y)
            std::memcpy(to + y * stride, from + y * offscreen.stride(), size_t(w) * 4);
        image->unlockPixels();
        image->draw(context, size);
    }
    // Outside the lock's branch, so the bitmap is released even when its pixels could not be
    // locked and nothing was drawn.
    image->forget();
}

void KvScrollbarX::onIdle(int32_t arg)
{
    // An invisible bar is left out because draw returns before it stores new ends, and the
    // difference would set it dirty on every tick.
    if (visible && target)
    {
        const int32_t length = thumbLength();
        const int32_t top = thumbOffset(length);
        if (top != drawnThumbTop || top + length != drawnThumbEnd) setDirty(true);
    }
    KvControl::onIdle(arg);
}

int32_t KvScrollbarX::onMouseDown(CPoint& where, int32_t, int32_t)
{
    if (!target)
    {
        // As the free KvScrollbarY: its owner decides beforehand whether a press reaches it.
        lastPoint[0] = where.x, lastPoint[1] = where.y;
        pressed = true;
        setDirty(true);
        return kMouseHandled;
    }
    if (!visible || !kvPointInside(mouseArea, where)) return kMouseNotHandled;
    pressed = true;
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    const int32_t h = size.height(), length = thumbLength();
    // Content that fits leaves no thumb to drag, so the press is dropped again at once.
    if (length >= h)
    {
        pressed = false;
        return kMouseHandledNoMore;
    }
    const int32_t top = size.top + thumbOffset(length);
    // A press on the thumb leaves the position alone; the moves that follow are measured from
    // lastPoint, so the thumb does not jump to the mouse.
    if (where.y >= top && where.y <= top + length) return kMouseHandled;
    // A page is the thumb's share of the bar: 50 of 200 px moves the position by 0.25, from 0.5 to
    // 0.25 above the thumb or to 0.75 below it.
    const float page = float(length) / float(h);
    *position = where.y < top ? std::max(*position - page, 0.0f) : std::min(*position + page, 1.0f);
    valueChanged();
    setDirty(true);
    if (target) target->setDirty(true);
    // With the press kept, later moves drag on from the point of the page jump.
    if (pageKeepsPress) return kMouseHandled;
    pressed = false;
    return kMouseHandledNoMore;
}

int32_t KvScrollbarX::onMouseMoved(CPoint& where, int32_t, int32_t)
{
    if (!pressed) return kMouseNotHandled;
    if (!target)
    {
        // Each pixel counts 0.005, so 200 px cover the whole range and a move of 20 px changes the
        // value by 0.1, whatever the bar's size.
        const int32_t dx = where.x - lastPoint[0], dy = where.y - lastPoint[1];
        lastPoint[0] = where.x, lastPoint[1] = where.y;
        const float oldPos = *position, oldZoom = zoom ? *zoom : 0.0f;
        *position = clamp01(*position + float(dx) * 0.005f);
        if (verticalDragZooms && zoom) *zoom = clampTo(*zoom + float(dy) * 0.005f, zoomMax);
        // Dragging on against an end changes nothing and is not reported.
        if (*position != oldPos || (zoom && *zoom != oldZoom)) valueChanged();
        setDirty(true);
        return kMouseHandled;
    }
    // Travel is what the thumb can move. With 200 px less a thumb of 50 px, a move of 30 px adds
    // 0.2, so the thumb keeps pace with the mouse.
    const int32_t travel = size.height() - thumbLength();
    if (travel <= 0) return kMouseHandled; // no room to move: nothing to drag
    *position = clamp01(*position + float(where.y - lastPoint[1]) / float(travel));
    // Stored even when the position was clamped, so after overshooting an end the thumb moves as
    // soon as the mouse turns back.
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    if (target) target->setDirty(true);
    valueChanged();
    setDirty(true);
    return kMouseHandled;
}

// ---- the free bar ---------------------------------------------------------------

KvScrollbarY::KvScrollbarY(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvScrollbarBase(r, l, t, f)
{
}

int32_t KvScrollbarY::thumbLength() const
{
    if (target) return targetThumbLength(size.height(), target, thumbTop, thumbMiddle, thumbBottom);
    // A bar of 105 px at zoom 0.5 has a thumb of 55 px.
    return int32_t(float(size.height() - 5) * (1.0f - clamp01(*zoom))) + 5;
}

// Bound to a target: KvScrollbarX's thumb, each slice at its own height.
void KvScrollbarY::drawBound(CDrawContext* context)
{
    const int32_t h = size.height(), length = thumbLength();
    const int32_t top = size.top + int32_t(float(h - length) * clamp01(*position)),
                  end = top + length;
    // Also without a thumb, so the idle check does not ask for a redraw every tick.
    drawnThumbTop = top, drawnThumbEnd = end;
    if (length >= h) return;
    const int32_t left = size.left + 1, right = size.right - 1;
    if (thumbTop && thumbMiddle && thumbBottom)
    {
        const int32_t a = thumbTop->getHeight(), b = thumbBottom->getHeight();
        thumbTop->draw(context, CRect(left, top, right, top + a));
        thumbBottom->draw(context, CRect(left, end - b, right, end));
        tile(context, thumbMiddle, left, right, top + a, end - b, thumbMiddle->getHeight());
        return;
    }
    context->setFillColor(thumbColor);
    context->drawRect(CRect(left, top, right, end), KvDrawStyle::Filled);
}

void KvScrollbarY::draw(CDrawContext* context)
{
    if (!visible) return;
    setDirty(false);
    if (target)
    {
        drawBound(context);
        return;
    }
    const int32_t h = size.height(), a = thumbLength();
    const float pos = clamp01(*position);
    if (thumbTop && thumbMiddle && thumbBottom)
    {
        // A thumb that fills the bar is not drawn. The stored ends stay as they were, which does
        // no harm as the idle check looks at them only with a target.
        if (a >= h) return;
        const int32_t top = size.top + int32_t(float(h - a) * pos), end = top + a;
        drawnThumbTop = top, drawnThumbEnd = end;
        const int32_t left = size.left;
        thumbTop->draw(context,
                       CRect(left, top, left + thumbTop->getWidth(), top + thumbTop->getHeight()));
        thumbBottom->draw(context, CRect(left, end - thumbBottom->getHeight(),
                                         left + thumbBottom->getWidth(), end));
        tile(context, thumbMiddle, left, left + thumbMiddle->getWidth(),
             top + thumbTop->getHeight(), end - thumbBottom->getHeight(), thumbMiddle->getHeight());
        return;
    }
    context->setFillColor(fillColor);
    context->drawRect(size, KvDrawStyle::Filled);
    context->setFrameColor(thumbColor);
    context->drawRect(size, KvDrawStyle::Stroked);
    // The plain thumb stays 2 px inside the box at each end: with h 109 it is 105 px at zoom 0, 55
    // px at zoom 0.5 and 5 px at zoom 1.
    const int32_t c = int32_t(float(h - 9) * (1.0f - clamp01(*zoom)) + 5.0f);
    const int32_t y = size.top + 2 + int32_t(float(h - c - 4) * pos);
    drawnThumbTop = y, drawnThumbEnd = y + c;
    context->setFillColor(thumbColor);
    context->drawRect(CRect(size.left + 2, y, size.right - 2, y + c), KvDrawStyle::Filled);
}

void KvScrollbarY::onIdle(int32_t arg)
{
    if (visible && target)
    {
        const int32_t length = thumbLength();
        // Must stay the same formula as in drawBound, absolute and cut to whole pixels, or the bar
        // would redraw on every tick.
        const int32_t top = size.top + int32_t(float(size.height() - length) * clamp01(*position));
        if (top != drawnThumbTop || top + length != drawnThumbEnd) setDirty(true);
    }
    KvControl::onIdle(arg);
}

// Bound to a target: KvScrollbarX's press, except that a page jump is not reported.
int32_t KvScrollbarY::pressBound(const CPoint& where)
{
    if (!visible || !kvPointInside(mouseArea, where)) return kMouseNotHandled;
    pressed = true;
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    const int32_t h = size.height(), length = thumbLength();
    if (length >= h)
    {
        pressed = false;
        return kMouseHandledNoMore;
    }
    const int32_t top = size.top + int32_t(float(h - length) * clamp01(*position));
    if (where.y >= top && where.y <= top + length) return kMouseHandled;
    const float page = float(length) / float(h);
    *position = where.y < top ? std::max(*position - page, 0.0f) : std::min(*position + page, 1.0f);
    setDirty(true);
    target->setDirty(true);
    pressed = false;
    return kMouseHandledNoMore;
}

int32_t KvScrollbarY::onMouseDown(CPoint& where, int32_t, int32_t)
{
    // Only a bound bar tests the point against mouseArea; a free one takes any press that gets
    // here.
    if (target) return pressBound(where);
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    pressed = true;
    setDirty(true);
    return kMouseHandled;
}

int32_t KvScrollbarY::onMouseMoved(CPoint& where, int32_t, int32_t)
{
    if (!pressed) return kMouseNotHandled;
    if (target)
    {
        const int32_t travel = size.height() - thumbLength();
        if (travel <= 0) return kMouseHandled; // no room to move: nothing to drag
        *position = clamp01(*position + float(where.y - lastPoint[1]) / float(travel));
        lastPoint[0] = where.x, lastPoint[1] = where.y;
        target->setDirty(true);
        valueChanged();
        setDirty(true);
        return kMouseHandled;
    }
    const int32_t dx = where.x - lastPoint[0], dy = where.y - lastPoint[1];
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    const float oldZoom = *zoom, oldPos = *position;
    if (horizontalDragZooms) *zoom = clamp01(*zoom + float(dx) * 0.005f);
    // Taken after the zoom has changed, because the thumb's length depends on it. With 50 px of
    // travel, position 0.5 is 25 px; a move of 10 px down makes it 35 px, or 0.7.
    const int32_t travel = size.height() - thumbLength();
    // A thumb as tall as the bar cannot move: the position stays.
    if (travel > 0)
        *position = clamp01(float(int32_t(*position * float(travel)) + dy) / float(travel));
    if (*zoom != oldZoom || *position != oldPos) valueChanged();
    setDirty(true);
    return kMouseHandled;
}
