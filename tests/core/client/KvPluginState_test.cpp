/*
 * Writes client states as 32-bit words, changes some of them and loads the result, to pin down the
 * layout, the versions that are accepted and what a refused or out-of-range value does. The
 * kvstate helpers do most of the writing and loading; two tests also go through getChunk and
 * setChunk. Many offsets are counted back from the end, where the program name, the settings flag
 * and block and the MIDI-learn table lie. Word 0 holds the total count of words, so a test that
 * changes the length must set it again unless the mismatch is the point.
 */
#include "core/edit/KvCommandBase.h"
#include "core/sequencer/PtLaneSlot.h"
#include "effects/PtEffectFactory.h"
#include "platform/KvMessages.h"
#include "support/KvFakeHost.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace kvstate;

namespace
{
// Version word 101, a zero and the terminator 0xFFFFFFFE; each assignment adds six words between
// the last two.
constexpr uint32_t kTableWords = 3; // an empty MIDI-learn table

class PluginStateTest : public ::testing::Test
{
protected:
    PluginStateTest() { setMessageSink(&messages); }
    // The sink is a member of the fixture, so it is unhooked before it is destroyed; otherwise a
    // later message would go to a dead object.
    ~PluginStateTest() override { setMessageSink(nullptr); }

    std::unique_ptr<KvUniClient> makeClient()
    {
        return std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    }

    /// A state whose payload version word is patched and whose tail after the program
    /// name is replaced.
    std::vector<uint32_t> versioned(int32_t version, const std::vector<uint32_t>& tail)
    {
        // The cut below takes off the flag word, the three table words and six per assignment, so
        // the words end with the program name. Versions 17 and 18 are given an empty tail, while
        // later ones bring their own settings block and table.
        std::vector<uint32_t> words = writeWords(*client, false, false);
        // Drop the settings flag and the table.
        words.resize(words.size() - 1 - kTableWords -
                     6 * std::size_t(client->midiAssignments.totalSize()));
        words[6] = uint32_t(version);
        words.insert(words.end(), tail.begin(), tail.end());
        words[0] = uint32_t(words.size());
        return words;
    }

    /// The settings block as version v stores it: flag, 7 integers, [prioritize],
    /// apply-to-all, [14 colours], [automation].
    static std::vector<uint32_t> settingsBlock(int32_t v, int colours, int automation)
    {
        std::vector<uint32_t> s = {1, 9, 4, 0, 1, 1, 2, 1};
        // This word moves what follows: the colours begin at index 9 before version 22 and at 10
        // from then on.
        if (v >= 22) s.push_back(1);
        s.push_back(floatWord(0.0f));
        for (int i = 0; i < colours; ++i)
            s.push_back(uint32_t(i + 10));
        for (int i = 0; i < automation; ++i)
            s.push_back(floatWord(0.5f));
        return s;
    }

    KvTempHome home;
    KvFakeHost host;
    KvRecordingMessageSink messages;
    std::unique_ptr<KvUniClient> client = makeClient();
};

TEST_F(PluginStateTest, LayoutOfTheDefaultState)
{
    const std::vector<uint32_t> plain = writeWords(*client, true, false);
    const std::vector<uint32_t> bare = writeWords(*client, false, false);
    ASSERT_GT(plain.size(), 100u);
    EXPECT_EQ(plain[0], plain.size());
    EXPECT_EQ(plain[4], kKvMagicPlain);
    // From word 5: a 5, the payload version 24, a 0 and the payload magic. Other tests patch words
    // 6 and 8 on the strength of this.
    EXPECT_EQ((std::vector<uint32_t>(plain.begin() + 5, plain.begin() + 9)),
              (std::vector<uint32_t>{5, 24, 0, 554534}));
    // A state without settings still stores the flag word, hence the minus one.
    EXPECT_EQ(plain.size() - bare.size(), uint32_t(KvPluginState::kSettingsWords - 1));
    EXPECT_EQ((std::vector<uint32_t>(plain.end() - 3, plain.end())),
              (std::vector<uint32_t>{101, 0, 0xFFFFFFFEu}));

    const std::vector<uint32_t> packed = writeWords(*client, true, true);
    EXPECT_EQ(packed[4], kKvMagicCompressed);
    // In a packed state word 5 is the unpacked length in bytes, counted without the five header
    // words in front.
    EXPECT_EQ(packed[5], 4 * (plain.size() - 5));
    EXPECT_LT(packed.size(), plain.size() / 4);
    EXPECT_EQ(packed[0], packed.size());
}

TEST_F(PluginStateTest, FullStateRoundTripsToTheSameBytes)
{
    fillPatterns(*client->patternEngine, 6);
    fillSettings(*client);
    for (bool compressed : {false, true})
    {
        const std::vector<uint32_t> first = writeWords(*client, true, compressed);
        auto other = makeClient();
        ASSERT_TRUE(applyWords(*other, first)) << compressed;
        EXPECT_EQ(writeWords(*other, true, compressed), first) << compressed;

        // Equal words would not reveal a field that the writer leaves out, so loaded fields are
        // read directly as well.
        EXPECT_EQ(other->programName, "Round Trip");
        EXPECT_EQ(other->mixer.law, 3);
        EXPECT_FLOAT_EQ(other->mixer.mix, 0.4f);
        EXPECT_FLOAT_EQ(other->patternEngine->swing, 0.3f);
        EXPECT_EQ(other->getProgram(), 7);
        EXPECT_EQ(other->PatternTrig, 3);
        EXPECT_EQ(other->editContext->selectedLane, 9);
        EXPECT_EQ(other->editContext->laneColour(4), *PtGuiHelper::paletteColour(28));
        // The last of the 119 automation values: they start at index 4, and 4 + 118 = 122.
        EXPECT_FLOAT_EQ(other->lastAutomationValues[122], 122.0f / 200.0f);
        EXPECT_EQ(other->patternEngine->currentPattern, 5);
        EXPECT_EQ(other->patternEngine->rows[11][13].usedZoneCount(), 6);
        EXPECT_EQ(other->parameterValues[4], 0.0f); // lane 0 is off
        EXPECT_EQ(other->parameterValues[13], 1.0f);
        EXPECT_EQ(other->copyMidiAssignments(), midiRecords());
    }
}

TEST_F(PluginStateTest, HostChunkSlots)
{
    fillSettings(*client);
    void* data = nullptr;
    const int32_t bytes = client->getChunk(&data, false);
    ASSERT_GT(bytes, 0);
    std::vector<uint8_t> saved(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + bytes);

    auto other = makeClient();
    // Both are set away from zero so that the load has something to reset.
    other->mixer.setHoldDry(true);
    other->loadedByProgramChange = 1;
    const int loads = other->stateLoadCounter;
    host.clear();
    EXPECT_EQ(other->setChunk(saved.data(), bytes, false), 1);
    EXPECT_EQ(other->stateLoadCounter, loads + 1);
    EXPECT_EQ(other->loadedByProgramChange, 0);
    EXPECT_EQ(other->mixer.holdDry, 0.0f);
    EXPECT_EQ(other->handOver.blockProcessing.load(), 0);
    EXPECT_EQ(host.count(hostOpUpdateDisplay), 1);
    EXPECT_EQ(other->hostSync, 0.0f);

    EXPECT_EQ(other->setChunk(nullptr, 100, false), 0);
    EXPECT_EQ(other->setChunk(saved.data(), 0, false), 0);
    // Byte 36 lies in word 36 / 4 = 9. One changed byte there is enough for setChunk to return 0.
    saved[36] ^= 0x55; // engine section version
    EXPECT_EQ(other->setChunk(saved.data(), bytes, false), 0);
}

TEST_F(PluginStateTest, RefusedStatesChangeNothing)
{
    fillPatterns(*client->patternEngine, 2);
    fillSettings(*client);
    const std::vector<uint32_t> good = writeWords(*client, true, false);
    // The same target takes all the bad states in turn, so a part applied by one of them would
    // show in the comparison with before.
    auto target = makeClient();
    const std::vector<uint32_t> before = writeWords(*target, true, false);
    const int loads = target->stateLoadCounter;

    std::vector<std::vector<uint32_t>> bad;
    for (std::size_t n : {std::size_t(0), std::size_t(4), std::size_t(9), std::size_t(200),
                          good.size() / 2, good.size() - 4, good.size() - 1})
    {
        std::vector<uint32_t> cut(good.begin(), good.begin() + long(n));
        bad.push_back(cut); // the header still claims the whole length
    }
    // Each call adds a fresh copy of good with one word changed, so a refusal can be put down to
    // that word.
    auto patched = [&](std::size_t at, uint32_t value)
    {
        std::vector<uint32_t> w = good;
        w[at] = value;
        bad.push_back(w);
    };
    patched(6, 16);              // payload version below 17
    patched(6, 25);              // newer payload
    patched(1, 25);              // newer format
    patched(8, 554535);          // payload magic
    patched(9, 99);              // engine section version
    patched(10, 40);             // row count
    patched(good.size() - 1, 7); // table without terminator
    for (std::size_t i = 0; i < bad.size(); ++i)
    {
        EXPECT_FALSE(applyWords(*target, bad[i])) << i;
        EXPECT_EQ(target->stateLoadCounter, loads) << i;
        EXPECT_EQ(target->mixer.holdDry, 0.0f) << i;
        EXPECT_EQ(writeWords(*target, true, false), before) << i;
    }

    std::vector<uint32_t> packed = writeWords(*client, true, true);
    // The stream itself is intact, so only the claimed length can cause the refusal.
    packed[5] = 0x80000000u; // plain length 2^31
    EXPECT_FALSE(applyWords(*target, packed));
    packed = writeWords(*client, true, true);
    packed[packed.size() / 2] ^= 0x01010101u; // damaged zlib stream
    EXPECT_FALSE(applyWords(*target, packed));
    EXPECT_EQ(writeWords(*target, true, false), before);
}

TEST_F(PluginStateTest, MessagesUnlessQuiet)
{
    // The last argument of applyWords is quiet. A wrong magic is refused either way, but is
    // reported only when quiet is false.
    std::vector<uint32_t> words = writeWords(*client, false, false);
    words[8] = 554535;
    EXPECT_FALSE(applyWords(*client, words, false, true));
    EXPECT_TRUE(messages.entries().empty());
    EXPECT_FALSE(applyWords(*client, words, false, false));
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_EQ(messages.entries()[0].text, "Wrong Preset Format!");
    words[8] = 554534;
    words[6] = 25;
    EXPECT_FALSE(applyWords(*client, words, false, false));
    ASSERT_EQ(messages.entries().size(), 2u);
    EXPECT_EQ(messages.entries()[1].text, "preset was written with a newer version of Parvatone2");
    // Too old a version is refused without a message, so the count stays at two.
    words[6] = 16;
    EXPECT_FALSE(applyWords(*client, words, false, false));
    EXPECT_EQ(messages.entries().size(), 2u);
}

TEST_F(PluginStateTest, ValuesOutOfRangeAreNotApplied)
{
    client->mixer.setMix(0.7f);
    // An empty name takes a single word, which the offsets below rely on.
    client->programName.clear();
    std::vector<uint32_t> words = writeWords(*client, true, false);
    // Index of the settings flag. The client has no assignments, so the table is just its three
    // words.
    const std::size_t tail = words.size() - kTableWords - KvPluginState::kSettingsWords;
    // tail - 1 is the empty program name; before it reserved, sync, swing, mix, law.
    words[tail - 5] = floatWord(1.5f);
    words[tail - 4] = floatWord(std::numeric_limits<float>::quiet_NaN());
    words[tail - 6] = 9;       // no such mixer law
    words[tail + 6] = 99;      // PatternTrig
    words[tail + 10 + 3] = 50; // colour index of lane 3
    auto other = makeClient();
    // Own values that differ from those in the state, so that keeping them can be told from
    // loading them.
    other->mixer.setMix(0.2f);
    other->mixer.setMode(2);
    ASSERT_TRUE(applyWords(*other, words));
    EXPECT_FLOAT_EQ(other->mixer.mix, 0.2f);
    EXPECT_EQ(other->mixer.law, 2);
    EXPECT_EQ(other->patternEngine->swing, 0.0f);
    // Not everything out of range is handled alike: mix and law keep the client's values, while 99
    // becomes 6 here and colour index 50 gives one fixed colour.
    EXPECT_EQ(other->PatternTrig, 6);
    EXPECT_EQ(other->editContext->laneColour(3), (PtColour{135, 23, 69, 255}));
}

// Each version is loaded with just the tail it has: nothing up to 18, settings and table from 19,
// colours from 20, 115 words to skip in 21, and 103, 117 or 119 automation values from 22 on. What
// a version lacks must keep the value of a new client.
TEST_F(PluginStateTest, OldVersionsLoadWhatTheyHold)
{
    const std::vector<uint32_t> table = {101, 0, 0xFFFFFFFEu};
    struct Case
    {
        int32_t version;
        std::vector<uint32_t> tail;
        bool settings;
        bool colours;
        int automation;
    };
    std::vector<Case> cases;
    cases.push_back({17, {}, false, false, 0});
    cases.push_back({18, {}, false, false, 0});
    auto withTable = [&](std::vector<uint32_t> s, int skip)
    {
        s.insert(s.end(), std::size_t(skip), 0u);
        s.insert(s.end(), table.begin(), table.end());
        return s;
    };
    cases.push_back({19, withTable(settingsBlock(19, 0, 0), 0), true, false, 0});
    cases.push_back({20, withTable(settingsBlock(20, 14, 0), 0), true, true, 0});
    cases.push_back({21, withTable(settingsBlock(21, 14, 0), 115), true, true, 0});
    cases.push_back({22, withTable(settingsBlock(22, 14, 103), 0), true, true, 103});
    cases.push_back({23, withTable(settingsBlock(23, 14, 117), 0), true, true, 117});
    cases.push_back({24, withTable(settingsBlock(24, 14, 119), 0), true, true, 119});
    client->programName = "Old";
    for (const Case& c : cases)
    {
        auto other = makeClient();
        const PtColour colour = other->editContext->laneColour(0);
        ASSERT_TRUE(applyWords(*other, versioned(c.version, c.tail))) << c.version;
        EXPECT_EQ(other->programName, "Old") << c.version;
        EXPECT_EQ(other->getProgram(), c.settings ? 9 : 0) << c.version;
        EXPECT_EQ(other->Random, c.settings ? 1 : 0) << c.version;
        EXPECT_EQ(other->PatternTrig, c.settings ? 2 : 1) << c.version;
        EXPECT_EQ(other->prioritizeAutomation, c.automation > 0 ? 1 : 0) << c.version;
        EXPECT_EQ(other->editContext->laneColour(0),
                  c.colours ? *PtGuiHelper::paletteColour(10) : colour)
            << c.version;
        // Values the version does not store stay at -1. In version 22, i = 102 is the last at 0.5
        // and i = 103 is already -1.
        for (int i = 0; i < KvStateSettings::kAutomationValues; ++i)
            ASSERT_EQ(other->lastAutomationValues[4 + i], i < c.automation ? 0.5f : -1.0f)
                << c.version << " " << i;
    }
    // The skipped words of version 21 follow even an absent settings block.
    auto other = makeClient();
    EXPECT_TRUE(applyWords(*other, versioned(21, withTable({0}, 115))));
    // Without the 115 words the skip has only the three table words to use up, and the state ends
    // too early.
    EXPECT_FALSE(applyWords(*other, versioned(21, withTable({0}, 0))));
    EXPECT_FALSE(applyWords(*other, versioned(16, {})));
}

/// A state without settings whose MIDI-learn table is replaced by table.
std::vector<uint32_t> withTable(KvUniClient& client, const std::vector<uint32_t>& table)
{
    // Unlike versioned, this keeps the settings flag, which is the word just before the table;
    // only the three table words and six per assignment are cut off.
    std::vector<uint32_t> words = writeWords(client, false, false);
    words.resize(words.size() - kTableWords - 6 * std::size_t(client.midiAssignments.totalSize()));
    words.insert(words.end(), table.begin(), table.end());
    words[0] = uint32_t(words.size());
    return words;
}

TEST_F(PluginStateTest, MidiTableRecordsAreCheckedAndSkipped)
{
    // A record is six words: the controller, its pattern and lane, one more word, the parameter
    // and the kind, with -1 where a field does not apply. A record with a bad field is passed over
    // and reading goes on with the next six words, so two of these nine survive.
    const std::vector<uint32_t> table = {101, 0,                       //
                                         200, 0,   1,   2,   1,   -1u, // controller 200
                                         5,   0,   99,  2,   1,   -1u, // lane 99
                                         5,   12,  1,   2,   1,   -1u, // pattern 12
                                         5,   0,   1,   2,   1,   11,  // kind 11
                                         5,   0,   1,   2,   9,   -1u, // parameter past the lane
                                         5,   -1u, -1u, 7,   123, 4,   // host parameter 123
                                         6,   0,   1,   2,   3,   4,   // fine
                                         20,  -1u, -1u, -1u, 124, -1u, // the randomize trigger
                                         5,   -1u, -1u, -1u, 125, -1u, // past it
                                         -2u};
    client->CCRecallLock = 0;
    ASSERT_TRUE(applyWords(*client, withTable(*client, table), false));
    const std::vector<KvMidiAssignmentEntry> expected = {{6, {0, 1, 2, 3, 4}},
                                                         {20, {-1, -1, -1, 124, -1}}};
    EXPECT_EQ(client->copyMidiAssignments(), expected);

    // A newer table: only its version word is read, and the table stays.
    EXPECT_TRUE(applyWords(*client, withTable(*client, {102})));
    EXPECT_EQ(client->copyMidiAssignments(), expected);
    // A table without its end refuses the whole state.
    EXPECT_FALSE(applyWords(*client, withTable(*client, {101, 0, 6, 0, 1, 2, 3, 4})));
    // The record in front of the missing end is valid. Had it been applied, the second entry of
    // expected would be gone.
    EXPECT_EQ(client->copyMidiAssignments(), expected);
}

// The third argument of applyWords tells whether the state comes from the host. With the lock on,
// a preset leaves mine in place, while a host state replaces it.
TEST_F(PluginStateTest, RecallLockKeepsTheTableOfPresetLoads)
{
    const std::vector<KvMidiAssignmentEntry> mine = {{9, {-1, 2, -1, 1, -1}}};
    const std::vector<uint32_t> preset = withTable(*client, {101, 0, 3, 1, 1, 1, 1, 1, -2u});
    client->replaceMidiAssignments(mine);
    client->CCRecallLock = 1;
    ASSERT_TRUE(applyWords(*client, preset, false));
    EXPECT_EQ(client->copyMidiAssignments(), mine);
    ASSERT_TRUE(applyWords(*client, preset, true)); // the host's state always carries it
    EXPECT_EQ(client->copyMidiAssignments().size(), 1u);
    EXPECT_EQ(client->copyMidiAssignments()[0].controller, 3);
    client->replaceMidiAssignments(mine);
    client->CCRecallLock = 0;
    ASSERT_TRUE(applyWords(*client, preset, false));
    EXPECT_EQ(client->copyMidiAssignments()[0].controller, 3);

    // Versions before 19 carry no table: the current one stays.
    client->replaceMidiAssignments(mine);
    ASSERT_TRUE(applyWords(*client, versioned(17, {})));
    EXPECT_EQ(client->copyMidiAssignments(), mine);
}

TEST_F(PluginStateTest, SelectionOutOfRangeReadsAsDefaults)
{
    client->programName.clear();
    std::vector<uint32_t> words = writeWords(*client, false, false);
    const std::size_t name = words.size() - 1 - kTableWords - 1;
    // Five words lie between the selection and the name: law, mix, swing, sync and reserved.
    const std::size_t selection = name - 5 - PtGuiHelper::kSelectionWords;
    // Two words for each of the 14 lanes come first, 14 * 2 = 28. Lanes run from 0 to 13, so 20
    // names none.
    words[selection + 28] = 20; // selected lane
    words[selection + 0] = 12;  // sub-parameter of lane 0
    words[selection + 1] = 77;  // zone slot of lane 0
    auto other = makeClient();
    ASSERT_TRUE(applyWords(*other, words));
    EXPECT_EQ(other->editContext->selectedLane, 0);
    EXPECT_EQ(other->editContext->laneSubParameter[0], 0);
}
} // namespace

TEST_F(PluginStateTest, FullestMidiTableItCanHoldLoadsBack)
{
    // Every list at its limit: the state we hand out must load again.
    std::vector<KvMidiAssignmentEntry> table;
    // Filled controller by controller in rising order, since the comparison at the end depends on
    // order too. The remainders keep pattern and lane in range as i grows.
    for (int32_t c = 0; c < KvMidiAssignmentTable::kControllers; ++c)
        for (int32_t i = 0; i < KvMidiAssignmentTable::kMaxPerController; ++i)
            table.push_back(
                {c, {i % KvMidiAssignment::kPatterns, i % KvMidiAssignment::kLanes, i, 1, -1}});
    ASSERT_EQ(client->replaceMidiAssignments(table), int32_t(table.size()));
    const std::vector<uint32_t> words = writeWords(*client, false, false);
    // Emptied so that the table compared below can only come from the load.
    client->clearMidiAssignments();
    client->CCRecallLock = 0;
    ASSERT_TRUE(applyWords(*client, words, false));
    EXPECT_EQ(client->copyMidiAssignments(), table);
}

TEST_F(PluginStateTest, LoadsFromTheHostAndPresetsLeaveTheHistoryAlone)
{
    // Undo and redo still reach back past a host state load, a preset load and a
    // program change: the history is the user's, not the session's.
    class Counted : public KvCommandBase
    {
    public:
        explicit Counted(int& applied) : applied(applied) {}
        void undo(KvEditTarget*) override { --applied; }
        void redo(KvEditTarget*) override { ++applied; }
        const char* name() const override { return "Counted"; }
        int& applied;
    };
    fillPatterns(*client->patternEngine, 2);
    fillSettings(*client);
    void* data = nullptr;
    const int32_t bytes = client->getChunk(&data, false);
    ASSERT_GT(bytes, 0);
    const std::vector<uint8_t> saved(static_cast<uint8_t*>(data),
                                     static_cast<uint8_t*>(data) + bytes);
    const std::vector<uint32_t> preset = writeWords(*client, false, false);

    auto target = makeClient();
    // Starts at 3 because push does not run a command: after three pushes and one undo, 2 is
    // expected.
    int applied = 3;
    for (int i = 0; i < 3; ++i)
        target->undoStack.push(new Counted(applied));
    // Leaves one command to redo and two to undo, so that a loss in either direction would show.
    target->undoStack.undo(target.get());
    ASSERT_EQ(applied, 2);
    const auto loads = std::vector<std::function<bool()>>{
        [&] { return target->setChunk(const_cast<uint8_t*>(saved.data()), bytes, false) == 1; },
        [&] { return applyWords(*target, preset, false, true); },
        [&]
        {
            target->setProgram(target->getProgram() + 1); // no library here: the number only
            return true;
        },
    };
    for (std::size_t k = 0; k < loads.size(); ++k)
    {
        ASSERT_TRUE(loads[k]()) << k;
        EXPECT_EQ(target->undoStack.count(), 3u) << k;
        EXPECT_EQ(target->undoStack.getPosition(), 2u) << k;
    }
    // Both remaining undos and one redo must still reach the commands: 2 - 2 = 0, then 1.
    target->undoStack.undo(target.get());
    target->undoStack.undo(target.get());
    EXPECT_EQ(applied, 0);
    target->undoStack.redo(target.get());
    EXPECT_EQ(applied, 1);
}
