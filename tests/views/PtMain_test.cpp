// The sequencer grid in the editor, headless: rows laid out in effect order after every
// order change, hover rows, transport buttons, row colours, the edit-menu button, pattern
// switches, the on/off learn menu, the shade's click, what the grid draws, and every
// gesture through the views leaving one undo entry that gives the model back.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvUndoStep.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "views/KvOrderControl.h"
#include "views/KvUniClientEditor.h"
#include "views/PtAboutView.h"
#include "views/PtBrowserView.h"
#include "views/PtButton.h"
#include "views/PtGridEdits.h"
#include "views/PtMain.h"
#include "views/PtSettingsView.h"
#include "views/PtZoneView.h"

#include "support/KvEditScene.h"
#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// Frame coordinates of the grid's parts (the grid sits at (0, 95)).
constexpr int32_t kGridTop = 95;
// Top of display row 0: 95 + 95 = 190 in frame coordinates. The rows below follow at a pitch of
// 56.
constexpr int32_t kRowsY = kGridTop + 95;

// Takes a display row, not a lane. Row 0 gives 190 + 28 = 218 and row 13 gives 946. To aim at a
// lane, convert it with displayRowOf first.
int32_t rowCentreY(int32_t r)
{
    return kRowsY + 56 * r + 28;
}

// Keeps the messages in order of arrival, so a test can count one kind or look at which came
// first.
struct InformLog : KvInfoListener
{
    void onInform(int message, void*) override { messages.push_back(message); }
    std::vector<int> messages;
};

// Runs the complete editor over a headless window and feeds it mouse events directly. Two
// numberings meet here: a lane is fixed, a display row is its place on screen, and
// engine->order[row] gives the lane. Zone rows and switches are looked up by lane, row menus by
// display row.
class Grid : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvUseBundleFonts();
        // Has to be set before getEditor is called below, since the cast expects the editor this
        // factory makes. The old factory is kept for TearDown.
        previous = setEditorFactory(kvMakeUniClientEditor);
        scene = std::make_unique<KvEditScene>();
        scene->host.logCalls = true;
        editor = dynamic_cast<KvUniClientEditor*>(scene->client->getEditor());
        // A fatal failure here ends SetUp and skips the test body, but googletest still runs
        // TearDown, which is why that checks editor for null.
        ASSERT_NE(editor, nullptr);
        auto w = std::make_unique<KvHeadlessWindow>();
        // The plain pointer is taken before the window is moved into the editor, after which w is
        // empty.
        window = w.get();
        ASSERT_TRUE(editor->openOn(std::move(w)));
        frame = editor->getFrame();
        grid = editor->mainView;
        ASSERT_NE(grid, nullptr);
        engine = scene->engine;
        context = scene->context;
        // The clipboard is static and outlives a fixture, so it is cleared here and again in
        // TearDown to keep one test's copy out of the next.
        PtGridEdits::clearClipboard();
        tick();
    }
    void TearDown() override
    {
        // The editor is closed while its client still exists; the scene that holds the client goes
        // next.
        if (editor) editor->close();
        scene.reset();
        setEditorFactory(previous);
        PtGridEdits::clearClipboard();
    }

public:
    // One pass of the editor's idle work per count. The clock moves on by 25 first, so that idle
    // already sees the new time.
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
        {
            KvFakeClock::now += 25;
            editor->idle();
        }
    }
    void click(int32_t x, int32_t y, int32_t buttons = kLButton)
    {
        CPoint p(x, y);
        // The window's own pointer position is set along with the event's point, so code that asks
        // the window gets the same place.
        window->mouse = p;
        window->mouseKnown = true;
        frame->onMouseDown(p, buttons, 0);
        frame->onMouseUp(p, buttons, 0);
        // Work that the editor leaves to its idle pass is done by the time click returns.
        tick();
    }
    void drag(CPoint from, CPoint to, int32_t buttons = kLButton, int steps = 6)
    {
        frame->onMouseDown(from, buttons, 0);
        for (int i = 1; i <= steps; ++i)
        {
            // Multiplying before dividing makes the last step land exactly on the target. From 0
            // to 100 in 6 steps the points are 16, 33, 50, 66, 83 and 100.
            CPoint p(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
            window->mouse = p;
            frame->onMouseMoved(p, buttons, 0);
        }
        frame->onMouseUp(to, buttons, 0);
        tick();
    }
    /// Clicks row k of an open popup menu.
    void choose(KvOptionMenu* menu, int32_t k)
    {
        ASSERT_TRUE(menu->isPopupOpen());
        const CRect& r = menu->popupRect;
        // Middle of entry k, counted from 0: the padding, k full rows and half a row below the
        // popup's top.
        const int32_t y = r.top + menu->topPadding + k * menu->rowHeight() + menu->rowHeight() / 2;
        click(r.left + 30, y);
    }
    // Marks the whole frame as dirty and paints it. The result is the frame's own back buffer, not
    // a copy, so later painting changes what the reference shows.
    COffscreenContext& render()
    {
        frame->invalid();
        window->update();
        return *frame->getBackBuffer();
    }
    void writePngOf(const std::string& name) { render().writePng(kvArtefactPath(name)); }
    // The inverse of engine->order, found by search; -1 means that the lane is missing from the
    // order.
    int32_t displayRowOf(int32_t lane) const
    {
        for (int32_t r = 0; r < 14; ++r)
            if (engine->order[r] == lane) return r;
        return -1;
    }
    // Checks the views against the engine's current order. With lane 11 at order[2], its zone row
    // must be at 95 + 95 + 112 = 302 and its switch at 320. The row menus belong to display rows
    // and must not move.
    void expectLaidOut()
    {
        for (int32_t r = 0; r < 14; ++r)
        {
            const int32_t lane = engine->order[r];
            const CRect& row = grid->zoneRow(lane)->getViewSize();
            EXPECT_EQ(row.left, 307);
            EXPECT_EQ(row.top, kGridTop + 95 + 56 * r) << "zone row of lane " << lane;
            const CRect& sw = grid->getLaneSwitch(lane)->getViewSize();
            EXPECT_EQ(sw.left, 248);
            EXPECT_EQ(sw.top, kGridTop + 113 + 56 * r) << "switch of lane " << lane;
            const CRect& menu = grid->getRowMenu(r)->getViewSize();
            EXPECT_EQ(menu.top, kGridTop + 99 + 56 * r) << "row menus stay";
        }
    }
    // The position in the undo stack, not its size: an undo lowers it and a redo raises it again.
    size_t entries() const { return scene->client->undoStack.getPosition(); }

    std::unique_ptr<KvEditScene> scene;
    KvEditorFactory previous = nullptr;
    KvFakeClock clock;
    KvUniClientEditor* editor = nullptr;
    KvHeadlessWindow* window = nullptr;
    KvFrame* frame = nullptr;
    PtMain* grid = nullptr;
    PtPatternEngine* engine = nullptr;
    PtGuiHelper* context = nullptr;
};

// The division by 256 cuts off, so even an opaque pixel loses a little: 200 x 255 / 256 gives 199.
// The expected colour has to follow the same integer arithmetic to match exactly.
uint32_t argbOf(const PtColour& c, int alpha)
{
    // tintBitmap's rule on a pixel of alpha p: colour x p / 256, premultiplied.
    return uint32_t(alpha) << 24 | uint32_t(c.r * alpha / 256) << 16 |
           uint32_t(c.g * alpha / 256) << 8 | uint32_t(c.b * alpha / 256);
}
} // namespace

TEST_F(Grid, RowsFollowTheEffectOrderAfterEveryChange)
{
    expectLaidOut();
    struct Case
    {
        const char* name;
        std::function<void(Grid&)> change;
    };
    // The cases build on each other and must stay in this order: the undo needs the drag before
    // it, and the redo needs the undo.
    const Case cases[] = {
        {"drag of display row 0 below the last row",
         [](Grid& g) { g.drag(CPoint(100, rowCentreY(0)), CPoint(100, rowCentreY(13) + 40)); }},
        {"undo of the drag", [](Grid& g) { kvUndoStep(*g.scene->client); }},
        {"redo of the drag", [](Grid& g) { kvRedoStep(*g.scene->client); }},
        {"drag of row 9 to the top",
         [](Grid& g) { g.drag(CPoint(100, rowCentreY(9)), CPoint(100, kRowsY - 20)); }},
        {"state load",
         [](Grid& g)
         {
             // The order is written straight into the model under the write guard, with no gesture
             // and no view involved, so the layout can follow it through the idle pass alone.
             KvStateWriteGuard guard(g.scene->client->handOver);
             for (int i = 0; i < 14; ++i)
                 g.engine->order[i] = 13 - i;
         }},
        {"edit menu reset",
         [](Grid& g)
         {
             g.click(2007, kGridTop + 49);
             g.choose(g.grid->getEditMenu(), PtGridEdits::kResetOrder);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.change(*this);
        // click and drag tick by themselves, but the undo, redo and state load cases do not.
        tick();
        expectLaidOut();
    }
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(engine->order[i], i) << "after the reset";
}

TEST_F(Grid, OrderDragLeavesOneEntryAndADropOnItsOwnGapNone)
{
    struct Case
    {
        int from;
        int toY;
        int expectedRowOfLane; // -1: unchanged
    };
    // Row 3 spans y 358 to 414. Drops at 360 and 412 are nearest to its own two edges and move
    // nothing. A drop at 249 is nearest to the edge at 246, between rows 0 and 1, so row 5 becomes
    // row 1.
    const Case cases[] = {
        {3, kRowsY + 56 * 3 + 2, -1},   // its own upper boundary
        {3, kRowsY + 56 * 4 - 2, -1},   // its own lower boundary
        {0, kRowsY + 56 * 14 + 20, 13}, // below the last row
        {5, kRowsY + 56 * 1 + 3, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.from);
        // Read before the drag, because afterwards order[c.from] may name another lane. The order
        // also carries over from case to case.
        const int32_t lane = engine->order[c.from];
        const size_t before = entries();
        drag(CPoint(100, rowCentreY(c.from)), CPoint(100, c.toY));
        EXPECT_EQ(displayRowOf(lane), c.expectedRowOfLane < 0 ? c.from : c.expectedRowOfLane);
        // A drop that leaves the order as it was must not add an undo entry.
        EXPECT_EQ(entries(), before + (c.expectedRowOfLane < 0 ? 0u : 1u));
        EXPECT_FALSE(grid->isDragging());
        EXPECT_EQ(context->selectedLane, lane) << "the press selects the lane";
    }
}

TEST_F(Grid, HoverRowOfTheOrderColumn)
{
    const CRect column = grid->getOrderColumn()->getViewSize();
    struct Case
    {
        int32_t x, y, row;
    };
    // The column's right and bottom edges still count as inside, and one pixel further gives -1.
    // Inside, the row is the distance from the top divided by 56: 300 / 56 gives row 5.
    const Case cases[] = {
        {100, column.top, 0},
        {100, column.top + 55, 0},
        {100, column.top + 57, 1},
        {100, column.bottom, 13},
        {column.right, column.top + 300, 5},
        {column.right + 1, column.top + 300, -1},
        {100, column.bottom + 1, -1},
        {100, column.top - 1, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        CPoint p(c.x, c.y);
        window->mouse = p;
        frame->onMouseMoved(p, 0, 0);
        // The hover row is checked without a tick, so it has to be up to date as soon as the move
        // returns.
        EXPECT_EQ(grid->getHoverRow(), c.row);
    }
    // While the column drags no row is hovered.
    CPoint press(100, rowCentreY(2));
    frame->onMouseDown(press, kLButton, 0);
    CPoint on(100, rowCentreY(4));
    frame->onMouseMoved(on, kLButton, 0);
    // The point is over row 4, so the -1 comes from the drag in progress and not from the
    // position.
    EXPECT_EQ(grid->hoverRowAt(on), -1);
    frame->onMouseUp(on, kLButton, 0);
}

TEST_F(Grid, HostSyncSwapsTheStartButtonAndThePlayingLight)
{
    KvControl* start = grid->findChildByTag(PtMain::kTagStartStop);
    KvControl* light = grid->findChildByTag(PtMain::kTagPlaying);
    // The repeated 1 checks the change in both directions, so neither control may stay as the
    // previous state left it.
    for (float sync : {1.0f, 0.0f, 1.0f})
    {
        scene->client->hostSync = sync;
        tick();
        EXPECT_EQ(start->isVisible(), sync == 0.0f);
        EXPECT_EQ(light->isVisible(), sync == 1.0f);
    }
    for (float playing : {0.0f, 1.0f})
    {
        scene->client->systemInfo.playing = playing;
        tick();
        // The offset is 0 while stopped and 48 while playing, following the system info on the
        // next idle pass.
        EXPECT_EQ(grid->playingFrameOffset, playing * 48.0f);
    }
}

TEST_F(Grid, RowColoursFollowTheLaneColours)
{
    const int lane = 6;
    const PtColour colour{200, 120, 40, 255};
    context->setLaneColour(lane, colour);
    ASSERT_TRUE(context->coloursChanged);
    tick();
    // The idle pass takes the flag down after recolouring, so one colour change is handled once.
    EXPECT_FALSE(context->coloursChanged);
    // The row background carries the lane's colour at half strength, 200, 120, 40 becoming 100,
    // 60, 20, while the label carries it in full.
    const PtColour half{100, 60, 20, 255};
    struct Case
    {
        CBitmap* bitmap;
        PtColour colour;
    };
    for (const Case& c :
         {Case{grid->rowBackgroundOf(lane), half}, Case{grid->rowLabelOf(lane), colour}})
    {
        int32_t stride = 0;
        const uint8_t* px = c.bitmap->lockPixels(stride);
        int checked = 0;
        for (int32_t y = 0; y < c.bitmap->getHeight(); ++y)
            for (int32_t x = 0; x < c.bitmap->getWidth(); x += 7)
            {
                // Rows are stride bytes apart and a pixel is four bytes, stored as blue, green,
                // red, alpha. They are put together as ARGB for the comparison.
                const uint8_t* p = px + y * stride + x * 4;
                // A fully transparent pixel has no colour to compare.
                if (p[3] == 0) continue;
                const uint32_t argb =
                    uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
                ASSERT_EQ(argb, argbOf(c.colour, p[3])) << x << ", " << y;
                ++checked;
            }
        c.bitmap->unlockPixels();
        // Without this a bitmap of transparent pixels would pass with nothing compared.
        EXPECT_GT(checked, 0);
    }
    // On screen: the lane's row background, at its display row.
    COffscreenContext& shot = render();
    const int32_t r = displayRowOf(lane);
    const uint32_t seen = shot.pixel(308 + 26, kGridTop + 97 + 56 * r + 24);
    EXPECT_NE(seen & 0xFFFFFF, 0u);
    // On screen the order of the channels is compared rather than exact values: red over green
    // over blue holds for the full colour and for its half.
    const int red = int(seen >> 16 & 0xFF), green = int(seen >> 8 & 0xFF), blue = int(seen & 0xFF);
    EXPECT_GT(red, green);
    EXPECT_GT(green, blue) << "the row shows the lane's (orange) colour";
}

TEST_F(Grid, EditMenuButtonShowsPressedWhileTheMenuIsOpen)
{
    auto* button = dynamic_cast<PtButton*>(grid->findChildByTag(PtMain::kTagEditButton));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->getValue(), 0.0f);
    click(2007, kGridTop + 49);
    ASSERT_TRUE(grid->getEditMenu()->isPopupOpen());
    tick();
    EXPECT_EQ(button->getValue(), 1.0f);
    writePngOf("grid-edit-menu.png");
    // The menu is closed directly and not through the button, so the button has to learn of it on
    // the idle pass.
    grid->getEditMenu()->closePopup();
    tick();
    EXPECT_EQ(button->getValue(), 0.0f);
}

TEST_F(Grid, APatternSwitchRepointsTheRowsAndSelects)
{
    InformLog log;
    context->addListener(&log);
    struct Case
    {
        int pattern;
        int lane;
        bool rowHasZones;
    };
    // The scene puts zones on lanes 0, 3, 6 ... of pattern 0 and 1, 4, 7 ... of pattern 1.
    for (const Case& c : {Case{1, 1, true}, Case{1, 2, false}, Case{0, 3, true}, Case{5, 3, false}})
    {
        SCOPED_TRACE(testing::Message() << "pattern " << c.pattern << " lane " << c.lane);
        context->selectedLane = c.lane;
        // Goes to a different pattern first, 7 before pattern 0 and 0 before the others, so that
        // the selection below is a real change each time.
        engine->selectPattern(c.pattern == 0 ? 7 : 0);
        tick();
        // Drops the messages of the preparing switch, so the log holds those of the tested one.
        log.messages.clear();
        engine->selectPattern(c.pattern);
        tick();
        for (int lane = 0; lane < 14; ++lane)
            EXPECT_EQ(grid->zoneRow(lane)->getRow(), &engine->rows[c.pattern][lane]);
        PtEffectRow& row = engine->rows[c.pattern][c.lane];
        // Expected choice: the first used zone in slot order, or the row's default slot when none
        // is used. The check further down takes that default to be slot 31.
        PtZone* expected = &row.zones[PtEffectRow::defaultSlot];
        for (PtZone& z : row.zones)
            if (z.isUsed())
            {
                expected = &z;
                break;
            }
        EXPECT_EQ(expected != &row.zones[31], c.rowHasZones);
        EXPECT_EQ(context->selectedZone, expected);
        EXPECT_EQ(context->laneZone[c.lane], expected);
        ASSERT_FALSE(log.messages.empty());
        // The selection message must come before whatever else the switch reports.
        EXPECT_EQ(log.messages.front(), PtGuiHelper::SelectionChanged);
    }
    // The log is a local object, so the context must let go of it before the test returns.
    context->removeListener(&log);
}

TEST_F(Grid, RightClickOnALabelOpensTheLanesOnOffLearnMenu)
{
    scene->client->replaceMidiAssignments({{20, PtGridEdits::onOffRecord(11)}});
    {
        KvStateWriteGuard guard(scene->client->handOver);
        // Lanes 2 and 11 trade places, so display row 2 shows lane 11. A menu built from the row
        // number instead of the lane would then fail the checks on the tag and the text.
        engine->order[2] = 11;
        engine->order[11] = 2;
    }
    tick();
    click(100, rowCentreY(2), kRButton);
    KvOptionMenu* menu = grid->getLearnMenu();
    ASSERT_TRUE(menu->isPopupOpen());
    EXPECT_EQ(menu->getContextTag(), 11);
    std::string text;
    ASSERT_TRUE(menu->getEntryText(0, text));
    EXPECT_EQ(text, "Midi Learn Delay On/Off");
    ASSERT_TRUE(menu->getEntryText(1, text));
    EXPECT_EQ(text, "Clear Midi (CC:20)");
    writePngOf("grid-learn-menu.png");
    choose(menu, 1);
    // The second entry removes the assignment made at the start; -1 means that none is found for
    // this lane.
    EXPECT_EQ(scene->client->findMidiAssignment(PtGridEdits::onOffRecord(11)), -1);
}

TEST_F(Grid, TheShadesClickClosesTheBrowserAndTheAboutPanel)
{
    struct Case
    {
        const char* name;
        KvViewContainer* panel;
        bool closes;
    };
    const Case cases[] = {
        {"browser", editor->browserView, true},
        {"about panel", editor->aboutView, true},
        {"settings panel", editor->settingsView, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.panel->bringToFront(3);
        c.panel->setVisible(true);
        editor->shadeOverlay->setVisible(true);
        tick();
        EXPECT_TRUE(grid->notify(editor->shadeOverlay, "mousedown"));
        tick();
        // The settings panel stays open along with the shade; the other two close and take the
        // shade with them.
        EXPECT_EQ(c.panel->isVisible(), !c.closes);
        EXPECT_EQ(editor->shadeOverlay->isVisible(), !c.closes);
        // The settings case leaves its panel and the shade open, so each round is put back by hand
        // before the next.
        c.panel->looseFocus();
        c.panel->setVisible(false);
        editor->shadeOverlay->setVisible(false);
        frame->setFrontView(nullptr);
    }
    // Other senders and messages are not the shade's click.
    editor->aboutView->setVisible(true);
    // notify returns true for these too, so its result does not tell whether the click was used.
    // The panel staying visible does.
    EXPECT_TRUE(grid->notify(grid, "mousedown"));
    EXPECT_TRUE(grid->notify(editor->shadeOverlay, "mouseup"));
    EXPECT_TRUE(editor->aboutView->isVisible());
}

TEST_F(Grid, DrawsLabelsRowsAndMarkersInEffectOrder)
{
    {
        KvStateWriteGuard guard(scene->client->handOver);
        // 5 and 14 share no factor, so this visits each lane once: 0, 5, 10, 1, 6, 11 and so on.
        // Neighbouring rows therefore show lanes far apart.
        for (int i = 0; i < 14; ++i)
            engine->order[i] = (i * 5) % 14;
    }
    // Red, green or blue by lane, so each row's colour tells which lane it shows.
    for (int lane = 0; lane < 14; ++lane)
        context->setLaneColour(lane, PtColour{uint8_t(lane % 3 == 0 ? 240 : 20),
                                              uint8_t(lane % 3 == 1 ? 240 : 20),
                                              uint8_t(lane % 3 == 2 ? 240 : 20), 255});
    context->selectedLane = engine->order[4];
    tick();
    CPoint over(100, rowCentreY(7));
    window->mouse = over;
    frame->onMouseMoved(over, 0, 0);
    tick();
    COffscreenContext& shot = render();
    shot.writePng(kvArtefactPath("grid-headless.png"));
    // Each display row's cells and label are tinted with its lane's colour.
    for (int r = 0; r < 14; ++r)
    {
        SCOPED_TRACE(testing::Message() << "row " << r);
        // Display row 1 shows lane 5, and 5 % 3 = 2, so blue must be the strongest channel there.
        const int want = engine->order[r] % 3; // 0 red, 1 green, 2 blue
        // The first x lies in the row's cells, the second in its label, so both parts must have
        // moved with the lane.
        for (int32_t x : {308 + 26, 200})
        {
            const uint32_t px = shot.pixel(x, kGridTop + 97 + 56 * r + 24);
            const int channel[3] = {int(px >> 16 & 0xFF), int(px >> 8 & 0xFF), int(px & 0xFF)};
            for (int k = 0; k < 3; ++k)
                if (k != want)
                {
                    EXPECT_GT(channel[want], channel[k]) << "at x " << x;
                }
        }
    }
    EXPECT_EQ(grid->getHoverRow(), 7);

    // The step rate's text sits in the middle of its opener, clear of the rounded ends.
    const CRect opener = grid->getRateOpener()->getViewSize();
    // The bounds start crossed over. If no bright pixel is found, first stays right of last and
    // the assertion after the loop fails.
    int32_t first = opener.right, last = opener.left;
    for (int32_t x = opener.left; x < opener.right; ++x)
        for (int32_t y = opener.top; y < opener.bottom; ++y)
            if ((shot.pixel(x, y) & 0xFF) > 200 && (shot.pixel(x, y) >> 8 & 0xFF) > 200)
            {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    ASSERT_LT(first, last) << "the rate's text is drawn";
    // The left and right margins may differ by at most 6 pixels. The -1 is there because right is
    // one past the last column while last is a column that was hit.
    EXPECT_NEAR(first - opener.left, opener.right - 1 - last, 6);
}

// Every gesture on the grid leaves one undo entry; the undo step gives back the model
// the core wrote before it, and redo the model after it, word for word.
TEST_F(Grid, EveryGestureUndoesAndRedoesThroughTheViews)
{
    const int32_t rowButtonX = 1991 + 16;
    auto rowButtonY = [](int r) { return kGridTop + 105 + 56 * r + 16; };
    // Looks up the switch's rectangle when called, since an earlier case may have moved the lane
    // to another row.
    auto switchAt = [this](int lane)
    {
        const CRect& r = grid->getLaneSwitch(lane)->getViewSize();
        return CPoint(r.left + 8, r.top + 8);
    };
    struct Case
    {
        const char* name;
        std::function<void(Grid&)> setup;
        std::function<void(Grid&)> gesture;
        // Number of undo entries the gesture must leave, and so the number of undo and redo steps
        // it takes to go back and forth.
        size_t entriesAdded = 1;
    };
    auto onLane = [](Grid& g, int lane, int x)
    { return CPoint(x, rowCentreY(g.displayRowOf(lane))); };
    // Returns a gesture to run later. The numbers are captured by value because these parameters
    // are gone by then; the lane's row is looked up when the gesture runs.
    auto zoneDrag = [=](int lane, int fromX, int toX, int buttons)
    { return [=](Grid& g) { g.drag(onLane(g, lane, fromX), onLane(g, lane, toX), buttons); }; };
    // X inside step s of a zone row, with steps 52 wide. Step 4 at offset 26 is 541, its middle.
    // Offset 52 is the joint with the next step, so step 10 at 52 hits the middle of a zone on 10
    // and 11.
    auto stepAt = [](int s, int offset) { return 307 + 52 * s + offset; };
    const int loopY = kGridTop + 25 + 24;
    // Known zones and loop for the zone-row and loop-bar gestures.
    auto zonesAndLoop = [](Grid& g)
    {
        const int p = g.engine->currentPattern;
        // These lanes are emptied first, so zones left by earlier cases cannot get in the way of
        // the ones laid out below.
        for (int lane : {0, 1, 3})
            g.engine->rows[p][lane].clearRowZones(true);
        for (auto [lane, a, b] : {std::tuple{0, 0, 1},
                                  {0, 7, 8},
                                  {0, 14, 15},
                                  {3, 10, 11},
                                  {3, 17, 18},
                                  {3, 24, 25},
                                  {3, 3, 4}})
        {
            PtZone* z = g.engine->rows[p][lane].findOrCreateZone(a);
            z->end = uint64_t(b);
        }
        g.engine->loopStart[p] = 0;
        g.engine->loopEnd[p] = 16;
    };
    auto rowItem = [=](int r, int item)
    {
        // As with the zone drags, r and item are copied into the returned gesture.
        return [=](Grid& g)
        {
            g.click(rowButtonX, rowButtonY(r));
            g.choose(g.grid->getRowMenu(r), item);
        };
    };
    auto editItem = [](int item)
    {
        return [=](Grid& g)
        {
            g.click(2007, kGridTop + 49);
            g.choose(g.grid->getEditMenu(), item);
            g.grid->getEditMenu()->closePopup(); // "Randomize" keeps it open
        };
    };
    auto none = [](Grid&) {};
    // The cases share one scene, and each starts from the redone result of the one before. Those
    // that need a known model set it up themselves.
    const Case cases[] = {
        {"row clear", none, rowItem(0, PtGridEdits::kRowClear)},
        {"row random", none, rowItem(1, PtGridEdits::kRowRandom)},
        {"row fill 1", none, rowItem(2, PtGridEdits::kRowFill1)},
        {"row fill 2", none, rowItem(3, PtGridEdits::kRowFill2)},
        {"row fill 4", none, rowItem(4, PtGridEdits::kRowFill4)},
        {"row fill 8", none, rowItem(5, PtGridEdits::kRowFill8)},
        {"pattern randomize", none, editItem(PtGridEdits::kRandomize)},
        {"pattern clear", none, editItem(PtGridEdits::kClear)},
        {"pattern paste",
         [=](Grid& g)
         {
             // Copied from the second half, which holds zones; pasted into the first.
             const int p = g.engine->currentPattern;
             // The loop marks the range for both copy and paste. The copy is part of the setup, so
             // the snapshot is taken after it and the gesture under test is the paste alone.
             g.engine->loopStart[p] = 16;
             g.engine->loopEnd[p] = 32;
             g.click(2007, kGridTop + 49);
             g.choose(g.grid->getEditMenu(), PtGridEdits::kCopy);
             g.engine->loopStart[p] = 0;
             g.engine->loopEnd[p] = 16;
         },
         editItem(PtGridEdits::kPaste)},
        {"reset effect order",
         [](Grid& g)
         {
             // The order is reversed first, because a reset of an order already in place would
             // change nothing and fail the check for a change.
             KvStateWriteGuard guard(g.scene->client->handOver);
             for (int i = 0; i < 14; ++i)
                 g.engine->order[i] = 13 - i;
         },
         editItem(PtGridEdits::kResetOrder)},
        {"order drag", none,
         [](Grid& g) { g.drag(CPoint(100, rowCentreY(1)), CPoint(100, rowCentreY(9) + 20)); }},
        {"lane switch", none,
         [=](Grid& g)
         {
             const CPoint p = switchAt(5);
             g.click(p.x, p.y);
         }},
        {"solo", none,
         [=](Grid& g)
         {
             const CPoint p = switchAt(6);
             g.click(p.x, p.y, kRButton);
         }},
        {"step rate", none,
         [](Grid& g)
         {
             g.click(196 + 44, kGridTop + 25 + 24);
             g.choose(g.grid->getRateMenu(), 7);
         }},
        {"host sync", none, [](Grid& g) { g.click(98 + 37, kGridTop + 25 + 24); }},
        // The zone rows: lane 0 zones at 0-1, 7-8, 14-15; lane 3 at 3-4, 10-11, 17-18,
        // 24-25; lane 1 empty.
        {"zone create and stretch", zonesAndLoop,
         zoneDrag(1, stepAt(4, 26), stepAt(7, 26), kLButton)},
        {"zone delete", zonesAndLoop, zoneDrag(0, stepAt(7, 26), stepAt(7, 26), kRButton)},
        {"zone move", zonesAndLoop, zoneDrag(3, stepAt(10, 52), stepAt(13, 52), kLButton)},
        {"zone resize", zonesAndLoop, zoneDrag(0, stepAt(15, 40), stepAt(18, 26), kLButton)},
        {"right-drag erase", zonesAndLoop, zoneDrag(3, stepAt(17, 26), stepAt(25, 26), kRButton)},
        // The loop bar (loop 0..16).
        {"loop end drag", zonesAndLoop,
         [=](Grid& g) { g.drag(CPoint(308 + 52 * 16 - 20, loopY), CPoint(308 + 52 * 24, loopY)); }},
        {"loop span drag", zonesAndLoop,
         [=](Grid& g) { g.drag(CPoint(308 + 52 * 8, loopY), CPoint(308 + 52 * 11, loopY)); }},
        {"loop Alt-drag copies the zones along", zonesAndLoop,
         [=](Grid& g)
         { g.drag(CPoint(308 + 52 * 6, loopY), CPoint(308 + 52 * 14, loopY), kLButton | kAlt); },
         2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.setup(*this);
        // Lets the idle pass finish with what the setup changed, so none of it falls between the
        // two snapshots.
        tick();
        const std::vector<uint32_t> before = scene->modelState();
        const size_t entriesBefore = entries();
        c.gesture(*this);
        tick();
        EXPECT_EQ(entries(), entriesBefore + c.entriesAdded);
        const std::vector<uint32_t> after = scene->modelState();
        // A gesture that missed its target would leave the model alone, and undo and redo would
        // then seem to work.
        EXPECT_NE(after, before) << "the gesture changed nothing";
        // Steps back over exactly the entries the gesture added. The Alt-drag of the loop adds
        // two, so one undo alone would leave it half reverted.
        for (size_t i = 0; i < c.entriesAdded; ++i)
            kvUndoStep(*scene->client);
        tick();
        // Compared inside EXPECT_TRUE, so a mismatch prints the label and not two complete models.
        EXPECT_TRUE(scene->modelState() == before) << "undo";
        for (size_t i = 0; i < c.entriesAdded; ++i)
            kvRedoStep(*scene->client);
        tick();
        EXPECT_TRUE(scene->modelState() == after) << "redo";
    }
}

TEST_F(Grid, APressOnAZoneRowSelectsItsLaneAndTheMarkerFollows)
{
    const int lane = 3;
    engine->rows[engine->currentPattern][lane].clearRowZones(true);
    context->selectedLane = engine->order[0];
    tick();
    const int r = displayRowOf(lane);
    auto labelEdge = [&](int row) { return render().pixel(26, kGridTop + 97 + 56 * row + 24); };
    // The same spot is sampled on both rows before the press, without and with the marker, so the
    // test needs no fixed marker colour.
    const uint32_t plain = labelEdge(r);
    const uint32_t marked = labelEdge(0);

    // The middle of step 4. The drag ends in the middle of step 7, and the new zone must run from
    // 4 to 7.
    CPoint press(307 + 52 * 4 + 26, rowCentreY(r));
    frame->onMouseDown(press, kLButton, 0);
    // An expose of the zone row alone before the idle's redraw (X does this).
    frame->drawRect(frame->getBackBuffer(), grid->zoneRow(lane)->getViewSize());
    CPoint to(307 + 52 * 7 + 26, rowCentreY(r));
    frame->onMouseMoved(to, kLButton, 0);
    frame->onMouseUp(to, kLButton, 0);
    tick();
    EXPECT_EQ(context->selectedLane, lane);
    ASSERT_NE(context->selectedZone, nullptr);
    EXPECT_EQ(context->selectedZone->start.load(), 4u);
    EXPECT_EQ(context->selectedZone->end.load(), 7u);
    // Read straight from the back buffer. Calling labelEdge here would repaint the whole frame and
    // hide a marker that was not redrawn by the idle pass.
    const uint32_t nowOnLane = frame->getBackBuffer()->pixel(26, kGridTop + 97 + 56 * r + 24);
    const uint32_t nowOnFirst = frame->getBackBuffer()->pixel(26, kGridTop + 97 + 24);
    EXPECT_NE(nowOnLane, plain) << "the selected-row marker is not drawn on the lane's row";
    EXPECT_NE(nowOnFirst, marked) << "the marker stays on the row selected before";
}

// Changes made elsewhere (the randomizer's counter, the host's rate) reach the grid on
// its next idle pass.
TEST_F(Grid, IdleFollowsPatternWideChangesAndTheStepRate)
{
    InformLog log;
    context->addListener(&log);
    tick();
    // Forgets what the first idle pass reported, so the count below starts from zero.
    log.messages.clear();
    scene->client->patternChangeCounter += 1;
    tick();
    EXPECT_EQ(
        std::count(log.messages.begin(), log.messages.end(), int(PtGuiHelper::ZoneLayoutChanged)),
        1);
    // A second pass with the counter unchanged must stay silent. The log is not cleared in
    // between, so the count remains 1.
    tick();
    EXPECT_EQ(
        std::count(log.messages.begin(), log.messages.end(), int(PtGuiHelper::ZoneLayoutChanged)),
        1)
        << "told once per change";
    context->removeListener(&log);
    for (int n : {3, 0, 10})
    {
        // Written directly to the current pattern's rate, past the menu. The idle pass must then
        // bring both the menu's value and the opener's text into line, index 0 included.
        engine->rateIndex[engine->currentPattern] = float(n);
        tick();
        EXPECT_EQ(grid->getRateMenu()->getValue(), float(n));
        EXPECT_EQ(grid->getRateOpener()->label, PtPatternEngine::stepRateName(n));
    }
}
