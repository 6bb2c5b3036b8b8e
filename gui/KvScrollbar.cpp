#include "gui/KvScrollbar.h"

#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"

#include <algorithm>
#include <cmath>

namespace
{
float clamp01(float v)
{
    return v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f; // NaN goes to 0
}

int32_t bitmapHeight(const CBitmap* b)
{
    return b ? b->getHeight() : 0;
}

// Middle slices tiled from y0 to y1, each step tall, the last one cut.
void tile(CDrawContext* ctx, CBitmap* middle, int32_t left, int32_t right, int32_t y0, int32_t y1,
          int32_t step)
{
    if (!middle || step <= 0) return;
    for (int32_t y = y0; y < y1; y += step)
        middle->draw(ctx, CRect(left, y, right, std::min(y + step, y1)));
}
} // namespace

// ---- the bar that scrolls a target ----------------------------------------------

KvScrollbarX::KvScrollbarX(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f), position(dummyValuePointer())
{
}

int32_t KvScrollbarX::thumbLength() const
{
    const int32_t h = size.height();
    float ratio = 1.0f;
    if (target && target->getViewSize().height() > 0)
        ratio = float(target->getContentHeight()) / float(target->getViewSize().height());
    int32_t length = int32_t(float(h) / std::max(ratio, 1.0f));
    const int32_t slices =
        bitmapHeight(thumbTop) + bitmapHeight(thumbMiddle) + bitmapHeight(thumbBottom);
    return std::max(length, thumbTop || thumbMiddle || thumbBottom ? slices : 15);
}

int32_t KvScrollbarX::thumbOffset(int32_t length) const
{
    return int32_t(float(size.height() - length) * clamp01(*position));
}

void KvScrollbarX::draw(CDrawContext* context)
{
    if (!visible) return;
    const int32_t length = thumbLength();
    setDirty(false);
    const int32_t top = size.top + thumbOffset(length), end = top + length;
    // Also without a thumb, so the idle check does not ask for a redraw every tick.
    drawnThumbTop = top - size.top, drawnThumbEnd = end - size.top;
    if (length >= size.height()) return;
    if (thumbTop && thumbMiddle && thumbBottom)
    {
        const int32_t d = thumbMiddle->getHeight();
        thumbTop->draw(context, CRect(size.left + 1, top, size.right - 1, top + d));
        thumbBottom->draw(context, CRect(size.left + 1, end - d, size.right - 1, end));
        tile(context, thumbMiddle, size.left + 1, size.right - 1, top + d, end - d, d);
        return;
    }
    context->setFillColor(kWhiteCColor);
    context->drawRect(CRect(size.left + 1, top, size.right - 1, end), KvDrawStyle::Filled);
}

void KvScrollbarX::onIdle(int32_t arg)
{
    if (visible)
    {
        const int32_t length = thumbLength();
        const int32_t top = thumbOffset(length);
        if (top != drawnThumbTop || top + length != drawnThumbEnd) setDirty(true);
    }
    KvControl::onIdle(arg);
}

int32_t KvScrollbarX::onMouseDown(CPoint& where, int32_t, int32_t)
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
    const int32_t top = size.top + thumbOffset(length);
    if (where.y >= top && where.y <= top + length) return kMouseHandled;
    const float page = float(length) / float(h);
    *position = where.y < top ? std::max(*position - page, 0.0f) : std::min(*position + page, 1.0f);
    valueChanged();
    setDirty(true);
    if (target) target->setDirty(true);
    if (pageKeepsPress) return kMouseHandled;
    pressed = false;
    return kMouseHandledNoMore;
}

int32_t KvScrollbarX::onMouseMoved(CPoint& where, int32_t, int32_t)
{
    if (!pressed) return kMouseNotHandled;
    const int32_t travel = size.height() - thumbLength();
    if (travel <= 0) return kMouseHandled; // no room to move: nothing to drag
    *position = clamp01(*position + float(where.y - lastPoint[1]) / float(travel));
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    if (target) target->setDirty(true);
    valueChanged();
    setDirty(true);
    return kMouseHandled;
}

int32_t KvScrollbarX::onMouseUp(CPoint&, int32_t, int32_t)
{
    setDirty(true);
    pressed = false;
    return kMouseHandled;
}

bool KvScrollbarX::onWheel(const CPoint& where, float distance, int32_t buttons)
{
    if (!target || !kvPointInside(mouseArea, where)) return false;
    const CRect& t = target->getViewSize();
    target->onWheel(CPoint(t.left + 1, t.top + 1), distance, buttons);
    setDirty(true);
    return true;
}

void KvScrollbarX::forgetControl(KvControl* control)
{
    KvControl::forgetControl(control);
    if (target == control) target = nullptr;
}

// ---- the free bar ---------------------------------------------------------------

KvScrollbarY::KvScrollbarY(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f)
{
}

int32_t KvScrollbarY::thumbLength() const
{
    return int32_t(float(size.height() - 5) * (1.0f - clamp01(*zoom))) + 5;
}

void KvScrollbarY::draw(CDrawContext* context)
{
    if (!visible) return;
    setDirty(false);
    const int32_t h = size.height(), a = thumbLength();
    const float pos = clamp01(*position);
    if (thumbTop && thumbMiddle && thumbBottom)
    {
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
    const int32_t c = int32_t(float(h - 9) * (1.0f - clamp01(*zoom)) + 5.0f);
    const int32_t y = size.top + 2 + int32_t(float(h - c - 4) * pos);
    drawnThumbTop = y, drawnThumbEnd = y + c;
    context->setFillColor(thumbColor);
    context->drawRect(CRect(size.left + 2, y, size.right - 2, y + c), KvDrawStyle::Filled);
}

void KvScrollbarY::onIdle(int32_t arg)
{
    KvControl::onIdle(arg);
}

int32_t KvScrollbarY::onMouseDown(CPoint& where, int32_t, int32_t)
{
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    pressed = true;
    setDirty(true);
    return kMouseHandled;
}

int32_t KvScrollbarY::onMouseMoved(CPoint& where, int32_t, int32_t)
{
    if (!pressed) return kMouseNotHandled;
    const int32_t dx = where.x - lastPoint[0], dy = where.y - lastPoint[1];
    lastPoint[0] = where.x, lastPoint[1] = where.y;
    const float oldZoom = *zoom, oldPos = *position;
    if (horizontalDragZooms) *zoom = clamp01(*zoom + float(dx) * 0.005f);
    const int32_t travel = size.height() - thumbLength();
    // A thumb as tall as the bar cannot move: the position stays.
    if (travel > 0)
        *position = clamp01(float(int32_t(*position * float(travel)) + dy) / float(travel));
    if (*zoom != oldZoom || *position != oldPos) valueChanged();
    setDirty(true);
    return kMouseHandled;
}

int32_t KvScrollbarY::onMouseUp(CPoint&, int32_t, int32_t)
{
    setDirty(true);
    pressed = false;
    return kMouseHandled;
}

bool KvScrollbarY::onWheel(const CPoint&, float, int32_t)
{
    return false;
}
