// Option menu popup in a 2048 x 1440 frame with the product's row metrics (52-px
// rows, paddings 10 and 2): placement and clamping, scrolling by wheel and drag,
// choices by press and release, the wait cursor, and the popup's life as the
// frame's front view.
#include "gui/KvKnob.h"
#include "gui/KvOptionMenu.h"
#include "gui/KvScrollbar.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CBitmap.h"

#include "support/KvGuiHarness.h"
#include "support/KvMenuMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{
// Logs each notified value beside a copy of the cursors the window had been given by then. The
// copy has to be taken inside valueChanged: a choice sets the wait cursor before it notifies and
// the default cursor afterwards, so a look at the window once the call has returned shows both.
class Recorder : public CControlListener
{
public:
    explicit Recorder(KvHeadlessWindow* w) : window(w) {}
    void valueChanged(CControl* c) override
    {
        values.push_back(c->getValue());
        cursorsSeen.push_back(window->cursors);
    }
    KvHeadlessWindow* window;
    std::vector<float> values;
    std::vector<std::vector<KvCursor>> cursorsSeen;
};

// Counts open and close notifications, so a test can tell a refused open, which must leave both
// counters alone, from a popup that was opened and shut again at once.
class Hooks : public KvOptionMenuExtraCallBack
{
public:
    void popupOpened(KvOptionMenu*) override { ++opened; }
    void popupClosed(KvOptionMenu*) override { ++closed; }
    int opened = 0, closed = 0;
};

// Builds menus against one headless frame. A test either calls openPopup() itself, which works for
// a menu that is in no view list, or adds the menu to the frame or a panel and presses the closed
// control, which must be there to be hit.
class PopupTest : public ::testing::Test
{
protected:
    PopupTest() : h(2048, 1440), recorder(h.window) {}

    // Row height 28 + 24 = 52, row font 24; the popup is the control's width + 60.
    KvOptionMenu* menu(int rows, const CRect& r = CRect(100, 100, 340, 140), uint64_t style = 0)
    {
        // The menu receives the frame but is not added to its views. The fixture's recorder
        // listens to every menu made here, so choices from two menus in one test land in the same
        // list.
        auto* m = new KvOptionMenu(r, &recorder, 5, h.frame.get(), "Menu", style);
        kvUseProductMenuMetrics(m);
        m->highlightColor = CColor{29, 29, 27, 255};
        for (int i = 0; i < rows; ++i)
            m->addEntry("Row " + std::to_string(i));
        return m;
    }
    // The middle of row r of an open popup.
    CPoint rowPoint(KvOptionMenu* m, int r)
    {
        // Skips the 10-px top padding and counts rows from the first one shown. With row 10 first,
        // row 12 is centred at top + 10 + 104 + 26 = top + 140. Set the scroll position before
        // calling this, since the answer is good for that position only.
        const int32_t t = m->popupRect.top + 10 + (r - m->firstVisibleRow()) * 52;
        return CPoint(m->popupRect.left + 40, t + 26);
    }
    // Returns the release's answer and drops the press's. The point is passed by value, so the
    // release goes to the same spot even when the press has already closed the popup.
    int32_t click(CPoint p)
    {
        h.press(p.x, p.y);
        return h.release(p.x, p.y);
    }

    // Must stay declared before the recorder: members are initialised in declaration order, and
    // the recorder's constructor argument reads h.window.
    KvGuiHarness h;
    Recorder recorder;
};
} // namespace

// Each case opens a fresh menu and compares the final rectangle. Moving sideways keeps 4 px free
// at the right edge (2048 - 4 = 2044), while moving up may use the frame's full height: 10 rows
// need 532 px, so the top becomes 1440 - 532 = 908.
TEST_F(PopupTest, PlacedAndClampedIntoTheFrame)
{
    struct Case
    {
        const char* what;
        int rows;
        CPoint at;
        // Matters once the popup has had to move sideways: its right edge then goes 2 px left of
        // the opening point, 1998 for x 2000, instead of to 2044.
        bool toLeft;
        CRect expected;
        bool scrolls;
    };
    // Width 240 + 24 + 28 + 8 = 300; height rows x 52 + 12.
    const Case cases[] = {
        {"fits where opened", 3, {500, 300}, false, {500, 300, 800, 468}, false},
        {"10 rows at y 1300: up to the frame's bottom",
         10,
         {500, 1300},
         false,
         {500, 908, 800, 1440},
         false},
        {"at x 2000: inside the right edge", 3, {2000, 300}, false, {1744, 300, 2044, 468}, false},
        {"40 rows: the whole height, a scrollbar beside",
         40,
         {500, 300},
         false,
         {500, 0, 811, 1440},
         true},
        {"40 rows at the right edge: the scrollbar stays on screen",
         40,
         {2000, 300},
         false,
         {1733, 0, 2044, 1440},
         true},
        {"pushed left of the point: kept left of it",
         3,
         {2000, 300},
         true,
         {1698, 300, 1998, 468},
         false},
        {"opened at the point: the to-left flag has nothing to move",
         3,
         {1000, 300},
         true,
         {1000, 300, 1300, 468},
         false},
        {"kept left of the point, with its scrollbar",
         40,
         {2000, 300},
         true,
         {1687, 0, 1998, 1440},
         true},
    };
    for (const Case& c : cases)
    {
        KvOptionMenu* m = menu(c.rows);
        m->openPopup(c.at, c.toLeft);
        EXPECT_EQ(m->popupRect, c.expected) << c.what;
        EXPECT_EQ(m->getScrollbar()->isVisible(), c.scrolls) << c.what;
        if (c.scrolls)
        {
            // The bar is 11 px wide, which is also what a scrolling popup gains in width: 300
            // becomes 311. Its left edge moves out for that, from 1744 to 1733 at the frame's
            // right side.
            EXPECT_EQ(m->scrollbarRect,
                      CRect(m->popupRect.right - 14, 2, m->popupRect.right - 3, 1438))
                << c.what;
            // Forty rows need 40 x 52 + 12 = 2092 px and the bar is 1438 - 2 = 1436 px tall, so
            // 656 / 2092, about 0.31, is hidden.
            EXPECT_FLOAT_EQ(m->scrollHiddenFraction, 1.0f - 1436.0f / 2092.0f) << c.what;
            EXPECT_EQ(m->getScrollbar()->getViewSize(), m->scrollbarRect) << c.what;
        }
        m->closePopup();
    }
    // A popup wider than the room left of the point stops at the frame's left edge.
    KvOptionMenu* wide = menu(3, CRect(0, 0, 1900, 40));
    // The popup is 1900 + 60 = 1960 px wide. Ending it at 498, left of the point, would put its
    // left edge at -1462; it starts at 2 instead and covers the point.
    wide->openPopup(CPoint(500, 300), true);
    EXPECT_EQ(wide->popupRect, CRect(2, 300, 1962, 468));
}

// With corner bitmaps set, the bar moves inward by their sizes: 12 px from the right edge, 9 + 2 =
// 11 px from the top and 7 + 6 = 13 px from the bottom. The top and bottom corners differ in
// height so that mixing them up changes the expected rectangle.
TEST_F(PopupTest, AFramedPopupKeepsRowsAndScrollbarInsideItsCorners)
{
    CBitmap* corner[4] = {new CBitmap(12, 9), new CBitmap(12, 9), new CBitmap(12, 7),
                          new CBitmap(12, 7)};
    KvOptionMenu* m = menu(40);
    KvFrameStyle& style = m->frameStyle;
    style.topLeft = corner[0], style.topRight = corner[1];
    style.bottomLeft = corner[2], style.bottomRight = corner[3];
    style.cornersOnly = true;
    style.valid = true;
    style.fillColor = CColor{0, 200, 0, 255};
    int32_t rowRight = 0;
    // Reports the right edge handed to the row drawing; the last row drawn wins. It must equal the
    // scrollbar's left edge, or row content would run beneath the bar.
    m->itemDrawCallback = [&](KvOptionMenu*, CDrawContext*, const CRect& row,
                              KvOptionMenuEntryInfo*, bool, int32_t) { rowRight = row.right; };
    m->openPopup(CPoint(300, 300), false);
    const int32_t r = m->popupRect.right;
    EXPECT_EQ(m->scrollbarRect, CRect(r - 12 - 11, 11, r - 12, 1440 - 7 - 6));
    COffscreenContext& image = h.render();
    EXPECT_EQ(rowRight, r - 12 - 11);
    EXPECT_EQ(image.pixel(m->popupRect.left + 5, 700), 0xFF00C800u) << "the frame style's fill";
    m->closePopup();
    // Drops the references this test got from new. It comes last because the style still points at
    // the bitmaps while the popup is rendered.
    for (CBitmap* b : corner)
        b->forget();
}

// Covers the flag that makes the popup ignore the release belonging to the press that opened it.
// Overlap with the control is what sets it: the first popup starts at y 110, within the control's
// 100 to 140.
TEST_F(PopupTest, ReleaseOfTheOpeningPressIsSwallowedOnlyWhenThePopupCoversTheControl)
{
    KvOptionMenu* over = menu(4);
    over->openPopup(CPoint(100, 110), false);
    EXPECT_EQ(over->swallowRelease, 1);
    over->closePopup();
    // Pushed left of a point beside a narrow control, it ends clear of the control:
    // the rule is worked out where the popup finally is.
    KvOptionMenu* narrow = menu(0, CRect(1950, 300, 2000, 340));
    narrow->setEntries({"a", "b"});
    // At x 1940 the 110-px popup would end at 2050, so it has to move. Clamped to 2044 it would
    // span 1934 to 2044 and overlap the control at 1950; placed left of the point it ends at 1938
    // and misses it. A flag computed before the last move would be wrong here.
    narrow->openPopup(CPoint(1940, 320), true);
    EXPECT_EQ(narrow->popupRect, CRect(1828, 320, 1938, 436));
    EXPECT_EQ(narrow->swallowRelease, 0);
    // Any press in the popup means the opening release has passed.
    over->openPopup(CPoint(100, 110), false);
    // One pixel above the bottom edge is in the 2-px bottom padding, so the press clears the flag
    // without choosing a row and closing the popup.
    h.press(over->popupRect.left + 40, over->popupRect.bottom - 1);
    EXPECT_EQ(over->swallowRelease, 0);
}

// Follows a whole choice through the frame: the press on the control opens the popup and makes its
// helper the front view, the matching release is ignored, and a second press chooses. An enabled
// plain row reacts to the press, so the popup is gone before that button comes up.
TEST_F(PopupTest, APressOnRowsChoosesUnderTheWaitCursor)
{
    KvOptionMenu* m = menu(6);
    h.frame->addView(m);
    EXPECT_EQ(h.press(120, 120), kMouseHandledNoMore);
    ASSERT_TRUE(m->isPopupOpen());
    EXPECT_EQ(h.frame->getFrontView(), m->getHelper());
    EXPECT_EQ(h.release(120, 120), kMouseHandled) << "the opening release chooses nothing";
    EXPECT_TRUE(recorder.values.empty());

    // Exactly on the line between rows 2 and 3: the upper row.
    const int32_t line = m->popupRect.top + 10 + 3 * 52;
    h.press(m->popupRect.left + 40, line);
    ASSERT_EQ(recorder.values.size(), 1u);
    EXPECT_FLOAT_EQ(recorder.values[0], 2.0f);
    // Only the wait cursor has been set when the listener runs; the default one follows after it
    // returns. The two lists together prove that order.
    EXPECT_EQ(recorder.cursorsSeen[0], std::vector<KvCursor>{KvCursor::Wait});
    EXPECT_EQ(h.window->cursors, (std::vector<KvCursor>{KvCursor::Wait, KvCursor::Default}));
    EXPECT_FALSE(m->isPopupOpen());
    EXPECT_EQ(h.frame->getFrontView(), nullptr);
    EXPECT_FALSE(m->getHelper()->isAttached());
    // With the helper detached nothing is left to take the release, so the same click cannot
    // choose a second time.
    EXPECT_EQ(h.release(m->popupRect.left + 40, line), kMouseNotHandled);
    EXPECT_EQ(recorder.values.size(), 1u);
}

TEST_F(PopupTest, PaddingsDisabledRowsAndPressesOutside)
{
    KvOptionMenu* m = menu(5);
    m->setEnabled(3, 0);
    m->openPopup(CPoint(400, 400), false);
    // The popup was opened by code, so no opening release is pending; cleared so that the first
    // click below counts in full.
    m->swallowRelease = 0;
    const CRect p = m->popupRect;
    // Rows end at top + 10 + 260 = top + 270 and the popup at top + 272, so this pixel, top + 271,
    // is below row 4 and belongs to no row.
    click(CPoint(p.left + 40, p.bottom - 1)); // the bottom padding
    EXPECT_TRUE(m->isPopupOpen());
    click(CPoint(p.left + 40, p.top + 3)); // the top padding
    EXPECT_TRUE(m->isPopupOpen());
    click(rowPoint(m, 3));
    EXPECT_TRUE(m->isPopupOpen()) << "a disabled row keeps the popup open";
    // Clicking a disabled row still moves the current row and the value onto it. What is held back
    // is the notification, the wait cursor and the closing.
    EXPECT_EQ(m->getCurrentIndex(), 3);
    EXPECT_FLOAT_EQ(m->getValue(), 3.0f);
    EXPECT_TRUE(recorder.values.empty());
    EXPECT_TRUE(h.window->cursors.empty());
    click(CPoint(50, 50));
    EXPECT_FALSE(m->isPopupOpen());
    EXPECT_TRUE(recorder.values.empty()) << "a press outside chooses nothing";
}

// One gesture does it all: press the control, drag to a row with the button held, release. The
// 60-px offset puts the popup clear of the control, so the release is not swallowed and chooses
// the row beneath it.
TEST_F(PopupTest, APopupBelowTheControlChoosesTheRowUnderTheRelease)
{
    KvOptionMenu* m = menu(4);
    m->popupOffsetY = 60;
    h.frame->addView(m);
    h.press(120, 120);
    ASSERT_TRUE(m->isPopupOpen());
    EXPECT_EQ(m->swallowRelease, 0);
    const CPoint row = rowPoint(m, 1);
    h.move(row.x, row.y, kLButton);
    h.release(row.x, row.y);
    ASSERT_EQ(recorder.values.size(), 1u);
    EXPECT_FLOAT_EQ(recorder.values[0], 1.0f);
    EXPECT_FALSE(m->isPopupOpen());
}

// Keep-open rows split the choice in two: the press selects and each release notifies, with the
// popup left open. Starting at value 1 makes the move to row 0 a real change. Row 2, the title,
// changes neither value nor state, and row 3 then closes the popup as usual.
TEST_F(PopupTest, KeepOpenRowsNotifyOnEveryReleaseAndTitlesAreNeverChosen)
{
    KvOptionMenu* m = menu(4);
    m->getEntry(0)->keepOpen = 1;
    m->getEntry(2)->notSelectable = 1;
    m->setValue(1.0f);
    m->openPopup(CPoint(400, 400), false);
    m->swallowRelease = 0;
    const CPoint first = rowPoint(m, 0);
    h.press(first.x, first.y);
    EXPECT_TRUE(recorder.values.empty()) << "the press on a keep-open row only selects";
    h.release(first.x, first.y);
    h.press(first.x, first.y);
    h.release(first.x, m->popupRect.top + 2); // above the row: still the first row
    EXPECT_EQ(recorder.values, (std::vector<float>{0.0f, 0.0f}));
    EXPECT_TRUE(m->isPopupOpen());

    const CPoint title = rowPoint(m, 2);
    h.press(title.x, title.y);
    h.release(title.x, title.y);
    EXPECT_FLOAT_EQ(m->getValue(), 0.0f) << "a title row is not chosen by press or release";
    EXPECT_TRUE(m->isPopupOpen());
    click(rowPoint(m, 3));
    EXPECT_EQ(recorder.values.back(), 3.0f);
    EXPECT_FALSE(m->isPopupOpen());
}

// Scroll position runs from 0 to 1 over the hidden rows. A wheel notch down adds 0.02, so one and
// then three notches give 0.02 and 0.08. A NaN distance is taken but moves nothing, since a NaN
// position would spoil every row computed from it.
TEST_F(PopupTest, ALongPopupScrollsByWheelAndDrag)
{
    KvOptionMenu* m = menu(47); // 27 rows shown, 20 hidden
    m->openPopup(CPoint(300, 300), false);
    ASSERT_TRUE(m->getScrollbar()->isVisible());
    const CPoint inside(m->popupRect.left + 40, 700);
    EXPECT_TRUE(h.wheel(inside.x, inside.y, -1.0f));
    EXPECT_NEAR(m->scrollPosition, 0.02f, 1e-6f);
    EXPECT_TRUE(h.wheel(inside.x, inside.y, -3.0f));
    EXPECT_NEAR(m->scrollPosition, 0.08f, 1e-6f);
    EXPECT_TRUE(h.wheel(inside.x, inside.y, 10.0f));
    EXPECT_EQ(m->scrollPosition, 0.0f) << "clamped at the top";
    EXPECT_TRUE(h.wheel(inside.x, inside.y, NAN));
    EXPECT_EQ(m->scrollPosition, 0.0f);
    EXPECT_FALSE(h.wheel(100, 700, -1.0f)) << "outside the popup";
    EXPECT_TRUE(m->isPopupOpen());

    m->scrollPosition = 0.5f;
    // Half of the 20 hidden rows are scrolled past, so row 10 comes first and row 12 is the third
    // one on screen. The choice must report 12, not its place on screen, 2.
    EXPECT_EQ(m->firstVisibleRow(), 10);
    click(rowPoint(m, 12));
    EXPECT_FLOAT_EQ(recorder.values.at(0), 12.0f) << "rows count from the first shown";

    m->openPopup(CPoint(300, 300), false);
    EXPECT_EQ(m->scrollPosition, 0.0f) << "every open starts at the top";
    const CRect bar = m->scrollbarRect;
    h.press(bar.left + 5, bar.top + 10);
    EXPECT_EQ(m->scrollbarDragging, 1);
    h.move(bar.left + 5, bar.top + 310, kLButton);
    // The pointer moved 300 px along a bar of about 1436. A position above 0.2 of 20 hidden rows
    // means at least row 4 comes first, which the next check asks for.
    EXPECT_GT(m->scrollPosition, 0.2f);
    EXPECT_GT(m->firstVisibleRow(), 3);
    h.release(bar.left + 5, bar.top + 310);
    EXPECT_EQ(m->scrollbarDragging, 0);
    EXPECT_TRUE(m->isPopupOpen());
    EXPECT_EQ(recorder.values.size(), 1u) << "scrolling chooses nothing";

    h.press(bar.left + 5, bar.top + 310);
    // A move without the button ends the drag, because the release may have gone to another window
    // and would otherwise leave the bar stuck to the pointer.
    h.move(bar.left + 5, bar.top + 400, 0); // the button came up elsewhere
    EXPECT_EQ(m->scrollbarDragging, 0);
}

// Forty rows with 27 shown leave 13 hidden, so at position 1 the rows drawn run from 13 to 39. The
// callback also checks the row's sides and that the clip never reaches above or below the popup.
TEST_F(PopupTest, RowsAreDrawnClippedToThePopupAndHoverFollowsThePointer)
{
    KvOptionMenu* m = menu(40);
    std::vector<int32_t> drawn;
    bool clipped = true;
    m->itemDrawCallback = [&](KvOptionMenu* self, CDrawContext* c, const CRect& row,
                              KvOptionMenuEntryInfo*, bool, int32_t index)
    {
        drawn.push_back(index);
        const CRect clip = c->getClipRect();
        clipped =
            clipped && clip.top >= self->popupRect.top && clip.bottom <= self->popupRect.bottom;
        // Rows start 24 px in from the popup's left edge and stop short of the right one by 1 px
        // plus the bar's 11.
        EXPECT_EQ(row.left, self->popupRect.left + 24);
        EXPECT_EQ(row.right, self->popupRect.right - 1 - 11);
    };
    m->openPopup(CPoint(300, 300), false);
    m->scrollPosition = 1.0f;
    h.render();
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.front(), 13);
    EXPECT_EQ(drawn.back(), 39);
    EXPECT_TRUE(clipped);

    const CPoint row = rowPoint(m, 20);
    h.move(row.x, row.y);
    h.tick();
    EXPECT_EQ(m->hoverRow, 20);
    // The row's middle is 26 px below its top, so 27 px up is one pixel above it. The tick after
    // the move comes before hoverRow is read.
    h.move(row.x, row.y - 27); // the last pixel of row 19
    h.tick();
    EXPECT_EQ(m->hoverRow, 19);
    m->closePopup();
    EXPECT_EQ(m->hoverRow, -1);
}

// The child offset 50, 50 inside a panel at 50, 50 puts the control at 100, 100 in the frame,
// where the clicks go. The second round shows that closing after a choice leaves the menu ready to
// open again.
TEST_F(PopupTest, OpensAgainAfterAChoiceInsideAPanel)
{
    auto* panel = new KvViewContainer(CRect(50, 50, 650, 350), nullptr, 1, h.frame.get());
    h.frame->addView(panel);
    KvOptionMenu* m = menu(4, CRect(0, 0, 240, 40));
    panel->addChild(m, 50, 50);
    for (int round = 0; round < 2; ++round)
    {
        click(CPoint(120, 120));
        ASSERT_TRUE(m->isPopupOpen()) << round;
        click(rowPoint(m, round + 1));
        EXPECT_FALSE(m->isPopupOpen()) << round;
    }
    EXPECT_EQ(recorder.values, (std::vector<float>{1.0f, 2.0f}));
}

// The front views form a chain: the panel, then the menu's helper over it, and closing the menu
// hands the front back to the panel. The second half refuses an open through the callback, then
// allows it.
TEST_F(PopupTest, OpenCloseHooksFrontChainAndBeforeOpen)
{
    Hooks hooks;
    auto* panel = new KvViewContainer(CRect(50, 50, 650, 350), nullptr, 1, h.frame.get());
    KvOptionMenu* m = menu(3);
    m->extraCallback = &hooks;
    panel->bringToFront(2, nullptr, -1);
    m->openPopup(CPoint(60, 60), false);
    EXPECT_EQ(hooks.opened, 1);
    EXPECT_EQ(h.frame->getFrontView(), m->getHelper());
    m->looseFocus();
    EXPECT_EQ(hooks.closed, 1);
    EXPECT_EQ(h.frame->getFrontView(), panel) << "the panel it opened from is in front again";
    EXPECT_TRUE(h.frame->fullRedrawRequest);

    static bool allow = false;
    // The lambda captures nothing; it reads the flag through beforeOpenUserData, so changing the
    // flag later changes its answer without setting the callback again.
    m->beforeOpenCallback = [](KvOptionMenu*, void* data) { return *static_cast<bool*>(data); };
    m->beforeOpenUserData = &allow;
    m->removeAllEntries();
    m->openPopup(CPoint(60, 60), false);
    EXPECT_FALSE(m->isPopupOpen());
    EXPECT_EQ(hooks.opened, 1);
    EXPECT_EQ(m->getCurrentIndex(), 0) << "every open attempt turns -1 into 0";
    m->addEntry("late");
    allow = true;
    m->openPopup(CPoint(60, 60), false);
    EXPECT_TRUE(m->isPopupOpen());
    m->closePopup();
    EXPECT_EQ(hooks.closed, 2);
    panel->looseFocus();
}

// The listener brings a panel to the front from inside the notification, in the middle of the
// menu's closing. The panel must then return to the view that was in front before the menu;
// returning to the helper would put a closed popup in front.
TEST_F(PopupTest, APanelOpenedWhileAChoiceIsHandledClosesToWhatWasBeforeTheMenu)
{
    struct OpensPanel : CControlListener
    {
        void valueChanged(CControl*) override { panel->bringToFront(2, nullptr, -1); }
        KvViewContainer* panel = nullptr;
    } listener;
    auto* below = new KvViewContainer(CRect(0, 0, 100, 100), nullptr, 1, h.frame.get());
    listener.panel = new KvViewContainer(CRect(500, 500, 700, 700), nullptr, 2, h.frame.get());
    KvOptionMenu* m = menu(3);
    m->setListener(&listener);
    below->bringToFront(2, nullptr, -1);
    m->openPopup(CPoint(300, 300), false);
    // The press alone chooses row 1 and runs the listener; no release is needed.
    h.press(rowPoint(m, 1).x, rowPoint(m, 1).y);
    EXPECT_FALSE(m->isPopupOpen());
    EXPECT_EQ(h.frame->getFrontView(), listener.panel);
    listener.panel->looseFocus();
    EXPECT_EQ(h.frame->getFrontView(), below) << "never the closed menu's helper";
    below->looseFocus();
}

// A right press on a control opens its context menu in place of its own popup. The context menu is
// moved to the click point, its popup starts one pixel further right and down, and it takes over
// the control's tag, so a shared listener can tell which control was meant.
TEST_F(PopupTest, ContextMenusOpenAtTheClickPoint)
{
    KvOptionMenu* owner = menu(3, CRect(100, 100, 340, 140), kMenuCurrentCaption);
    owner->setTag(6);
    h.frame->addView(owner);
    KvOptionMenu* context = menu(0, CRect(0, 0, 200, 10), kMenuNoCaption);
    context->setEntries({"Learn", "Forget"});
    owner->setContextMenu(context);
    EXPECT_EQ(h.press(200, 120, kRButton), kMouseHandledNoMore);
    ASSERT_TRUE(context->isPopupOpen());
    EXPECT_FALSE(owner->isPopupOpen());
    EXPECT_EQ(context->getViewSize().topLeft(), CPoint(200, 120));
    EXPECT_EQ(context->popupRect.topLeft(), CPoint(201, 121));
    EXPECT_EQ(context->getContextTag(), 6);
    h.release(200, 120, kRButton);
    EXPECT_TRUE(context->isPopupOpen()) << "the right button's release is swallowed";
    click(rowPoint(context, 1));
    EXPECT_EQ(recorder.values, std::vector<float>{1.0f});

    // A knob's context menu opens left of the click.
    auto* knob =
        new KvKnob(CRect(900, 600, 960, 660), nullptr, 12, h.frame.get(), nullptr, 60, 1, 1.0f);
    h.frame->addView(knob);
    // The same menu object now serves a second control, so its context tag has to change from 6 to
    // 12 on this open rather than keep the earlier owner's.
    knob->setContextMenu(context);
    EXPECT_EQ(h.press(930, 630, kRButton), kMouseHandledNoMore);
    ASSERT_TRUE(context->isPopupOpen());
    EXPECT_EQ(context->popupRect.topLeft(), CPoint(931, 631));
    EXPECT_EQ(context->getContextTag(), 12);
    EXPECT_EQ(h.release(930, 630, kRButton), kMouseHandledNoMore);
    EXPECT_EQ(recorder.values.size(), 1u) << "the release lands beside the popup";
    EXPECT_TRUE(context->isPopupOpen());
}

// Deleting an open menu must take its helper out of the frame as well, leaving no front view and
// no child view. The second half destroys the frame instead, with a scrolling popup open and
// already drawn once.
TEST_F(PopupTest, AMenuDeletedOrAFrameClosedWhileOpen)
{
    KvOptionMenu* m = menu(3);
    m->openPopup(CPoint(60, 60), false);
    delete m;
    EXPECT_EQ(h.frame->getFrontView(), nullptr);
    EXPECT_EQ(h.frame->getNbViews(), 0);
    KvOptionMenu* open = menu(50);
    open->openPopup(CPoint(60, 60), false);
    h.render();
    h.frame.reset(); // under ASan: nothing freed twice or leaked
}

// Writes the picture for looking at and then checks two pixels. They sit 5 px from the popup's
// left edge, ahead of the row content that starts at 24, so text cannot affect them.
TEST_F(PopupTest, ALongMenuRendered)
{
    KvOptionMenu* m = menu(60, CRect(300, 200, 500, 240), kMenuCurrentCaption);
    h.frame->setBackgroundColor(CColor{0x25, 0x21, 0x29, 255});
    m->textColor = CColor{0xE9, 0xDF, 0xF9, 255};
    m->activeTextColor = m->textColor;
    m->highlightColor = CColor{111, 219, 162, 255};
    m->scrollbarTrackColor = CColor{46, 47, 50, 255};
    m->scrollbarThumbColor = CColor{111, 219, 162, 255};
    m->setChecked(3, 1);
    m->setValue(4.0f);
    h.frame->addView(m);
    click(CPoint(350, 210));
    const CPoint row = rowPoint(m, 6);
    h.move(row.x, row.y);
    h.tick();
    EXPECT_TRUE(h.writePng("option-menu-long-headless.png"));
    // The row look: the hovered row is underlaid, the popup's fill is the list colour.
    COffscreenContext& image = h.render();
    EXPECT_NE(image.pixel(m->popupRect.left + 5, row.y),
              image.pixel(m->popupRect.left + 5, rowPoint(m, 8).y));
    // The colour is 29, 29, 27, opaque. highlightColor was changed to 111, 219, 162 above, so the
    // fill of an unhovered row does not follow it.
    EXPECT_EQ(image.pixel(m->popupRect.left + 5, rowPoint(m, 8).y), 0xFF1D1D1Bu);
}
