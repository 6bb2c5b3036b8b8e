// The loop bar: where a drag puts the loop's edges and span, what the undo history
// holds, the Alt copy and paste, the hover look and the playing step's mark.

#include "PtGridRowsScene.h"

#include "core/edit/KvUndoStep.h"
#include "gui/base/CBitmap.h"
#include "views/KvProductArt.h"
#include "views/PtNumSteps.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{
constexpr int32_t left = 100;
constexpr int32_t top = 100;
// Half the bar's height of 48, so a press at y is well inside it.
constexpr int32_t y = top + 24;

// The middle of a drawn step, half of 52 px in: at(9) is 100 + 468 + 26 = 594. Being away from the
// borders keeps the small difference between drawn and dragged step widths from changing the
// result.
int32_t at(int step)
{
    return left + 52 * step + 26;
}

// A grid scene with one loop bar of 32 drawn steps in its frame. Tests set the loop in the engine,
// move the pointer through the harness and read the loop back from pattern 0.
struct LoopBarScene : PtGridRowsScene
{
    LoopBarScene()
    {
        bar = new PtNumSteps(CRect(left, top, left + 1664, top + 48), &listener, 1001,
                             harness.frame.get(), engine);
        bar->setEditContext(context);
        harness.frame->addView(bar);
        harness.tick();
    }
    // Writes the engine directly, so it leaves no undo entry. The end is exclusive: 0 and 32 cover
    // the whole bar, 4 and 12 are eight steps.
    void setLoop(int32_t first, int32_t last)
    {
        engine->loopStart[0] = first;
        engine->loopEnd[0] = last;
    }
    std::pair<int32_t, int32_t> loop() const { return {engine->loopStart[0], engine->loopEnd[0]}; }
    // The same buttons go with the press, the move and the release, so a modifier such as Alt
    // stays down throughout.
    void drag(int32_t from, int32_t to, int32_t buttons = kLButton)
    {
        harness.press(from, y, buttons);
        harness.move(to, y, buttons);
        harness.release(to, y, buttons);
    }
    PtNumSteps* bar = nullptr;
};
} // namespace

TEST(PtNumStepsDrag, PointerToStepGivesThirtyTwoAtTheRightEnd)
{
    // The result runs from 0 to 32, one more than the last step, because a loop's exclusive end
    // has to be able to reach 32. Positions beyond either end are held at 0 and 32.
    LoopBarScene s;
    const struct
    {
        int32_t x;
        int32_t step;
    } cases[] = {{left - 10, 0},    {left, 0},         {left + 51, 0},   {left + 52, 1},
                 {left + 1612, 31}, {left + 1664, 32}, {left + 1700, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(s.bar->stepOf(c.x), c.step) << c.x - left;
}

// An end edge lands one past the step under the pointer: at(8) gives 9. Edges stop two steps from
// each other, so at(20) moves the start of 4 to 12 only to 10. A span keeps its length at the
// ends: from step 6 to the right end would be 30, held at 32 - 8 = 24.
TEST(PtNumStepsDrag, EdgesAndSpanStayInsideTheBarAndTwoStepsLong)
{
    const struct
    {
        const char* name;
        int32_t first, last; // loop before
        int32_t from, to;    // pointer
        int32_t wantFirst, wantLast;
    } cases[] = {
        {"start edge right", 4, 12, left + 52 * 4 + 10, at(9), 9, 12},
        {"start edge past the end", 4, 12, left + 52 * 4 + 10, at(20), 10, 12},
        {"start edge to the left end", 4, 12, left + 52 * 4 + 10, left - 14, 0, 12},
        {"end edge left", 4, 12, left + 52 * 12 - 10, at(8), 4, 9},
        {"end edge past the start", 4, 12, left + 52 * 12 - 10, at(1), 4, 6},
        {"end edge on the last step", 4, 12, left + 52 * 12 - 10, left + 1664, 4, 32},
        {"span right", 4, 12, at(6), at(10), 8, 16},
        {"span against the right end", 4, 12, at(6), left + 1664, 24, 32},
        {"span against the left end", 4, 12, at(10), left, 0, 8},
        // The drag maps 51.2 px per step while the bar draws 52: near the right the
        // pointer over drawn step 20 takes the span to 19.
        {"short span across the bar", 0, 2, left + 52, at(20), 19, 21},
    };
    for (const auto& c : cases)
    {
        // Each case gets a new scene, so no loop, drag or undo entry carries over.
        LoopBarScene s;
        s.setLoop(c.first, c.last);
        s.drag(c.from, c.to);
        EXPECT_EQ(s.loop(), std::make_pair(c.wantFirst, c.wantLast)) << c.name;
        EXPECT_FALSE(s.bar->isDragging());
    }
}

// The loop's pixels split into start edge, middle and end edge. For two steps an edge is a third
// of 104 px, rounded down to 34, so the end edge starts at 104 - 34 = 70. Four steps are 208 px,
// and the end edge starts at 208 - 52 = 156.
TEST(PtNumStepsDrag, EdgeGrabWidthsFollowTheLoopLength)
{
    const struct
    {
        int32_t first, last;
        int32_t dx; // from the loop's left end
        int32_t mode;
    } cases[] = {
        // Two steps (104 px): edges of 34 px, a middle of 36.
        {6, 8, 0, PtNumSteps::startEdge},
        {6, 8, 33, PtNumSteps::startEdge},
        {6, 8, 34, PtNumSteps::span},
        {6, 8, 69, PtNumSteps::span},
        {6, 8, 70, PtNumSteps::endEdge},
        // Longer loops: 52 px edges.
        {6, 10, 51, PtNumSteps::startEdge},
        {6, 10, 52, PtNumSteps::span},
        {6, 10, 155, PtNumSteps::span},
        {6, 10, 156, PtNumSteps::endEdge},
    };
    for (const auto& c : cases)
    {
        LoopBarScene s;
        s.setLoop(c.first, c.last);
        const int32_t x = left + 52 * c.first + c.dx;
        EXPECT_EQ(s.harness.press(x, y), kMouseHandled);
        EXPECT_EQ(s.bar->getMode(), c.mode) << c.last - c.first << " steps, at " << c.dx;
        // The cursor set last tells the same story as the mode: a hand for moving the span, a
        // horizontal arrow for either edge.
        EXPECT_EQ(s.harness.window->cursors.back(),
                  c.mode == PtNumSteps::span ? KvCursor::Hand : KvCursor::HSize);
        s.harness.release(x, y);
    }
}

// Probes the outermost pixels that still react, 14 to the left and 18 above and below, and one
// pixel further left that does not. Presses without a move leave the history as it was.
TEST(PtNumStepsDrag, MouseAreaReachesLeftAndAboveAndBelow)
{
    LoopBarScene s;
    s.setLoop(0, 8);
    const size_t entries = s.entries();
    EXPECT_EQ(s.harness.press(left - 14, top - 18), kMouseHandled);
    s.harness.release(left - 14, top - 18);
    EXPECT_EQ(s.harness.press(left + 300, top + 48 + 18), kMouseHandled);
    s.harness.release(left + 300, top + 48 + 18);
    EXPECT_NE(s.harness.press(left - 15, y), kMouseHandled);
    EXPECT_EQ(s.entries(), entries);
}

TEST(PtNumStepsUndo, DragsLeaveOneEntryThatUndoesWordForWord)
{
    const struct
    {
        const char* name;
        int32_t from, to;
        size_t entries;
    } cases[] = {
        {"press and release", at(5), at(5), 0},      {"start edge", left + 10, at(3), 1},
        {"end edge", left + 52 * 8 - 10, at(20), 1}, {"span", at(4), at(15), 1},
        {"span there and back", at(4), at(4), 0},
    };
    for (const auto& c : cases)
    {
        LoopBarScene s;
        s.setLoop(0, 8);
        const auto before = s.state();
        const size_t entries = s.entries();
        s.harness.press(c.from, y);
        // Each case passes step 25 on its way, including those that end where they began. What
        // counts is the loop at the release against the loop at the press, not whether the pointer
        // moved.
        s.harness.move(at(25), y, kLButton);
        s.harness.move(c.to, y, kLButton);
        s.harness.release(c.to, y);
        EXPECT_EQ(s.entries(), entries + c.entries) << c.name;
        if (c.entries == 0)
        {
            EXPECT_EQ(s.state(), before) << c.name;
            // With no entry made, an undo here would reach for something older, so the case ends
            // once the state is shown to be unchanged.
            continue;
        }
        const auto after = s.state();
        kvUndoStep(*s.client);
        EXPECT_EQ(s.state(), before) << c.name;
        kvRedoStep(*s.client);
        EXPECT_EQ(s.state(), after) << c.name;
    }
}

// The bar reports to its listener with 0 for the copy and 1 for the paste. The 0 has to come
// before the first move, while the loop still lies over the steps to be copied.
TEST(PtNumStepsDrag, AltDragCopiesAtThePressAndPastesAtTheRelease)
{
    LoopBarScene s;
    s.setLoop(0, 4);
    const size_t entries = s.entries();
    s.harness.press(at(2), y, kLButton | kAlt);
    EXPECT_EQ(s.listener.values, std::vector<float>{0.0f});
    s.harness.move(at(10), y, kLButton | kAlt);
    s.harness.release(at(10), y, kLButton | kAlt);
    EXPECT_EQ(s.listener.values, (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(s.loop(), std::make_pair(8, 12));
    EXPECT_EQ(s.entries(), entries + 1); // the grid's paste adds its own

    // Without Alt, and on the edges, nothing is copied.
    s.listener.values.clear();
    s.drag(at(9), at(12));
    // The loop is read again for each drag because the one before moved it. After the drag without
    // Alt it is 11 to 15, so 5 px inside either end hits an edge.
    s.drag(left + 52 * s.loop().second - 5, at(24), kLButton | kAlt);
    s.drag(left + 52 * s.loop().first + 5, at(2), kLButton | kAlt);
    EXPECT_TRUE(s.listener.values.empty());
}

TEST(PtNumStepsLook, HoverLookAfterTheDelayAndNeverUnderAPopup)
{
    LoopBarScene s;
    CPoint inside(at(3), y);
    // The delay counts from this call, and the ticks add up to 200, 250 and 275 ms. Only the last
    // is over the limit.
    s.bar->onMouseEntered(inside, 0);
    s.harness.tick(200);
    EXPECT_FALSE(s.bar->showsHoverLook());
    s.harness.tick(50);
    EXPECT_FALSE(s.bar->showsHoverLook()); // exactly 250 ms is not more than 250
    s.harness.tick(25);
    EXPECT_TRUE(s.bar->showsHoverLook());
    s.bar->onMouseExited(inside, 0);
    EXPECT_FALSE(s.bar->showsHoverLook());

    auto* popup = new KvControl(CRect(0, 0, 10, 10), nullptr, 77, s.harness.frame.get());
    s.harness.frame->addView(popup);
    // A view in front holds the look back however long the pointer rests. Once it is gone a single
    // tick is enough, without a new entry of the pointer.
    s.harness.frame->setFrontView(popup);
    s.bar->onMouseEntered(inside, 0);
    s.harness.tick(1000);
    EXPECT_FALSE(s.bar->showsHoverLook());
    s.harness.frame->setFrontView(nullptr);
    s.harness.tick(25);
    EXPECT_TRUE(s.bar->showsHoverLook());
}

TEST(PtNumStepsLook, PlayingStepMarkFollowsTheClockAndHidesWhenStopped)
{
    LoopBarScene s;
    s.setLoop(0, 32);
    auto& idle = s.harness.render();
    // The colour of the last cell's mark position while no step is shown, taken as a value to
    // compare with the later images.
    const uint32_t empty = idle.pixel(left + 52 * 31 + 24, top + 16);
    for (int step : {0, 7, 31})
    {
        s.engine->currentStep = step;
        s.harness.tick();
        EXPECT_EQ(s.bar->getShownStep(), step);
        auto& image = s.harness.render();
        // The cell's mark is drawn on its own step only.
        EXPECT_NE(image.pixel(left + 52 * step + 24, top + 16), empty) << step;
        EXPECT_EQ(image.pixel(left + 52 * ((step + 16) % 32) + 24, top + 16),
                  idle.pixel(left + 52 * ((step + 16) % 32) + 24, top + 16))
            << step;
    }
    s.harness.writePng("loop-bar-step-31.png");
    // A step moving repaints the two cells it leaves and enters, not the bar.
    s.harness.render();
    // The record of painted areas is emptied after a full render, so what follows holds only the
    // damage of the step going from 31 to 5.
    s.harness.window->painted.clear();
    s.engine->currentStep = 5;
    s.harness.tick();
    s.harness.window->update();
    ASSERT_FALSE(s.harness.window->painted.empty());
    CRect damaged;
    for (const CRect& r : s.harness.window->painted)
        damaged.unite(r);
    EXPECT_EQ(damaged, CRect(left + 5 * 52, top, left + 32 * 52, top + 48));
    int32_t area = 0;
    for (const CRect& r : s.harness.window->painted)
        area += r.width() * r.height();
    // The united rectangle spans 27 cells and would look the same if all of them were repainted.
    // The summed area proves that only two were.
    EXPECT_EQ(area, 2 * 52 * 48);
    // A negative step stands for stopped playback, and the bar has to take it over rather than
    // keep the last mark.
    s.engine->currentStep = -1;
    s.harness.tick();
    EXPECT_EQ(s.bar->getShownStep(), -1);
}

TEST(PtNumStepsLook, StepMarksHoldThirtyTwoFullCells)
{
    // The bitmap is asked for by number, so the art is registered before it.
    kvRegisterProductArt();
    CBitmap marks(1003);
    ASSERT_TRUE(marks.isLoaded());
    // 1664 px, the width of the bar itself, so that each step has a full cell of 52 px in the
    // image, the last one included.
    EXPECT_EQ(marks.getWidth(), 32 * 52);
}
