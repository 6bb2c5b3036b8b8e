/*
 * Exercises the state that editing views share: lane colours, the listener list, the lane to host
 * parameter mapping, and the current selection. Selection is fed in two ways, as a chunk section
 * of words and as a snapshot, and both end in the same fields: lane, zone, sub-parameter and the
 * record inside the zone. A recording listener checks that a change is announced and a repeat or
 * rejected input is not. The temporary home is constructed before the helper, so stored colours
 * have to be written between the two.
 */
#include "core/edit/PtGuiHelper.h"

#include "support/PtChunkWords.h"
#include "support/PtEngineFixture.h"

#include "platform/KvRegistry.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Logs the tag followed by the decimal message code, so one shared log shows the order across
// several listeners. With an empty tag an entry is the bare code. The log is borrowed and must
// outlive the listener.
struct RecordingListener : KvInfoListener
{
    std::vector<std::string>* log;
    std::string tag;
    RecordingListener(std::vector<std::string>* l, std::string t) : log(l), tag(std::move(t)) {}
    void onInform(int message, void*) override { log->push_back(tag + std::to_string(message)); }
};
} // namespace

TEST(GuiHelperColours, DefaultsComeFromThePalette)
{
    KvTempHome home;
    PtGuiHelper helper;
    for (int lane = 0; lane < PtGuiHelper::kLanes; ++lane)
        EXPECT_EQ(helper.laneColour(lane), ColorPalette[ptLaneKinds[lane].paletteIndex]) << lane;
    // The loop above compares with the table itself and would still pass if the table were
    // altered, so three lanes are also pinned to literal colours.
    EXPECT_EQ(helper.laneColour(0), (PtColour{140, 22, 159, 255}));
    EXPECT_EQ(helper.laneColour(2), (PtColour{249, 86, 153, 255}));
    EXPECT_EQ(helper.laneColour(13), (PtColour{137, 72, 220, 255}));
    EXPECT_EQ(helper.coloursChanged, 0);
}

TEST(GuiHelperColours, StoredIndexesAndOutOfRangeOnes)
{
    KvTempHome home;
    // The entries must exist before the helper is constructed, since nothing later tells it to
    // read them again. Key "col" plus the lane number holds a palette index, not a colour.
    ASSERT_TRUE(writeRegistryInt("col3", 50));
    ASSERT_TRUE(writeRegistryInt("col5", 44));
    ASSERT_TRUE(writeRegistryInt("col6", -1)); // 4294967295 as unsigned
    PtGuiHelper helper;
    EXPECT_EQ(helper.laneColour(3), (PtColour{135, 23, 69, 255}));
    EXPECT_EQ(helper.laneColour(5), (PtColour{118, 107, 94, 255}));
    // An index of -1 gives palette entry 0. Lane 4 below has nothing stored and shows its own
    // default, entry 6.
    EXPECT_EQ(helper.laneColour(6), ColorPalette[0]);
    EXPECT_EQ(helper.laneColour(4), ColorPalette[6]);
    EXPECT_EQ(helper.coloursChanged, 0);
}

TEST(GuiHelperColours, SetOnlyFlagsRealChanges)
{
    KvTempHome home;
    PtGuiHelper helper;
    // Writing back the current colour is no change, so coloursChanged stays 0.
    helper.setLaneColour(1, helper.laneColour(1));
    EXPECT_EQ(helper.coloursChanged, 0);
    PtColour c = helper.laneColour(1);
    // Alpha takes part in the comparison: 255 to 254 alone counts as a change.
    c.a = 254;
    helper.setLaneColour(1, c);
    EXPECT_EQ(helper.coloursChanged, 1);
    EXPECT_EQ(helper.laneColour(1), c);
    helper.setLaneColour(99, c); // ignored
    // Lookup by index falls back to entry 0 outside the table, while the reverse lookup answers -1
    // for a colour the table lacks. Callers must handle the two differently.
    EXPECT_EQ(*PtGuiHelper::paletteColour(45), ColorPalette[0]);
    EXPECT_EQ(*PtGuiHelper::paletteColour(-3), ColorPalette[0]);
    EXPECT_EQ(PtGuiHelper::paletteIndexOf(ColorPalette[27]), 27);
    EXPECT_EQ(PtGuiHelper::paletteIndexOf(PtColour{1, 2, 3, 4}), -1);
    EXPECT_EQ(*PtGuiHelper::dimTextColour(), (PtColour{128, 122, 132, 255}));
    EXPECT_EQ(*PtGuiHelper::brightTextColour(), (PtColour{233, 223, 249, 255}));
    EXPECT_EQ(*PtGuiHelper::whiteColour(), (PtColour{255, 255, 255, 255}));
}

TEST(GuiHelperListeners, OrderDuplicatesAndRemoval)
{
    KvTempHome home;
    PtGuiHelper helper;
    std::vector<std::string> log;
    RecordingListener a(&log, "a"), b(&log, "b");
    helper.addListener(&a);
    helper.addListener(&b);
    // Adding a listener twice keeps two entries, and it is told twice, each time at its own place
    // in the order.
    helper.addListener(&a);
    helper.inform(PtGuiHelper::ZoneLayoutChanged);
    EXPECT_EQ(log, (std::vector<std::string>{"a4", "b4", "a4"}));

    // The list a, b, a becomes b, a, so the remaining entry of a is now told after b.
    helper.removeListener(&a); // the first entry only
    EXPECT_TRUE(helper.hasListener(&a));
    log.clear();
    helper.inform(2);
    EXPECT_EQ(log, (std::vector<std::string>{"b2", "a2"}));
    helper.removeListener(&a);
    helper.removeListener(&a); // absent: nothing
    EXPECT_FALSE(helper.hasListener(&a));
}

TEST(GuiHelperListeners, ListenerLeavingWhileToldIsSafe)
{
    KvTempHome home;
    PtGuiHelper helper;
    std::vector<std::string> log;
    RecordingListener later(&log, "later");
    // Removes itself and the listener after it from inside the callback, so inform has to cope
    // with its list shrinking while it walks it.
    struct Leaver : KvInfoListener
    {
        PtGuiHelper* h;
        KvInfoListener* other;
        void onInform(int, void*) override
        {
            h->removeListener(this);
            h->removeListener(other);
        }
    } leaver;
    leaver.h = &helper;
    leaver.other = &later;
    helper.addListener(&leaver);
    helper.addListener(&later);
    helper.inform(0);
    EXPECT_TRUE(log.empty()); // removed before its turn: not called
    EXPECT_FALSE(helper.hasListener(&leaver));
}

TEST(GuiHelperParameters, HostIndexOfLaneSubParameters)
{
    KvTempHome home;
    PtGuiHelper helper;
    // A lane's base is one below the index of its first sub-parameter: lane 0 has base 4 and
    // starts at 5.
    const int bases[PtGuiHelper::kLanes] = {4,  13, 22, 30, 38, 46,  55,
                                            64, 72, 81, 89, 98, 107, 116};
    for (int lane = 0; lane < PtGuiHelper::kLanes; ++lane)
    {
        const int n = ptLaneKinds[lane].hostParameters;
        const int b = bases[lane];
        EXPECT_EQ(helper.hostParameterIndex(lane, 0), b + 1) << lane;
        // Slot 7 is the eighth parameter in a lane with eight. In a shorter lane it follows
        // directly after the lane's own parameters: lane 2 has six, at 23 to 28, so slot 7 is 29
        // and the slots between, here 6, have no host index.
        EXPECT_EQ(helper.hostParameterIndex(lane, 7), n == 8 ? b + 8 : b + 1 + n) << lane;
        for (int p = n; p < 7; ++p)
            EXPECT_EQ(helper.hostParameterIndex(lane, p), -1) << lane << " " << p;
    }
    EXPECT_EQ(helper.hostParameterIndex(2, 3), 22 + 4); // 6 parameters, base 22
    EXPECT_EQ(helper.hostParameterIndex(2, 7), 22 + 7);
    EXPECT_EQ(helper.hostParameterIndex(13, 7), 122); // the last host parameter
    EXPECT_EQ(helper.hostParameterIndex(14, 0), -1);
    EXPECT_EQ(helper.hostParameterIndex(-1, 0), -1);
    EXPECT_EQ(helper.hostParameterIndex(0, 8), -1);
}

namespace
{
// Member order matters: the listener takes the address of the log, and the helper is destroyed
// before the engine it is connected to.
struct Selection : ::testing::Test
{
    KvTempHome home;
    PtEngineFixture fx;
    PtGuiHelper helper;
    std::vector<std::string> log;
    RecordingListener listener{&log, ""};

    void SetUp() override
    {
        helper.connect(nullptr, nullptr, fx.engine.get());
        // Added after connect, so the log holds nothing that connecting may have sent.
        helper.addListener(&listener);
    }
    // Counts whole entries equal to the code, which works because this listener's tag is empty.
    int messages(int code) const
    {
        return static_cast<int>(std::count(log.begin(), log.end(), std::to_string(code)));
    }
    std::vector<uint32_t> section() const
    {
        return writtenWords([this](KvChunk& c) { helper.writeSelection(c); });
    }
};
} // namespace

// Each of the 14 lanes takes two words, its sub-parameter at 2 * lane and its zone slot at 2 *
// lane + 1. Word 28 is the selected lane, which makes 29. Lane 3 therefore lands in words 6 and 7.
TEST_F(Selection, SectionIsTwentyNineWordsAndRoundTrips)
{
    EXPECT_EQ(fx.engine->editContext, &helper);
    PtZone& z3 = fx.addZone(0, 3, 2, 4);
    PtZone& z5 = fx.addZone(0, 5, 0, 1);
    PtZone& z5b = fx.addZone(0, 5, 6, 7);
    helper.laneSubParameter[3] = 7;
    helper.laneZone[3] = &z3;
    helper.laneZone[5] = &z5b;
    helper.laneZone[6] = &fx.row(0, 6).zones[4]; // a free slot writes -1
    helper.selectedLane = 5;

    std::vector<uint32_t> words = section();
    ASSERT_EQ(words.size(), 29u);
    const int slot3 = int(&z3 - fx.row(0, 3).zones);
    const int slot5 = int(&z5b - fx.row(0, 5).zones);
    EXPECT_EQ(words[6], 7u);
    EXPECT_EQ(int32_t(words[7]), slot3);
    EXPECT_EQ(int32_t(words[11]), slot5);
    EXPECT_EQ(int32_t(words[13]), -1);
    // A lane without a remembered zone writes -1 too, just like the free slot of lane 6.
    EXPECT_EQ(int32_t(words[1]), -1);
    EXPECT_EQ(words[28], 5u);

    PtGuiHelper other;
    other.connect(nullptr, nullptr, fx.engine.get());
    auto reader = wordReader(words);
    ASSERT_TRUE(other.readSelection(*reader));
    EXPECT_EQ(other.selectedLane, 5);
    // The section does not store the selected zone itself; it follows from the selected lane's
    // slot, and the record from that lane's sub-parameter, here 0.
    EXPECT_EQ(other.selectedZone, &z5b);
    EXPECT_EQ(other.laneZone[3], &z3);
    EXPECT_EQ(other.laneZone[6], nullptr);
    EXPECT_EQ(other.laneSubParameter[3], 7);
    EXPECT_EQ(other.selectedRecord, &z5b.params[0]);
    EXPECT_EQ(writtenWords([&](KvChunk& c) { other.writeSelection(c); }), words);
    (void)z5;
}

TEST_F(Selection, MissingSelectedZoneFallsBackOnce)
{
    PtZone& first = fx.addZone(0, 2, 5, 6);
    fx.addZone(0, 2, 9, 9);
    std::vector<uint32_t> words(29, 0);
    // Zero would name slot 0, so "no zone" has to be written out as -1 for every lane.
    for (int lane = 0; lane < 14; ++lane)
        words[2 * lane + 1] = uint32_t(-1);
    words[2 * 2] = 3; // sub-parameter of lane 2
    words[28] = 2;
    auto reader = wordReader(words);
    ASSERT_TRUE(helper.readSelection(*reader));
    EXPECT_EQ(helper.selectedZone, &first);
    EXPECT_EQ(helper.laneZone[2], &first);
    EXPECT_EQ(helper.selectedRecord, &first.params[3]);
    // The fallback to the lane's first zone is part of the one selection message, not a second
    // one.
    EXPECT_EQ(messages(0), 1);
    EXPECT_EQ(log.size(), 1u);

    words[28] = 4; // a lane without zones: its default set, slot 31
    auto again = wordReader(words);
    ASSERT_TRUE(helper.readSelection(*again));
    EXPECT_EQ(helper.selectedZone, &fx.row(0, 4).zones[31]);
    EXPECT_EQ(helper.currentDefaultZone(), &fx.row(0, 4).zones[31]);
    EXPECT_EQ(helper.firstUsedZone(), nullptr);
}

// Each bad value is replaced by itself and the read still succeeds: sub-parameters become 0, slots
// become no zone, the lane becomes 0. Lane 0 then has no zone to select, so its default set in
// slot 31 is taken.
TEST_F(Selection, DamagedSectionStaysInBounds)
{
    std::vector<uint32_t> words(29, 0);
    words[0] = 9;            // sub-parameter past 7
    words[1] = 40;           // slot past 31
    words[2] = uint32_t(-5); // negative sub-parameter
    words[3] = uint32_t(-7); // negative slot
    words[28] = 20;          // lane past 13
    auto reader = wordReader(words);
    ASSERT_TRUE(helper.readSelection(*reader));
    EXPECT_EQ(helper.selectedLane, 0);
    EXPECT_EQ(helper.laneSubParameter[0], 0);
    EXPECT_EQ(helper.laneSubParameter[1], 0);
    EXPECT_EQ(helper.laneZone[1], nullptr);
    EXPECT_EQ(helper.selectedZone, &fx.row(0, 0).zones[31]);
}

TEST_F(Selection, ShortSectionChangesNothing)
{
    helper.selectedLane = 6;
    helper.laneSubParameter[6] = 2;
    // One word short, and filled with 1 so that a reader storing words as they arrive would show
    // up in lane 0's sub-parameter. Nothing may be changed until the whole section has been read.
    std::vector<uint32_t> words(28, 1);
    auto reader = wordReader(words);
    EXPECT_FALSE(helper.readSelection(*reader));
    EXPECT_EQ(helper.selectedLane, 6);
    EXPECT_EQ(helper.laneSubParameter[0], 0);
    EXPECT_EQ(helper.laneSubParameter[6], 2);
    EXPECT_TRUE(log.empty());
}

TEST_F(Selection, SnapshotsAndMessages)
{
    PtZone& z = fx.addZone(0, 8, 1, 3);
    const int slot = int(&z - fx.row(0, 8).zones);
    // A snapshot names a zone by slot and live id together, so it can tell whether the slot still
    // holds the same zone.
    PtSelectionSnapshot snap{0, 8, {slot, z.liveId()}, 5};
    helper.applySelection(snap);
    EXPECT_EQ(messages(0), 1);
    EXPECT_EQ(helper.selectedRecord, &z.params[5]);
    EXPECT_EQ(helper.laneZone[8], &z);
    // Lane 8 has base 72, so sub-parameter 5 is host parameter 78.
    EXPECT_EQ(helper.selectedHostParameter(), 72 + 1 + 5);

    PtSelectionSnapshot got;
    helper.getSelection(got);
    EXPECT_EQ(got.pattern, 0);
    EXPECT_EQ(got.lane, 8);
    EXPECT_EQ(got.zone, (PtZoneRef{slot, z.liveId()}));
    EXPECT_EQ(got.subParameter, 5);

    helper.applySelection(got); // identical: silent
    EXPECT_EQ(messages(0), 1);

    // Applying a snapshot also switches the engine's pattern. Unlike reading a section, it leaves
    // the selection empty when the zone is gone; only laneZoneOrDefault offers slot 31.
    got.pattern = 3; // the same slot of pattern 3's row is free: no zone there
    helper.applySelection(got);
    EXPECT_EQ(fx.engine->currentPattern, 3);
    EXPECT_EQ(messages(0), 2);
    EXPECT_EQ(helper.selectedZone, nullptr);
    EXPECT_EQ(helper.laneZoneOrDefault(8), &fx.row(3, 8).zones[31]);

    // An invalid lane or sub-parameter rejects the whole snapshot: no message, and lane 8 stays
    // selected.
    helper.applySelection(PtSelectionSnapshot{0, 14, {}, 0}); // no such lane
    helper.applySelection(PtSelectionSnapshot{0, 1, {}, 8});  // no such sub-parameter
    EXPECT_EQ(messages(0), 2);
    EXPECT_EQ(helper.selectedLane, 8);
}

// A restore may give a slot another zone: the snapshot then names no zone, and a free
// slot is never selected.
TEST_F(Selection, SnapshotOfAMovedZoneSelectsNothing)
{
    PtZone& z = fx.addZone(0, 8, 1, 3);
    const int slot = int(&z - fx.row(0, 8).zones);
    // The slot is in use but the id differs, so the zone does not match.
    const PtSelectionSnapshot stale{0, 8, {slot, z.liveId() + 7}, 0};
    helper.applySelection(stale);
    EXPECT_EQ(helper.selectedZone, nullptr);
    // Here the slot is free and is refused even with id 0.
    helper.applySelection(PtSelectionSnapshot{0, 8, {slot + 1, 0}, 0});
    EXPECT_EQ(helper.selectedZone, nullptr);
    helper.applySelection(PtSelectionSnapshot{0, 8, {slot, z.liveId()}, 0});
    EXPECT_EQ(helper.selectedZone, &z);
}
