// The option menu's popup: opening, placement in the frame, scrolling, drawing,
// presses and releases that choose rows, and closing.
#include "gui/KvFrame.h"
#include "gui/KvOptionMenu.h"
#include "gui/KvScrollbar.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CBitmap.h"
#include "gui/base/COffscreenContext.h"

#include <algorithm>
#include <cmath>

namespace
{
// Edges included, as every hit test of the kit.
bool meetsInclusive(const CRect& a, const CRect& b)
{
    // Rectangles that share only an edge count as meeting: one ending at x = 100 meets one
    // starting at x = 100.
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

bool hasNineSlice(const KvFrameStyle& s)
{
    // The top corners are needed by both kinds of frame. A corners-only frame adds the two bottom
    // ones, a full frame needs all eight bitmaps. With one absent, drawPopup falls back to the
    // background or a plain fill.
    if (!s.topLeft || !s.topRight) return false;
    if (s.cornersOnly) return s.bottomLeft && s.bottomRight;
    return s.top && s.bottomLeft && s.bottomRight && s.bottom && s.left && s.right;
}
} // namespace

// ---- geometry -------------------------------------------------------------------

int32_t KvOptionMenu::firstVisibleRow() const
{
    // Without a scrollbar every row fits, and scrollPosition may still hold the value of an
    // earlier, longer popup, so it is ignored.
    if (!scrollbar->isVisible()) return 0;
    const int32_t h = rowHeight();
    if (h <= 0) return 0;
    const int32_t shown = (popupRect.height() - topPadding - bottomPadding) / h;
    // clamp lets NaN through, hence the separate test for a finite value.
    const float pos = std::isfinite(scrollPosition) ? std::clamp(scrollPosition, 0.0f, 1.0f) : 0.0f;
    // The position is a share of the rows that do not fit, cut to a whole row: 50 rows with 20
    // shown at 0.5 start at row 15, and only 1.0 reaches row 30.
    return std::max(0, int32_t(float(entryCount - shown) * pos));
}

int32_t KvOptionMenu::rowTop(int32_t row) const
{
    return popupRect.top + topPadding + (row - firstVisibleRow()) * rowHeight();
}

// Tests x against the whole popup, margins and scrollbar included, and does not test the popup's
// bottom, so callers check popupRect first.
int32_t KvOptionMenu::rowAt(const CPoint& p, bool skipNotSelectable) const
{
    if (p.x < popupRect.left || p.x > popupRect.right) return -1;
    const int32_t h = rowHeight();
    for (int32_t r = firstVisibleRow(); r < entryCount; ++r)
    {
        const int32_t t = rowTop(r);
        if (t > p.y) break;
        // A skipped row also gives up its lower edge. With rows 20 high at 100 and 120, y = 120
        // belongs to the upper row, but to the lower one when the upper is not selectable. Inside
        // a skipped row the next top ends the search with -1.
        if (skipNotSelectable && entries[size_t(r)].notSelectable) continue;
        if (p.y <= t + h) return r;
    }
    return -1;
}

int32_t KvOptionMenu::measureWidth()
{
    // Starting from the control's width keeps the popup at least as wide as the closed menu.
    int32_t w = size.width();
    COffscreenContext scratch(1, 1);
    // Must be the font and size drawRows uses, or the measured width would not match the drawn
    // text.
    scratch.setFont(font, rowFontSize());
    for (const KvOptionMenuEntryInfo& e : entries)
        w = std::max(w, int32_t(scratch.getStringWidth(e.text.c_str())));
    return w + leftMargin + rightMargin + 8;
}

// The popup's rectangle: inside the frame, scrolling when taller than it. A popup
// kept left of p is moved before its scrollbar and the release rule are worked out.
void KvOptionMenu::placePopup(const CPoint& p, bool toLeft)
{
    const CRect frameRect = kvFrame ? kvFrame->getViewSize() : size;
    const CRect area(frameRect.left + 2, frameRect.top + 2, frameRect.right - 2,
                     frameRect.bottom - 2);
    const int32_t frameHeight = frameRect.height(), areaWidth = area.width();
    const int32_t listHeight = entryCount * rowHeight() + topPadding + bottomPadding;
    // Compared with the full frame height, equality included. In a frame 600 high with rows of 20
    // and paddings of 2, 29 rows (584) fit and 30 rows (604) scroll.
    const bool scrolls = listHeight >= frameHeight;
    // The scrollbar widens the popup before it is placed, so it stays on screen.
    const int32_t w = popupWidth + (scrolls ? scrollbarWidth : 0);
    // Starts at p when there is room, else ends at the area's right edge: with area.right 798, w
    // 200 and p.x 700 only 98 remain, so x becomes 598.
    int32_t x = w <= area.right - p.x ? p.x : area.right - w;
    int32_t y = p.y + popupOffsetY;
    if (y <= 0) y = 1;
    x += popupOffsetX;
    popupRect = CRect(x, y, x + w, y + listHeight);
    if (popupRect.bottom > frameHeight) popupRect.offset(0, frameHeight - popupRect.bottom);
    // popupOffsetX was added after the fit above, so the right edge is checked again.
    if (popupRect.right > areaWidth) popupRect.offset(areaWidth - popupRect.right, 0);
    // Moves only a popup that by now starts left of p, putting its right edge 2 pixels before p:
    // with p.x 700, a popup from 596 to 796 goes to 498 to 698.
    if (toLeft && p.x > popupRect.left) popupRect.offset(p.x - 2 - popupRect.right, 0);
    // The left edge is corrected last and so wins when the popup is too wide for both.
    if (popupRect.left < area.left) popupRect.offset(area.left - popupRect.left, 0);
    scrollbar->setVisible(false);
    if (!scrolls) return;
    scrollPosition = 0.0f;
    // The share of the list that lies out of sight: an area 596 high and a list of 1192 give 0.5.
    scrollHiddenFraction = 1.0f - float(area.height()) / float(listHeight);
    // A scrolling popup takes the full frame height whatever p.y was. Its horizontal place is
    // final by now, which the scrollbar rectangle below relies on.
    popupRect.top = 0;
    popupRect.bottom = area.height() + 4;
    const int32_t right = popupRect.right, top = popupRect.top, bottom = popupRect.bottom;
    // With a bitmap frame the scrollbar keeps clear of the right-hand corner pieces.
    if (frameStyle.valid && frameStyle.topRight && frameStyle.bottomRight)
    {
        const int32_t cw = frameStyle.topRight->getWidth(), ch = frameStyle.topRight->getHeight();
        scrollbarRect = CRect(right - cw - scrollbarWidth, top + 2 + ch, right - cw,
                              bottom - frameStyle.bottomRight->getHeight() - 6);
    }
    else
        scrollbarRect = CRect(right - 3 - scrollbarWidth, top + 2, right - 3, bottom - 2);
    scrollbar->setViewSizeWithMargins(scrollbarRect);
    scrollbar->setVisible(true);
    scrollbar->fillColor = scrollbarTrackColor;
    scrollbar->thumbColor = scrollbarThumbColor;
}

// ---- open and close -------------------------------------------------------------

void KvOptionMenu::openPopup(const CPoint& p, bool toLeft)
{
    if (currentIndex == -1) currentIndex = 0;
    choiceMade = 0;
    // Runs before the rows are measured, so rows changed by the callback are counted in the width
    // and height. When it cancels, neither popupOpen nor the helper has been touched.
    if (beforeOpenCallback && !beforeOpenCallback(this, beforeOpenUserData)) return;
    popupWidth = measureWidth();
    placePopup(p, toLeft);
    // If the popup touches the control, the release of the opening press can land on a row and
    // would choose it, so onMouseUp drops that one release.
    swallowRelease = meetsInclusive(popupRect, size);
    popupOpen = 1;
    hoverRow = -1;
    helper->open = 0;
    helper->setViewSizeWithMargins(popupRect);
    if (kvFrame)
    {
        // Opening again while the helper is still attached skips both calls, so each addView has
        // one remember().
        if (!helper->isAttached())
        {
            helper->remember();
            kvFrame->addView(helper);
        }
        helper->bringToFront(2);
    }
    // Told last, when the popup is placed and in front; a cancelled open is not reported.
    if (extraCallback) extraCallback->popupOpened(this);
}

void KvOptionMenu::closePopup()
{
    // A second close ends here, so the callback is not told twice.
    if (!popupOpen && !helper->isAttached()) return;
    popupOpen = 0;
    hoverRow = -1;
    if (kvFrame)
    {
        // The qualified call runs the base class's version instead of the helper's override, which
        // would hand the call back to this menu.
        if (kvFrame->getFrontView() == helper)
            helper->KvControl::looseFocus();
        else
            leaveFrontChain();
        if (helper->isAttached()) kvFrame->removeView(helper, true);
        // The popup may have covered any view of the frame, so redrawing the menu alone would
        // leave traces of it.
        kvFrame->fullRedrawRequest = true;
    }
    if (extraCallback) extraCallback->popupClosed(this);
}

// A popup opened by the view while it handled a choice is in front of the helper
// and would return to it when it closes: it returns to the helper's predecessor.
void KvOptionMenu::leaveFrontChain()
{
    // Unlinks the helper from the chain: front A, then helper, then B becomes A, then B. The walk
    // stops after 8 links, so even a circular chain ends. Needs a frame.
    KvControl* c = kvFrame->getFrontView();
    for (int i = 0; c && i < 8; ++i, c = c->previousFront)
        if (c->previousFront == helper)
        {
            c->previousFront = helper->previousFront;
            break;
        }
    helper->previousFront = nullptr;
}

void KvOptionMenu::looseFocus()
{
    closePopup();
}

void KvOptionMenu::bringToFront(int32_t mode, const CPoint* point, int32_t t, const CRect*,
                                bool toLeft)
{
    (void)mode;
    // Stored before opening, so both the before-open callback and popupOpened can read it.
    contextTag = t;
    setVisible(true);
    openPopup(point ? CPoint(point->x + 1, point->y + 1) : size.topLeft(), toLeft);
}

void KvOptionMenu::bringToFront(int32_t mode)
{
    bringToFront(mode, nullptr, contextTag, nullptr, false);
}

// ---- drawing --------------------------------------------------------------------

void KvOptionMenu::drawPopup(CDrawContext* context)
{
    if (!popupOpen) return;
    // A background smaller than the popup is not used at all, since it would leave part of the
    // rows without a backing; the plain fill takes over.
    if (frameStyle.valid && hasNineSlice(frameStyle))
        drawNineSlice(frameStyle, popupRect, context);
    else if (background && background->getWidth() >= popupRect.width() &&
             background->getHeight() >= popupRect.height())
        background->drawAlphaBlend(context, popupRect, CPoint(), backgroundAlpha);
    else
    {
        context->setFillColor(listColor);
        context->drawRect(popupRect, KvDrawStyle::Filled);
    }
    drawRows(context);
    if (scrollbar->isVisible()) scrollbar->draw(context);
}

void KvOptionMenu::drawRows(CDrawContext* context)
{
    // Item painters get the context in this state. It is set once for all rows, so a painter that
    // changes it must put it back.
    context->setFillColor(highlightColor);
    context->setFontColor(textColor);
    context->setFont(font, rowFontSize());
    const int32_t h = rowHeight();
    const int32_t first = firstVisibleRow();
    CRect row(popupRect.left + leftMargin, rowTop(first), popupRect.right - 1, rowTop(first) + h);
    if (frameStyle.valid && frameStyle.topRight)
        row.right = popupRect.right - frameStyle.topRight->getWidth();
    // Keeps row contents from running under the scrollbar, which is drawn over the rows
    // afterwards.
    if (scrollbar->isVisible()) row.right -= scrollbarWidth;
    // Rows below the popup's bottom would paint over the views under it.
    const CRect oldClip = context->getClipRect();
    CRect clip = oldClip;
    // Narrows the present clip instead of replacing it, so drawing stays within the area being
    // updated.
    clip.bound(popupRect);
    context->setClipRect(clip);
    // A last row that is only partly inside is still drawn and cut by the clip.
    for (int32_t r = first; r < entryCount && row.top < popupRect.bottom; ++r, row.offset(0, h))
    {
        KvOptionMenuEntryInfo& e = entries[size_t(r)];
        if (itemDrawCallback)
            itemDrawCallback(this, context, row, &e, r == hoverRow, r);
        else
            drawDefaultRow(context, row, e, r == hoverRow, r);
    }
    context->setClipRect(oldClip);
}

// The kit's own row look for menus without a row painter: separators as lines,
// titles dimmed, the hovered row underlaid, the chosen row marked at the left.
void KvOptionMenu::drawDefaultRow(CDrawContext* context, const CRect& row,
                                  KvOptionMenuEntryInfo& entry, bool rowHovered, int32_t index)
{
    const CColor text = textColor;
    if (entry.text == "-")
    {
        context->setFrameColor(CColor{text.red, text.green, text.blue, 90});
        const int32_t y = (row.top + row.bottom) / 2;
        context->drawLine(CPoint(row.left, y), CPoint(row.right - 4, y));
        return;
    }
    // A text shorter than two characters simply compares unequal, so an empty row is no title.
    const bool title = entry.text.compare(0, 2, "-T") == 0;
    const bool live = entry.enabled && !entry.notSelectable && !title;
    if (rowHovered && live)
    {
        context->setFillColor(CColor{highlightColor.red, highlightColor.green, highlightColor.blue,
                                     uint8_t(highlightColor.alpha / 4)});
        context->drawRect(CRect(popupRect.left + 2, row.top, row.right, row.bottom),
                          KvDrawStyle::Filled);
    }
    // The mark follows the value, not currentIndex: selectEntry can move the index while the value
    // stays.
    if (index == valueRow())
    {
        context->setFillColor(text);
        context->drawRect(
            CRect(popupRect.left + 4, row.top + 4, popupRect.left + 7, row.bottom - 4),
            KvDrawStyle::Filled);
    }
    CColor colour = text;
    if (!live) colour.alpha = uint8_t(colour.alpha / 2);
    context->setFontColor(colour);
    const char* shown = title ? entry.text.c_str() + 2 : entry.text.c_str();
    if (entry.checked)
    {
        const int32_t y = (row.top + row.bottom) / 2;
        context->setFillColor(colour);
        context->drawRect(CRect(row.left - 10, y - 3, row.left - 4, y + 3), KvDrawStyle::Filled);
    }
    drawFittedLine(context, row, shown, kLeftText);
    // The next row and its painter expect the colours drawRows set. The separator branch changes
    // only the frame colour and can return without this.
    context->setFontColor(text);
    context->setFillColor(highlightColor);
}

// ---- input ----------------------------------------------------------------------

void KvOptionMenu::choose(int32_t row)
{
    // Index and value move together here, but no listener is told; callers use valueChanged for
    // that.
    currentIndex = row;
    value = float(row);
    setDirty(true);
}

int32_t KvOptionMenu::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    if (!visible) return kMouseNotHandled;
    // While this is set onMouseMoved returns at once, so moves that arrive during a listener's
    // work do not touch the scrollbar drag.
    busy = 1;
    int32_t r;
    // Comes before the mouseArea test because presses for an open popup usually lie outside the
    // closed control.
    if (popupOpen)
        r = popupPress(where, buttons, index);
    else if (!kvPointInside(mouseArea, where))
        r = kMouseNotHandled;
    else if ((buttons & kRButton) && contextMenu)
    {
        openContextMenu(where);
        r = kMouseHandledNoMore;
    }
    else
    {
        openPopup(size.topLeft(), false);
        forgetHover();
        // The popup takes the moves and the release as the front view; a press
        // kept by the parents would make the next click on this menu a second press.
        r = kMouseHandledNoMore;
    }
    busy = 0;
    return r;
}

void KvOptionMenu::openContextMenu(const CPoint& where)
{
    KvControl* menu = contextMenu;
    const CRect& r = menu->getViewSize();
    // Taken before the menu is moved, since r may refer to the very rectangle the next calls
    // change.
    const int32_t w = r.width(), h = r.height();
    menu->setViewSizeWithMargins(CRect(where.x, r.top, where.x + w, r.bottom));
    menu->setViewSizeWithMargins(CRect(where.x, where.y, where.x + w, where.y + h));
    CPoint at = where;
    // These two types can open at a point with a tag; other controls are just brought forward at
    // the place set above.
    if (auto* options = dynamic_cast<KvOptionMenu*>(menu))
        options->bringToFront(2, &at, tag, nullptr, false);
    else if (auto* panel = dynamic_cast<KvViewContainer*>(menu))
        panel->bringToFront(2, &at, tag);
    else
        menu->bringToFront(2);
    menu->setContextTag(tag);
}

int32_t KvOptionMenu::popupPress(CPoint& where, int32_t buttons, int32_t index)
{
    // The opening press has been released by now: a popup opened by code must not
    // swallow the release of this press.
    swallowRelease = 0;
    // The scrollbar lies inside the popup, so it must be tested first or a press on it would
    // choose a row.
    if (scrollbar->isVisible() && kvPointInside(scrollbarRect, where))
    {
        scrollbarDragging = 1;
        scrollbar->onMouseDown(where, buttons, index);
        return kMouseHandled;
    }
    // A press outside closes the popup and counts as handled, so it does not also act on the view
    // beneath.
    if (!kvPointInside(popupRect, where))
    {
        looseFocus();
        return kMouseHandled;
    }
    // Separators marked not selectable and empty space give -1: the press is taken and the popup
    // stays open.
    const int32_t row = rowAt(where, true);
    if (row < 0) return kMouseHandled;
    choose(row);
    const KvOptionMenuEntryInfo& e = entries[size_t(row)];
    // A keep-open row is only marked by the press; popupRelease reports it.
    if (e.enabled && !e.keepOpen)
    {
        // Set before the listener runs, so a release that comes in while the popup is still open
        // does not choose again.
        choiceMade = 1;
        valueChanged(this);
        looseFocus();
    }
    return kMouseHandled;
}

int32_t KvOptionMenu::onMouseUp(CPoint& where, int32_t buttons, int32_t index)
{
    // Must come before the other tests, as this release belongs to the opening press.
    if (swallowRelease)
    {
        swallowRelease = 0;
        return kMouseHandled;
    }
    if (scrollbarDragging)
    {
        scrollbarDragging = 0;
        scrollbar->onMouseUp(where, buttons, index);
        return kMouseHandled;
    }
    // A release outside leaves the popup open, so a press can open it and a second click choose.
    if (!popupOpen || !kvPointInside(popupRect, where)) return kMouseHandledNoMore;
    busy = 1;
    const int32_t r = popupRelease(where);
    busy = 0;
    return r;
}

int32_t KvOptionMenu::popupRelease(CPoint& where)
{
    if (choiceMade) return kMouseHandled;
    int32_t row = rowAt(where, true);
    // A first keep-open row also takes releases above and beside it.
    if (row < 0 && entryCount > 0 && entries[0].keepOpen && firstVisibleRow() == 0 &&
        where.y < rowTop(0) + rowHeight())
        row = 0;
    if (row < 0) return kMouseHandled;
    choose(row);
    const KvOptionMenuEntryInfo& e = entries[size_t(row)];
    if (!e.enabled) return kMouseHandled;
    // Copied because the listener may add or remove rows, after which e would no longer be valid.
    const bool keepOpen = e.keepOpen;
    valueChanged(this);
    if (!keepOpen)
    {
        choiceMade = 1;
        looseFocus();
    }
    return kMouseHandled;
}

int32_t KvOptionMenu::onMouseMoved(CPoint& where, int32_t buttons, int32_t index)
{
    if (busy) return kMouseHandled;
    if (scrollbarDragging)
    {
        // A move without a button means the drag's release never arrived, so the drag ends here.
        if (buttons & kAnyButton)
        {
            const float before = scrollPosition;
            scrollbar->onMouseMoved(where, buttons, index);
            if (scrollPosition != before) invalidRect(popupRect);
        }
        else
            scrollbarDragging = 0;
    }
    return kMouseHandled;
}

void KvOptionMenu::onMouseCancel(int32_t)
{
    // Closes without reporting a choice, and ends any drag so the next popup does not start in
    // one.
    scrollbarDragging = 0;
    looseFocus();
    setDirty(true);
}

bool KvOptionMenu::popupWheel(const CPoint& where, float distance)
{
    if (!scrollbar->isVisible() || !kvPointInside(popupRect, where)) return false;
    const int32_t h = rowHeight();
    const int32_t shown = h > 0 ? (popupRect.height() - topPadding - bottomPadding) / h : 0;
    const int32_t hidden = entryCount - shown;
    // Guards the division below.
    if (hidden == 0) return false;
    // One unit of distance moves 0.4 row, positive towards the top: with 40 hidden rows at 0.5,
    // distance 1 gives (20 - 0.4) / 40 = 0.49, so the first row goes from 20 to 19.
    float pos = (scrollPosition * float(hidden) - 0.4f * distance) / float(hidden);
    if (!std::isfinite(pos)) pos = 0.0f;
    scrollPosition = std::clamp(pos, 0.0f, 1.0f);
    invalidRect(popupRect);
    if (kvFrame) kvFrame->setDirty(true);
    return true;
}

void KvOptionMenu::trackHover(const CPoint& pointer)
{
    // Beside the popup the last hovered row stays lit.
    if (pointer.x < popupRect.left || pointer.x > popupRect.right) return;
    const int32_t h = rowHeight();
    for (int32_t r = firstVisibleRow(); r < entryCount; ++r)
    {
        const int32_t t = rowTop(r);
        if (t > pointer.y) break;
        // Only a change of row asks for a redraw. Unlike rowAt, a shared edge goes to the lower
        // row: with rows 20 high at 100 and 120, y = 120 lights the second.
        if (r != hoverRow && pointer.y <= t + h - 1)
        {
            hoverRow = r;
            helper->setDirty(true);
            return;
        }
    }
}
