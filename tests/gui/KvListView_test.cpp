// The list view: what it shows, selection on press and release, wheel, drag and
// fling scrolling on the fake clock, fixed and extra rows, scrollToSelection, the
// scrollbar's look and track, and re-rendering only on change.
#include "gui/KvListView.h"

#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct DrawnRow
{
    int32_t index;
    uint32_t state;
    std::string text;
    CRect rect;
};

// Each row filled with a colour made from its index, so pixels tell which row is where.
void recordRow(CDrawContext* c, const CRect& r, const char* text, int32_t index, uint32_t* state,
               void* data)
{
    static_cast<std::vector<DrawnRow>*>(data)->push_back({index, *state, text, r});
    c->setFillColor(CColor{uint8_t(index), uint8_t(*state), 100, 255});
    c->drawRect(r, KvDrawStyle::Filled);
}

class Selections : public CControlListener
{
public:
    void valueChanged(CControl* c) override
    {
        auto* list = static_cast<KvListView*>(c);
        selected.push_back(list->selection);
        rightPress.push_back(list->getDetail()->rightPress);
    }
    std::vector<int32_t> selected;
    std::vector<bool> rightPress;
};

class Messages : public CBaseObject
{
public:
    bool notify(CBaseObject*, const char* message) override
    {
        log.push_back(message);
        return true;
    }
    std::vector<std::string> log;
};

// A list at (10, 10) of 110 x 160 px with a 10-px scrollbar: ten 16-px rows fit.
class ListTest : public ::testing::Test
{
protected:
    KvListView* makeList(int32_t rows, uint32_t flags = 0)
    {
        list = new KvListView(CRect(10, 10, 120, 170), &selections, 7, h.frame.get(), false, 10);
        detail = list->getDetail();
        detail->listFlags |= flags;
        detail->drawRow = recordRow;
        detail->drawRowData = &drawn;
        for (int32_t i = 0; i < rows; ++i)
            detail->rows.push_back("row " + std::to_string(i));
        list->updateScrollbar();
        h.frame->addView(list);
        return list;
    }
    /// Index of every row drawn by a fresh render of the list.
    std::vector<int32_t> shown()
    {
        drawn.clear();
        list->contentDidChange();
        h.render();
        std::vector<int32_t> out;
        for (const DrawnRow& r : drawn)
            out.push_back(r.index);
        return out;
    }
    static std::vector<int32_t> span(int32_t from, int32_t to)
    {
        std::vector<int32_t> v;
        for (int32_t i = from; i <= to; ++i)
            v.push_back(i);
        return v;
    }
    /// y in the middle of visible row n.
    static int32_t rowY(int32_t n) { return 10 + n * 16 + 8; }

    KvGuiHarness h{400, 300};
    Selections selections;
    std::vector<DrawnRow> drawn;
    KvListView* list = nullptr;
    KvListViewDetail* detail = nullptr;
};
} // namespace

TEST_F(ListTest, RowsThatFitDoNotScroll)
{
    struct Case
    {
        int32_t rows;
        uint32_t flags;
        bool fitsAll, scrollbar;
    };
    const Case cases[] = {
        {9, 0, true, false},
        {9, kListAlwaysScrollbar, true, true},
        {10, 0, false, false}, // fills the view exactly: nothing to scroll either
        {0, 0, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rows);
        makeList(c.rows, c.flags);
        EXPECT_EQ(detail->visibleRows, 10);
        EXPECT_EQ(detail->fitsAll(), c.fitsAll);
        EXPECT_EQ(list->getScrollbar()->isVisible(), c.scrollbar);
        EXPECT_EQ(detail->getViewSize().right, c.scrollbar ? 110 : 120);
        EXPECT_TRUE(h.wheel(50, 50, -3.0f));
        h.press(50, rowY(5));
        h.move(50, rowY(1), kLButton);
        h.release(50, rowY(1));
        EXPECT_EQ(detail->scrollPosition, 0.0f);
        EXPECT_EQ(detail->first(), 0);
        h.frame->removeView(list, true);
    }
}

TEST_F(ListTest, ScrolledListShowsSelectsAndWheels)
{
    makeList(30);
    ASSERT_TRUE(list->getScrollbar()->isVisible());
    EXPECT_EQ(detail->range(), 20);
    detail->scrollPosition = 0.5f;
    EXPECT_EQ(shown(), span(10, 19));

    EXPECT_EQ(h.press(50, rowY(2)), kMouseHandled);
    EXPECT_TRUE(selections.selected.empty()); // selected at the release
    h.release(50, rowY(2));
    EXPECT_EQ(selections.selected, std::vector<int32_t>{12});
    EXPECT_EQ(list->selection, 12);
    EXPECT_EQ(list->previousSelection, -1);

    EXPECT_TRUE(h.wheel(50, 50, 1.0f));
    EXPECT_EQ(shown(), span(9, 18));
    EXPECT_TRUE(h.wheel(50, 50, -1.0f));
    EXPECT_EQ(detail->first(), 10);
    EXPECT_TRUE(h.wheel(50, 50, 1.0f, kShift));
    EXPECT_EQ(detail->first(), 0);
    EXPECT_TRUE(h.wheel(50, 50, -100.0f)); // clamped at the end
    EXPECT_EQ(shown(), span(20, 29));
    // The wheel over the scrollbar scrolls the list too.
    EXPECT_TRUE(h.wheel(115, 50, 2.0f));
    EXPECT_EQ(detail->first(), 18);
}

TEST_F(ListTest, PressesThatSelectNothing)
{
    // Below the last row.
    makeList(5);
    EXPECT_EQ(h.press(50, rowY(7)), kMouseHandled);
    h.release(50, rowY(7));
    EXPECT_TRUE(selections.selected.empty());
    h.frame->removeView(list, true);

    // The partly shown extra row at the end of a scrolled list is no row either.
    makeList(30, kListExtraRow);
    detail->scrollPosition = 1.0f;
    EXPECT_EQ(shown(), span(20, 29));
    EXPECT_EQ(h.press(50, 170), kMouseHandled); // the bottom edge: visible row 10, index 30
    h.release(50, 170);
    EXPECT_TRUE(selections.selected.empty());

    // Press and release on different rows, with drag scrolling off.
    detail->listFlags &= ~kListDragScroll;
    h.press(50, rowY(3));
    h.move(50, rowY(4), kLButton);
    h.release(50, rowY(4));
    EXPECT_TRUE(selections.selected.empty());
    // Released outside the mouse area: nothing.
    h.press(50, rowY(3));
    h.release(50, 250);
    EXPECT_TRUE(selections.selected.empty());
}

TEST_F(ListTest, DragScrollsByWholeRowsAndSelectsNothing)
{
    makeList(30);
    h.press(50, rowY(5));
    h.move(50, rowY(5) + 4, kLButton); // same row: nothing moves
    EXPECT_EQ(detail->first(), 0);
    h.move(50, rowY(2), kLButton);
    EXPECT_EQ(detail->first(), 3);
    EXPECT_TRUE(detail->listFlags & kListScrolled);
    h.move(50, rowY(9), kLButton);
    EXPECT_EQ(detail->first(), 0); // clamped at the top
    h.move(50, rowY(0), kLButton);
    EXPECT_EQ(detail->first(), 9);
    h.release(50, rowY(0));
    EXPECT_TRUE(selections.selected.empty());
    EXPECT_FALSE(detail->listFlags & kListPressed);
    EXPECT_EQ(shown(), span(9, 18));
}

TEST_F(ListTest, SelectOnPressTellsTheButton)
{
    makeList(30, kListSelectOnPress);
    h.press(50, rowY(4), kRButton);
    EXPECT_EQ(selections.selected, std::vector<int32_t>{4});
    EXPECT_EQ(selections.rightPress, std::vector<bool>{true});
    h.release(50, rowY(4), kRButton);
    EXPECT_EQ(selections.selected, (std::vector<int32_t>{4, 4}));
    EXPECT_EQ(list->previousSelection, 4);
    EXPECT_FALSE(detail->rightPress);
}

TEST_F(ListTest, RowStatesOfFixedExtraAndHoveredRows)
{
    struct Case
    {
        int32_t rows;
        uint32_t flags;
        int32_t rowHeight;
        std::vector<uint32_t> states;
    };
    const Case cases[] = {
        // 5 visible rows of 32 px, 3 rows: two "empty" ones fill up.
        {3, kListFixedRows, 32, {0x1, 0, 0, 0x4, 0x4 | 0x2}},
        {3, 0, 32, {0x1, 0, 0x2}},
        // 14 px rows: 11 fit in 160 px, the extra row is a 12th.
        {30, kListExtraRow, 14, {0x1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2}},
        {30, 0, 14, {0x1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2}},
    };
    for (const Case& c : cases)
    {
        makeList(c.rows, c.flags);
        detail->setRowHeight(c.rowHeight);
        shown();
        std::vector<uint32_t> states;
        for (const DrawnRow& r : drawn)
            states.push_back(r.state);
        EXPECT_EQ(states, c.states) << c.rows << " " << c.flags;
        if (c.flags & kListFixedRows)
        {
            EXPECT_EQ(drawn[3].text, "empty");
            EXPECT_EQ(drawn[4].index, 4);
            EXPECT_EQ(drawn[4].rect, CRect(0, 128, 110, 160)); // in the list's own image
        }
        h.frame->removeView(list, true);
    }

    makeList(30, kListHover);
    h.move(50, rowY(2));
    h.tick();
    EXPECT_EQ(detail->hoverRow, 2);
    shown();
    EXPECT_EQ(drawn[2].state, uint32_t(kRowHovered));
    h.move(300, 200);
    h.tick();
    EXPECT_EQ(detail->hoverRow, -1);
}

TEST_F(ListTest, ScrollToSelection)
{
    makeList(30);
    struct Case
    {
        float from;
        int32_t selection;
        float position;
    };
    const Case cases[] = {
        {0.5f, -1, 0.0f},    {0.0f, 25, 1.0f},   {0.0f, 9, 0.0f}, // already shown
        {0.0f, 10, 0.5001f}, {1.0f, 3, 0.1501f},
    };
    for (const Case& c : cases)
    {
        detail->scrollPosition = c.from;
        detail->velocity = 40.0f;
        list->selection = c.selection;
        list->scrollToSelection();
        EXPECT_FLOAT_EQ(detail->scrollPosition, c.position) << c.selection;
        EXPECT_EQ(detail->velocity, 0.0f);
    }
    // With the scrollbar hidden the list does not move.
    detail->rows.resize(5);
    list->updateScrollbar();
    detail->scrollPosition = 0.25f;
    list->selection = 4;
    list->scrollToSelection();
    EXPECT_EQ(detail->scrollPosition, 0.25f);
}

TEST_F(ListTest, FlingDecaysOnTheFakeClock)
{
    makeList(1000, kListFling);
    const int64_t t0 = KvFakeClock::now;
    h.press(50, rowY(8));
    KvFakeClock::now = t0 + 20;
    h.move(50, rowY(6), kLButton); // 32 px in 20 ms: above the limit
    EXPECT_EQ(detail->velocity, 500.0f);
    KvFakeClock::now = t0 + 60;
    h.move(50, rowY(4), kLButton);
    EXPECT_EQ(detail->first(), 4);
    h.release(50, rowY(4)); // at once: 0.15 of the speed
    EXPECT_FLOAT_EQ(detail->velocity, 75.0f);

    float expected = 75.0f, last = detail->scrollPosition;
    int moving = 0;
    while (detail->velocity != 0.0f && moving < 100)
    {
        h.tick(25);
        expected *= 0.8f;
        if (expected < 3.0f) expected = 0.0f;
        EXPECT_FLOAT_EQ(detail->velocity, expected);
        EXPECT_GT(detail->scrollPosition, last);
        last = detail->scrollPosition;
        ++moving;
    }
    EXPECT_EQ(moving, 15); // 75 x 0.8^15 < 3
    h.tick(25);
    EXPECT_EQ(detail->scrollPosition, last);

    // Released within 50 ms of the press: no fling.
    KvFakeClock::now += 1000;
    h.press(50, rowY(8));
    KvFakeClock::now += 10;
    h.move(50, rowY(5), kLButton);
    h.release(50, rowY(5));
    EXPECT_EQ(detail->velocity, 0.0f);

    // Two moves in the same millisecond give the limit, not a division by zero.
    h.press(50, rowY(8));
    KvFakeClock::now += 100;
    h.move(50, rowY(6), kLButton);
    h.move(50, rowY(3), kLButton);
    EXPECT_EQ(detail->velocity, 500.0f);
    h.move(50, rowY(5), kLButton);
    EXPECT_EQ(detail->velocity, -500.0f);
    // A slow drag held still for half a second before the release: no fling.
    KvFakeClock::now += 500;
    h.release(50, rowY(5));
    EXPECT_EQ(detail->velocity, 0.0f);
}

TEST_F(ListTest, NotificationsAndDragOut)
{
    Messages messages;
    makeList(30, kListDragOut);
    detail->listFlags &= ~kListDragScroll;
    detail->notifyTarget = &messages;
    h.press(50, rowY(3));
    h.move(53, rowY(3), kLButton);
    EXPECT_FALSE(detail->listFlags & kListDraggingOut);
    h.move(60, rowY(3), kLButton); // 10 px sideways
    EXPECT_TRUE(detail->listFlags & kListDraggingOut);
    h.move(200, 250, kLButton);
    EXPECT_EQ(detail->notifyPoint, CPoint(200, 250));
    h.release(200, 250);
    EXPECT_EQ(messages.log, (std::vector<std::string>{"onMouseDown", "onMouseMoved", "onMouseMoved",
                                                      "onMouseDrag", "onMouseUp", "onMouseDrop"}));
    EXPECT_FALSE(detail->listFlags & kListDraggingOut);
    EXPECT_TRUE(selections.selected.empty()); // released outside

    // A cancelled press ends the drag-out without a drop.
    messages.log.clear();
    h.press(50, rowY(3));
    h.move(50, rowY(5), kLButton);
    detail->onMouseCancel(0);
    EXPECT_FALSE(detail->listFlags & (kListDraggingOut | kListPressed));
}

TEST_F(ListTest, ScrollbarLookAndTrackInTheImage)
{
    makeList(30);
    list->styleFlags = kStyleFill;
    list->fillColor = CColor{36, 32, 40, 255};
    list->scrollbarMarginLeft = list->scrollbarMarginRight = 14;
    auto solid = [](int32_t w, int32_t hgt, uint8_t red)
    {
        auto* b = new CBitmap(w, hgt);
        int32_t stride;
        uint8_t* p = b->lockPixels(stride);
        for (int32_t y = 0; y < hgt; ++y)
            for (int32_t x = 0; x < w; ++x)
                p[y * stride + x * 4 + 2] = red, p[y * stride + x * 4 + 3] = 255;
        b->unlockPixels();
        return b;
    };
    CBitmap *top = solid(4, 4, 200), *middle = solid(4, 5, 150), *bottom = solid(4, 4, 100);
    CBitmap *thumbTop = solid(8, 3, 250), *thumbMiddle = solid(8, 2, 240);
    list->setTrackBitmaps(top, middle, bottom);
    list->trackOffset = 9;
    list->setScrollbarLook(8, thumbTop, thumbMiddle, thumbTop);
    KvScrollbarX* bar = list->getScrollbar();
    EXPECT_EQ(bar->getViewSize(), CRect(112, 10, 120, 170));
    EXPECT_EQ(bar->getMouseableArea(), CRect(98, 10, 134, 170));
    EXPECT_EQ(detail->getViewSize(), CRect(10, 10, 112, 170));
    EXPECT_TRUE(bar->pageKeepsPress);

    COffscreenContext& image = h.render();
    auto red = [&](int32_t x, int32_t y) { return (image.pixel(x, y) >> 16) & 0xff; };
    // Track at 120 - 9 = 111: top slice, whole middles, one cut middle, bottom slice.
    EXPECT_EQ(red(111, 11), 200u);
    EXPECT_EQ(red(111, 20), 150u);
    EXPECT_EQ(red(111, 165), 150u); // the cut piece ends where the bottom slice begins
    EXPECT_EQ(red(111, 167), 100u);
    // The thumb (a third of the bar: 160 x 10 / 30) over the track at the top.
    EXPECT_EQ(red(117, 11), 250u);
    EXPECT_EQ(red(117, 40), 240u);
    EXPECT_EQ(red(117, 100), 0x24u);             // below the thumb: the list's fill
    EXPECT_EQ(image.pixel(50, 11) & 0xff, 100u); // row 0 drawn by the callback

    // Moved and resized: the bar stays at the right edge, the detail beside it.
    list->setBounds(CRect(20, 20, 140, 212));
    EXPECT_EQ(bar->getViewSize(), CRect(132, 20, 140, 212));
    EXPECT_EQ(bar->getMouseableArea(), CRect(118, 20, 154, 212));
    EXPECT_EQ(detail->getViewSize(), CRect(20, 20, 132, 212));
    EXPECT_EQ(detail->visibleRows, 12);
    // The list keeps its track; the scrollbar only points at its thumb.
    bar->thumbTop = bar->thumbMiddle = bar->thumbBottom = nullptr;
    for (CBitmap* b : {top, middle, bottom, thumbTop, thumbMiddle})
        b->forget();
    h.render();
}

TEST_F(ListTest, RendersAgainOnlyOnChange)
{
    makeList(5, kListAlwaysScrollbar); // a bar without a thumb
    h.render();
    ASSERT_FALSE(drawn.empty());
    drawn.clear();
    for (int i = 0; i < 10; ++i)
        h.tick();
    h.render(); // the whole frame again: the list copies its image
    EXPECT_TRUE(drawn.empty());

    detail->rows.push_back("new");
    list->contentDidChange();
    h.tick();
    EXPECT_EQ(drawn.size(), 6u);
}

TEST_F(ListTest, DefaultDrawingAndADeletedDetail)
{
    makeList(30);
    detail->drawRow = nullptr;
    detail->textColor = kWhiteCColor;
    list->fillColor = kBlackCColor;
    COffscreenContext& image = h.render();
    int lit = 0;
    for (int32_t y = 10; y < 26; ++y)
        for (int32_t x = 10; x < 110; ++x)
            lit += (image.pixel(x, y) & 0xff) > 128;
    EXPECT_GT(lit, 10); // "row 0" in white

    // The frame may delete the detail before the list.
    delete detail;
    EXPECT_EQ(list->getDetail(), nullptr);
    h.render();
    h.wheel(50, 50, 1.0f);
    list->updateScrollbar();
    list->scrollToSelection();
}

TEST_F(ListTest, ScrollbarPagesRenderTheListAgainAndRowHeightZero)
{
    makeList(30);
    h.render();
    drawn.clear();
    // The thumb is a third of the bar at the top: a press below it pages down.
    EXPECT_EQ(h.press(115, 160), kMouseHandledNoMore);
    h.tick();
    std::vector<int32_t> indices;
    for (const DrawnRow& r : drawn)
        indices.push_back(r.index);
    EXPECT_EQ(indices, span(6, 15));

    // A zero row height counts as one pixel: no division by zero anywhere.
    detail->setRowHeight(0);
    EXPECT_EQ(detail->rowHeight, 1);
    EXPECT_EQ(detail->visibleRows, 160);
    h.press(50, 60);
    h.move(50, 40, kLButton);
    h.release(50, 40);
    EXPECT_TRUE(h.wheel(50, 50, 1.0f));
    h.tick();
}
