/*
 * Draws a bitmap cut to a rectangle that follows bound floats. The idle tick reads the bindings,
 * moves the view away from its base rectangle and marks it dirty when source or alpha changed;
 * painting then uses the source offsets cached by that read. Setting the view size reads the
 * bindings too, so unless the image is frozen or hidden the base rectangle decides where it ends
 * up.
 */
#include "gui/KvImage.h"

#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"

#include <algorithm>

KvImage::KvImage(const CRect& r, CControlListener* l, int32_t t, KvFrame* f, CBitmap* b,
                 CBitmap* second)
    : KvControl(r, l, t, f), baseRect(r)
{
    kind = kKindImage;
    setMouseEnabled(false);
    // The second bitmap only stands in when the first is null. One reference is held until the
    // destructor.
    bitmap = b ? b : second;
    if (bitmap) bitmap->remember();
}

KvImage::~KvImage()
{
    if (bitmap) bitmap->forget();
    if (hoverBitmap) hoverBitmap->forget();
}

void KvImage::setHoverBitmap(CBitmap* b)
{
    // Taking the new reference first keeps the bitmap alive when the same one is set again.
    if (b) b->remember();
    if (hoverBitmap) hoverBitmap->forget();
    hoverBitmap = b;
}

void KvImage::applyBindings()
{
    if (frozen || !visible) return;
    const float ox = offsetX.load(), oy = offsetY.load();
    // Growth moves only the right and bottom edges: a base of 10..30 with offset 5.5 and growth 4
    // gives 15..39.
    CRect wanted(int32_t(baseRect.left + ox), int32_t(baseRect.top + oy),
                 int32_t(baseRect.right + ox + growX.load()),
                 int32_t(baseRect.bottom + oy + growY.load()));
    lastOffsetX = ox;
    lastOffsetY = oy;
    if (wanted != size)
    {
        // Old and new place apart: a marker jumping across the window repaints two
        // strips, not everything between them (the frame merges them when they meet).
        CRect old = size;
        // Calls the base class directly, since this class's override would enter applyBindings
        // again.
        KvControl::setViewSizeWithMargins(wanted);
        invalidRect(old.grow(1, 1));
        invalidRect(CRect(wanted).grow(1, 1));
    }
    const int32_t sx = int32_t(sourceX.load()), sy = int32_t(sourceY.load());
    // Compared as whole pixels, so a source going from 3.2 to 3.9 causes no repaint.
    if (sx != lastSourceX || sy != lastSourceY)
    {
        lastSourceX = sx;
        lastSourceY = sy;
        setDirty(true);
    }
    if (alphaBinding && alphaBinding.load() != lastAlpha)
    {
        lastAlpha = alphaBinding.load();
        setDirty(true);
    }
}

void KvImage::onIdle(int32_t arg)
{
    applyBindings();
    KvControl::onIdle(arg);
}

void KvImage::paint(CDrawContext* context, const CRect& clip)
{
    // A negative source offset hides the image.
    if (!visible || lastSourceX < 0 || lastSourceY < 0) return;
    CBitmap* b = hovered && hoverBitmap ? hoverBitmap : bitmap;
    if (!b) return;
    CRect area = size;
    area.bound(clip);
    if (area.isEmpty()) return;
    const CPoint src(lastSourceX + area.left - size.left, lastSourceY + area.top - size.top);
    if (useAlphaBinding && alphaBinding)
    {
        const float bound = alphaBinding.load();
        const float a = bound >= 0.0f ? std::min(bound, 255.0f) : 0.0f; // NaN too
        b->drawAlphaBlend(context, area, src, uint8_t(int32_t(a)));
    }
    else if (transparent)
        b->drawTransparent(context, area, src);
    else if (tileWidth <= 0)
        b->draw(context, area, src);
    else
        for (int32_t x = size.left; x < size.right; x += tileWidth)
        {
            // Every column starts again at the source offset: 50 pixels with tileWidth 20 give
            // columns of 20, 20 and 10.
            CRect column(x, size.top, std::min(x + tileWidth, size.right), size.bottom);
            column.bound(area);
            if (column.isEmpty()) continue;
            b->draw(context, column,
                    CPoint(lastSourceX + column.left - x, lastSourceY + column.top - size.top));
        }
}

void KvImage::draw(CDrawContext* context)
{
    paint(context, size);
}

void KvImage::drawRect(CDrawContext* context, const CRect& update)
{
    paint(context, update);
    setDirty(false);
}

bool KvImage::hitTest(const CPoint& where, int32_t)
{
    return clickable && kvPointInside(size, where);
}

int32_t KvImage::onMouseDown(CPoint& where, int32_t, int32_t)
{
    if (!clickable || !kvPointInside(mouseArea, where)) return kMouseNotHandled;
    if (notifyTarget) notifyTarget->notify(this, "mousedown");
    return kMouseHandled;
}

int32_t KvImage::onMouseEntered(CPoint&, int32_t)
{
    hovered = true;
    if (hoverBitmap) setDirty(true);
    return kMouseHandled;
}

int32_t KvImage::onMouseExited(CPoint&, int32_t)
{
    hovered = false;
    if (hoverBitmap) setDirty(true);
    return kMouseHandled;
}

void KvImage::setViewSizeWithMargins(const CRect& rect)
{
    KvControl::setViewSizeWithMargins(rect);
    applyBindings();
}

void KvImage::setBounds(const CRect& rect)
{
    // The base goes first, because the last call applies the bindings and would otherwise put the
    // view back at the old base.
    baseRect = rect;
    mouseArea = rect;
    setViewSizeWithMargins(rect);
}

void KvImage::forgetControl(KvControl* control)
{
    // Cleared so that a later press does not notify a control that is gone.
    if (notifyTarget == control) notifyTarget = nullptr;
    KvControl::forgetControl(control);
}
