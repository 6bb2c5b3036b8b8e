/*
 * Drives a client built on a fake host callback through its host-facing calls, then checks both
 * what the host reads back and what reached the pattern engine, lane slots and mixer. Indices 0 to
 * 3 address global settings, and from 4 on each lane owns a run: its switch, its effect
 * parameters, then a dry/wet entry if it has one. Values pass through setParameter into the model,
 * while names, displays and properties are read by the same index. The program tests add a small
 * preset library on disk, which must be scanned and attached to the client before programs are
 * stepped.
 */
#include "core/client/KvUniClient.h"
#include "core/effect/KvEffect.h"
#include "core/presets/KvPresetLibrary.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvFakeHost.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
class ParametersTest : public ::testing::Test
{
protected:
    // Members are built in this order and destroyed in reverse, so the temporary home and the fake
    // host exist before the client is made and until after it is gone.
    KvTempHome home;
    KvFakeHost host;
    std::unique_ptr<KvUniClient> client =
        std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    PtPatternEngine& engine() { return *client->patternEngine; }

    std::string name(int32_t index)
    {
        char text[KvUniClient::kTextBytes];
        client->getParameterName(index, text);
        return text;
    }
    std::string display(int32_t index)
    {
        char text[KvUniClient::kTextBytes];
        client->getParameterDisplay(index, text);
        return text;
    }
};

// An entry's parameter number is not simply its offset from the lane base. The switch is -1,
// effect parameters count from 0, and a dry/wet entry is 7 however few parameters precede it. Lane
// 13 starts at 116, has five effect parameters at 117 to 121, and its mix at 122 is still number
// 7.
TEST_F(ParametersTest, LayoutFollowsTheLaneUnits)
{
    const int32_t bases[14] = {4, 13, 22, 30, 38, 46, 55, 64, 72, 81, 89, 98, 107, 116};
    for (int lane = 0; lane < 14; ++lane)
        EXPECT_EQ(client->laneParamBase[lane], bases[lane]) << lane;
    EXPECT_EQ(client->parameterMap[4].lane, 0);
    EXPECT_EQ(client->parameterMap[4].parameter, -1);
    EXPECT_EQ(client->parameterMap[12].parameter, 7);
    EXPECT_EQ(client->parameterMap[106].lane, 11);
    EXPECT_EQ(client->parameterMap[106].parameter, 7);
    EXPECT_EQ(client->parameterMap[122].lane, 13);
    EXPECT_EQ(client->parameterMap[122].parameter, 7);
}

TEST_F(ParametersTest, NamesAndLabels)
{
    // Names and labels share one text per index. The cases sit at the first and last entries of
    // lanes, where an error in the layout shows first, and just outside the valid range, where
    // both calls must still write "unused".
    const struct
    {
        int32_t index;
        const char* text;
    } cases[] = {{0, "StartStop"},
                 {1, "DryWet"},
                 {2, "Swing"},
                 {3, "Pattern"},
                 {4, "Looper A - On/Off"},
                 {12, "Looper A - Dry/Wet"},
                 {98, "Delay - On/Off"},
                 {99, "Delay - Delay Left"},
                 {106, "Delay - Wet"},
                 {115, "Reverb - Wet"},
                 {122, "Level - Dry/Wet"},
                 {123, "unused"},
                 {-1, "unused"},
                 {124, "unused"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(name(c.index), c.text) << c.index;
        char label[KvUniClient::kTextBytes];
        client->getParameterLabel(c.index, label);
        EXPECT_STREQ(label, c.text) << c.index;
    }
}

TEST_F(ParametersTest, TextsStayInsideSmallBuffers)
{
    // The buffer is prefilled with '#', so the byte at text[capacity] acts as a guard just past
    // the permitted area. A strlen below capacity shows that the terminator also fits; with
    // capacity 1 that leaves an empty string. The loop includes -1, 123 and 124, so the "unused"
    // text has to obey the limit too.
    for (int32_t index = -1; index <= 124; ++index)
        for (std::size_t capacity : {std::size_t(1), std::size_t(5), std::size_t(8)})
        {
            char text[16];
            std::memset(text, '#', sizeof text);
            client->parameterName(index, text, capacity);
            EXPECT_EQ(text[capacity], '#') << index;
            EXPECT_LT(std::strlen(text), capacity);
            std::memset(text, '#', sizeof text);
            client->parameterDisplay(index, text, capacity);
            EXPECT_EQ(text[capacity], '#') << index;
        }
    // A huge stored value prints dozens of digits; the display is cut, not overrun.
    client->setParameter(20, 3.0e30f);
    char text[16];
    std::memset(text, '#', sizeof text);
    client->parameterDisplay(20, text, 8);
    EXPECT_EQ(text[8], '#');
    EXPECT_EQ(std::strlen(text), std::size_t(7));
}

TEST_F(ParametersTest, PatternParameterSelectsAndDisplays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected patterns agree with rounding value * 11 and clamping to 0..11: 0.04 gives 0.44
    // and pattern 0, 0.05 gives 0.55 and pattern 1, 0.5 gives 5.5 and pattern 6. The display
    // counts from one. The second 0.5 moves the selection away from 0, so the NaN case has to
    // select pattern 0 itself rather than find it left over.
    const struct
    {
        float value;
        int pattern;
        const char* text;
    } cases[] = {{0.5f, 6, "7"},  {0.0f, 0, "1"},   {0.04f, 0, "1"},
                 {0.05f, 1, "2"}, {1.0f, 11, "12"}, {1.2f, 11, "12"},
                 {-0.3f, 0, "1"}, {0.5f, 6, "7"},   {nan, 0, "1"}};
    for (const auto& c : cases)
    {
        client->setParameter(3, c.value);
        EXPECT_EQ(engine().currentPattern, c.pattern) << c.value;
        EXPECT_EQ(display(3), c.text) << c.value;
    }
}

TEST_F(ParametersTest, DisplaysOfValuesAndSwitches)
{
    client->setParameter(1, 0.5f);
    EXPECT_EQ(display(1), "50.00 ");
    EXPECT_FLOAT_EQ(client->mixer.mix, 0.5f);
    client->setParameter(2, 0.25f);
    EXPECT_EQ(display(2), "25.00 ");
    EXPECT_FLOAT_EQ(engine().swing, 0.25f);

    // On/off entries show the lane, not the stored value.
    client->setParameter(4, 0.0f);
    EXPECT_EQ(engine().laneOn[0], 0.0f);
    EXPECT_EQ(display(4), "Off");
    client->setParameter(4, 0.0001f);
    EXPECT_EQ(engine().laneOn[0], 1.0f);
    EXPECT_EQ(display(4), "On");
    // Lane 1's switch has index 13. Setting the engine to on and the stored value to 0 makes the
    // two disagree, so the display reveals which one it reads.
    engine().laneOn[1] = 1.0f;
    client->parameterValues[13] = 0.0f;
    EXPECT_EQ(display(13), "On");
    EXPECT_EQ(display(123), "unused");
}

// Parameter number 7 has two meanings. On lane 0 it is the lane's own mix, kept in the lane slot;
// on lane 11, whose unit has eight parameters, index 106 is 98 + 1 + 7 and belongs to the effect.
TEST_F(ParametersTest, LaneParametersReachUnitsAndLaneMixers)
{
    client->setParameter(12, 0.3f); // Looper A dry/wet: the lane mix
    EXPECT_FLOAT_EQ(engine().laneSlots[0]->laneMix, 0.3f);
    client->setParameter(5, 0.6f); // Looper A parameter 0
    EXPECT_FLOAT_EQ(engine().laneEffects[0]->value(0), 0.6f);
    // Saved before the write, because the lane slot still has a mix although this lane offers no
    // dry/wet entry; a write to 106 must not leak into it.
    const float laneMix = engine().laneSlots[11]->laneMix;
    client->setParameter(106, 0.4f); // Delay's eighth parameter goes to the unit
    EXPECT_FLOAT_EQ(engine().laneEffects[11]->value(7), 0.4f);
    EXPECT_FLOAT_EQ(engine().laneSlots[11]->laneMix, laneMix);
}

TEST_F(ParametersTest, RandomizeTriggersOnRisingEdgesOnly)
{
    const int before = client->patternChangeCounter;
    std::vector<float> values;
    for (int i = 0; i < KvUniClient::kNumParams; ++i)
        values.push_back(client->getParameter(i));
    // Two steps rise from low to high, 0.0 to 0.7 and 0.2 to 0.9. Going from 0.7 to 0.8 stays high
    // and must not trigger again, and 0.2 merely rearms it, hence the expected difference of 2.
    for (float v : {0.0f, 0.7f, 0.8f, 0.2f, 0.9f})
        client->setParameter(KvUniClient::kRandomizeIndex, v);
    EXPECT_EQ(client->patternChangeCounter - before, 2);
    // The trigger stores no host value of its own.
    for (int i = 0; i < KvUniClient::kNumParams; ++i)
        EXPECT_EQ(client->getParameter(i), values[size_t(i)]) << i;
    EXPECT_EQ(client->getParameter(KvUniClient::kRandomizeIndex), 0.0f);
}

// With host sync on, the start/stop value is kept for the host to read back, but the internal
// clock must stay stopped.
TEST_F(ParametersTest, StartStopWhileFollowingTheHostOnlyStores)
{
    client->hostSync = 1.0f;
    client->setParameter(0, 0.6f);
    EXPECT_FLOAT_EQ(client->getParameter(0), 0.6f);
    EXPECT_EQ(client->internalClockRunning, 0);
}

// A last automation value of -1 means nothing was recorded. In state 0 a lane parameter's set is
// recorded, while global index 1 is not. State 1 suppresses recording for as many sets as arrive
// and stays at 1; state 2 suppresses a single set and falls back to 0, so the next set, 0.7, is
// recorded again.
TEST_F(ParametersTest, AutomationBookkeepingFollowsTheEditState)
{
    client->setParameter(20, 0.3f);
    EXPECT_FLOAT_EQ(client->lastAutomationValues[20], 0.3f);
    client->setParameter(1, 0.3f);
    EXPECT_FLOAT_EQ(client->lastAutomationValues[1], -1.0f);

    client->parameterState[21] = 1; // a gesture runs
    client->setParameter(21, 0.4f);
    client->setParameter(21, 0.5f);
    EXPECT_FLOAT_EQ(client->lastAutomationValues[21], -1.0f);
    EXPECT_EQ(client->parameterState[21], 1);

    client->parameterState[21] = 2; // the gesture ended: the host's echo is not recorded
    client->setParameter(21, 0.6f);
    EXPECT_FLOAT_EQ(client->lastAutomationValues[21], -1.0f);
    EXPECT_EQ(client->parameterState[21], 0);
    client->setParameter(21, 0.7f);
    EXPECT_FLOAT_EQ(client->lastAutomationValues[21], 0.7f);
}

// An automated set stores the value and notifies the host, but for a lane parameter it does not
// touch the effect: index 20 is 13 + 1 + 6, lane 1's parameter 6, which keeps its old value. The
// dry/wet at index 1 does reach the mixer. Index 123 lies past the last parameter and sends
// nothing, so the count stays at 2.
TEST_F(ParametersTest, AutomatedSetsTellTheHost)
{
    host.clear();
    client->setParameterAutomated(20, 0.25f);
    EXPECT_EQ(host.count(hostOpAutomate), 1);
    EXPECT_FLOAT_EQ(client->getParameter(20), 0.25f);
    EXPECT_NE(engine().laneEffects[1]->value(6), 0.25f); // the caller applied it already
    client->setParameterAutomated(1, 0.2f);
    EXPECT_FLOAT_EQ(client->mixer.mix, 0.2f);
    client->setParameterAutomated(123, 0.2f);
    EXPECT_EQ(host.count(hostOpAutomate), 2);

    // Indices far outside the parameter range are accepted with a true result yet never forwarded,
    // so the host sees just the one begin and end pair for index 5.
    EXPECT_TRUE(client->beginEdit(10000));
    EXPECT_TRUE(client->endEdit(10001));
    EXPECT_EQ(host.count(hostOpBeginEdit), 0);
    EXPECT_TRUE(client->beginEdit(5));
    EXPECT_TRUE(client->endEdit(5));
    EXPECT_EQ(host.count(hostOpBeginEdit), 1);
    EXPECT_EQ(host.count(hostOpEndEdit), 1);
}

TEST_F(ParametersTest, PropertiesMarkSwitches)
{
    // Start/stop plus the fourteen lane bases. These must match the layout table, so a change in a
    // lane's parameter count moves entries here as well.
    const std::set<int32_t> switches = {0, 4, 13, 22, 30, 38, 46, 55, 64, 72, 81, 89, 98, 107, 116};
    for (int32_t i = 0; i < KvUniClient::kNumParams; ++i)
    {
        VstParameterProperties p{};
        // Nonzero marks tell apart fields the call writes from those it leaves alone: reserved
        // must be cleared to 0, while category must keep the caller's 77.
        p.category = 77;
        p.reserved = 5;
        ASSERT_TRUE(client->getParameterProperties(i, &p));
        EXPECT_EQ(p.flags, switches.count(i) ? 1 : 0) << i;
        EXPECT_EQ(std::string(p.label), name(i));
        EXPECT_EQ(p.reserved, 0);
        EXPECT_EQ(p.category, 77);
    }
    VstParameterProperties p{};
    EXPECT_FALSE(client->getParameterProperties(123, &p));
}

// Answers follow the plug-in convention: 1 for yes, -1 for no and 0 for don't know, which is what
// a query the client does not recognise should get.
TEST_F(ParametersTest, CanDoAnswers)
{
    const struct
    {
        const char* text;
        int32_t answer;
    } cases[] = {{"receiveVstEvents", 1},       {"receiveVstMidiEvent", 1}, {"plugAsSend", 1},
                 {"supportsViewDpiScaling", 1}, {"LiveWithoutToolbar", -1}, {"sendVstEvents", -1},
                 {"sendVstTimeInfo", -1},       {"sizeWindow", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(client->canDo(const_cast<char*>(c.text)), c.answer) << c.text;
}

// Programs step through a library of banks holding 3, 0, 2 and 0 presets.
class ProgramsTest : public ParametersTest
{
protected:
    void SetUp() override
    {
        namespace fs = std::filesystem;
        // The trailing slash matters, since bank directory names are appended straight to this
        // string.
        root = home.root + "/lib/";
        const int counts[4] = {3, 0, 2, 0};
        // One saved state serves every preset file, so presets differ in name and bank but not in
        // content. File names encode both positions: p21 is bank 2, preset 1.
        std::vector<uint8_t> state = stateBytes();
        for (int bank = 0; bank < 4; ++bank)
        {
            fs::create_directories(root + "bank" + std::to_string(bank));
            for (int i = 0; i < counts[bank]; ++i)
            {
                std::ofstream out(root + "bank" + std::to_string(bank) + "/p" +
                                      std::to_string(bank) + std::to_string(i) + ".kvpt",
                                  std::ios::binary);
                out.write(reinterpret_cast<const char*>(state.data()),
                          std::streamsize(state.size()));
            }
        }
        library.namesOnly = true;
        library.scanLibrary(root, true);
        client->presetLibrary = &library;
    }
    std::vector<uint8_t> stateBytes()
    {
        KvChunk chunk;
        client->writeState(chunk, false, true);
        // The chunk's cursor counts four-byte words, so it is multiplied by 4 to get the length in
        // bytes.
        return std::vector<uint8_t>(chunk.bytes(), chunk.bytes() + chunk.cursor * 4);
    }
    std::string programName()
    {
        char text[KvUniClient::kTextBytes];
        client->getProgramName(text);
        return text;
    }

    std::string root;
    KvPresetLibrary library{".kvpt", 17, 554534};
};

TEST_F(ProgramsTest, SteppingOverBankEnds)
{
    ASSERT_EQ(library.bankCount(), 4);
    // Bank 0 holds three presets, so 5 is past its end. The client moves on to the next bank that
    // has presets, skipping empty bank 1, and lands on its first program; the amount of overshoot
    // is not carried over.
    client->setProgram(5);
    EXPECT_EQ(client->currentBank, 2);
    EXPECT_EQ(client->getProgram(), 0);
    EXPECT_EQ(programName(), "p20"); // program 0 names the loaded preset
    client->programName = "Edited";
    EXPECT_EQ(programName(), "Edited");
    client->setProgram(1);
    EXPECT_EQ(programName(), "p21");
    // Program 2 is past the end of bank 2. The search passes empty bank 3 and wraps round to bank
    // 0.
    client->setProgram(2);
    EXPECT_EQ(client->currentBank, 0);
    EXPECT_EQ(client->getProgram(), 0);
    // Stepping back from bank 0 wraps the other way, past empty bank 3, and lands on the last
    // preset of bank 2, which is program 1.
    client->setProgram(-1);
    EXPECT_EQ(client->currentBank, 2);
    EXPECT_EQ(client->getProgram(), 1);

    const int loads = client->stateLoadCounter;
    client->setProgram(1); // the current program loads nothing
    EXPECT_EQ(client->stateLoadCounter, loads);
}

TEST_F(ProgramsTest, IndexedNames)
{
    char text[KvUniClient::kTextBytes];
    EXPECT_TRUE(client->getProgramNameIndexed(0, 1, text));
    EXPECT_STREQ(text, "p01");
    // An index past the bank's three presets still succeeds and yields a placeholder text, whereas
    // -1 below asks for the client's current program name.
    EXPECT_TRUE(client->getProgramNameIndexed(0, 7, text));
    EXPECT_STREQ(text, "empty");
    client->programName = "Loaded";
    EXPECT_TRUE(client->getProgramNameIndexed(0, -1, text));
    EXPECT_STREQ(text, "Loaded");
    char tiny[4];
    // Four bytes hold three characters and the terminator, so "Loaded" is cut to "Loa".
    client->programNameIndexed(-1, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "Loa");
}

// The library's one bank has no presets, so the backward search finds nowhere to land. It must
// still end, leaving program 0 of bank 0 rather than a negative number.
TEST(ProgramsEmptyBank, PreviousFromAnEmptyFirstBankKeepsProgramZero)
{
    KvTempHome home;
    KvFakeHost host;
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    KvPresetLibrary library(".kvpt", 17, 554534);
    std::filesystem::create_directories(home.root + "/lib/a");
    library.scanLibrary(home.root + "/lib/", true);
    client.presetLibrary = &library;
    client.storeProgram(3);
    client.setProgram(-1);
    EXPECT_EQ(client.getProgram(), 0);
    EXPECT_EQ(client.currentBank, 0);
}
} // namespace

TEST_F(ParametersTest, HostValuesMirrorTheModelSoAnEchoChangesNothing)
{
    // Effect parameters read their lane's default set, not zero.
    int nonZeroEffectValues = 0;
    for (int lane = 0; lane < KvUniClient::kNumLanes; ++lane)
    {
        const PtEffectRow& row = *engine().row(engine().currentPattern, lane);
        const int32_t base = client->laneParamBase[lane];
        EXPECT_EQ(client->getParameter(base), float(engine().laneOn[lane])) << lane;
        const int32_t count = KvUniClient::laneParameterCount(lane);
        for (int32_t i = 0; i < count; ++i)
        {
            const float expected = row.zones[PtEffectRow::defaultSlot].params[i].value;
            EXPECT_EQ(client->getParameter(base + 1 + i), expected) << lane << " " << i;
            nonZeroEffectValues += expected != 0.0f;
        }
        // Lanes with up to seven effect parameters have a dry/wet entry straight after them. A
        // lane with eight has none, and the same offset would read the next lane's switch.
        if (count <= 7)
        {
            EXPECT_EQ(client->getParameter(base + 1 + count),
                      float(engine().laneSlots[lane]->laneMix))
                << lane;
        }
    }
    // Guards against an empty success: if all defaults were zero, the comparisons above would also
    // pass for host values that were never filled in.
    EXPECT_GT(nonZeroEffectValues, 0);
    EXPECT_EQ(client->getParameter(1), client->mixer.mix);

    // A host that writes every value back changes no setting of the model.
    const float swing = engine().swing;
    const float mix = client->mixer.mix;
    // All values are read before the first write, because writing the pattern or a lane entry
    // could otherwise alter what a later read returns.
    std::vector<float> values;
    for (int32_t i = 0; i < KvUniClient::kNumParams; ++i)
        values.push_back(client->getParameter(i));
    for (int32_t i = 0; i < KvUniClient::kNumParams; ++i)
        client->setParameter(i, values[size_t(i)]);
    // Reloads the host values from the model. Without this step the comparison could merely read
    // back the numbers just written and miss a setting that the echo had changed.
    client->mirrorParameterValues();
    for (int32_t i = 0; i < KvUniClient::kNumParams; ++i)
        EXPECT_EQ(client->getParameter(i), values[size_t(i)]) << i;
    EXPECT_EQ(engine().swing, swing);
    EXPECT_EQ(client->mixer.mix, mix);
}
