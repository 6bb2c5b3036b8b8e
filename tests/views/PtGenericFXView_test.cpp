// The effect panel in an open editor, headless, over the fourteen lanes with their real
// units: where knobs, displays, dividers and menus stand; what each edit gesture sends
// to the host, writes into the zones and leaves in the undo history; presets through a
// content folder and the recording file dialog; the lane colour on private images.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvZoneCommands.h"
#include "core/edit/PtGuiHelper.h"
#include "core/effect/KvEffect.h"
#include "core/midi/KvMidiAssignment.h"
#include "core/midi/KvMidiLearn.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvDrawing.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvMouse.h"
#include "platform/KvFileDialog.h"
#include "views/KvUniClientEditor.h"
#include "views/PtButton.h"
#include "views/PtGenericFXView.h"
#include "views/PtHead.h"
#include "views/PtKnob.h"
#include "views/PtOptionMenuSpecial.h"
#include "views/PtValueDisplay.h"

#include "support/KvContentFolder.h"
#include "support/KvGuiHarness.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvRecordingFileDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Top of the panel within the frame. Expected positions are written as offsets from it: knobs at
// 71 stand at 1251 in the frame.
constexpr int32_t kPanelTop = 1180;
constexpr int32_t kOpAutomate = 0;
// gestures() picks these three opcodes out of the host's call log.
constexpr int32_t kOpBeginEdit = 43;
constexpr int32_t kOpEndEdit = 44;

// The fixture opens a real client with its editor on a headless window. Tests choose a zone with
// select(), send mouse input through the frame at the controls' centres, and let tick() move the
// clock and run the editor's idle, which brings model values to the knobs and ends held wheel
// gestures. The outcome is read in four places: the zones, the undo position, the host's log
// through gestures() and the whole saved state through state().
class FxPanel : public ::testing::Test
{
public:
    void SetUp() override
    {
        kvUseBundleFonts();
        // The factory must be in place before getEditor() is called below; the old one is kept for
        // TearDown.
        previous = setEditorFactory(kvMakeUniClientEditor);
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        engine = client->patternEngine;
        context = client->editContext.get();
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        ASSERT_NE(editor, nullptr);
        auto w = std::make_unique<KvHeadlessWindow>();
        // The raw pointer is taken before the window moves into the editor, as tests still need it
        // to set buttons and force updates.
        window = w.get();
        ASSERT_TRUE(editor->openOn(std::move(w)));
        frame = editor->getFrame();
        panel = editor->effectView;
        ASSERT_NE(panel, nullptr);
        // The limit belongs to the class and not to one menu, so it could otherwise carry over
        // from an earlier test.
        KvOptionMenu::resetWheelLimit();
        KvFileDialog::install(&dialog);
    }
    // The dialog is uninstalled while the member it points to still exists, and the client goes
    // before the editor factory is put back.
    void TearDown() override
    {
        KvFileDialog::install(nullptr);
        client.reset();
        setEditorFactory(previous);
    }

    PtEffectRow& row(int lane) { return engine->rows[engine->currentPattern][lane]; }
    PtZone* zoneAt(int lane, int start, int end)
    {
        PtZone* z = row(lane).findOrCreateZone(start);
        z->end = uint64_t(end);
        return z;
    }
    // Selects a lane, a zone and a highlighted parameter the way the panel expects: first the
    // data, then the message. The panel reads laneSubParameter when informed, so a message sent
    // earlier would highlight the old knob. A null zone selects the lane's default set.
    void select(int lane, PtZone* zone, int sub = 0)
    {
        PtSelectionSnapshot s;
        s.pattern = engine->currentPattern;
        s.lane = lane;
        s.zone = PtGuiHelper::refOf(row(lane), zone);
        s.subParameter = sub;
        context->applySelection(s);
        context->laneSubParameter[lane] = sub;
        context->inform(PtGuiHelper::SelectionChanged);
    }
    void tick(int64_t ms = 25)
    {
        // The clock moves before the idle, so anything waiting for time to pass sees the new time
        // in this very tick.
        KvFakeClock::now += ms;
        editor->idle();
    }
    CPoint centre(KvControl* c) const
    {
        const CRect r = c->getViewSize();
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Screen y grows downwards, so a negative dy raises the value, by 0.0035 a pixel for a plain
    // drag of an ordinary knob: -40 adds 0.14.
    void drag(int p, int dy, int32_t buttons = kLButton)
    {
        CPoint at = centre(panel->knob(p));
        frame->onMouseDown(at, buttons, 0);
        CPoint to(at.x, at.y + dy);
        frame->onMouseMoved(to, buttons, 0);
        frame->onMouseUp(to, buttons, 0);
    }
    // One unit of distance is a step of 0.0175, and no modifier is passed; Ctrl has to be set on
    // the window instead.
    void wheel(int p, float distance, int times)
    {
        for (int i = 0; i < times; ++i)
            frame->onWheel(centre(panel->knob(p)), distance, 0);
    }
    void click(KvControl* c)
    {
        CPoint at = centre(c);
        frame->onMouseDown(at, kLButton, 0);
        frame->onMouseUp(at, kLButton, 0);
    }
    // The client's state as words. Two equal results mean that the values it writes are the same
    // bit for bit, which is how undo and redo are judged.
    std::vector<uint32_t> state() { return kvstate::writeWords(*client, true, false); }
    /// Begin, automate and end calls of the host, in order, as "b h", "a h", "e h".
    std::vector<std::string> gestures()
    {
        std::vector<std::string> out;
        for (const KvFakeHost::Call& c : content.host.calls())
            if (c.opcode == kOpBeginEdit)
                out.push_back("b " + std::to_string(c.index));
            else if (c.opcode == kOpEndEdit)
                out.push_back("e " + std::to_string(c.index));
            else if (c.opcode == kOpAutomate)
                out.push_back("a " + std::to_string(c.index));
        return out;
    }
    /// Every begin of a parameter is ended once, before any other begin of it.
    static bool balanced(const std::vector<std::string>& log)
    {
        std::map<std::string, int> open;
        for (const std::string& g : log)
        {
            const std::string h = g.substr(2);
            // The count was 0 before a proper begin, so a second begin while one is open fails
            // here: "b 3", "b 3" is rejected at the second.
            if (g[0] == 'b' && open[h]++ != 0) return false;
            // A proper end brings the count from 1 back to 0; an end without a begin gives -1 and
            // fails.
            if (g[0] == 'e' && --open[h] != 0) return false;
        }
        // Catches begins that were never ended.
        for (const auto& [h, n] : open)
            if (n != 0) return false;
        return true;
    }
    static int countOf(const std::vector<std::string>& log, const std::string& what)
    {
        return int(std::count(log.begin(), log.end(), what));
    }
    // The number under which the host knows this lane's parameter; the log and parameterState go
    // by it.
    int host(int lane, int p) const { return context->hostParameterIndex(lane, p); }

    // The client is built later and reset in TearDown, so the folder, the dialog and the clock
    // outlive it.
    KvContentFolder content;
    KvRecordingFileDialog dialog;
    KvFakeClock clock;
    KvEditorFactory previous = nullptr;
    std::unique_ptr<KvUniClient> client;
    PtPatternEngine* engine = nullptr;
    PtGuiHelper* context = nullptr;
    KvUniClientEditor* editor = nullptr;
    KvHeadlessWindow* window = nullptr;
    KvFrame* frame = nullptr;
    PtGenericFXView* panel = nullptr;
};

// Expected positions for one lane. The size of knobX doubles as the unit's parameter count. A
// divider stands 130 right of the knob before it: on lane 0 the first knob is at 514, the divider
// at 644 and the next knob at 514 + 174 = 688.
struct LaneLayout
{
    int lane;
    std::vector<int> knobX; // shown knobs 0..n-1 (panel offsets)
    std::vector<int> dividerX;
};

// x = 514; a knob takes 132, a divider after it 174; with no mix knob the last
// parameter stands at 1900.
const LaneLayout kLayouts[] = {
    {0, {514, 688, 820, 952, 1084, 1216, 1348}, {644}},
    {1, {514, 688, 820, 994, 1126, 1258, 1390}, {644, 950}},
    {2, {514, 688, 820, 952, 1084, 1216}, {644}},
    {3, {514, 688, 820, 994, 1126, 1258}, {644, 950}},
    {4, {514, 646, 820, 952, 1084, 1216}, {776}},
    {5, {514, 646, 820, 952, 1084, 1216, 1348}, {776}},
    {6, {514, 646, 778, 910, 1042, 1216, 1348}, {1172}},
    {7, {514, 688, 820, 952, 1126, 1258}, {644, 1082}},
    {8, {514, 646, 820, 994, 1126, 1258, 1390}, {776, 950}},
    {9, {514, 646, 778, 952, 1084, 1216}, {908}},
    {10, {514, 646, 778, 910, 1042, 1216, 1348}, {1172}},
    {11, {514, 646, 778, 910, 1042, 1216, 1348, 1900}, {1172}},
    {12, {514, 646, 778, 910, 1042, 1216, 1348, 1900}, {1172}},
    {13, {514, 646, 820, 952, 1126}, {776, 1082}},
};
} // namespace

// For each lane the test selects the default set and compares the panel with the table for
// positions and with the unit itself for names, defaults, menus and ring images. A unit's own
// parameters come first; the eighth place is checked apart because it belongs to the dry/wet on
// lanes that have a mixer.
TEST_F(FxPanel, EachLaneLaysOutItsUnitsKnobsDisplaysDividersAndMenus)
{
    for (const LaneLayout& l : kLayouts)
    {
        SCOPED_TRACE(l.lane);
        select(l.lane, nullptr);
        KvEffect* unit = engine->laneEffects[l.lane];
        ASSERT_EQ(panel->currentEffect(), unit);
        const int n = int(unit->parameterCount);
        // Fatal on a mismatch, because the loop below indexes knobX by parameter number.
        ASSERT_EQ(n, int(l.knobX.size()));
        EXPECT_EQ(panel->effectName()->getText(), std::string(unit->name));
        const bool mixer = PtGenericFXView::hasMixKnob(l.lane);
        EXPECT_EQ(mixer, l.lane != 11 && l.lane != 12);
        for (int i = 0; i < 8; ++i)
        {
            SCOPED_TRACE(i);
            PtKnob* knob = panel->knob(i);
            PtValueDisplay* display = panel->valueDisplay(i);
            if (i < n)
            {
                ASSERT_TRUE(knob->isVisible());
                ASSERT_TRUE(display->isVisible());
                const int x = l.knobX[std::size_t(i)];
                EXPECT_EQ(knob->getViewSize().left, x);
                EXPECT_EQ(knob->getViewSize().top, kPanelTop + 71);
                EXPECT_EQ(display->getViewSize().left, x - 26);
                EXPECT_EQ(display->getViewSize().top, kPanelTop + 27);
                EXPECT_EQ(display->caption, unit->getParameterName(uint32_t(i)));
                EXPECT_FLOAT_EQ(knob->getDefaultValue(), unit->getDefault(i));
                KvStringList names;
                unit->getOptionNames(i, names);
                KvOptionMenu* menu = panel->optionMenu(i);
                // The eighth menu is left out here: it holds the mix law and follows the mixer,
                // not the unit's option names.
                EXPECT_EQ(menu->isVisible(), !names.empty() && i < 7);
                // On lane 8 the menus of knobs 0 and 3 stand half a knob step further right,
                // between two knobs: 132 / 2 = 66, so the first is at 514 + 66 - 14 = 566.
                const int offset = l.lane == 8 && (i == 0 || i == 3) ? 66 : 0;
                EXPECT_EQ(menu->getViewSize().left, x + offset - 14);
                EXPECT_EQ(knob->overlayBitmap,
                          unit->isBipolar(i) ? panel->bipolarRingImage() : panel->ringImage());
                // Magnets belong to two knobs of lane 1; on any other they would hold drags back.
                EXPECT_EQ(knob->magnet != nullptr, l.lane == 1 && (i == 1 || i == 2));
            }
            else if (i < 7)
            {
                EXPECT_FALSE(knob->isVisible());
                EXPECT_FALSE(display->isVisible());
                EXPECT_FALSE(panel->optionMenu(i)->isVisible());
            }
        }
        // The eighth knob: the lane's dry/wet with its law, or Delay's and Reverb's
        // eighth parameter.
        PtKnob* mix = panel->knob(7);
        EXPECT_TRUE(mix->isVisible());
        EXPECT_EQ(mix->getViewSize().left, 1900);
        EXPECT_TRUE(panel->valueDisplay(7)->isVisible());
        EXPECT_EQ(panel->valueDisplay(7)->getViewSize().left, 1874);
        EXPECT_EQ(panel->optionMenu(7)->isVisible(), mixer);
        EXPECT_EQ(panel->optionMenu(7)->getViewSize().left, 1886);
        if (mixer)
        {
            EXPECT_EQ(panel->valueDisplay(7)->caption, "Dry/Wet");
            // The ring is bound to the mix of the running lane, while the knob's own value comes
            // from the zone, so the two can differ during playback.
            EXPECT_EQ(mix->overlayBinding, KvBinding(&engine->laneSlots[l.lane]->laneMix));
        }
        // Visible dividers are matched with the table in order, whichever of the four controls
        // carries them.
        int shown = 0;
        for (int d = 0; d < 4; ++d)
            if (panel->divider(d)->isVisible())
            {
                ASSERT_LT(shown, int(l.dividerX.size()));
                EXPECT_EQ(panel->divider(d)->getViewSize().left, l.dividerX[std::size_t(shown)]);
                EXPECT_EQ(panel->divider(d)->getViewSize().top, kPanelTop + 80);
                ++shown;
            }
        EXPECT_EQ(shown, int(l.dividerX.size()));
        EXPECT_EQ(panel->currentPresetName(), "Load Preset");
    }
    // The eighth value shows as a percentage, Delay's "Wet" too.
    for (int lane : {11, 3})
    {
        select(lane, nullptr);
        // Zone 31 holds the lane's default set, which is what the panel edits after a selection
        // without a zone.
        row(lane).zones[31].params[7].value = 0.456f;
        PtValueDisplay* d = panel->valueDisplay(7);
        EXPECT_EQ(d->caption,
                  lane == 11 ? engine->laneEffects[11]->getParameterName(7) : "Dry/Wet");
        // At 1 the display gives the value in place of the caption; 0.456 reads as 45.6.
        d->showValue = 1.0f;
        EXPECT_EQ(d->text(), "45.6");
        d->showValue = 0.0f;
    }
}

// A selection message changes the zone the panel is bound to at once, but the knob takes the
// zone's value at the next tick. That is why a tick stands between select() and each reading of a
// knob, while currentZone() and the highlight are checked straight away.
TEST_F(FxPanel, SelectionMessagesRebindTheKnobsToTheSelectedZone)
{
    PtZone* a = zoneAt(3, 2, 3);
    PtZone* b = zoneAt(3, 6, 7);
    a->params[0].value = 0.2f;
    b->params[0].value = 0.7f;
    select(3, a);
    EXPECT_EQ(panel->currentZone(), a);
    tick();
    EXPECT_FLOAT_EQ(panel->knob(0)->getValue(), 0.2f);
    select(3, b, 2);
    EXPECT_EQ(panel->currentZone(), b);
    tick();
    EXPECT_FLOAT_EQ(panel->knob(0)->getValue(), 0.7f);
    // Message 2 moves only the highlight.
    EXPECT_EQ(panel->knob(2)->selectedRing, panel->selectedRingImage());
    EXPECT_EQ(panel->knob(0)->selectedRing, nullptr);
    // The new parameter is stored before the message, since the message itself carries no number.
    context->laneSubParameter[3] = 4;
    context->inform(PtGuiHelper::SubParameterChanged);
    EXPECT_EQ(panel->knob(4)->selectedRing, panel->selectedRingImage());
    EXPECT_EQ(panel->knob(2)->selectedRing, nullptr);
    EXPECT_EQ(panel->currentZone(), b);
    // No zone: the lane's default set.
    select(3, nullptr);
    EXPECT_EQ(panel->currentZone(), &row(3).zones[31]);
}

// A magnet stops an upward move at the first point it would cross and lets a downward move
// through. The points met here are 0.25, 0.5 and 0.75. A move that starts on a point leaves it
// freely, otherwise a knob could not be raised beyond it.
TEST_F(FxPanel, LooperBMagnetHoldsAnUpwardDragAtTheMiddleOnly)
{
    PtZone* z = zoneAt(1, 0, 1);
    select(1, z, 1);
    struct Case
    {
        float from;
        int dy;
        float expected;
    };
    // 0.007 x 0.5 per pixel: 29 px is about 0.1.
    for (const Case c : {Case{0.45f, -29, 0.5f}, Case{0.55f, 29, 0.55f - 29 * 0.0035f},
                         Case{0.5f, -29, 0.5f + 29 * 0.0035f}, Case{0.2f, -29, 0.25f}})
    {
        // The model is written directly, so a tick must bring it to the knob before the drag
        // starts from it.
        z->params[1].value = c.from;
        tick();
        // 29 pixels are 0.1015. From 0.45 the target 0.5515 lies beyond 0.5 and is cut to it; from
        // 0.2 the target 0.3015 is cut to 0.25; from 0.55 downwards 0.4485 is reached past the
        // point.
        drag(1, c.dy);
        EXPECT_NEAR(z->params[1].value, c.expected, 1e-5f) << c.from << " " << c.dy;
    }
    // The wheel stops on a point on the way up too.
    z->params[2].value = 0.74f;
    tick();
    // 0.74 + 0.0175 would be 0.7575, so the step ends on 0.75; the next one starts on the point
    // and goes the full way.
    wheel(2, 1.0f, 1);
    EXPECT_FLOAT_EQ(z->params[2].value, 0.75f);
    wheel(2, 1.0f, 1);
    EXPECT_NEAR(z->params[2].value, 0.75f + 0.0175f, 1e-5f);
    // Lets the wheel's gesture run out before the drag of another knob.
    tick(600);
    // A press on the product knob offers no undo record: the product installs no recorder.
    EXPECT_EQ(frame->undoRecorder, nullptr);
    // Knob 0 has no magnet.
    z->params[0].value = 0.45f;
    tick();
    drag(0, -29);
    EXPECT_NEAR(z->params[0].value, 0.45f + 29 * 0.0035f, 1e-5f);
}

// Undo entries and host gestures have different lengths. The host's gesture ends when the wheel
// has rested long enough, while the undo entry stays open for later wheel series on the same knob
// and closes when a press begins something new. Both are shown for a zone and for the lane's
// default set.
TEST_F(FxPanel, WheelSeriesIsOneUndoEntryAndOneHostGestureAndPressesStartNewOnes)
{
    struct Case
    {
        const char* name;
        bool useZone;
    };
    for (const Case c : {Case{"zone", true}, Case{"default zone", false}})
    {
        SCOPED_TRACE(c.name);
        PtZone* z = c.useZone ? zoneAt(5, 4, 5) : nullptr;
        select(5, z, 3);
        // With no zone selected this is the default set, so the same checks serve both cases.
        PtZone* shown = panel->currentZone();
        shown->params[3].value = 0.3f;
        tick();
        const auto before = state();
        const uint32_t position = client->undoStack.getPosition();
        // Earlier calls are dropped so that begins, values and ends can be counted exactly.
        content.host.clear();
        wheel(3, 1.0f, 10);
        // 100 ms is shorter than the hold, so the next wheel steps join the gesture that is still
        // open.
        tick(100);
        // A second series inside the hold is the same gesture.
        wheel(3, 1.0f, 2);
        EXPECT_EQ(client->undoStack.getPosition(), position + 1);
        // Ten and two steps make 12 x 0.0175 = 0.21, so the value goes from 0.3 to 0.51.
        EXPECT_NEAR(shown->params[3].value, 0.3f + 12 * 0.0175f, 1e-4f);
        const int h = host(5, 3);
        std::vector<std::string> log = gestures();
        EXPECT_EQ(countOf(log, "b " + std::to_string(h)), 1);
        EXPECT_EQ(countOf(log, "e " + std::to_string(h)), 0); // held open by the wheel
        // The state is 1 while the gesture is open and 2 once it has ended.
        EXPECT_EQ(client->parameterState[h], 1);
        tick(600);
        log = gestures();
        EXPECT_EQ(countOf(log, "e " + std::to_string(h)), 1);
        EXPECT_EQ(countOf(log, "a " + std::to_string(h)), 12);
        EXPECT_TRUE(balanced(log));
        EXPECT_EQ(client->parameterState[h], 2);
        // A later series continues the same entry; a host gesture of its own.
        wheel(3, 1.0f, 3);
        tick(600);
        EXPECT_EQ(client->undoStack.getPosition(), position + 1);
        EXPECT_TRUE(balanced(gestures()));
        // One undo restores the value before the first step.
        client->undoStack.undo(client.get());
        EXPECT_FLOAT_EQ(shown->params[3].value, 0.3f);
        EXPECT_EQ(state(), before);
        // The entry is redone first so that the drag adds to it; after a bare undo the new entry
        // would take its place and the position would be one lower.
        client->undoStack.redo(client.get());
        // A press on knob 4 is a new entry.
        drag(4, -10);
        EXPECT_EQ(client->undoStack.getPosition(), position + 2);
        EXPECT_TRUE(balanced(gestures()));
    }
}

// An undo entry covers either one zone or all of them. If a series could change its reach within
// an entry, one undo would have to restore zones that the entry never recorded, so switching the
// mode starts a new entry even though the wheel has not rested.
TEST_F(FxPanel, WheelSeriesInTheOtherApplyToAllModeIsAnEntryOfItsOwn)
{
    // Three used zones of the same type; apply-to-all starts off.
    client->applyToAllZones = 0.0f;
    // Without the loop link, apply-to-all reaches zones at any position in the row.
    client->LinkLoopbar = 0;
    PtZone* a = zoneAt(6, 0, 1);
    PtZone* b = zoneAt(6, 3, 4);
    PtZone* c = zoneAt(6, 6, 7);
    for (PtZone* z : {a, b, c})
        z->params[2].value = 0.1f;
    select(6, a, 2);
    tick();
    const auto before = state();
    const uint32_t position = client->undoStack.getPosition();
    wheel(2, 1.0f, 4);
    // Apply-to-all is off and Ctrl is up, so four steps leave the second zone alone.
    EXPECT_NEAR(b->params[2].value, 0.1f, 1e-6f);
    // Ctrl held within the series: the rest reaches every zone and is its own entry.
    window->buttons = kControl;
    // wheel() passes no modifier; the tick lets the editor take up the window's buttons before the
    // next step.
    tick();
    wheel(2, 1.0f, 4);
    window->buttons = 0;
    tick(600);
    const float last = a->params[2].value;
    EXPECT_NEAR(last, 0.1f + 8 * 0.0175f, 1e-4f);
    // The other zones get the edited zone's value itself, not the same steps added to their own:
    // 0.1 + 8 x 0.0175 = 0.24, where adding four steps would give 0.17.
    EXPECT_FLOAT_EQ(b->params[2].value, last);
    EXPECT_FLOAT_EQ(c->params[2].value, last);
    EXPECT_EQ(client->undoStack.getPosition(), position + 2);
    EXPECT_TRUE(balanced(gestures()));
    // Two entries need two undos: the first takes back the steps for all zones, the second those
    // for the single zone.
    client->undoStack.undo(client.get());
    client->undoStack.undo(client.get());
    EXPECT_EQ(state(), before);
    // The other way: a series with Ctrl first never extends an entry of one zone.
    wheel(2, 1.0f, 2);
    tick(600);
    window->buttons = kControl;
    tick();
    // Read after the first series has ended, so the count shows just what the Ctrl series adds.
    const uint32_t p2 = client->undoStack.getPosition();
    wheel(2, 1.0f, 2);
    tick(600);
    window->buttons = 0;
    EXPECT_EQ(client->undoStack.getPosition(), p2 + 1);
}

// Each row of the table is one user action on a freshly filled lane. The loop records the state,
// runs the action, then undoes, redoes and undoes it again, comparing whole states. The undo
// position and the host's log are checked beside it, since an action could restore well and still
// leave too many entries or an open gesture.
TEST_F(FxPanel, EveryGestureIsUndoneAndRedoneWordForWord)
{
    const std::string folder = content.content + "Effect Presets/";
    struct Gesture
    {
        const char* name;
        int lane;
        bool applyToAll;
        bool linkLoopbar;
        std::function<void(FxPanel&)> run;
        int entries;
    };
    // Leaves a preset file whose first value differs from the zone's. The zone gets its old value
    // back after the save, so loading the file later must change the model.
    auto presetFile = [&](FxPanel& t, const std::string& name, float value)
    {
        // Saved through the panel from the zone's values, then the zone changed back.
        PtZone* z = t.panel->currentZone();
        const float kept = z->params[0].value;
        z->params[0].value = value;
        t.dialog.answer =
            t.client->presets->effectPresetFolder(t.panel->currentLane()) + name + ".kves";
        t.click(t.panel->button(kTagFxSavePreset));
        z->params[0].value = kept;
    };
    // The three plain knob drags differ in reach alone: the selected zone, all zones of the row,
    // or the zones inside the loop.
    const Gesture table[] = {
        {"knob drag", 2, false, true, [](FxPanel& t) { t.drag(1, -40); }, 1},
        {"knob drag, all zones", 2, true, false, [](FxPanel& t) { t.drag(1, -40); }, 1},
        {"knob drag, all zones in the loop", 2, true, true, [](FxPanel& t) { t.drag(1, -40); }, 1},
        {"mix knob drag", 2, false, true, [](FxPanel& t) { t.drag(7, 40); }, 1},
        {"wheel series", 4, false, true,
         [](FxPanel& t)
         {
             // The series has to end within the action, or the host's log would still lack its end
             // call when it is checked.
             t.wheel(0, -1.0f, 5);
             t.tick(600);
         },
         1},
        {"double click reset", 4, false, true,
         [](FxPanel& t)
         {
             // The flag is on the press alone, as the second press of a double click brings it;
             // the release is a plain one.
             CPoint at = t.centre(t.panel->knob(0));
             t.frame->onMouseDown(at, kLButton | kDoubleClick, 0);
             t.frame->onMouseUp(at, kLButton, 0);
         },
         1},
        {"option menu", 8, false, true,
         [](FxPanel& t)
         {
             KvOptionMenu* m = t.panel->optionMenu(0);
             // Setting the value places the choice in the menu, and the explicit valueChanged
             // hands it to the panel.
             m->setValue(3);
             t.panel->valueChanged(m);
         },
         1},
        {"option menu, all zones", 8, true, false,
         [](FxPanel& t)
         {
             KvOptionMenu* m = t.panel->optionMenu(0);
             m->setValue(2);
             t.panel->valueChanged(m);
         },
         1},
        {"mix law", 3, false, true,
         [](FxPanel& t)
         {
             KvOptionMenu* m = t.panel->optionMenu(7);
             m->setValue(2);
             t.panel->valueChanged(m);
         },
         1},
        {"reset", 0, false, true, [](FxPanel& t) { t.click(t.panel->button(kTagFxReset)); }, 1},
        {"reset, all zones", 0, true, false,
         [](FxPanel& t) { t.click(t.panel->button(kTagFxReset)); }, 1},
        {"randomise", 9, false, true,
         [](FxPanel& t)
         {
             // A fixed random state makes the drawn values the same in each run.
             t.engine->randomState = 1234;
             t.click(t.panel->button(kTagFxRandomise));
         },
         1},
        {"randomise, all zones", 9, true, false,
         [](FxPanel& t)
         {
             t.engine->randomState = 99;
             t.click(t.panel->button(kTagFxRandomise));
         },
         1},
        {"preset next", 7, false, true,
         [&](FxPanel& t)
         {
             presetFile(t, "a", 0.91f);
             t.tick();
             t.click(t.panel->button(kTagFxNextPreset));
         },
         1},
        {"preset menu", 7, false, true,
         [&](FxPanel& t)
         {
             presetFile(t, "b", 0.81f);
             // The menu is filled here because the file was written just before; the entry is then
             // found by name, as the folder also holds the preset saved by the row above.
             PtGenericFXView::fillEffectPresetMenu(t.panel->presetMenuControl(), t.panel);
             KvOptionMenu* m = t.panel->presetMenuControl();
             m->setValue(float(m->findEntry("b")));
             t.panel->valueChanged(m);
         },
         1},
    };
    for (const Gesture& g : table)
    {
        SCOPED_TRACE(g.name);
        client->applyToAllZones = g.applyToAll ? 1.0f : 0.0f;
        client->LinkLoopbar = g.linkLoopbar ? 1 : 0;
        // The loop from 2 to 10 takes in the zones at 4 and 7 and leaves out the one at 12, so the
        // linked and unlinked rows differ in the zones they touch.
        engine->loopStart[engine->currentPattern] = 2;
        engine->loopEnd[engine->currentPattern] = 10;
        PtZone* z = zoneAt(g.lane, 4, 5);
        zoneAt(g.lane, 12, 13); // outside the loop
        zoneAt(g.lane, 7, 8);
        for (PtZone& other : row(g.lane).zones)
            for (int k = 0; k < 8; ++k)
                if (other.isUsed()) other.params[k].value = 0.4f + 0.01f * float(k);
        // The gesture's knob is selected already: only the model may change.
        const std::string name = g.name;
        // rfind from position 0 asks whether the name begins with the text. The three knob drags
        // use parameter 1 and "mix knob drag", which begins otherwise, uses 7; the remaining rows
        // act on parameter 0 or on the whole set.
        const int sub = name.rfind("knob drag", 0) == 0 ? 1 : name == "mix knob drag" ? 7 : 0;
        select(g.lane, z, sub);
        tick();
        const auto before = state();
        const uint32_t position = client->undoStack.getPosition();
        content.host.clear();
        g.run(*this);
        tick();
        const auto after = state();
        // Guards the comparisons below: an action that did nothing would pass undo and redo as
        // well.
        EXPECT_NE(after, before);
        EXPECT_EQ(client->undoStack.getPosition(), position + uint32_t(g.entries));
        // Knob gestures are one host gesture of the knob's parameter with its values
        // inside; menus, presets, reset and randomise are none.
        const std::vector<std::string> log = gestures();
        EXPECT_TRUE(balanced(log));
        const std::string h = std::to_string(host(g.lane, sub));
        const bool knobGesture = name.find("knob") != std::string::npos || name == "wheel series" ||
                                 name == "double click reset";
        EXPECT_EQ(countOf(log, "b " + h), knobGesture ? 1 : 0);
        EXPECT_EQ(countOf(log, "e " + h), knobGesture ? 1 : 0);
        if (knobGesture)
        {
            ASSERT_GE(log.size(), 3u);
            // The begin must come before the first value and the end after the last, so the three
            // calls are checked by place as well as by count.
            EXPECT_EQ(log.front(), "b " + h);
            EXPECT_EQ(log.back(), "e " + h);
            EXPECT_GE(countOf(log, "a " + h), 1);
            EXPECT_EQ(client->parameterState[host(g.lane, sub)], 2);
        }
        else
            EXPECT_EQ(countOf(log, "b " + h) + countOf(log, "a " + h), 0);
        for (int i = 0; i < g.entries; ++i)
            client->undoStack.undo(client.get());
        EXPECT_EQ(state(), before);
        for (int i = 0; i < g.entries; ++i)
            client->undoStack.redo(client.get());
        EXPECT_EQ(state(), after);
        // The model is put back and the row emptied, so the next action on the same lane starts
        // from its own zones.
        for (int i = 0; i < g.entries; ++i)
            client->undoStack.undo(client.get());
        row(g.lane).clearRowZones(true);
    }
}

// A press on a knob opens a host gesture with the left button and none with the others. The case
// table also separates gesture from undo entry: a left press without movement makes a host gesture
// but changes no value, so the undo position stays; the double click sets the default and does add
// an entry.
TEST_F(FxPanel, PressesWithOtherButtonsAndDoubleClicksLeaveNoGestureOpen)
{
    PtZone* z = zoneAt(10, 0, 3);
    select(10, z, 2);
    z->params[2].value = 0.3f;
    tick();
    const int h = host(10, 2);
    struct Case
    {
        const char* name;
        int32_t buttons;
        bool menuOpens;
        int gestures;
    };
    const Case cases[] = {
        {"right press opens the learn menu", kRButton, true, 0},
        {"middle press", kMButton, false, 0},
        {"double click", kLButton | kDoubleClick, false, 1},
        {"Ctrl press (no reset here)", kLButton | kControl, false, 1},
        {"left press", kLButton, false, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        content.host.clear();
        // Taken anew for each case, as the double click moves it on by one.
        const uint32_t position = client->undoStack.getPosition();
        CPoint at = centre(panel->knob(2));
        frame->onMouseDown(at, c.buttons, 0);
        EXPECT_EQ(panel->learnMenu(2)->isPopupOpen(), c.menuOpens);
        frame->onMouseUp(at, c.buttons, 0);
        // An open popup would otherwise receive the next case's press.
        panel->learnMenu(2)->closePopup();
        tick(600);
        const std::vector<std::string> log = gestures();
        EXPECT_TRUE(balanced(log));
        EXPECT_EQ(countOf(log, "b " + std::to_string(h)), c.gestures);
        EXPECT_EQ(client->parameterState[h], c.gestures ? 2 : client->parameterState[h].load());
        // Presses that change nothing leave no undo entry behind.
        const bool reset = (c.buttons & kDoubleClick) != 0;
        EXPECT_EQ(client->undoStack.getPosition(), position + (reset ? 1u : 0u));
        if (reset)
        {
            EXPECT_FLOAT_EQ(z->params[2].value, engine->laneEffects[10]->getDefault(2));
        }
        // The double click has left the default in the zone, so the starting value is restored for
        // the next press.
        z->params[2].value = 0.3f;
        tick();
    }
}

// Each lane is drawn in full and its panel copied into a strip 260 high, so lane 3 starts at y 780
// on the sheet. The picture is for the eye; the checks cover the tint in use and that the left
// edge was drawn at all.
TEST_F(FxPanel, ContactSheetOfTheFourteenLanesShowsEachUnitInItsColour)
{
    // Looked at by people (test artefact); here: each strip is drawn in its lane's colour.
    COffscreenContext sheet(2048, 14 * 260, kBlackCColor);
    for (int lane = 0; lane < 14; ++lane)
    {
        PtZone* z = zoneAt(lane, 0, 1);
        for (int k = 0; k < 8; ++k)
            z->params[k].value = 0.15f + 0.1f * float(k);
        // Highlights a different knob from lane to lane, so the sheet shows the selection ring in
        // each place.
        select(lane, z, lane % 8);
        tick();
        // Marks the whole frame for redrawing, so the back buffer holds this lane and no leftovers
        // of the previous one.
        frame->invalid();
        window->update();
        COffscreenContext* back = frame->getBackBuffer();
        back->copyFrom(&sheet, CRect(0, lane * 260, 2048, lane * 260 + 260), CPoint(0, kPanelTop));
        // The left edge image carries the lane colour (private tint).
        const PtColour c = context->laneColour(lane);
        EXPECT_EQ(panel->tintedWith(), c);
        const uint32_t px = back->pixel(8, kPanelTop + 48 + 94);
        EXPECT_NE(px >> 24, 0u);
    }
    EXPECT_TRUE(sheet.writePng(kvArtefactPath("effect-panel-lanes.png")));
}

// The captions' ink is found by drawing the strip twice, with the captions and with empty ones,
// and comparing pixels. Whatever else is drawn there is the same both times and drops out. Between
// the centres of two neighbouring knobs there must then be a run of at least six columns without
// ink.
TEST_F(FxPanel, CaptionsOfNeighbouringKnobsNeverRunTogether)
{
    // "Speed Start" beside "Speed End" read as one word once the captions touched.
    const auto band = [&](std::vector<uint32_t>& out)
    {
        frame->invalid();
        window->update();
        COffscreenContext* back = frame->getBackBuffer();
        out.clear();
        // Stored column by column, 30 rows each, so column x starts at x * 30; the lookup below
        // depends on this order.
        for (int32_t x = 0; x < 2048; ++x)
            for (int32_t y = kPanelTop + 27; y < kPanelTop + 57; ++y)
                out.push_back(back->pixel(x, y));
    };
    std::vector<uint32_t> with, without;
    for (int lane = 0; lane < 14; ++lane)
    {
        SCOPED_TRACE(lane);
        select(lane, nullptr);
        tick();
        band(with);
        std::vector<std::string> captions;
        // exchange empties the caption and hands back the old text, which is restored after the
        // second drawing.
        for (int i = 0; i < 8; ++i)
            captions.push_back(std::exchange(panel->valueDisplay(i)->caption, std::string()));
        band(without);
        for (int i = 0; i < 8; ++i)
            panel->valueDisplay(i)->caption = captions[std::size_t(i)];
        const auto inked = [&](int32_t x)
        {
            for (int32_t y = 0; y < 30; ++y)
                if (with[std::size_t(x * 30 + y)] != without[std::size_t(x * 30 + y)]) return true;
            return false;
        };
        const int n = int(engine->laneEffects[lane]->parameterCount);
        // The eighth knob stands far to the right of the others, so pairs are taken among the
        // first seven.
        for (int i = 0; i + 1 < std::min(n, 7); ++i)
        {
            const int32_t from = int32_t(panel->knob(i)->getViewSize().left) + 44;
            const int32_t to = int32_t(panel->knob(i + 1)->getViewSize().left) + 44;
            int32_t gap = 0, widest = 0;
            for (int32_t x = from; x < to; ++x)
            {
                // The run starts again at 0 on a column with ink, and the longest one is kept, so
                // small gaps between letters do not count as the space between words.
                gap = inked(x) ? 0 : gap + 1;
                widest = std::max(widest, gap);
            }
            EXPECT_GE(widest, 6) << captions[std::size_t(i)] << " | "
                                 << captions[std::size_t(i + 1)];
        }
    }
}

// The panel tints copies of the shared images. The test reads one opaque pixel in three places:
// the shared image, which must not change, this panel's ring and that of a second editor, which
// must each keep their own colour when the other changes.
TEST_F(FxPanel, LaneColoursTintPrivateCopiesAndFollowTheColoursChangedFlag)
{
    CBitmap* shared = KvUniClientEditor::getBitmap(1063);
    auto pixel = [](CBitmap* b, int x, int y)
    {
        int32_t stride = 0;
        const uint8_t* p = b->lockPixels(stride);
        uint32_t v = 0;
        // Copied as bytes, because a row's address is not known to suit a 32-bit read.
        std::memcpy(&v, p + y * stride + x * 4, 4);
        b->unlockPixels();
        return v;
    };
    // A pixel of the last frame's arc with alpha.
    int ax = -1, ay = -1;
    // The strip is 11176 wide with frames of 88, so the last one starts at 11088. A fully opaque
    // pixel is wanted, since the expected colour below is worked out for alpha 255.
    for (int y = 0; y < shared->getHeight() && ax < 0; ++y)
        for (int x = 11176 - 88; x < 11176; ++x)
            if ((pixel(shared, x, y) >> 24) == 255)
            {
                ax = x, ay = y;
                break;
            }
    ASSERT_GE(ax, 0);
    const uint32_t sharedBefore = pixel(shared, ax, ay);
    // The tint rule: each channel times alpha / 256 (premultiplied).
    auto tint = [](uint8_t c) { return uint32_t(c) * 255u / 256u; };
    select(2, nullptr);
    const PtColour grain = context->laneColour(2);
    const uint32_t tinted = pixel(panel->ringImage(), ax, ay);
    // With alpha 255 a channel of 200 becomes 200 x 255 / 256 = 199 in whole numbers. Red sits in
    // bits 16 to 23, green in 8 to 15 and blue in the lowest eight.
    EXPECT_EQ((tinted >> 16) & 0xFF, tint(grain.r));
    EXPECT_EQ((tinted >> 8) & 0xFF, tint(grain.g));
    EXPECT_EQ(tinted & 0xFF, tint(grain.b));
    EXPECT_EQ(pixel(shared, ax, ay), sharedBefore); // the editor's own images stay

    // A second editor of another instance in another colour keeps its own tint.
    auto other = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    auto* otherEditor = dynamic_cast<KvUniClientEditor*>(other->getEditor());
    ASSERT_TRUE(otherEditor->openOn(std::make_unique<KvHeadlessWindow>()));
    // The colour is set before the selection is announced, so the first tint of this lane already
    // uses it.
    other->editContext->setLaneColour(2, ColorPalette[40]);
    other->editContext->selectedLane = 2;
    other->editContext->inform(PtGuiHelper::SelectionChanged);
    EXPECT_EQ(otherEditor->effectView->tintedWith(), ColorPalette[40]);
    // The second editor's tint must not have reached this panel's copy.
    EXPECT_EQ(pixel(panel->ringImage(), ax, ay), tinted);

    // The colour changes: the next tick re-tints through the flag.
    context->setLaneColour(2, ColorPalette[1]);
    // Fatal if not set, since the tick would then have nothing to react to and the checks after it
    // would mean little.
    ASSERT_TRUE(context->coloursChanged);
    tick();
    EXPECT_FALSE(context->coloursChanged);
    EXPECT_EQ(panel->tintedWith(), ColorPalette[1]);
    const uint32_t retinted = pixel(panel->ringImage(), ax, ay);
    EXPECT_EQ((retinted >> 16) & 0xFF, tint(ColorPalette[1].r));
    EXPECT_EQ(pixel(otherEditor->effectView->ringImage(), ax, ay) & 0xFF, tint(ColorPalette[40].b));
    // The second editor closes while the client that owns it still exists.
    otherEditor->close();
}

// The three lanes cover the cases: lane 8 has option menus, lane 11 has no lane mixer and uses the
// eighth value as a parameter of its unit, and lane 0 has a mixer. Values, types and the lane mix
// are first moved off their defaults so that a reset that skipped one would be seen.
TEST_F(FxPanel, ResetGivesDefaultsRawValuesMenusOnlyWhereTheyExistAndFullMix)
{
    for (int lane : {8, 11, 0})
    {
        SCOPED_TRACE(lane);
        client->applyToAllZones = 0.0f;
        PtZone* z = zoneAt(lane, 2, 3);
        KvEffect* unit = engine->laneEffects[lane];
        const int n = int(unit->parameterCount);
        for (int k = 0; k < 8; ++k)
        {
            z->params[k].value = 0.123f;
            z->params[k].type = 3;
        }
        select(lane, z);
        engine->laneSlots[lane]->laneMix = 0.2f;
        click(panel->button(kTagFxReset));
        const PtZoneLimits& limits = engine->laneLimits(lane);
        for (int i = 0; i < n; ++i)
        {
            EXPECT_FLOAT_EQ(z->params[i].value, unit->getDefault(i)) << i;
            EXPECT_EQ(z->params[i].type, 0) << i;
            // A parameter without a menu gets the noMenu mark and not entry 0, so the two can be
            // told apart later.
            EXPECT_EQ(z->options[i], limits.menuSize[i] > 0 ? 0 : PtZone::noMenu) << i;
        }
        // The dry/wet lives in two places, the zone and the lane's slot. No zone is playing here,
        // so the reset must set both to 1.
        if (PtPatternEngine::hasLaneMixer(lane))
        {
            EXPECT_FLOAT_EQ(z->params[7].value, 1.0f);
            EXPECT_EQ(z->options[7], 0);
            EXPECT_FLOAT_EQ(engine->laneSlots[lane]->laneMix, 1.0f);
        }
    }
}

// First the empty folder, then three saved files, then steps through them by name order. Loading
// is seen in both the shown name and the zone's first value, and the undo position at the end
// counts the loads.
TEST_F(FxPanel, PresetNavigationLoadsWrapsAndDoesNothingOnAnEmptyFolder)
{
    const int lane = 4;
    PtZone* z = zoneAt(lane, 0, 1);
    select(lane, z);
    // An empty folder: previous and next push nothing and load nothing.
    const auto before = state();
    const uint32_t position = client->undoStack.getPosition();
    click(panel->button(kTagFxNextPreset));
    click(panel->button(kTagFxPreviousPreset));
    EXPECT_EQ(client->undoStack.getPosition(), position);
    EXPECT_EQ(state(), before);
    EXPECT_EQ(panel->currentPresetName(), "Load Preset");

    // Three presets saved through the panel, each with its own first value.
    const std::string folder = client->presets->effectPresetFolder(lane);
    const char* names[] = {"one", "three", "two"}; // name order
    const float values[] = {0.11f, 0.33f, 0.22f};
    for (int i = 0; i < 3; ++i)
    {
        // A save writes the zone's present values, so each file gets its own number before the
        // button is pressed.
        z->params[0].value = values[i];
        dialog.answer = folder + names[i] + ".kves";
        click(panel->button(kTagFxSavePreset));
        EXPECT_EQ(panel->currentPresetName(), names[i]);
    }
    EXPECT_EQ(client->undoStack.getPosition(), position); // saving changes no zone
    // A new selection sets the shown name back to "Load Preset", which is the starting point
    // before the first file.
    select(lane, z);
    EXPECT_EQ(panel->currentPresetName(), "Load Preset");
    struct Step
    {
        int button;
        const char* name;
        float value;
    };
    // "Load Preset" + next: the first; + previous: the last; next on the last wraps.
    const Step steps[] = {
        {kTagFxNextPreset, "one", 0.11f},     {kTagFxNextPreset, "three", 0.33f},
        {kTagFxNextPreset, "two", 0.22f},     {kTagFxNextPreset, "one", 0.11f},
        {kTagFxPreviousPreset, "two", 0.22f},
    };
    for (const Step& s : steps)
    {
        click(panel->button(s.button));
        EXPECT_EQ(panel->currentPresetName(), s.name);
        EXPECT_FLOAT_EQ(z->params[0].value, s.value) << s.name;
    }
    // Back at "Load Preset" once more, so that previous can be tried from there; it goes to the
    // last file.
    select(lane, z);
    click(panel->button(kTagFxPreviousPreset));
    EXPECT_EQ(panel->currentPresetName(), "two");
    // The five steps and the single previous each loaded a file, and each load is one undo entry.
    EXPECT_EQ(client->undoStack.getPosition(), position + 6);
    // A cancelled save keeps the name.
    dialog.accept = false;
    click(panel->button(kTagFxSavePreset));
    EXPECT_EQ(panel->currentPresetName(), "two");
}

// A knob's learn menu works on a record that names lane, parameter and zone. The test follows one
// record through its life: nothing assigned, armed by the first entry, assigned to a controller,
// shown with its number, used where the knob is a lane mix, and cleared by the second entry.
TEST_F(FxPanel, LearnMenusArmAndClearTheKnobsRecordsAndTheMixKnobReachesTheLaneMix)
{
    struct Case
    {
        int lane;
        int knob;
        int record;
    };
    // Level has five parameters: its mix knob learns record 6, the lane mix.
    for (const Case c : {Case{13, 7, 6}, Case{13, 2, 3}, Case{11, 7, 8}, Case{0, 7, 8}})
    {
        // Lane and knob in one number: lane 13 with knob 7 shows as 137.
        SCOPED_TRACE(c.lane * 10 + c.knob);
        PtZone* z = zoneAt(c.lane, 0, 1);
        select(c.lane, z);
        const KvMidiAssignment record = panel->learnRecord(c.knob);
        // Records count parameters from 1, so knob 2 is 3. The mix follows the unit's last
        // parameter: 5 + 1 = 6 on lane 13 and 7 + 1 = 8 on lane 0.
        EXPECT_EQ(record.param, c.record);
        EXPECT_EQ(record.lane, c.lane);
        // -1 stands for no particular pattern; with Midiperzone on, as at the end, the current
        // pattern is put in.
        EXPECT_EQ(record.pattern, -1);
        EXPECT_EQ(record.zoneId, int32_t(z->liveId()));
        EXPECT_EQ(record.kind, -1);
        KvOptionMenu* learn = panel->learnMenu(c.knob);
        PtGenericFXView::buildKnobLearnMenuLabel(learn, panel);
        std::string text;
        learn->getEntryText(1, text);
        EXPECT_EQ(text, "Clear Midi");
        // Right click on the knob opens its learn menu; "Midi Learn" arms it.
        CPoint at = centre(panel->knob(c.knob));
        frame->onMouseDown(at, kRButton, 0);
        EXPECT_TRUE(learn->isPopupOpen());
        learn->closePopup();
        learn->setValue(0);
        panel->valueChanged(learn);
        // Pending and stored assignments are kept in the canonical form, so the panel's record is
        // converted before comparing.
        EXPECT_EQ(client->pendingLearnAssignment.load(), KvMidiLearn::canonical(record, engine));
        // The learning is called off, as the assignment is set directly in the next step.
        client->cancelMidiLearn();
        client->replaceMidiAssignments({{7, KvMidiLearn::canonical(record, engine)}});
        PtGenericFXView::buildKnobLearnMenuLabel(learn, panel);
        learn->getEntryText(1, text);
        EXPECT_EQ(text, "Clear Midi (CC:7)");
        // On lane 11 the eighth knob is an ordinary parameter of the unit, so the dry/wet check is
        // left out there.
        if (c.knob == 7 && PtPatternEngine::hasLaneMixer(c.lane))
        {
            // The controller moves this zone's dry/wet.
            z->params[7].value = 0.5f;
            // Controller value 0 must bring the zone's dry/wet from 0.5 to 0.
            KvMidiLearn::applyController(*client, 7, 0);
            EXPECT_FLOAT_EQ(z->params[7].value, 0.0f);
        }
        learn->setValue(1);
        panel->valueChanged(learn);
        EXPECT_EQ(client->findMidiAssignment(record), -1);
        row(c.lane).clearRowZones(true);
    }
    // With Midiperzone on the record names the current pattern.
    client->Midiperzone = 1;
    select(2, nullptr);
    EXPECT_EQ(panel->learnRecord(0).pattern, engine->currentPattern.load());
}

// An edit goes to the zone in any case; the question is whether the running unit hears it at once.
// It does when the edited zone plays, when nothing plays, when apply-to-all reaches the playing
// zone, or when the host has recorded automation for the parameter. Otherwise the sound of another
// zone must stay as it is.
TEST_F(FxPanel, TheRunningUnitTakesAnEditOnlyWhenItPlaysTheEditedZoneOrNothing)
{
    const int lane = 3;
    PtZone* a = zoneAt(lane, 0, 1);   // plays
    PtZone* b = zoneAt(lane, 4, 5);   // edited
    PtZone* c = zoneAt(lane, 12, 13); // outside the loop
    PtZone* inside = zoneAt(lane, 8, 9);
    KvEffect* unit = engine->laneEffects[lane];
    PtLaneSlot* slot = engine->laneSlots[lane];
    // Of the four zones only those at 4 and 8 lie inside the loop from 2 to 10.
    engine->loopStart[engine->currentPattern] = 2;
    engine->loopEnd[engine->currentPattern] = 10;
    struct Case
    {
        const char* name;
        PtZone* edited;
        PtZone* playing;
        bool all, link, automated;
        int knob;
        bool live;
    };
    const Case cases[] = {
        {"another zone plays", b, a, false, true, false, 1, false},
        {"the edited zone plays", b, b, false, true, false, 1, true},
        {"nothing plays", b, nullptr, false, true, false, 1, true},
        {"host automation recorded", b, a, false, true, true, 1, true},
        {"all zones, no loop link", b, a, true, false, false, 1, true},
        {"all zones, player outside the loop", b, c, true, true, false, 1, false},
        {"all zones, player inside the loop", b, inside, true, true, false, 1, true},
        {"mix, another zone plays", b, a, false, true, false, 7, false},
        {"mix, the edited zone plays", b, b, false, true, false, 7, true},
    };
    for (const Case& cs : cases)
    {
        SCOPED_TRACE(cs.name);
        client->applyToAllZones = cs.all ? 1.0f : 0.0f;
        client->LinkLoopbar = cs.link ? 1 : 0;
        const int h = host(lane, cs.knob);
        // -1 means that no automation was recorded for the parameter; a value from 0 up means that
        // some was.
        client->lastAutomationValues[h] = cs.automated ? 0.5f : -1.0f;
        // No audio runs in this test, so the playing zone is set by hand.
        engine->playingZone[lane] = cs.playing;
        select(lane, cs.edited, cs.knob);
        // All zones, the unit and the lane mix start at 0.3, so a place that equals the dragged
        // value afterwards must have been written by the drag.
        for (PtZone* z : {a, b, c, inside})
            z->params[cs.knob].value = 0.3f;
        unit->setParameter(1, 0.3f);
        slot->laneMix = 0.3f;
        tick();
        drag(cs.knob, -30);
        const float v = cs.edited->params[cs.knob].value;
        // Without a real change the comparisons below would hold for places that were never
        // written; 30 pixels should give about 0.405.
        ASSERT_GT(v, 0.35f);
        if (cs.knob == 7)
            EXPECT_EQ(slot->laneMix.load() == v, cs.live);
        else
            EXPECT_EQ(unit->value(1) == v, cs.live);
        // With apply-to-all the same value reaches the zones in scope only.
        EXPECT_EQ(a->params[cs.knob].value == v, cs.all && !cs.link);
        EXPECT_EQ(c->params[cs.knob].value == v, cs.all && !cs.link);
        // The zone at 8 is inside the loop and takes the value with apply-to-all whether the link
        // is on or off.
        EXPECT_EQ(inside->params[cs.knob].value == v, cs.all);
        client->lastAutomationValues[h] = -1.0f;
    }
    engine->playingZone[lane] = nullptr;
}

// The pointer shows the zone's value and the ring the live one. Undo restores the zone, and
// without a further step the unit or lane mix would keep the undone value, leaving the ring apart
// from the pointer. The cases cover a unit parameter and the mix, each with the transport standing
// and running.
TEST_F(FxPanel, UndoAndRedoBringTheLiveRingBackToThePointer)
{
    const int lane = 3;
    PtZone* edited = zoneAt(lane, 4, 5);
    PtZone* other = zoneAt(lane, 0, 1);
    KvEffect* unit = engine->laneEffects[lane];
    PtLaneSlot* slot = engine->laneSlots[lane];
    struct Case
    {
        const char* name;
        PtZone* playing; // null: the transport stands
        int knob;
    };
    for (const Case& cs : {Case{"stopped", nullptr, 1}, Case{"running", edited, 1},
                           Case{"stopped, mix", nullptr, 7}, Case{"running, mix", edited, 7}})
    {
        SCOPED_TRACE(cs.name);
        client->applyToAllZones = 0.0f;
        engine->playingZone[lane] = cs.playing;
        select(lane, edited, cs.knob);
        edited->params[cs.knob].value = other->params[cs.knob].value = 0.3f;
        unit->setParameter(uint32_t(cs.knob), 0.3f);
        slot->laneMix = 0.3f;
        tick();
        PtKnob* knob = panel->knob(cs.knob);
        // Read through the knob's own binding, so the check sees just what the ring would draw.
        auto ring = [&] { return knob->overlayBinding.load(); };
        drag(cs.knob, -30);
        tick();
        const float v = edited->params[cs.knob].value;
        ASSERT_GT(v, 0.35f);
        ASSERT_EQ(ring(), v);
        // The button in the editor's head is clicked, not the undo stack called, because bringing
        // back the live values is part of the editor's undo.
        click(editor->head->undoButton);
        tick();
        EXPECT_EQ(edited->params[cs.knob].value, 0.3f);
        EXPECT_EQ(knob->getValue(), 0.3f);
        EXPECT_EQ(ring(), 0.3f);
        click(editor->head->redoButton);
        tick();
        EXPECT_EQ(knob->getValue(), v);
        EXPECT_EQ(ring(), v);
    }
    // A modulated record is sent by the running lane itself: undo leaves its unit alone.
    engine->playingZone[lane] = edited;
    // The zone holds 0.2 and the unit 0.9, a value the modulation might have sent. Taking the live
    // values must leave the 0.9, or the undo would jump against the modulation.
    select(lane, edited, 1);
    edited->params[1].type = uint8_t(ModulationType::EnvelopeFollower);
    unit->setParameter(1, 0.9f);
    edited->params[1].value = 0.2f;
    panel->takeLiveValuesAfterUndo();
    EXPECT_EQ(unit->value(1), 0.9f);
    engine->playingZone[lane] = nullptr;
}

namespace
{
/// What the fit rule draws of text in a box width wide, in font at size.
KvFittedLine fitted(CFontDesc* font, int32_t size, const std::string& text, double width)
{
    // The small surface is never drawn on; it serves to measure text in the given font.
    COffscreenContext scratch(8, 8);
    scratch.setFont(font, size);
    KvFittedLine line = fitLine(&scratch, text, width);
    // Fitting can choose a smaller size and sets it on the context, so the size is read back from
    // there.
    line.fontSize = scratch.getFontSize();
    return line;
}

// Measures without fitting, so a result of fitted() can be checked by its own size and text.
double widthAt(CFontDesc* font, int32_t size, const std::string& text)
{
    COffscreenContext scratch(8, 8);
    scratch.setFont(font, size);
    return scratch.getStringWidth(text.c_str());
}

bool endsInEllipsis(const std::string& s)
{
    const std::string e = kEllipsis;
    // The length is compared first: on a text shorter than the ellipsis the unsigned subtraction
    // would wrap round.
    return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}
} // namespace

// Texts are checked in two ways: by the fit rule, which shrinks the font down to a floor and then
// cuts with an ellipsis, and for the menus also by the pixels that really change when the caption
// is drawn. The first part covers the products' own texts, then one overlong name is planted, and
// last come the labels of the modulation chooser.
TEST_F(FxPanel, EveryOptionNameCaptionAndChooserTextFitsItsBox)
{
    // Pixels of a row band of the panel, drawn afresh.
    const auto band = [&](const CRect& r, std::vector<uint32_t>& out)
    {
        frame->invalid();
        window->update();
        COffscreenContext* back = frame->getBackBuffer();
        out.clear();
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = 0; x < 2048; ++x)
                out.push_back(back->pixel(x, y));
    };
    // The columns where the menu's caption put ink: the band with the caption against
    // the band with the menu hidden.
    const auto inkedSpan = [&](KvOptionMenu* menu, int32_t& from, int32_t& to)
    {
        const CRect r = menu->getViewSize();
        std::vector<uint32_t> with, without;
        band(r, with);
        // Hidden for the second drawing alone; whatever differs between the two is the menu's own
        // ink.
        menu->setVisible(false);
        band(r, without);
        menu->setVisible(true);
        // The start values are turned round, so the first differing pixel sets both ends.
        from = 2048, to = -1;
        for (size_t i = 0; i < with.size(); ++i)
            if (with[i] != without[i])
            {
                // The band is stored row by row with 2048 pixels each, so the remainder is the
                // column.
                const int32_t x = int32_t(i % 2048);
                from = std::min(from, x);
                to = std::max(to, x);
            }
    };
    int shrunk = 0;
    // A set, since the same option name can occur in more than one place.
    std::set<std::string> cut;
    for (int lane = 0; lane < 14; ++lane)
    {
        select(lane, nullptr);
        tick();
        KvEffect* unit = engine->laneEffects[lane];
        for (int k = 0; k < 8; ++k)
        {
            KvOptionMenu* menu = panel->optionMenu(k);
            if (!menu->isVisible()) continue;
            const CRect box = menu->getViewSize();
            // The caption may have a font of its own; the check has to measure with the one the
            // menu uses.
            CFontDesc* font = menu->captionFont ? menu->captionFont : menu->getFont();
            const int32_t size = menu->fontSize - menu->fontSizeReduction;
            for (int32_t e = 0; e < menu->getEntryCount(); ++e)
            {
                const std::string name = menu->getEntry(e)->text;
                SCOPED_TRACE(std::string(unit->name) + " | " + name);
                const KvFittedLine line = fitted(font, size, name, box.width());
                EXPECT_LE(widthAt(font, line.fontSize, line.text), box.width());
                // Whole, or cut with a sign: never a word clipped without one.
                EXPECT_TRUE(line.text == name || endsInEllipsis(line.text)) << line.text;
                // Counts names that needed a smaller size, whether or not they were also cut.
                shrunk += line.fontSize < size;
                if (line.text != name) cut.insert(name);
                // The menu shows its chosen entry, so each name is put up in turn before its ink
                // is looked at.
                menu->setValue(float(e));
                int32_t from = 0, to = 0;
                inkedSpan(menu, from, to);
                EXPECT_GE(from, box.left);
                EXPECT_LE(to, box.right);
            }
        }
        for (int i = 0; i < 8; ++i)
        {
            PtValueDisplay* d = panel->valueDisplay(i);
            if (!d->isVisible() || d->caption.empty()) continue;
            SCOPED_TRACE(d->caption);
            // A display may allow its caption less or more than its own width; a limit of 0 means
            // the width of the view.
            const double limit =
                d->textWidthLimit > 0 ? d->textWidthLimit : d->getViewSize().width();
            const KvFittedLine line = fitted(d->getFont(), d->fontSize, d->caption, limit);
            EXPECT_LE(widthAt(d->getFont(), line.fontSize, line.text), limit);
            EXPECT_EQ(line.text, d->caption); // every product caption fits by shrinking
        }
    }
    // Every other product name fits whole at a shrunk size; only Vinyl's two
    // longest need the ellipsis even at the floor.
    EXPECT_EQ(cut, (std::set<std::string>{"Tape Start MSec", "Tape Stop MSec"}));
    EXPECT_GT(shrunk, 0); // "High Quality" and its kind are drawn smaller, not cut

    // A planted long name ends in the ellipsis and stays inside the menu.
    select(3, nullptr);
    tick();
    KvOptionMenu* menu = panel->optionMenu(0);
    ASSERT_TRUE(menu->isVisible());
    // Replaces the unit's names in the control alone, to try a length that no product option has.
    menu->setEntries({"An Option Name Far Too Long"});
    menu->setValue(0.0f);
    CFontDesc* font = menu->captionFont ? menu->captionFont : menu->getFont();
    const KvFittedLine line = fitted(font, menu->fontSize - menu->fontSizeReduction,
                                     "An Option Name Far Too Long", menu->getViewSize().width());
    EXPECT_TRUE(endsInEllipsis(line.text)) << line.text;
    int32_t from = 0, to = 0;
    inkedSpan(menu, from, to);
    EXPECT_GE(from, menu->getViewSize().left);
    EXPECT_LE(to, menu->getViewSize().right);
    frame->invalid();
    window->update();
    frame->getBackBuffer()->writePng(kvArtefactPath("fx-panel-planted-long-option.png"));

    // The modulation-type chooser: titles and descriptions end inside its frame.
    PtOptionMenuSpecial* chooser = editor->modulationChooser;
    ASSERT_NE(chooser, nullptr);
    for (int32_t t = 0; t < PtOptionMenuSpecial::kRows; ++t)
        for (KvLabel* label : {chooser->title(t), chooser->description(t)})
        {
            SCOPED_TRACE(label->getText());
            const CRect r = label->getViewSize();
            // The labels must end at least 16 px before the chooser's right edge, which leaves its
            // frame clear.
            EXPECT_LE(r.right, chooser->getViewSize().right - 16);
            const KvFittedLine l =
                fitted(label->getFont(), label->fontSize, label->getText(), r.width());
            // The text must come back whole: these labels may shrink but not be cut.
            EXPECT_EQ(l.text, label->getText());
            EXPECT_LE(widthAt(label->getFont(), l.fontSize, l.text), r.width());
        }
}
