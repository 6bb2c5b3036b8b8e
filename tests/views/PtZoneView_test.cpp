// The zone row: what a musician's presses and drags do to the lane's zones, what the
// undo history holds afterwards, and where the bars are drawn.

#include "PtGridRowsScene.h"

#include "core/edit/KvUndoStep.h"
#include "gui/base/CBitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace
{
constexpr int32_t left = 100;
constexpr int32_t top = 100;
constexpr int32_t y = top + 28;

int32_t at(int step)
{
    return left + 52 * step + 26;
}

std::pair<uint64_t, uint64_t> range(const PtZone* z)
{
    return {z->start, z->end};
}

int usedZones(PtEffectRow& row)
{
    return row.usedZoneCount();
}
} // namespace

TEST(PtZoneViewPress, RightEdgePixelIsTheLastStep)
{
    PtGridRowsScene s;
    PtZoneView* row = s.addRow(2);
    const struct
    {
        int32_t x;
        int32_t step;
    } cases[] = {{left, 0},         {left + 51, 0},   {left + 52, 1}, {left + 52 * 31, 31},
                 {left + 1663, 31}, {left + 1664, 31}};
    for (const auto& c : cases)
        EXPECT_EQ(row->pressStep(c.x), c.step) << c.x;

    // The inclusive right edge takes the press and makes a zone on step 31.
    EXPECT_EQ(s.harness.press(left + 1664, y), kMouseHandled);
    s.harness.release(left + 1664, y);
    PtZone* zone = s.row(2).findZone(31);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(range(zone), std::make_pair(uint64_t(31), uint64_t(31)));
}

TEST(PtZoneViewGestures, CreateTakesTheTemplateAndStretchesBothWays)
{
    PtGridRowsScene s;
    PtZoneView* row = s.addRow(4);
    PtZone& fallback = s.row(4).zones[PtEffectRow::defaultSlot];
    fallback.params[1].value = 0.625f;
    fallback.options[2] = 3;
    const size_t before = s.entries();

    ASSERT_EQ(s.harness.press(at(5), y), kMouseHandled);
    PtZone* zone = row->getTouchedZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(range(zone), std::make_pair(uint64_t(5), uint64_t(5)));
    EXPECT_NE(zone->liveId(), 0u);
    EXPECT_EQ(zone->params[1].value, 0.625f);
    EXPECT_EQ(zone->options[2], 3);
    EXPECT_EQ(row->getMode(), PtZoneView::resizeEnd);
    EXPECT_EQ(s.entries(), before + 1);
    EXPECT_STREQ(s.client->undoStack.top()->name(), "Zone Create");
    EXPECT_EQ(s.context->selectedZone, zone);
    EXPECT_EQ(s.harness.window->cursors.back(), KvCursor::HSize);

    // Pointer steps and the range after each move, from one press.
    const struct
    {
        int step;
        uint64_t first, last;
        int32_t mode;
    } path[] = {{8, 5, 8, PtZoneView::resizeEnd},   {7, 5, 7, PtZoneView::resizeEnd},
                {6, 5, 6, PtZoneView::resizeEnd},   {5, 5, 5, PtZoneView::resizeEnd},
                {4, 4, 5, PtZoneView::resizeStart}, {3, 3, 5, PtZoneView::resizeStart},
                {2, 2, 5, PtZoneView::resizeStart}};
    for (const auto& p : path)
    {
        s.harness.move(at(p.step), y, kLButton);
        EXPECT_EQ(range(zone), std::make_pair(p.first, p.last)) << "pointer on " << p.step;
        EXPECT_EQ(row->getMode(), p.mode) << "pointer on " << p.step;
    }
    s.harness.release(at(2), y);
    EXPECT_EQ(s.entries(), before + 1);
    EXPECT_EQ(row->getMode(), PtZoneView::none);
    EXPECT_EQ(s.harness.window->cursors.back(), KvCursor::Default);

    // One jump from 8 to 2 crosses the start at once.
    s.harness.press(at(12), y);
    PtZone* second = row->getTouchedZone();
    s.harness.move(at(18), y, kLButton);
    s.harness.move(at(10), y, kLButton);
    EXPECT_EQ(range(second), std::make_pair(uint64_t(10), uint64_t(18)));
    s.harness.release(at(10), y);
}

TEST(PtZoneViewGestures, GrabPositionChoosesMoveOrResize)
{
    PtGridRowsScene s;
    PtZoneView* row = s.addRow(1);
    s.zone(1, 2, 2);   // one step
    s.zone(1, 6, 7);   // two steps
    s.zone(1, 12, 15); // four steps
    const struct
    {
        int32_t x;
        int32_t mode;
    } cases[] = {
        // One step of 52 px: thirds at 0.33 and 0.66.
        {left + 104 + 17, PtZoneView::resizeStart},
        {left + 104 + 18, PtZoneView::move},
        {left + 104 + 34, PtZoneView::move},
        {left + 104 + 35, PtZoneView::resizeEnd},
        // Two steps of 104 px.
        {left + 312 + 34, PtZoneView::resizeStart},
        {left + 312 + 35, PtZoneView::move},
        {left + 312 + 68, PtZoneView::move},
        {left + 312 + 69, PtZoneView::resizeEnd},
        // Longer zones: by step.
        {at(12), PtZoneView::resizeStart},
        {at(13), PtZoneView::move},
        {at(14), PtZoneView::move},
        {at(15), PtZoneView::resizeEnd},
    };
    for (const auto& c : cases)
    {
        s.harness.press(c.x, y);
        EXPECT_EQ(row->getMode(), c.mode) << c.x - left;
        EXPECT_EQ(s.harness.window->cursors.back(),
                  c.mode == PtZoneView::move ? KvCursor::Hand : KvCursor::HSize);
        s.harness.release(c.x, y);
    }
}

TEST(PtZoneViewGestures, MovesStopAtNeighboursAndStepThirtyOne)
{
    PtGridRowsScene s;
    s.addRow(3);
    PtZone* moving = s.zone(3, 4, 7);
    PtZone* neighbour = s.zone(3, 12, 13);
    // Grab the middle of the four-step zone and drag right across the neighbour.
    s.harness.press(at(5), y);
    s.harness.move(at(7), y, kLButton);
    EXPECT_EQ(range(moving), std::make_pair(uint64_t(6), uint64_t(9)));
    s.harness.move(at(11), y, kLButton);
    EXPECT_EQ(range(moving), std::make_pair(uint64_t(8), uint64_t(11)));
    s.harness.release(at(11), y);
    EXPECT_EQ(range(neighbour), std::make_pair(uint64_t(12), uint64_t(13)));

    // Past the neighbour the zone jumps to where it fits, never beyond step 31.
    s.harness.press(at(9), y);
    for (int step : {20, 26, 31})
    {
        s.harness.move(at(step), y, kLButton);
        EXPECT_LE(moving->end, 31u);
        EXPECT_EQ(moving->end - moving->start, 3u);
    }
    s.harness.move(left + 1700, y, kLButton);
    EXPECT_EQ(range(moving), std::make_pair(uint64_t(28), uint64_t(31)));
    s.harness.release(left + 1700, y);
}

TEST(PtZoneViewGestures, DeleteAndEraseAreOneEntryThatUndoesWithTheDefaultSet)
{
    PtGridRowsScene s;
    s.addRow(6);
    PtEffectRow& r = s.row(6);
    PtZone* a = s.zone(6, 2, 3);
    s.zone(6, 8, 9);
    PtZone* c = s.zone(6, 14, 15);
    a->params[0].value = 0.25f;
    c->params[0].value = 0.75f;
    r.zones[PtEffectRow::defaultSlot].params[0].value = 0.5f;
    const auto before = s.modelState();
    const size_t entries = s.entries();

    // An empty step takes no right press.
    EXPECT_EQ(s.harness.press(at(20), y, kRButton), kMouseHandledNoMore);
    EXPECT_EQ(s.entries(), entries);

    EXPECT_EQ(s.harness.press(at(2), y, kRButton), kMouseHandled);
    EXPECT_EQ(usedZones(r), 2);
    EXPECT_STREQ(s.client->undoStack.top()->name(), "Zone Delete");
    for (int step = 3; step <= 16; ++step)
        s.harness.move(at(step), y, kRButton);
    s.harness.release(at(16), y, kRButton);
    EXPECT_EQ(usedZones(r), 0);
    EXPECT_EQ(s.entries(), entries + 1);
    // The last zone erased leaves its values as the lane's default set.
    EXPECT_EQ(r.zones[PtEffectRow::defaultSlot].params[0].value, 0.75f);

    kvUndoStep(*s.client);
    EXPECT_EQ(usedZones(r), 3);
    EXPECT_EQ(r.zones[PtEffectRow::defaultSlot].params[0].value, 0.5f);
    EXPECT_EQ(s.modelState(), before);
}

TEST(PtZoneViewGestures, DeletingTheSelectedZoneSelectsItsNeighbour)
{
    PtGridRowsScene s;
    s.addRow(0);
    PtZone* a = s.zone(0, 2, 3);
    PtZone* b = s.zone(0, 8, 9);
    s.harness.press(at(8), y);
    s.harness.release(at(8), y);
    ASSERT_EQ(s.context->selectedZone, b);
    s.harness.press(at(8), y, kRButton);
    s.harness.release(at(8), y, kRButton);
    EXPECT_EQ(s.context->selectedZone, a);
    s.harness.press(at(2), y, kRButton);
    s.harness.release(at(2), y, kRButton);
    EXPECT_EQ(s.context->selectedZone, nullptr);
}

TEST(PtZoneViewGestures, GesturesThatChangeNothingLeaveNoEntry)
{
    PtGridRowsScene s;
    PtZoneView* row = s.addRow(5);
    PtZone* zone = s.zone(5, 10, 12);
    const size_t entries = s.entries();
    const auto before = s.state();

    // A click on a zone selects it and leaves no entry.
    s.harness.press(at(11), y);
    s.harness.release(at(11), y);
    EXPECT_EQ(s.entries(), entries);
    EXPECT_EQ(s.context->selectedZone, zone);

    // With Shift held a drag changes nothing.
    s.harness.press(at(11), y);
    s.harness.move(at(20), y, kLButton | kShift);
    EXPECT_EQ(range(zone), std::make_pair(uint64_t(10), uint64_t(12)));
    s.harness.release(at(20), y);
    EXPECT_EQ(s.entries(), entries);

    // A drag that comes back where it started leaves no entry.
    s.harness.press(at(11), y);
    s.harness.move(at(15), y, kLButton);
    s.harness.move(at(11), y, kLButton);
    s.harness.release(at(11), y);
    EXPECT_EQ(s.entries(), entries);

    // While a popup is open the row takes no press.
    auto* popup = new KvControl(CRect(0, 0, 10, 10), nullptr, 77, s.harness.frame.get());
    s.harness.frame->addView(popup);
    s.harness.frame->setFrontView(popup);
    CPoint p(at(20), y);
    EXPECT_EQ(row->onMouseDown(p, kLButton, 0), kMouseNotHandled);
    s.harness.frame->setFrontView(nullptr);
    EXPECT_EQ(s.entries(), entries);

    // Creating always leaves one entry, even without a drag.
    s.harness.press(at(20), y);
    s.harness.release(at(20), y);
    EXPECT_EQ(s.entries(), entries + 1);
    kvUndoStep(*s.client);
    (void)before;
}

// Every gesture kind: undo gives back the state the core had before it, redo the
// state after it, word for word.
TEST(PtZoneViewUndo, EveryGestureUndoesAndRedoesWordForWord)
{
    struct Gesture
    {
        const char* name;
        std::vector<std::pair<int, int>> zones; // made before the gesture
        int32_t buttons;
        std::vector<int32_t> xs; // press, moves..., release
    };
    const Gesture gestures[] = {
        {"create", {}, kLButton, {at(5), at(5)}},
        {"create and stretch", {{1, 2}}, kLButton, {at(5), at(6), at(9), at(9)}},
        {"move", {{4, 6}}, kLButton, {at(5), at(8), at(10), at(10)}},
        {"move over a zone", {{0, 1}, {3, 3}}, kLButton, {at(1) - 10, at(6), at(6)}},
        {"resize start", {{4, 8}}, kLButton, {at(4), at(1), at(1)}},
        {"resize end", {{4, 8}}, kLButton, {at(8), at(20), at(20)}},
        {"delete", {{4, 8}, {12, 12}}, kRButton, {at(5), at(5)}},
        {"erase drag", {{2, 3}, {6, 6}, {9, 11}}, kRButton, {at(2), at(6), at(10), at(10)}},
    };
    for (const Gesture& g : gestures)
    {
        PtGridRowsScene s;
        s.addRow(7);
        for (const auto& [first, last] : g.zones)
            s.zone(7, first, last);
        s.harness.press(at(0), y + 200); // settle the selection outside the row
        const auto before = s.modelState();
        const size_t entries = s.entries();
        s.harness.press(g.xs.front(), y, g.buttons);
        for (size_t k = 1; k + 1 < g.xs.size(); ++k)
            s.harness.move(g.xs[k], y, g.buttons);
        s.harness.release(g.xs.back(), y, g.buttons);
        const auto after = s.modelState();
        EXPECT_NE(after, before) << g.name;
        EXPECT_EQ(s.entries(), entries + 1) << g.name;
        kvUndoStep(*s.client);
        const auto undone = s.modelState();
        EXPECT_EQ(undone, before) << g.name << " at word "
                                  << PtGridRowsScene::firstDifference(undone, before) << " of "
                                  << before.size();
        kvRedoStep(*s.client);
        const auto redone = s.modelState();
        EXPECT_EQ(redone, after) << g.name << " at word "
                                 << PtGridRowsScene::firstDifference(redone, after);
    }
}

TEST(PtZoneViewDrawing, BarsLieOnTheirStepsFourPixelsApart)
{
    PtGridRowsScene s;
    PtZoneView* row = s.addRow(8);
    s.zone(8, 3, 4);
    s.zone(8, 5, 5);
    s.engine->laneOn[8] = 1.0f;
    s.harness.tick();
    auto& image = s.harness.render();
    s.harness.writePng("zone-row-bars.png");
    const uint32_t background = image.pixel(left + 52 * 10 + 20, top + 20);
    // Inside the first bar, in the 4-pixel gap between both bars, inside the second.
    EXPECT_NE(image.pixel(left + 52 * 3 + 30, top + 26), background);
    EXPECT_EQ(image.pixel(left + 52 * 5 - 2, top + 26), background);
    EXPECT_NE(image.pixel(left + 52 * 5 + 10, top + 26), background);
    // Off lanes draw the off look.
    const uint32_t on = image.pixel(left + 52 * 3 + 30, top + 26);
    s.engine->laneOn[8] = 0.0f;
    s.harness.tick();
    auto& off = s.harness.render();
    s.harness.writePng("zone-row-bars-off.png");
    EXPECT_NE(off.pixel(left + 52 * 3 + 30, top + 26), on);
    (void)row;
}

TEST(PtZoneViewDrawing, SelectionAndHoverLooksAreDistinct)
{
    // The bar's pixels under each look: base, hovered, selected, selected and hovered,
    // and for a switched-off lane the off look, or only the selection when selected.
    struct Look
    {
        const char* name;
        bool laneOn, selected, hovered;
    };
    const Look looks[] = {
        {"base", true, false, false},    {"hovered", true, false, true},
        {"selected", true, true, false}, {"selected hovered", true, true, true},
        {"off", false, false, false},    {"off selected", false, true, false},
    };
    std::vector<std::vector<uint32_t>> seen;
    for (const Look& look : looks)
    {
        PtGridRowsScene s;
        PtZoneView* row = s.addRow(2);
        PtZone* zone = s.zone(2, 6, 8);
        s.engine->laneOn[2] = look.laneOn ? 1.0f : 0.0f;
        s.context->selectedZone = look.selected ? zone : nullptr;
        if (look.hovered)
        {
            CPoint p(at(7), y);
            row->onMouseEntered(p, 0);
            s.harness.move(at(7), y);
            ASSERT_EQ(row->getHoverZone(), zone);
        }
        s.harness.tick();
        auto& image = s.harness.render();
        std::vector<uint32_t> pixels;
        for (int32_t x = left + 52 * 6; x < left + 52 * 9; x += 3)
            for (int32_t yy = top; yy < top + 56; yy += 3)
                pixels.push_back(image.pixel(x, yy));
        for (size_t k = 0; k < seen.size(); ++k)
            EXPECT_NE(pixels, seen[k]) << look.name << " looks like " << looks[k].name;
        seen.push_back(pixels);
        s.harness.writePng(std::string("zone-row-look-") + std::to_string(seen.size()) + ".png");
    }
}
