// The order column: the row a press takes, the gap a drag drops on, the phases the
// grid hears, and the learn menu for the lane a row shows.

#include "PtGridRowsScene.h"

#include "gui/KvOptionMenu.h"
#include "views/KvOrderControl.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
constexpr int32_t top = 95;
// 784 is 14 rows of 56 pixels.
constexpr int32_t bottom = 95 + 784;

// Keeps each hover call in order as a y position, with -1 standing for a cleared hover.
struct HoverRecorder : KvOrderHoverTarget
{
    void setHoverRow(const CPoint& where) override { rows.push_back(where.y); }
    void clearHoverRow() override { rows.push_back(-1); }
    std::vector<int32_t> rows;
};

struct OrderScene : PtGridRowsScene
{
    OrderScene()
    {
        column = new KvOrderControl(CRect(0, top, 294, bottom), &listener, 1071,
                                    harness.frame.get(), 14, context);
        column->setHoverTarget(&hover);
        harness.frame->addView(column);
    }
    KvOrderControl* column = nullptr;
    HoverRecorder hover;
};
} // namespace

// A row is the distance from the top divided by 56, while a gap is the nearest row border, so it
// changes at mid-row: 84 is 1.5 rows down, giving row 1 but gap 2. Positions outside are clamped
// to rows 0 to 13 and gaps 0 to 14.
TEST(KvOrderControlDrag, PressRowAndDropGap)
{
    OrderScene s;
    const struct
    {
        int32_t y;
        int32_t row;
        int32_t gap;
    } cases[] = {
        {top + 27, 0, 0},       {top + 55, 0, 1},          {top + 56, 1, 1},
        {top + 84, 1, 2},       {bottom - 1, 13, 14},      {bottom, 13, 14},
        {top - 28, 0, 0},       {top - 200, 0, 0},         {bottom + 28, 13, 14},
        {bottom + 200, 13, 14}, {top + 56 * 7 + 27, 7, 7}, {top + 56 * 7 + 29, 7, 8},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(s.column->rowAt(c.y), c.row) << c.y - top;
        EXPECT_EQ(s.column->gapAt(c.y), c.gap) << c.y - top;
    }
}

TEST(KvOrderControlDrag, PhasesReachTheGridPressMoveRelease)
{
    OrderScene s;
    EXPECT_EQ(s.harness.press(100, top + 56 * 3 + 10), kMouseHandled);
    EXPECT_TRUE(s.column->isDragging());
    EXPECT_EQ(s.column->getDragFrom(), 3);
    EXPECT_EQ(s.harness.window->cursors.back(), KvCursor::Hand);
    // 6 * 56 + 40 is 376, past the middle of row 6, so the drop falls on the border below it, gap
    // 7.
    s.harness.move(100, top + 56 * 6 + 40, kLButton);
    EXPECT_EQ(s.column->getDropTarget(), 7);
    s.harness.release(100, bottom + 100);
    EXPECT_FALSE(s.column->isDragging());
    // The drop target can still be read after the release, when the drag itself has ended.
    EXPECT_EQ(s.column->getDropTarget(), 14);
    // One value per phase: 0 for the press, 1 for the move, 2 for the release.
    EXPECT_EQ(s.listener.values, (std::vector<float>{0.0f, 1.0f, 2.0f}));
    EXPECT_EQ(s.harness.window->cursors.back(), KvCursor::Default);

    // Moves without a drag only tell the grid where the pointer hovers.
    s.listener.values.clear();
    s.hover.rows.clear();
    CPoint p(100, top + 300);
    EXPECT_EQ(s.column->onMouseMoved(p, 0, 0), kMouseNotHandled);
    EXPECT_EQ(s.hover.rows, std::vector<int32_t>{top + 300});
    s.column->onMouseExited(p, 0);
    EXPECT_EQ(s.hover.rows.back(), -1);
    EXPECT_TRUE(s.listener.values.empty());

    // A middle press starts nothing; a press outside is not taken.
    EXPECT_EQ(s.harness.press(100, top + 10, kMButton), kMouseHandled);
    EXPECT_FALSE(s.column->isDragging());
    // The column is 294 wide, so x 400 lies beyond its right edge although y is within row 0.
    CPoint outside(400, top + 10);
    EXPECT_EQ(s.column->onMouseDown(outside, kLButton, 0), kMouseNotHandled);
    EXPECT_TRUE(s.listener.values.empty());
}

TEST(KvOrderControlMenu, RightClickOpensTheLearnMenuForTheLaneShown)
{
    OrderScene s;
    auto* menu =
        new KvOptionMenu(CRect(1971, 0, 1972, 1), nullptr, 1073, s.harness.frame.get(), "", 1);
    std::vector<std::string> entries{"learn", "clear"};
    menu->addEntries(entries);
    s.harness.frame->addView(menu);
    s.column->setContextMenu(menu);
    // A reordered column: row 2 shows lane 9.
    const int32_t order[14] = {4, 7, 9, 0, 1, 2, 3, 5, 6, 8, 10, 11, 12, 13};
    for (int r = 0; r < 14; ++r)
        s.engine->order[r] = order[r];
    for (int r : {0, 2, 13})
    {
        s.harness.frame->setFrontView(nullptr);
        // Row 13 is pressed on the bottom edge itself, which must still count as the last row.
        const int32_t y = r == 13 ? bottom : top + 56 * r + 20;
        EXPECT_EQ(s.harness.press(50, y, kRButton), kMouseHandledNoMore);
        // The tag carries the lane and not the row: row 0 gives 4, row 2 gives 9, and row 13 gives
        // 13.
        EXPECT_EQ(menu->getContextTag(), order[r]) << r;
        EXPECT_FALSE(s.column->isDragging());
        menu->looseFocus();
    }
    EXPECT_TRUE(s.listener.values.empty());
}
