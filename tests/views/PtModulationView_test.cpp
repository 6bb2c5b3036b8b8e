// The modulation panel headless in the product's editor: the knobs each modulation type
// shows, the captions, the values the knobs write, apply-to-all with Ctrl, the undo
// entries of presses and wheel series, and the learn menu.
#include "core/edit/KvZoneCommands.h"
#include "core/model/PtParameterData.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "views/PtButton.h"
#include "views/PtModulationSequencer.h"
#include "views/PtValueDisplay.h"

#include "support/KvMidiTestSupport.h"
#include "support/PtModulationScene.h"

#include <cmath>
#include <functional>
#include <string>

namespace
{
constexpr int kLevel = 13; // five parameters, sounds on any input
constexpr int kFilter = 8; // lane mixer
constexpr int kDelay = 11; // mixes inside the unit
constexpr int kVinyl = 4;

// Runs one of the display formatters on its own buffer of 64 characters and copies the result into
// a string, so that tests compare text and not pointers.
std::string formatted(void (*format)(float, char*, std::size_t), float v)
{
    char text[64];
    format(v, text, sizeof text);
    return text;
}

// The fixture adds only shorthands to the scene, whose panel, client, engine and undo helpers the
// tests use directly. A knob's tag is the number of the record field it edits, so the tests speak
// of fields and find knobs by index.
class ModulationPanel : public PtModulationScene
{
protected:
    PtKnob* knob(int i) { return panel->knob(i); }
    /// Sets knob i to v the way a press and drag report it: begin, then the value.
    void turn(int i, float v)
    {
        // The knob takes v before the panel is called, so a handler that reads the control finds
        // the new value. No end of the edit is reported, which is why the tests that count undo
        // entries use the pointer instead.
        PtKnob* k = knob(i);
        k->setValue(v);
        panel->controlBeginEdit(k);
        panel->valueChanged(k);
    }
    // Lists "caption/field" for the knobs in index order. A knob counts only if its value display
    // is visible too, so a knob left without its caption makes the comparison fail just as a
    // hidden knob does.
    std::vector<std::string> shownCaptions()
    {
        std::vector<std::string> out;
        for (int i = 0; i < PtModulationView::kKnobs; ++i)
            if (knob(i)->isVisible() && panel->valueDisplay(i)->isVisible())
                out.push_back(panel->valueDisplay(i)->caption + "/" +
                              std::to_string(knob(i)->getTag()));
        return out;
    }
};
} // namespace

// A single zone goes through the types one after another, so each case also checks that the panel
// drops what the type before it set up.
TEST_F(ModulationPanel, ShowsTheKnobsOfTheSelectedRecordsType)
{
    struct Case
    {
        ModulationType type;
        std::vector<std::string> knobs; // caption/field
        uint32_t thirdSteps;
        // A raster of 63 cuts the travel into 63 intervals and so gives 64 positions, which
        // matches a display that runs from 1 to 64.
        float thirdRaster, thirdSensitivity;
        const char* thirdAtOne; // the third display's text at 1, "" for no format
        int32_t icon;
    };
    const Case cases[] = {
        {ModulationType::RawValue, {}, 0, 0.0f, 0.3f, "", 1096},
        {ModulationType::FromTo, {"Target/10", "Slope/11", "Tempo/5"}, 4, 0.0f, 0.8f, "4", 1088},
        {ModulationType::Stepsequencer, {"Smooth/4"}, 0, 0.0f, 0.3f, "", 1094},
        {ModulationType::Steptrain, {"Attack/4", "Decay/6"}, 0, 0.0f, 0.3f, "", 1095},
        {ModulationType::EnvelopeFollower,
         {"Attack/1", "Release/2", "Amt/3"},
         0,
         0.0f,
         0.3f,
         "",
         1087},
        {ModulationType::AttackAndRelease,
         {"From/7", "Attack/8", "Release/9"},
         0,
         0.0f,
         0.3f,
         "",
         1086},
        {ModulationType::LfoSine, {"Amt/7", "Offset/8", "Speed/9"}, 0, 63.0f, 0.2f, "64", 1091},
        {ModulationType::LfoSquare, {"Amt/7", "Offset/8", "Speed/9"}, 0, 63.0f, 0.2f, "64", 1092},
        {ModulationType::LfoTriangular,
         {"Amt/7", "Offset/8", "Speed/9"},
         0,
         63.0f,
         0.2f,
         "64",
         1093},
        {ModulationType::LfoSawtooth, {"Amt/7", "Offset/8", "Speed/9"}, 0, 63.0f, 0.2f, "64", 1090},
        {ModulationType::Random, {"Amt/7", "Smooth/8", "Speed/9"}, 0, 63.0f, 0.2f, "64", 1089},
    };
    PtZone* zone = addZone(kLevel, 0, 7, ModulationType::RawValue);
    select(kLevel, zone, 0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(modulationTypeName(int(c.type)));
        // The type byte is written straight into the record, past any command, so the message on
        // the next line is what tells the panel to read it again.
        zone->params[0].type = uint8_t(c.type);
        context->inform(PtGuiHelper::ParameterContentChanged);
        EXPECT_EQ(shownCaptions(), c.knobs);
        EXPECT_EQ(panel->typeButton()->icon, KvUniClientEditor::getBitmap(c.icon));
        // Checked even where the third knob is hidden. Stepsequencer follows FromTo in the table
        // and must be back at 0 steps and sensitivity 0.3, not keep the 4 and 0.8 of "Tempo".
        EXPECT_EQ(knob(2)->steps, c.thirdSteps);
        EXPECT_EQ(knob(2)->raster, c.thirdRaster);
        EXPECT_FLOAT_EQ(knob(2)->sensitivity, c.thirdSensitivity);
        PtValueDisplay* third = panel->valueDisplay(2);
        // A display without a formatter counts as "", so a formatter left over from an earlier
        // type shows up here as a text such as "4" or "64".
        EXPECT_EQ(third->formatValue ? formatted(third->formatValue, 1.0f) : "",
                  std::string(c.thirdAtOne));
        // Bipolar fields (3 and 7) and the slope draw on the centred strip.
        for (int i = 0; i < PtModulationView::kKnobs; ++i)
        {
            if (!knob(i)->isVisible()) continue;
            const int32_t field = knob(i)->getTag();
            const bool centred = field == 3 || field == 7 || field == 11;
            EXPECT_EQ(knob(i)->stripBitmap, KvUniClientEditor::getBitmap(centred ? 1064 : 1066))
                << field;
            // The slope, field 11, is missing here on purpose: it has the centred strip but still
            // runs from 0 to 1. Only fields 3 and 7 reach down to -1.
            EXPECT_EQ(knob(i)->rangeMin, field == 3 || field == 7 ? -1.0f : 0.0f) << field;
        }
    }
    // A damaged type byte shows the caption and no icon, no knobs.
    zone->params[0].type = 200;
    // The case before this was Random, with three knobs and an icon, so the empty results below
    // show that these are taken away and not merely never set.
    context->inform(PtGuiHelper::ParameterContentChanged);
    EXPECT_TRUE(shownCaptions().empty());
    EXPECT_EQ(panel->typeButton()->icon, nullptr);
}

// The formatters are called without a panel or zone. Speed reads 1 + 63 * v: 0.5 gives 32.5 and
// 0.01 gives 1.63, while 9/63 has to read "10" without decimals. Repeats read as whole numbers:
// 0.34 gives 1 + 3 * 0.34 = 2.02, shown as "2".
TEST_F(ModulationPanel, DisplaysReadRepeatsAndCyclesPerStep)
{
    struct Case
    {
        void (*format)(float, char*, std::size_t);
        float value;
        const char* text;
    };
    const Case cases[] = {
        {PtModulationView::formatSpeedValue, 0.0f, "1"},
        {PtModulationView::formatSpeedValue, 0.5f, "32.5"},
        {PtModulationView::formatSpeedValue, 1.0f, "64"},
        {PtModulationView::formatSpeedValue, 9.0f / 63.0f, "10"},
        {PtModulationView::formatSpeedValue, 0.01f, "1.63"},
        {PtModulationView::formatRepeatCount, 0.0f, "1"},
        {PtModulationView::formatRepeatCount, 0.34f, "2"},
        {PtModulationView::formatRepeatCount, 1.0f, "4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatted(c.format, c.value), c.text) << c.value;
}

// Follows a knob value through the panel into the record. Bipolar fields store 2 * v - 1, so 0,
// 0.5 and 1 become -1, 0 and 1; the other fields in the table store v itself.
TEST_F(ModulationPanel, KnobsWriteTheirFieldAsTheEngineReadsIt)
{
    struct Case
    {
        ModulationType type;
        int knob;
        float knobValue;
        int field;
        float stored;
    };
    const Case cases[] = {
        {ModulationType::EnvelopeFollower, 2, 0.5f, 3, 0.0f}, // bipolar middle
        {ModulationType::EnvelopeFollower, 2, 1.0f, 3, 1.0f},
        {ModulationType::LfoSquare, 0, 0.5f, 7, 0.0f},
        {ModulationType::LfoSquare, 0, 0.0f, 7, -1.0f},
        {ModulationType::LfoSquare, 2, 0.25f, 9, 0.25f},
        {ModulationType::FromTo, 0, 0.75f, 10, 0.75f},
        {ModulationType::Steptrain, 1, 0.4f, 6, 0.4f},
    };
    PtZone* zone = addZone(kLevel, 0, 3, ModulationType::RawValue);
    // The second parameter is selected, so the values have to arrive in params[1]. A panel that
    // wrote to the first record regardless would fail here.
    select(kLevel, zone, 1);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(modulationTypeName(int(c.type))) + " field " +
                     std::to_string(c.field));
        zone->params[1].type = uint8_t(c.type);
        context->inform(PtGuiHelper::ParameterContentChanged);
        turn(c.knob, c.knobValue);
        // The field is read back through the undo command's own numbering, the same numbers the
        // knobs carry as tags. The comparison is exact because the values in the table must come
        // through without rounding.
        EXPECT_EQ(KvCommandSubParameterZone::attributeValue(zone->params[1], c.field), c.stored);
    }

    // Attack at 0.1 and 48 kHz: the per-sample factor that falls to 1 % in 50 ms.
    zone->params[1].type = uint8_t(ModulationType::EnvelopeFollower);
    context->inform(PtGuiHelper::ParameterContentChanged);
    turn(0, 0.1f);
    // 50 ms at 48 kHz are 2400 samples, hence the exponent below. The factor is about 0.99808, so
    // close to 1 that the power magnifies errors: the tolerance of 0.0005 on 0.01 leaves it only
    // about 0.00002 of room.
    const double c = zone->params[1].attackCoef;
    EXPECT_EQ(c, envelopeCoefficient(0.1f, 48000.0f));
    EXPECT_NEAR(std::pow(c, 2400.0), 0.01, 0.0005);
    // The record keeps the knob position beside the factor made from it, and the position has to
    // stay exactly what was set.
    EXPECT_EQ(zone->params[1].attackKnob.load(), 0.1f);
}

TEST_F(ModulationPanel, AKnobDragIsOneUndoEntryAndRaisesTheValue)
{
    PtZone* zone = addZone(kLevel, 0, 3, ModulationType::LfoSquare);
    // Amount 0 puts the bipolar knob at its middle, 0.5. The drag takes it to 0.71, and 2 * 0.71 -
    // 1 = 0.42. It is set before the selection and before the snapshot, so both start from it.
    zone->params[0].amount = 0.0f;
    select(kLevel, zone, 0);
    const std::vector<uint32_t> before = state();
    const uint32_t depth = undoDepth();
    const CPoint at = centreOf(knob(0));
    EXPECT_EQ(press(at), kMouseHandled);
    // Ten separate moves, so an entry made for each move would show as ten and not as one.
    for (int dy = 10; dy <= 100; dy += 10)
        moveTo(CPoint(at.x, at.y - dy));
    release(CPoint(at.x, at.y - 100));
    // 100 px up at sensitivity 0.3 turns the knob by 0.21: the bipolar field by 0.42.
    EXPECT_NEAR(zone->params[0].amount.load(), 0.42f, 1e-4f);
    EXPECT_EQ(undoDepth(), depth + 1);
    // The state is kept after the drag as well, because the redo has to restore exactly this and
    // not just some raised value.
    const std::vector<uint32_t> after = state();
    kvUndoStep(*client);
    EXPECT_EQ(state(), before);
    kvRedoStep(*client);
    EXPECT_EQ(state(), after);
}

// One knob turn goes out to four zones, and the table says which may take it. The switch in effect
// is the stored one inverted while Ctrl is down; LinkLoopbar at 1 limits the reach to the loop,
// and a zone of another type is left alone in every case.
TEST_F(ModulationPanel, ApplyToAllReachesSameTypeZonesInTheLoopAndCtrlInvertsIt)
{
    // The loop covers steps 0 to 16, so the zone at 20 lies outside it and the other three inside.
    engine->loopStart[engine->currentPattern] = 0;
    engine->loopEnd[engine->currentPattern] = 16;
    PtZone* edited = addZone(kLevel, 0, 1, ModulationType::EnvelopeFollower);
    PtZone* sameType = addZone(kLevel, 4, 5, ModulationType::EnvelopeFollower);
    PtZone* otherType = addZone(kLevel, 8, 9, ModulationType::LfoSine);
    PtZone* outsideLoop = addZone(kLevel, 20, 21, ModulationType::EnvelopeFollower);
    select(kLevel, edited, 0);
    struct Case
    {
        float stored;
        bool ctrl;
        int32_t linkLoopbar;
        bool shown;
        bool reached[4]; // edited, same type, other type, outside the loop
    };
    const Case cases[] = {
        {1.0f, false, 1, true, {true, true, false, false}},
        {1.0f, false, 0, true, {true, true, false, true}},
        {1.0f, true, 1, false, {true, false, false, false}},
        {0.0f, false, 1, false, {true, false, false, false}},
        {0.0f, true, 0, true, {true, true, false, true}},
    };
    PtZone* zones[4] = {edited, sameType, otherType, outsideLoop};
    // Each case adds 0.1 before it turns the knob, so the values run from 0.25 to 0.65 and never
    // meet the 0.5 that the zones are reset to.
    float value = 0.15f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.stored) + (c.ctrl ? " ctrl" : "") + " link " +
                     std::to_string(c.linkLoopbar));
        client->applyToAllZones = c.stored;
        client->LinkLoopbar = c.linkLoopbar;
        holdCtrl(c.ctrl);
        EXPECT_EQ(panel->applyToAllShown(), c.shown);
        // The button shows the switch in effect, not the stored one: stored 1 with Ctrl held gives
        // 0.
        EXPECT_EQ(panel->applyToAllButton()->boundValue.load(), c.shown ? 1.0f : 0.0f);
        // Puts the same starting value in each zone, so that one the turn does not reach cannot
        // pass for reached with a value from an earlier case.
        for (PtZone* z : zones)
            z->params[0].attackKnob = 0.5f;
        value += 0.1f;
        turn(0, value);
        for (int i = 0; i < 4; ++i)
        {
            const PtParameterData& r = zones[i]->params[0];
            EXPECT_EQ(r.attackKnob.load() == value, c.reached[i]) << "zone " << i;
            if (c.reached[i])
            {
                // Looked at only in reached zones. The reset above touches the knob position
                // alone, so in the others the factor may still come from an earlier case.
                EXPECT_EQ(r.attackCoef.load(), envelopeCoefficient(value, 48000.0f));
            }
        }
    }
    // Ctrl has to be up again here, or the checks on the toggle below would see the inverted
    // switch.
    holdCtrl(false);

    // The toggle flips the stored switch.
    client->applyToAllZones = 1.0f;
    tick();
    click(centreOf(panel->applyToAllButton()));
    EXPECT_EQ(client->applyToAllZones.load(), 0.0f);
    EXPECT_FALSE(panel->applyToAllShown());
}

// Counts undo entries as wheel steps, a press and a change of scope follow each other on the
// "Offset" knob, then takes them back one by one. The second zone of the same type is there for
// the scope change to reach.
TEST_F(ModulationPanel, AWheelSeriesIsOneUndoEntryUntilAPressOrAScopeChange)
{
    PtZone* zone = addZone(kLevel, 0, 3, ModulationType::LfoSine);
    addZone(kLevel, 4, 5, ModulationType::LfoSine);
    zone->params[0].offset = 0.0f;
    select(kLevel, zone, 0);
    client->applyToAllZones = 0.0f;
    tick();
    const CPoint at = centreOf(knob(1));
    const uint32_t depth = undoDepth();
    const std::vector<uint32_t> before = state();
    for (int i = 0; i < 10; ++i)
    {
        EXPECT_TRUE(wheel(at, 1.0f));
        // Only a short time passes between the notches, so the ten of them belong to one series.
        tick(10);
    }
    EXPECT_EQ(undoDepth(), depth + 1);
    EXPECT_GT(zone->params[0].offset.load(), 0.0f);
    const std::vector<uint32_t> afterWheel = state();

    // A press is a gesture of its own; wheel steps right after it continue it.
    press(at);
    // The pointer does not move between press and release, and still the gesture leaves an entry
    // of its own.
    release(at);
    EXPECT_EQ(undoDepth(), depth + 2);
    EXPECT_TRUE(wheel(at, 1.0f));
    EXPECT_EQ(undoDepth(), depth + 2);

    // A series that switches apply-to-all midway (Ctrl held) starts a new entry, and
    // that entry restores the other zone too.
    holdCtrl(true);
    // The stored switch is 0, so held Ctrl turns apply-to-all on. If it did not, the next wheel
    // step would have no reason to open a new entry.
    ASSERT_TRUE(panel->applyToAllShown());
    EXPECT_TRUE(wheel(at, 1.0f));
    EXPECT_EQ(undoDepth(), depth + 3);
    // The entry is asked for by its class name and comes back null if another kind of command lies
    // on top, so the pointer is checked before use.
    auto* top = client->undoStack.topAs<KvCommandSubParameterZone>("KvCommandSubParameterZone");
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->allZonesRequested());
    EXPECT_EQ(top->scope().size(), 2u);
    holdCtrl(false);

    // The first step takes back the entry made with Ctrl, the second the press together with the
    // wheel step that joined it. What remains is the series of ten notches, which the third step
    // below removes.
    for (int i = 0; i < 2; ++i)
        kvUndoStep(*client);
    EXPECT_EQ(state(), afterWheel);
    kvUndoStep(*client);
    EXPECT_EQ(state(), before);
}

TEST_F(ModulationPanel, CaptionsNameTheSubParameterAndVinylsFirstHasNoType)
{
    struct Case
    {
        int lane;
        int p;
        // Chooses the way the parameter gets to the panel: by a sub-parameter message, or by the
        // selection itself. Level with 6 shows that the two differ, since the first reads "out of
        // boundary" and the second leaves the caption empty.
        bool bySubMessage;
        const char* caption;
    };
    const Case cases[] = {
        {kDelay, 7, true, "Wet"},    {kFilter, 7, true, "Dry/Wet"},
        {kLevel, 0, true, "Volume"}, {kLevel, 6, true, "out of boundary"},
        {kLevel, 6, false, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.lane) + "/" + std::to_string(c.p));
        // For a message case the lane is first selected with parameter 0, so the caption can come
        // only from the message that follows. No zone is selected, so captions must work without
        // one.
        select(c.lane, nullptr, c.bySubMessage ? 0 : c.p);
        if (c.bySubMessage)
        {
            // The index is kept per lane and has to be in place before the message, which carries
            // no value itself.
            context->laneSubParameter[c.lane] = c.p;
            context->inform(PtGuiHelper::SubParameterChanged);
        }
        EXPECT_EQ(panel->caption()->getText(), c.caption);
    }

    // The Vinyl lane's first parameter takes no modulation: the button opens nothing.
    select(kVinyl, nullptr, 0);
    // The button is checked in three ways: it takes no mouse, it looks disabled, and a real click
    // leaves the chooser closed.
    EXPECT_FALSE(panel->typeButton()->getMouseEnabled());
    EXPECT_TRUE(panel->typeButton()->disabledLook);
    click(centreOf(panel->typeButton()));
    EXPECT_FALSE(chooser->isVisible());
    // Moves to the next parameter of the same lane, which shows that the block belongs to the
    // first parameter and is lifted again.
    select(kVinyl, nullptr, 1);
    EXPECT_TRUE(panel->typeButton()->getMouseEnabled());
    click(centreOf(panel->typeButton()));
    EXPECT_TRUE(chooser->isVisible());
    EXPECT_EQ(chooser->getViewSize().left, 300);
    EXPECT_EQ(chooser->getViewSize().top, 500);
}

// Goes once round the life of an assignment: arm by the menu, bind by an incoming controller, read
// it back in the menu, clear it.
TEST_F(ModulationPanel, LearnMenuNamesTheControllerAndArmsTheKnobsSetting)
{
    PtZone* zone = addZone(kLevel, 2, 5, ModulationType::LfoSquare);
    select(kLevel, zone, 0);
    KvOptionMenu* menu = panel->learnMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->getTag(), 18);

    // A right click on "Speed" (field 9) opens the menu with the knob's tag.
    press(centreOf(knob(2)), kRButton);
    ASSERT_TRUE(menu->isPopupOpen());
    // The context tag carries the field from the knob into the menu, so one menu can serve all
    // knobs.
    EXPECT_EQ(menu->getContextTag(), 9);
    std::string row;
    ASSERT_TRUE(menu->getEntryText(0, row));
    EXPECT_EQ(row, "Midi Learn");
    ASSERT_TRUE(menu->getEntryText(1, row));
    EXPECT_EQ(row, "Clear Midi");
    EXPECT_FALSE(KvUniClientEditor::learnRowBright(1, row, true)); // dim even when hovered

    // Picks the entry by hand: the value is the row's index, and the menu is then told of the
    // change as if the row had been clicked.
    menu->setValue(0);
    menu->valueChanged(menu);
    menu->closePopup();
    KvMidiAssignment expected;
    expected.pattern = -1;
    expected.lane = kLevel;
    expected.zoneId = int32_t(zone->liveId());
    // The record does not repeat the panel's own numbers: selected parameter 0 is expected as
    // param 1, and field 9 as kind 8.
    expected.param = 1;
    expected.kind = 8;
    EXPECT_EQ(panel->learnRecord(9), expected);
    EXPECT_GE(client->learnTarget.load(), 0);

    MidiList midi;
    // A control change on the first channel: controller 20 with value 64. It has to run through a
    // block while the target is armed, since that is where the binding happens.
    midi.add(0, 0xB0, 20, 64);
    runMidiBlock(*client, midi);
    EXPECT_EQ(client->findMidiAssignment(expected), 20);
    // The menu is opened again because its rows are checked as they stand at opening; this time
    // the second one names the controller and is bright.
    press(centreOf(knob(2)), kRButton);
    ASSERT_TRUE(menu->getEntryText(1, row));
    EXPECT_EQ(row, "Clear Midi (CC:20)");
    EXPECT_TRUE(KvUniClientEditor::learnRowBright(1, row, true));
    menu->setValue(1);
    menu->valueChanged(menu);
    menu->closePopup();
    // -1 means that no controller is bound to the record.
    EXPECT_EQ(client->findMidiAssignment(expected), -1);

    // With "Midiperzone" the record names the current pattern.
    client->Midiperzone = 1;
    EXPECT_EQ(panel->learnRecord(9).pattern, engine->currentPattern.load());
}

// Every gesture of the panel and the chooser, made with the pointer and the wheel: one
// undo step gives back the state before it, one redo the state after it, word for word.
TEST_F(ModulationPanel, EveryGestureUndoesAndRedoesWordForWord)
{
    // The loop spans all 32 steps, so it keeps none of the three zones out of an all-zones
    // gesture.
    engine->loopStart[engine->currentPattern] = 0;
    engine->loopEnd[engine->currentPattern] = 32;
    PtZone* zone = addZone(kLevel, 0, 3, ModulationType::EnvelopeFollower);
    addZone(kLevel, 4, 7, ModulationType::EnvelopeFollower);
    addZone(kLevel, 8, 11, ModulationType::LfoSine);
    struct Gesture
    {
        const char* name;
        float applyToAll;
        std::function<void()> make;
    };
    // A positive dy drags upwards, since screen y grows downwards. The distances used are
    // multiples of 5, so the last move already stands where the button is released.
    auto drag = [this](int i, int dy)
    {
        const CPoint at = centreOf(knob(i));
        press(at);
        for (int y = 5; y <= std::abs(dy); y += 5)
            moveTo(CPoint(at.x, at.y - (dy > 0 ? y : -y)));
        release(CPoint(at.x, at.y - dy));
    };
    auto wheelSeries = [this](CPoint at, int notches)
    {
        for (int n = 0; n < std::abs(notches); ++n)
        {
            wheel(at, notches > 0 ? 1.0f : -1.0f);
            tick(20);
        }
        // A long pause closes the series, so wheel steps of a later gesture do not join it.
        tick(1000);
    };
    const Gesture gestures[] = {
        {"attack drag, one zone", 0.0f, [&] { drag(0, 60); }},
        {"attack drag, all zones", 1.0f, [&] { drag(0, -40); }},
        {"amount drag, all zones", 1.0f, [&] { drag(2, 80); }},
        {"release wheel series", 0.0f, [&] { wheelSeries(centreOf(knob(1)), 6); }},
        {"release wheel series, all zones", 1.0f, [&] { wheelSeries(centreOf(knob(1)), -4); }},
        {"type by click", 0.0f,
         [&]
         {
             click(centreOf(panel->typeButton()));
             // Aims at the middle of row 9: the chooser's top is at 500, its rows start 16 below
             // and are 80 high, which gives y = 1276. Row 2 in the next gesture is at 716 by the
             // same sum.
             click(CPoint(500, 500 + 16 + 80 * 9 + 40));
         }},
        {"type by click, all zones", 1.0f,
         [&]
         {
             click(centreOf(panel->typeButton()));
             click(CPoint(500, 500 + 16 + 80 * 2 + 40));
         }},
        {"type by wheel series", 0.0f, [&] { wheelSeries(centreOf(panel->typeButton()), 3); }},
        {"type by wheel series, all zones", 1.0f,
         [&] { wheelSeries(centreOf(panel->typeButton()), -2); }},
    };
    for (const Gesture& g : gestures)
    {
        SCOPED_TRACE(g.name);
        // Only this zone goes back to its type. Each gesture ends with a redo, so all other
        // values, and the types of the other zones, stay as the earlier gestures left them.
        zone->params[0].type = uint8_t(ModulationType::EnvelopeFollower);
        select(kLevel, zone, 0);
        client->applyToAllZones = g.applyToAll;
        tick();
        const std::vector<uint32_t> before = state();
        const uint32_t depth = undoDepth();
        g.make();
        const std::vector<uint32_t> after = state();
        // A gesture that changed nothing would pass the undo and redo comparisons without proving
        // anything, so the test stops here in that case.
        ASSERT_NE(after, before);
        EXPECT_EQ(undoDepth(), depth + 1);
        kvUndoStep(*client);
        EXPECT_EQ(state(), before);
        kvRedoStep(*client);
        EXPECT_EQ(state(), after);
    }
}

// A lane colour changed (the colour editor, a state load) reaches the step-curve editor on
// the next tick: its columns take the new colour, and the curve renders once, not again.
TEST_F(ModulationPanel, ALaneColourChangeRecoloursTheCurveOnTheNextTick)
{
    PtZone* zone = addZone(kLevel, 0, 7, ModulationType::RawValue);
    zone->params[0].value = 1.0f;
    select(kLevel, zone, 0);
    PtModulationSequencer* curve = panel->getCurveEditor();
    ASSERT_NE(curve, nullptr);
    EXPECT_EQ(curve->getTag(), 15);
    // 1664 px are 32 columns of 52, so the probe 24 px from the left edge falls inside the first
    // step, and 20 px above the lower edge.
    EXPECT_EQ(curve->getViewSize(), CRect(307, 992, 307 + 1664, 1180));
    // A full redraw and two ticks let pending drawing finish, so the render count read below is a
    // steady baseline.
    editor->requestRedraw();
    tick();
    tick();
    // The first step's full bar, low in the strip.
    const CPoint probe(307 + 24, 1160);
    // Pixels are packed with red in bits 16 to 23 and blue in the lowest eight.
    auto red = [](uint32_t p) { return int((p >> 16) & 0xFF); };
    auto blue = [](uint32_t p) { return int(p & 0xFF); };
    const uint32_t before = frame->getBackBuffer()->pixel(probe.x, probe.y);
    const uint64_t renders = curve->renderCount();
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_EQ(curve->renderCount(), renders) << "nothing watched changed";

    context->setLaneColour(kLevel, PtColour{230, 40, 30, 255});
    // Setting the colour only raises the flag. The next tick takes it up and clears it, and the
    // four quiet ticks after that must not render again.
    ASSERT_NE(context->coloursChanged.load(), 0);
    tick();
    EXPECT_EQ(context->coloursChanged.load(), 0);
    EXPECT_EQ(curve->renderCount(), renders + 1);
    for (int i = 0; i < 4; ++i)
        tick();
    EXPECT_EQ(curve->renderCount(), renders + 1);
    const uint32_t after = frame->getBackBuffer()->pixel(probe.x, probe.y);
    EXPECT_NE(after, before);
    // The new colour has 200 more red than blue. A margin of 60 leaves room for shading in the
    // drawn bar but still tells it from a mere change of brightness.
    EXPECT_GT(red(after), blue(after) + 60) << std::hex << after;
    frame->getBackBuffer()->writePng(kvArtefactPath("modulation-recoloured.png"));
}
