// The list: its detail and scrollbar, the cached image of both, the scrollbar's
// look and track, and the hand-over of selections to the list's listener.
#include "gui/KvListView.h"

#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/COffscreenContext.h"

#include <algorithm>

namespace
{
constexpr int32_t kDetailTag = 0;
constexpr int32_t kScrollbarTag = 1;
// As the right margin, this value means the left margin is used on both sides.
constexpr int32_t kSameAsLeftMargin = -1000;
constexpr float kPositionNudge = 0.0001f;

float clamp01(float v)
{
    // The comparisons are ordered so that NaN ends at 0.
    return v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f;
}

void keep(CBitmap*& field, CBitmap* bitmap)
{
    // The new bitmap is remembered before the old one is released, so setting the same one again
    // cannot destroy it. Null only releases.
    if (bitmap) bitmap->remember();
    if (field) field->forget();
    field = bitmap;
}
} // namespace

KvListView::KvListView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f, bool noScrollbar,
                       int32_t scrollbarWidth)
    : KvViewContainer(r, l, t, f)
{
    const int32_t w = r.width(), h = r.height();
    // The bar can never be wider than the list: at width 200 a bar of 16 leaves the detail 184 and
    // sits at x = 184.
    const int32_t bar = noScrollbar ? 0 : std::clamp(scrollbarWidth, 0, std::max(w, 0));
    detail = new KvListViewDetail(CRect(0, 0, w - bar, h), this, kDetailTag, f);
    detail->owner = this;
    detail->listFlags |= kListLocalCoordinates;
    addChild(detail, 0, 0);
    if (noScrollbar) return;
    scrollbar = new KvScrollbarX(CRect(0, 0, bar, h), this, kScrollbarTag, f);
    scrollbar->target = detail;
    // Scrollbar and detail share one float, so there is no second position to keep in step.
    // forgetControl has to redirect these pointers when the detail goes.
    scrollbar->position = &detail->scrollPosition;
    scrollbar->zoom = &detail->scrollPosition;
    addChild(scrollbar, w - bar, 0);
}

KvListView::~KvListView()
{
    for (CBitmap** b : {&trackBitmap, &trackTopBitmap, &trackMiddleBitmap, &trackBottomBitmap})
        keep(*b, nullptr);
}

void KvListView::forgetControl(KvControl* control)
{
    KvViewContainer::forgetControl(control);
    if (control == detail)
    {
        detail = nullptr;
        // The scrollbar points into the detail, so it gets a dummy value before that memory is
        // gone.
        if (scrollbar) scrollbar->position = scrollbar->zoom = dummyValuePointer();
    }
    if (control == scrollbar) scrollbar = nullptr;
}

void KvListView::contentDidChange()
{
    // Both flags are needed: this one has the cached image rendered again, the dirty flag gets it
    // onto the window.
    contentChanged = true;
    setDirty(true);
}

// ---- scrollbar and layout -------------------------------------------------------

void KvListView::placeDetail(bool withScrollbar)
{
    if (!detail) return;
    CRect r = size;
    // A hidden scrollbar gives its width back to the detail.
    if (withScrollbar && scrollbar) r.right -= scrollbar->getViewSize().width();
    detail->setViewSizeWithMargins(r);
}

void KvListView::updateScrollbar()
{
    if (!scrollbar || !detail) return;
    const bool show =
        (detail->listFlags & kListAlwaysScrollbar) || detail->visibleRows < detail->count();
    if (show == scrollbar->isVisible()) return;
    scrollbar->setVisible(show);
    placeDetail(show);
    // Without a scrollbar all rows fit, so the list returns to its start instead of keeping an old
    // offset.
    if (!show) detail->scrollPosition = 0.0f;
    contentDidChange();
}

void KvListView::scrollToSelection()
{
    // A hidden scrollbar means all rows fit and there is nothing to scroll. A list built without
    // one goes on.
    if (!detail || (scrollbar && !scrollbar->isVisible())) return;
    detail->velocity = 0.0f;
    const int32_t top = detail->first();
    // A selection already in view does not move the list: with top row 10 and 5 visible rows, 10
    // to 14 count as in view.
    if (selection < top || selection > top + detail->visibleRows - 1)
    {
        const int32_t r = detail->range();
        // Row 5 in a range of 20 gives 0.2501. An empty range gives 0 instead of a division by
        // zero.
        detail->scrollPosition = r > 0 ? clamp01(float(selection) / float(r) + kPositionNudge) : 0;
    }
    contentDidChange();
}

void KvListView::setScrollbarLook(int32_t width, CBitmap* top, CBitmap* middle, CBitmap* bottom)
{
    if (!scrollbar) return;
    width = std::clamp(width, 0, std::max(size.width(), 0));
    scrollbar->thumbTop = top;
    scrollbar->thumbMiddle = middle;
    scrollbar->thumbBottom = bottom;
    scrollbar->pageKeepsPress = true;
    const CRect bar(size.right - width, size.top, size.right, size.bottom);
    scrollbar->setViewSizeWithMargins(bar);
    const int32_t right =
        scrollbarMarginRight == kSameAsLeftMargin ? scrollbarMarginLeft : scrollbarMarginRight;
    scrollbar->setMouseableArea(
        CRect(bar.left - scrollbarMarginLeft, bar.top, bar.right + right, bar.bottom));
    // The slot holds the bar's offset from the list's corner and has to follow the new width, just
    // as the constructor set it.
    if (KvChildSlot* s = slotOf(scrollbar)) s->x = bar.left - size.left, s->y = 0;
    placeDetail(scrollbar->isVisible());
    contentDidChange();
}

void KvListView::setBounds(const CRect& rect)
{
    KvViewContainer::setViewSizeWithMargins(rect);
    if (scrollbar)
    {
        // The bar stays at the right edge with its mouse margins.
        const CRect oldBar = scrollbar->getViewSize(), oldMouse = scrollbar->getMouseableArea();
        const int32_t w = oldBar.width();
        const CRect bar(rect.right - w, rect.top, rect.right, rect.bottom);
        scrollbar->setViewSizeWithMargins(bar);
        // The old mouse margins are carried over: a mouse area that began 4 pixels left of the bar
        // does so again at the new place.
        scrollbar->setMouseableArea(CRect(bar.left - (oldBar.left - oldMouse.left), bar.top,
                                          bar.right + (oldMouse.right - oldBar.right), bar.bottom));
        if (KvChildSlot* s = slotOf(scrollbar)) s->x = bar.left - rect.left, s->y = 0;
    }
    placeDetail(scrollbar && scrollbar->isVisible());
    if (detail) detail->setRowHeight(detail->rowHeight);
    contentDidChange();
}

void KvListView::setTrackBitmap(CBitmap* bitmap)
{
    keep(trackBitmap, bitmap);
    contentDidChange();
}

void KvListView::setTrackBitmaps(CBitmap* top, CBitmap* middle, CBitmap* bottom)
{
    keep(trackTopBitmap, top);
    keep(trackMiddleBitmap, middle);
    keep(trackBottomBitmap, bottom);
    contentDidChange();
}

// ---- selection ------------------------------------------------------------------

void KvListView::valueChanged(CControl* control)
{
    // Reports from either child make the cached image stale, but only the detail's change the
    // selection.
    contentChanged = true;
    if (control && control == detail)
    {
        // Both fields are set before the list reports to its own listener, which can then compare
        // the old and new row.
        previousSelection = selection;
        selection = int32_t(detail->getValue());
        CControl::valueChanged();
    }
    setDirty(true);
}

// ---- drawing --------------------------------------------------------------------

bool KvListView::needsRender() const
{
    if (!offscreen || contentChanged) return true;
    if (offscreen->getWidth() != size.width() || offscreen->getHeight() != size.height())
        return true;
    // A child that changed its look without telling the list still shows.
    return (detail && detail->isDirty()) || (scrollbar && scrollbar->isDirty());
}

void KvListView::drawTrack(CDrawContext* context)
{
    const int32_t x = size.right - trackOffset;
    // A loaded single bitmap wins over the three-part track.
    if (trackBitmap && trackBitmap->isLoaded())
    {
        trackBitmap->draw(context, CRect(x, size.top, x + trackBitmap->getWidth(), size.bottom));
        return;
    }
    if (!trackTopBitmap || !trackMiddleBitmap || !trackBottomBitmap) return;
    const int32_t w = trackTopBitmap->getWidth();
    const int32_t middleEnd = size.bottom - trackBottomBitmap->getHeight();
    int32_t y = size.top + trackTopBitmap->getHeight();
    trackTopBitmap->draw(context, CRect(x, size.top, x + w, y));
    const int32_t step = trackMiddleBitmap->getHeight();
    // The last middle piece is cut at the bottom cap: in a height of 100 with caps of 10 and a
    // step of 30, the pieces cover 10..40, 40..70 and 70..90. The step test keeps a bitmap of no
    // height from looping forever.
    for (; step > 0 && y < middleEnd; y += step)
        trackMiddleBitmap->draw(context, CRect(x, y, x + w, std::min(y + step, middleEnd)));
    trackBottomBitmap->draw(context, CRect(x, middleEnd, x + w, size.bottom));
}

void KvListView::render()
{
    // The image is at least one pixel each way, even for an empty list.
    const int32_t w = std::max(size.width(), 1), h = std::max(size.height(), 1);
    if (offscreen && (offscreen->getWidth() != w || offscreen->getHeight() != h))
    {
        delete offscreen;
        offscreen = nullptr;
    }
    if (!offscreen) offscreen = new COffscreenContext(w, h);
    // The context is reused between renders, so clip and offset are reset before anything is
    // drawn.
    offscreen->resetClipRect();
    offscreen->setOffset(CPoint());
    if ((styleFlags & kStyleBitmap) && background)
    {
        // Cleared first, so old pixels do not show through transparent parts of the background.
        offscreen->clear(kTransparentCColor);
        background->draw(offscreen, CRect(0, 0, w, h));
    }
    else
        offscreen->clear(fillColor);
    if (detail)
    {
        const bool local = detail->listFlags & kListLocalCoordinates;
        // A detail with local coordinates draws from 0,0. One with frame coordinates is shifted
        // back: a list at 50,30 needs an offset of -50,-30.
        offscreen->setOffset(local ? CPoint() : CPoint(-size.left, -size.top));
        detail->draw(offscreen);
    }
    // The scrollbar and its track draw at their frame places, shifted into the image.
    offscreen->setOffset(CPoint(-size.left, -size.top));
    if (scrollbar && scrollbar->isVisible())
    {
        // The track goes first so that the scrollbar lies on top of it.
        drawTrack(offscreen);
        scrollbar->draw(offscreen);
    }
    offscreen->setOffset(CPoint());
    contentChanged = false;
}

void KvListView::draw(CDrawContext* context)
{
    if (!visible) return;
    offscreenDrawing = true;
    if (needsRender()) render();
    offscreen->copyFrom(context, size);
    shown();
}

void KvListView::drawRect(CDrawContext* context, const CRect& update)
{
    if (!visible || !size.rectOverlap(update)) return;
    offscreenDrawing = true;
    if (needsRender()) render();
    CRect part = size;
    part.bound(update);
    offscreen->copyFrom(context, part, CPoint(part.left - size.left, part.top - size.top));
    // After a partial repaint the rest of the window may still be old, so the dirty flags stay
    // until the whole list was copied.
    if (part == size) shown();
}

// The whole list is on screen as it is now: nothing is left to repaint.
void KvListView::shown()
{
    setChildrenDirty(false);
    setDirty(false);
}

void KvListView::invalid()
{
    if (!visible || !isDirty()) return;
    // Set before the children's dirty flags are cleared, since needsRender could no longer learn
    // of their change from them.
    contentChanged = true;
    invalidRect(size);
    setChildrenDirty(false);
    setDirty(false);
}

void KvListView::onIdle(int32_t arg)
{
    KvViewContainer::onIdle(arg);
}
