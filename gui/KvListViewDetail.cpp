// The rows of a list view: drawing, selection on press or release, scrolling by
// drag, wheel and fling, hover tracking and drag-out notifications.
#include "gui/KvFrame.h"
#include "gui/KvListView.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/KvClock.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
constexpr float kFlingLimit = 500.0f;
constexpr float kFlingDecay = 0.8f;
constexpr float kFlingStop = 3.0f;
constexpr float kFlingMinStart = 10.0f;
constexpr int64_t kFlingMinDragMs = 50;
constexpr int32_t kDragOutDistance = 5;
constexpr float kWheelRowsShift = 20.0f;
// Keeps int(range * position) on the intended row despite float rounding.
constexpr float kPositionNudge = 0.0001f;

float clamp01(float v)
{
    return v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f; // NaN goes to 0
}

float clampFling(double v)
{
    // A NaN fails the first three comparisons and ends as 0, so a bad measurement stops the fling
    // instead of spreading into the scroll position.
    return v > kFlingLimit ? kFlingLimit : v >= -kFlingLimit ? float(v) : v < 0 ? -kFlingLimit : 0;
}

// Integer division rounds toward zero, which would put the pixels just above the view into row 0.
// With a row height of 16, y offset -1 gives quotient 0 and remainder -1, so the result is -1.
int32_t floorDiv(int32_t a, int32_t b)
{
    const int32_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}
} // namespace

KvListViewDetail::KvListViewDetail(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f)
{
    // rowHeight already has its default of 16 here, so a view 100 pixels high starts with 6 whole
    // rows. An inverted rectangle counts as height 0.
    visibleRows = std::max(r.height(), 0) / rowHeight;
}

void KvListViewDetail::setRowHeight(int32_t height)
{
    // The height is a divisor throughout this class, so it must not reach 0. The next line also
    // replaces a visibleRows value that was set directly.
    rowHeight = std::max(height, 1);
    visibleRows = std::max(size.height(), 0) / rowHeight;
}

int32_t KvListViewDetail::count() const
{
    // The cap leaves headroom for int32_t sums such as first() plus a visible row.
    return int32_t(std::min<size_t>(rows.size(), INT32_MAX / 2));
}

int32_t KvListViewDetail::first() const
{
    const int32_t n = count();
    if (n < visibleRows) return 0;
    // The position is a fraction of the range: 30 rows with 10 visible at 0.5 lead with row 10. It
    // is clamped because users may set the field directly.
    return int32_t(float(n - visibleRows) * clamp01(scrollPosition));
}

bool KvListViewDetail::fitsAll() const
{
    // Rows that fill the height exactly do not count as fitting: 10 rows of 16 in 160 pixels give
    // false. The product is 64-bit so that a long list cannot overflow it.
    return int64_t(count()) * rowHeight < size.height();
}

int32_t KvListViewDetail::rowAt(int32_t y) const
{
    // The result counts from the top of the view; add first() to get an index into rows. With the
    // top at 100 and rows of 16, y 140 gives 2 and y 99 gives -1.
    return floorDiv(y - size.top, rowHeight);
}

int32_t KvListViewDetail::getContentHeight()
{
    return int32_t(std::min<int64_t>(int64_t(count()) * rowHeight, INT32_MAX));
}

void KvListViewDetail::forgetControl(KvControl* control)
{
    KvControl::forgetControl(control);
    // notifyTarget is not owned, so it must be dropped when that control goes away, or notifyOwner
    // would call a dead object.
    if (notifyTarget == control) notifyTarget = nullptr;
}

void KvListViewDetail::notifyOwner(const char* message)
{
    if (notifyTarget) notifyTarget->notify(this, message);
}

void KvListViewDetail::contentMoved()
{
    // The owner paints from a cached image, so the detail's own dirty flag alone would not bring
    // the new content to the screen.
    if (owner) owner->contentDidChange();
    setDirty(true);
}

void KvListViewDetail::scrollToFirst(int32_t newFirst)
{
    // The last row that can lead comes from the real height, not from visibleRows, which can be
    // set independently of it.
    const int32_t lead = count() - int32_t(float(size.height()) / float(rowHeight));
    newFirst = std::clamp(newFirst, 0, std::max(lead, 0));
    const int32_t r = range();
    // With a range of 10, row 3 is stored as 0.3001, which first() turns into 3.001 and cuts to 3.
    // A range of 0 or less must not be divided by.
    scrollPosition = r > 0 ? clamp01(float(newFirst) / float(r) + kPositionNudge) : 0.0f;
    contentMoved();
}

// ---- drawing --------------------------------------------------------------------

void KvListViewDetail::draw(CDrawContext* context)
{
    setDirty(false);
    if (!visible) return;
    const CRect area =
        (listFlags & kListLocalCoordinates) ? CRect(0, 0, size.width(), size.height()) : size;
    const int32_t n = count(), top = first();
    // With fixed rows this can lie past n: 3 rows in a list of 5 visible ones run to index 4, and
    // indices 3 and 4 get kRowEmpty.
    const int32_t last = (listFlags & kListFixedRows) ? top + visibleRows : n;
    const int32_t bottomLimit = area.bottom + ((listFlags & kListExtraRow) ? rowHeight : 0);
    CRect row(area.left, area.top, area.right, area.top + rowHeight);
    if (top >= last || row.bottom > bottomLimit) return;
    if (!drawRow)
    {
        context->setFont(font, fontSize);
        context->setFontColor(textColor);
    }
    const CRect oldClip = context->getClipRect();
    CRect clip = area;
    context->setClipRect(clip.bound(oldClip));
    for (int32_t i = 0;; ++i)
    {
        const int32_t index = top + i;
        // The last row is known before it is drawn, so the callback can be told. In 40 pixels with
        // rows of 16, row 1 is last because the next would end at 48; kListExtraRow raises the
        // limit to 56 and lets row 2 in, cut by the clip.
        const bool lastRow = index >= last - 1 || row.bottom + rowHeight > bottomLimit;
        uint32_t state = 0;
        if (i == 0) state |= kRowFirst;
        if (lastRow) state |= kRowLast;
        if (index >= n) state |= kRowEmpty;
        // hoverRow counts from the top of the view, so it is compared with i and not with the list
        // index.
        if (i == hoverRow) state |= kRowHovered;
        const char* text = index < n ? rows[size_t(index)].c_str() : "empty";
        if (drawRow)
            drawRow(context, row, text, index, &state, drawRowData);
        else if (index < n)
            context->drawString(text, row, kCenterText);
        if (lastRow) break;
        row.offset(0, rowHeight);
    }
    context->setClipRect(oldClip);
}

// ---- mouse ----------------------------------------------------------------------

int32_t KvListViewDetail::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!visible || !mouseEnabled || !kvPointInside(mouseArea, where)) return kMouseNotHandled;
    lastMoveTime = pressTime = currentTimeMs();
    velocity = 0.0f;
    lastY = where.y;
    pressX = where.x;
    pressRow = rowAt(where.y);
    const int32_t index = first() + pressRow;
    // Below the last row (also with a partly shown extra row): nothing to select.
    if (pressRow < 0 || index >= count()) return kMouseHandled;
    // The release leaves kListScrolled set, so each press on a row has to clear it, or that press
    // could not select.
    listFlags &= ~kListScrolled;
    listFlags |= kListPressed;
    notifyOwner("onMouseDown");
    // Before the listener hears of the selection, so it sees the button.
    rightPress = (buttons & (kRButton | kApple)) != 0;
    if (listFlags & kListSelectOnPress)
    {
        setValue(float(index));
        valueChanged();
    }
    return kMouseHandled;
}

int32_t KvListViewDetail::onMouseMoved(CPoint& where, int32_t, int32_t)
{
    if (!(listFlags & kListPressed) || !visible || !mouseEnabled) return kMouseHandled;
    const int64_t now = currentTimeMs();
    dragRow = rowAt(where.y);
    notifyPoint = where;
    // The flag is read before this move is judged, so the move that starts a drag-out is still
    // reported as "onMouseMoved" and the following ones as "onMouseDrag".
    notifyOwner((listFlags & kListDraggingOut) ? "onMouseDrag" : "onMouseMoved");
    if (dragRow != pressRow && (listFlags & kListDragScroll) && !(listFlags & kListDraggingOut))
    {
        if (fitsAll()) return kMouseHandled;
        listFlags |= kListScrolled;
        // The rows follow the pointer: a press on row 5 moved to row 3 raises the first row by 2.
        // pressRow then takes the new row, so the next move adds only its own distance.
        const int32_t target = first() + (pressRow - dragRow);
        pressRow = dragRow;
        scrollToFirst(target);
    }
    if ((listFlags & kListDragOut) && !(listFlags & kListScrolled) &&
        (std::abs(where.x - pressX) > kDragOutDistance || pressRow != dragRow))
        listFlags |= kListDraggingOut;
    if ((listFlags & kListFling) && (listFlags & kListScrolled)) measureSpeed(where.y, now);
    return kMouseHandled;
}

// Rows per second, averaged with the previous measure; no time between two moves
// gives the limit.
void KvListViewDetail::measureSpeed(int32_t y, int64_t now)
{
    if (y == lastY)
        velocity = 0.0f;
    else
    {
        // Moving up gives a positive speed, which raises the scroll position. From rest, 4 pixels
        // in 20 ms give (200 + 0) * 0.5 = 100 with a flingFactor of 1.
        const double dy = double(lastY - y), dt = double(now - lastMoveTime);
        double v = 0.0;
        if (dt > 0.0)
            v = (dy * 1000.0 / dt + double(velocity)) * 0.5 * double(flingFactor);
        else if (flingFactor != 0.0f)
            v = std::copysign(double(kFlingLimit), dy * double(flingFactor));
        velocity = clampFling(v);
    }
    lastY = y;
    lastMoveTime = now;
}

int32_t KvListViewDetail::onMouseUp(CPoint& where, int32_t, int32_t)
{
    const int64_t now = currentTimeMs();
    const bool pressed = (listFlags & kListPressed) != 0;
    if (pressed && visible && mouseEnabled && !(listFlags & kListScrolled))
    {
        notifyPoint = where;
        notifyOwner("onMouseUp");
        // Row and index are worked out after the notification, so rows or a scroll position
        // changed by the target are taken into account.
        const int32_t row = rowAt(where.y), index = first() + row;
        if (row == pressRow && row >= 0 && index < count() && kvPointInside(mouseArea, where))
        {
            setValue(float(index));
            valueChanged();
            rightPress = false;
        }
    }
    if (listFlags & kListDraggingOut)
    {
        // The state ends before the target hears of the drop, so code run from there no longer
        // sees a drag in progress.
        listFlags &= ~kListDraggingOut;
        notifyPoint = where;
        notifyOwner("onMouseDrop");
    }
    if (pressed && (listFlags & kListFling) && (listFlags & kListScrolled) && where.y == lastY)
        startFling(now);
    // idleFling waits for this flag to clear, so the speed must be settled first.
    listFlags &= ~kListPressed;
    return kMouseHandled;
}

// A drag held still before the release loses its speed; a flick shorter than
// kFlingMinDragMs or too slow does not fling at all.
void KvListViewDetail::startFling(int64_t now)
{
    const double dt = double(now - lastMoveTime);
    // The share of speed kept falls from 0.15 at once to 0 after half a second: a release 100 ms
    // after the last move at speed 300 starts at 0.12 * 300 = 36.
    double v = dt * 0.001 < 0.5 ? (dt * -0.0003 + 0.15) * double(velocity) : 0.0;
    if (lastMoveTime - pressTime < kFlingMinDragMs || !(std::fabs(v) >= kFlingMinStart)) v = 0.0;
    velocity = clampFling(v);
}

void KvListViewDetail::onMouseCancel(int32_t)
{
    listFlags &= ~(kListPressed | kListDraggingOut);
    setDirty(true);
}

bool KvListViewDetail::onWheel(const CPoint&, float distance, int32_t buttons)
{
    if (!visible) return false;
    // The wheel counts as handled even though nothing can scroll.
    if (fitsAll()) return true;
    const float step = (buttons & kShift) ? kWheelRowsShift : 1.0f;
    const float d = std::isfinite(distance) ? distance : 0.0f;
    const float lead =
        float(std::max(count() - int32_t(float(size.height()) / float(rowHeight)), 0));
    // A positive distance goes toward the first row. Clamping happens in float because converting
    // an out-of-range float to int32_t is undefined.
    scrollToFirst(int32_t(std::clamp(float(first()) - step * d, 0.0f, lead)));
    return true;
}

// ---- idle -----------------------------------------------------------------------

void KvListViewDetail::onIdle(int32_t arg)
{
    KvControl::onIdle(arg);
    if ((listFlags & kListHover) && visible) idleHover();
    if ((listFlags & kListFling) && !(listFlags & kListPressed) && velocity != 0.0f) idleFling();
}

void KvListViewDetail::idleHover()
{
    CPoint where;
    int32_t row = -1;
    if (kvFrame && kvFrame->getCurrentMouseLocation(where) && kvPointInside(size, where))
        row = rowAt(where.y);
    // Without this test every idle pass would render the cached image again.
    if (row == hoverRow) return;
    hoverRow = row;
    contentMoved();
}

void KvListViewDetail::idleFling()
{
    const int64_t now = currentTimeMs();
    const double content = double(count()) * double(rowHeight);
    // At speed 36, a 30 ms pass over 480 pixels of content adds 30 * 0.01 * 36 / 480 = 0.0225. An
    // empty list skips the division but still loses its speed below.
    if (content > 0.0)
        scrollPosition = clamp01(float(double(scrollPosition) + double(now - lastMoveTime) * 0.01 *
                                                                    double(velocity) / content));
    lastMoveTime = now;
    contentMoved();
    // The decay is per idle pass, not per millisecond: a start at 36 drops under kFlingStop after
    // 12 passes.
    velocity *= kFlingDecay;
    if (!(std::fabs(velocity) >= kFlingStop)) velocity = 0.0f;
}
