// The view of a curve buffer: renders on the idle tick only when told to, draws
// the buffer blended by its own alpha.
#include "gui/KvAlphaBuffer.h"
#include "gui/KvCondition.h"
#include "gui/base/CDrawContext.h"

namespace
{
// Only NaN is replaced; infinities pass. A NaN kept as the last value would differ from itself, so
// sourcesChanged would report a change on every tick.
float finiteOrZero(float v)
{
    return v == v ? v : 0.0f;
}
} // namespace

KvBufferAlphaView::KvBufferAlphaView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f)
{
    setMouseEnabled(false);
    buffer = new KvBufferAlpha(r.width(), r.height());
}

KvBufferAlphaView::~KvBufferAlphaView()
{
    if (ownsCondition) delete redrawCondition;
    delete buffer;
}

void KvBufferAlphaView::setRedrawCondition(KvCondition* condition, bool owned)
{
    // Passing the current condition again must not delete it; only the ownership flag changes
    // then.
    if (ownsCondition && redrawCondition != condition) delete redrawCondition;
    redrawCondition = condition;
    ownsCondition = owned;
}

void KvBufferAlphaView::setValues(KvBinding v, int32_t count)
{
    values = v;
    valueCount = count;
}

void KvBufferAlphaView::setViewSizeWithMargins(const CRect& rect)
{
    // Compared before the base call below replaces size. A pure move keeps the rendered image.
    if (rect.width() != size.width() || rect.height() != size.height())
    {
        buffer->resize(rect.width(), rect.height());
        // The new buffer is blank: render it on the next tick.
        resized = true;
    }
    KvControl::setViewSizeWithMargins(rect);
}

// Copies bound sources into gain and modeValue; an unbound one leaves its field as set. Both are
// read before returning, so two changes on one tick cost one render.
bool KvBufferAlphaView::sourcesChanged()
{
    bool changed = false;
    if (gainSource)
    {
        const float v = finiteOrZero(gainSource.load());
        if (v != gain) gain = v, changed = true;
    }
    if (modeSource)
    {
        const float v = finiteOrZero(modeSource.load());
        if (v != modeValue)
        {
            modeValue = v, changed = true;
            // Mode 0 stays curve only whatever the source says. Otherwise 0.5 selects 2 and 0 or
            // less selects 1.
            if (buffer->fillMode != 0) buffer->fillMode = v > 0.0f ? 2 : 1;
        }
    }
    return changed;
}

void KvBufferAlphaView::renderNow()
{
    buffer->computePoints(values, valueCount, gain, modeValue);
    buffer->render();
    resized = false;
    drawable = true;
    if (!suppressDirty) setDirty(true);
}

void KvBufferAlphaView::onIdle(int32_t arg)
{
    if (visible)
    {
        const bool changed = sourcesChanged();
        // Asked every tick, so the condition's memory follows each change once.
        const bool due = redrawCondition && redrawCondition->check();
        if (changed || due || resized) renderNow();
    }
    KvControl::onIdle(arg);
}

void KvBufferAlphaView::paint(CDrawContext* context, const CRect& area)
{
    setDirty(false);
    if (!visible || !drawable || !buffer->bitmap || area.isEmpty()) return;
    // The offset picks the matching part of the image: with size.left 100 and area.left 130,
    // drawing starts 30 pixels into it.
    buffer->bitmap->draw(context, area, CPoint(area.left - size.left, area.top - size.top));
}

void KvBufferAlphaView::draw(CDrawContext* context)
{
    paint(context, size);
}

void KvBufferAlphaView::drawRect(CDrawContext* context, const CRect& update)
{
    CRect area = size;
    paint(context, area.bound(update));
}
