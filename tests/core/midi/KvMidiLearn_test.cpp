/*
 * Runs MIDI learn and controller playback through a whole client, from a controller event in a
 * processed block to the zone, lane and host values it changes. Arming sets a record waiting; the
 * next controller stores it in the table under its own number and applies its value at once. Later
 * events look up that controller's list and write each target. Values meant for every pattern
 * reach the playing one immediately, while the others may hold them until the block ends or the
 * pattern changes. Some tests call the engine or the mapping functions directly to pin down single
 * rules.
 */
#include "core/effect/KvEffect.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"
#include "support/KvMidiTestSupport.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

namespace
{
KvMidiAssignment rec(int32_t pattern, int32_t lane, int32_t zone, int32_t param, int32_t kind)
{
    return KvMidiAssignment{pattern, lane, zone, param, kind};
}

// Member order matters: the temporary home and the fake host are built before the client and
// destroyed after it.
class MidiLearnTest : public ::testing::Test
{
protected:
    KvTempHome home;
    KvFakeHost host;
    std::unique_ptr<ParameterLogClient> client = std::make_unique<ParameterLogClient>();
    MidiList midi;

    PtPatternEngine& sequencer() { return *dynamic_cast<PtPatternEngine*>(client->engine.get()); }
    PtZone& addZone(int pattern, int lane, int step)
    {
        return *sequencer().rows[pattern][lane].findOrCreateZone(step);
    }
    // The live id is what a record's zone field must carry to name this zone.
    int32_t idOf(const PtZone& zone) { return static_cast<int32_t>(zone.liveId()); }
    void controller(int c, int v)
    {
        // Clearing the log first means that later checks on it, including those for an empty log,
        // speak only of this one controller event.
        client->log.clear();
        midi.add(0, 0xB0, c, v);
        runMidiBlock(*client, midi);
    }
    bool hostParameterSet(int32_t index, float value)
    {
        // Exact float comparison is enough here, because the tests look for the end value 1.0,
        // which controller value 127 gives.
        for (const auto& s : client->log)
            if (s.index == index && s.value == value) return true;
        return false;
    }
};
} // namespace

TEST_F(MidiLearnTest, FirstControllerAfterArmingIsLearnedAndApplied)
{
    client->armMidiLearn(rec(-1, -1, -1, 1, -1));
    EXPECT_GE(client->learnTarget, 0);
    controller(20, 127);
    ASSERT_EQ(client->midiAssignments.size(20), 1);
    EXPECT_EQ(client->midiAssignments.at(20, 0), rec(-1, -1, -1, 1, -1));
    // Learning is one-shot: once a controller is stored, both the target slot and the pending
    // record return to their idle values, so the next controller cannot be learned by accident.
    EXPECT_EQ(client->learnTarget, -1);
    EXPECT_EQ(client->pendingLearnAssignment.load(), KvMidiAssignment::none());
    EXPECT_TRUE(hostParameterSet(1, 1.0f)); // applied at once
    EXPECT_FLOAT_EQ(client->parameterValues[1], 1.0f);

    client->armMidiLearn(rec(-1, -1, -1, 1, -1));
    controller(20, 0);
    EXPECT_EQ(client->midiAssignments.size(20), 1); // the same assignment is kept once
    controller(21, 5);                              // disarmed: nothing learned
    EXPECT_EQ(client->midiAssignments.size(21), 0);
    EXPECT_EQ(client->findMidiAssignment(rec(-1, -1, -1, 1, -1)), 20);
    EXPECT_EQ(client->findMidiAssignment(rec(-1, -1, -1, 2, -1)), -1);

    client->armMidiLearn(rec(-1, -1, -1, 999, -1)); // nonsense from a view: never stored
    controller(22, 5);
    EXPECT_EQ(client->midiAssignments.size(22), 0);
    EXPECT_EQ(client->learnTarget, -1);

    client->armMidiLearn(rec(-1, -1, -1, 3, -1));
    client->cancelMidiLearn();
    controller(23, 5);
    EXPECT_EQ(client->midiAssignments.size(23), 0);
}

TEST_F(MidiLearnTest, EveryPatternRecordMovesAllPatternsOfItsLane)
{
    constexpr int lane = 2, other = 3;
    PtZone& a = addZone(0, lane, 0);
    PtZone& b = addZone(0, lane, 4);
    PtZone& c = addZone(7, lane, 2);
    PtZone& foreign = addZone(7, other, 2);
    foreign.params[2].value = 0.125f;
    // No zone has id 12345, yet a, b and c all move, because a record for every pattern ignores
    // its zone. Lane parameters count from 1 and zone parameters from 0, so number 3 lands in
    // params[2].
    client->replaceMidiAssignments({{30, rec(-1, lane, 12345, 3, -1)}});

    controller(30, 127);
    for (PtZone* z : {&a, &b, &c})
        EXPECT_FLOAT_EQ(z->params[2].value, 1.0f);
    // Rows without zones take it in their default set.
    EXPECT_FLOAT_EQ(sequencer().rows[5][lane].zones[PtEffectRow::defaultSlot].params[2].value,
                    1.0f);
    EXPECT_FLOAT_EQ(foreign.params[2].value, 0.125f);
    EXPECT_TRUE(hostParameterSet(client->laneParamBase[lane] + 3, 1.0f));

    // A modulation setting moves no host parameter.
    client->replaceMidiAssignments({{31, rec(-1, lane, -1, 3, 3)}});
    // Kind 3 selects the smooth setting of the same parameter instead of its value.
    controller(31, 127);
    EXPECT_FLOAT_EQ(c.params[2].smooth, 1.0f);
    EXPECT_TRUE(client->log.empty());
}

TEST_F(MidiLearnTest, PatternRecordsStayInTheirPatternAndZone)
{
    constexpr int lane = 5;
    PtZone& a = addZone(4, lane, 0);
    PtZone& b = addZone(4, lane, 8);
    PtZone& elsewhere = addZone(6, lane, 0);
    PtZone& defaults = sequencer().rows[4][lane].zones[PtEffectRow::defaultSlot];
    // Controller value 127 writes 1.0, so a start value of 0.125 shows clearly which sets were
    // left alone.
    for (PtZone* z : {&a, &b, &elsewhere, &defaults})
        for (auto& p : z->params)
            p.value = 0.125f;
    // Three scopes within pattern 4: zone -1 takes both a and b but not the row's default set, a
    // live id takes just that zone, and 999 matches none.
    client->replaceMidiAssignments({{40, rec(4, lane, -1, 1, -1)},
                                    {41, rec(4, lane, idOf(b), 2, -1)},
                                    {42, rec(4, lane, 999, 2, -1)}});

    controller(40, 127);
    EXPECT_FLOAT_EQ(a.params[0].value, 1.0f);
    EXPECT_FLOAT_EQ(b.params[0].value, 1.0f);
    EXPECT_FLOAT_EQ(elsewhere.params[0].value, 0.125f);
    EXPECT_FLOAT_EQ(defaults.params[0].value, 0.125f);
    EXPECT_TRUE(client->log.empty());

    controller(41, 127);
    EXPECT_FLOAT_EQ(b.params[1].value, 1.0f);
    EXPECT_FLOAT_EQ(a.params[1].value, 0.125f);
    EXPECT_TRUE(client->log.empty()); // not the playing zone

    controller(42, 127); // a zone id that no longer exists does nothing
    EXPECT_FLOAT_EQ(a.params[1].value, 0.125f);
}

TEST_F(MidiLearnTest, ValuesOfOneBlockLandInOrderInEveryPattern)
{
    // The patterns that are not playing take a block's values at its end: the last
    // value of each record and setting, after or before one-pattern values as sent.
    constexpr int lane = 2;
    // Pattern 0 plays and pattern 7 does not, so the two zones show the immediate and the held
    // route. Pattern 5 has no zones, so its default set stands for the row.
    sequencer().selectPattern(0);
    PtZone& here = addZone(0, lane, 0);
    PtZone& there = addZone(7, lane, 2);
    PtParameterData& defaults = sequencer().rows[5][lane].zones[PtEffectRow::defaultSlot].params[2];
    client->replaceMidiAssignments({{30, rec(-1, lane, -1, 3, -1)},
                                    {32, rec(7, lane, -1, 3, -1)},
                                    {33, rec(-1, lane, -1, 3, 3)}});
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, int>> sent; // controller, value; one a frame
        float here, there, thereSmooth;
    };
    // In the second case controller 32 sends 0 last, so pattern 7 ends at 0 while pattern 0 keeps
    // 1.0. In the third the order is reversed and the later 0 reaches both. In the fourth, smooth
    // is a field of its own, so its 1.0 survives the value that follows.
    const Case cases[] = {
        {"a stream: the last value", {{30, 10}, {30, 64}, {30, 127}}, 1.0f, 1.0f, 0.0f},
        {"one pattern after every pattern", {{30, 127}, {32, 0}}, 1.0f, 0.0f, 0.0f},
        {"every pattern after one pattern", {{32, 127}, {30, 0}}, 0.0f, 0.0f, 0.0f},
        {"a setting between two values", {{30, 127}, {33, 127}, {30, 0}}, 0.0f, 0.0f, 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Only smooth needs a reset: each case writes the value in both zones, but just the last
        // one writes smooth.
        there.params[2].smooth = 0.0f;
        for (std::size_t i = 0; i < c.sent.size(); ++i)
            midi.add(int32_t(i), 0xB0, c.sent[i].first, c.sent[i].second);
        runMidiBlock(*client, midi);
        // The end of the block must leave nothing waiting, or the checks on pattern 7 would read
        // old values.
        EXPECT_FALSE(sequencer().hasHeldWrites());
        EXPECT_FLOAT_EQ(here.params[2].value, c.here);
        EXPECT_FLOAT_EQ(there.params[2].value, c.there);
        EXPECT_FLOAT_EQ(there.params[2].smooth, c.thereSmooth);
        EXPECT_FLOAT_EQ(defaults.value, c.here); // every-pattern values only
    }
}

TEST_F(MidiLearnTest, HeldValuesLandBeforeAPatternChangeAndNeverOverANewerOne)
{
    constexpr int lane = 4;
    sequencer().selectPattern(0);
    PtZone& here = addZone(0, lane, 0);
    PtZone& there = addZone(7, lane, 3);
    PtRecordWrite w;
    w.field = &PtParameterData::value;

    w.x = 0.75f;
    // The last argument lets patterns that are not playing wait for their value; with false they
    // are written at once.
    sequencer().writeEveryPattern(lane, 1, 0, w, true);
    EXPECT_FLOAT_EQ(here.params[1].value, 0.75f); // the playing pattern at once
    EXPECT_NE(there.params[1].value, 0.75f);      // the others wait
    EXPECT_TRUE(sequencer().hasHeldWrites());
    // Changing the pattern has to deliver held values first, so that pattern 7 starts with 0.75
    // rather than its old value.
    sequencer().selectPattern(7);
    EXPECT_FLOAT_EQ(there.params[1].value, 0.75f);
    EXPECT_FALSE(sequencer().hasHeldWrites());

    w.x = 0.5f;
    sequencer().writeEveryPattern(lane, 1, 0, w, true);
    // The roles have swapped: pattern 7 now plays and takes 0.5 at once, while pattern 0 keeps
    // 0.75 and has 0.5 waiting.
    EXPECT_FLOAT_EQ(there.params[1].value, 0.5f);
    EXPECT_FLOAT_EQ(here.params[1].value, 0.75f);
    w.x = 0.25f;
    // This newer write must also cancel the 0.5 still held for pattern 0. If it did not, the flush
    // below would put 0.5 over 0.25.
    sequencer().writeEveryPattern(lane, 1, 0, w, false); // everywhere at once
    sequencer().flushHeldWrites();
    EXPECT_FLOAT_EQ(here.params[1].value, 0.25f);
    EXPECT_FLOAT_EQ(there.params[1].value, 0.25f);
}

TEST_F(MidiLearnTest, PlayingZoneAlsoMovesTheLaneNow)
{
    constexpr int lane = 2; // six parameters: K = 7 is the dry/wet
    PtZone& z = addZone(1, lane, 0);
    // The playing zone is set by hand. A record that names it changes the stored zone and also the
    // live lane and the host parameter.
    sequencer().playingZone[lane] = &z;
    client->replaceMidiAssignments(
        {{50, rec(1, lane, idOf(z), 7, -1)}, {51, rec(1, lane, idOf(z), 3, -1)}});

    // On this lane number 7 is the mix, kept in params[7] and copied to the lane's own mix, which
    // follows the controller from 1.0 down to 0.0.
    controller(50, 127);
    EXPECT_FLOAT_EQ(z.params[7].value, 1.0f);
    EXPECT_FLOAT_EQ(sequencer().laneSlots[lane]->laneMix, 1.0f);
    controller(50, 0);
    EXPECT_FLOAT_EQ(sequencer().laneSlots[lane]->laneMix, 0.0f);

    controller(51, 127);
    EXPECT_FLOAT_EQ(z.params[2].value, 1.0f);
    EXPECT_TRUE(hostParameterSet(client->laneParamBase[lane] + 3, 1.0f));
    sequencer().playingZone[lane] = nullptr;
}

TEST_F(MidiLearnTest, LaneParameterNumberingFollowsTheUnit)
{
    // Zone record behind lane parameter K for units of N parameters.
    const struct
    {
        // For units of 5, 6 and 7 parameters the mix sits in record 7 and its host offset is N +
        // 1: 6, 7 and 8. With eight parameters record 7 is the eighth parameter itself. A record
        // of -1 means the number names nothing, and its host offset is not checked.
        int32_t n, k, record, hostOffset;
    } cases[] = {
        {7, 1, 0, 1}, {7, 7, 6, 7},  {7, 8, 7, 8}, // seven: K = 7 is the seventh parameter
        {6, 6, 5, 6}, {6, 7, 7, 7},  {6, 8, 7, 7}, // six: K = 7 and K = 8 both the mix
        {5, 6, 7, 6}, {5, 7, -1, 0}, {5, 8, 7, 6}, // five: K = 7 names nothing
        {8, 8, 7, 8}, {8, 9, -1, 0},               // eight: the unit mixes itself
    };
    for (const auto& c : cases)
    {
        const int32_t record = KvMidiLearn::targetRecord(c.k, c.n);
        EXPECT_EQ(record, c.record) << "N " << c.n << " K " << c.k;
        if (record >= 0)
        {
            EXPECT_EQ(KvMidiLearn::hostOffset(record, c.n), c.hostOffset);
        }
    }

    // End to end on a real seven-parameter lane: its seventh knob, not the lane mix.
    constexpr int lane = 0;
    ASSERT_EQ(KvMidiLearn::unitParameterCount(sequencer(), lane), 7);
    PtZone& z = addZone(2, lane, 0);
    z.params[7].value = 0.125f;
    sequencer().laneSlots[lane]->laneMix = 0.25f;
    sequencer().playingZone[lane] = &z;
    // With seven parameters, number 7 is params[6], so the stored mix must stay at 0.125 and the
    // lane's at 0.25. A six-parameter lane would send the same number to the mix.
    client->replaceMidiAssignments({{60, rec(2, lane, idOf(z), 7, -1)}});
    controller(60, 127);
    EXPECT_FLOAT_EQ(z.params[6].value, 1.0f);
    EXPECT_FLOAT_EQ(z.params[7].value, 0.125f);
    EXPECT_FLOAT_EQ(sequencer().laneSlots[lane]->laneMix, 0.25f);
    EXPECT_TRUE(hostParameterSet(client->laneParamBase[lane] + 7, 1.0f));
    sequencer().playingZone[lane] = nullptr;
}

TEST_F(MidiLearnTest, ModulationPanelMixNumberIsStoredAsTheLaneDryWet)
{
    constexpr int lane = 13; // five parameters: the dry/wet is K = 6
    ASSERT_EQ(KvMidiLearn::unitParameterCount(sequencer(), lane), 5);
    PtZone& z = addZone(0, lane, 0);
    // Number 8 leads to record 7, whose host offset on a five-parameter lane is 6, and 6 is what
    // gets stored. Find and remove have to translate in the same way, so that either number
    // reaches the one stored record.
    client->armMidiLearn(rec(0, lane, idOf(z), 8, -1));
    controller(80, 127);
    ASSERT_EQ(client->midiAssignments.size(80), 1);
    EXPECT_EQ(client->midiAssignments.at(80, 0), rec(0, lane, idOf(z), 6, -1));
    EXPECT_FLOAT_EQ(z.params[7].value, 1.0f);
    EXPECT_EQ(client->findMidiAssignment(rec(0, lane, idOf(z), 8, -1)), 80);
    EXPECT_EQ(client->findMidiAssignment(rec(0, lane, idOf(z), 6, -1)), 80);
    client->Midiperzone = 1;
    client->removeMidiAssignment(rec(0, lane, idOf(z), 8, -1));
    EXPECT_EQ(client->midiAssignments.size(80), 0);
}

TEST_F(MidiLearnTest, KindsSetTheirModulationSetting)
{
    PtParameterData d;
    // The coefficient is a per-sample decay: 0.99979117 to the power 44100 is about 0.0001, so a
    // full knob takes one second to fall that far. Controller value 1 gives 1/127 of that time,
    // and 0.97382457 is the full-knob coefficient to the power 127.
    KvMidiLearn::applyKind(d, 0, 127, 44100.0f);
    EXPECT_FLOAT_EQ(d.attackKnob, 1.0f);
    EXPECT_NEAR(d.attackCoef, 0.99979117, 1e-7);
    KvMidiLearn::applyKind(d, 0, 1, 44100.0f);
    EXPECT_NEAR(d.attackCoef, 0.97382457, 1e-6);
    KvMidiLearn::applyKind(d, 1, 127, 44100.0f);
    EXPECT_FLOAT_EQ(d.releaseKnob, 1.0f);
    EXPECT_NEAR(d.releaseCoef, 0.99979117, 1e-7);
    // Depth and amount run from -1 to 1 across the controller's range, unlike the settings in the
    // table below, which run from 0 to 1.
    KvMidiLearn::applyKind(d, 2, 0, 44100.0f);
    EXPECT_FLOAT_EQ(d.depth, -1.0f);
    KvMidiLearn::applyKind(d, 2, 127, 44100.0f);
    EXPECT_FLOAT_EQ(d.depth, 1.0f);
    KvMidiLearn::applyKind(d, 6, 0, 44100.0f);
    EXPECT_FLOAT_EQ(d.amount, -1.0f);

    const struct
    {
        int32_t kind;
        KvRelaxed<float> PtParameterData::*field;
    } norms[] = {{-1, &PtParameterData::value},  {3, &PtParameterData::smooth},
                 {4, &PtParameterData::repeats}, {5, &PtParameterData::decay},
                 {7, &PtParameterData::offset},  {8, &PtParameterData::speed},
                 {9, &PtParameterData::target},  {10, &PtParameterData::slope}};
    for (const auto& n : norms)
    {
        PtParameterData r;
        KvMidiLearn::applyKind(r, n.kind, 127, 48000.0f);
        EXPECT_FLOAT_EQ(r.*(n.field), 1.0f) << n.kind;
        KvMidiLearn::applyKind(r, n.kind, 0, 48000.0f);
        EXPECT_FLOAT_EQ(r.*(n.field), 0.0f) << n.kind;
    }
    // Kinds 11 and -2 lie just outside the accepted -1 to 10. Had they been taken for their
    // neighbours, slope or value would now be 1.0.
    PtParameterData untouched;
    KvMidiLearn::applyKind(untouched, 11, 127, 48000.0f);
    KvMidiLearn::applyKind(untouched, -2, 127, 48000.0f);
    EXPECT_FLOAT_EQ(untouched.value, 0.0f);
    EXPECT_FLOAT_EQ(untouched.slope, 0.5f);
}

TEST_F(MidiLearnTest, LaneOnOffAndHostParameters)
{
    // Lane parameter 0 is the lane's on/off switch and maps to the lane's base index in the host.
    // Two records under one controller are both applied by a single event.
    client->replaceMidiAssignments({{70, rec(-1, 9, -1, 0, -1)}, {70, rec(-1, -1, -1, 2, -1)}});
    controller(70, 127);
    ASSERT_EQ(client->log.size(), 2u); // in list order
    EXPECT_EQ(client->log[0].index, client->laneParamBase[9]);
    EXPECT_EQ(client->log[1].index, 2);
    EXPECT_FLOAT_EQ(client->log[1].value, 1.0f);
}

TEST_F(MidiLearnTest, RemovalFollowsMidiperzone)
{
    client->replaceMidiAssignments({{3, rec(-1, 5, -1, 2, -1)}, {4, rec(3, 5, 77, 2, -1)}});
    // With Midiperzone at 1, removal needs the same pattern and zone, so the record for every
    // pattern on controller 3 stays.
    client->Midiperzone = 1;
    client->removeMidiAssignment(rec(3, 5, 77, 2, -1));
    EXPECT_EQ(client->midiAssignments.size(3), 1);
    EXPECT_EQ(client->midiAssignments.size(4), 0);

    client->replaceMidiAssignments(
        {{3, rec(-1, 5, -1, 2, -1)}, {3, rec(1, 5, 9, 2, -1)}, {4, rec(3, 5, 77, 2, -1)}});
    // With 0, pattern and zone are ignored. Both records under controller 3 match, but each list
    // gives up only its first match, so the one for pattern 1 remains.
    client->Midiperzone = 0;
    client->removeMidiAssignment(rec(3, 5, 77, 2, -1));
    ASSERT_EQ(client->midiAssignments.size(3), 1); // one per list
    EXPECT_EQ(client->midiAssignments.at(3, 0), rec(1, 5, 9, 2, -1));
    EXPECT_EQ(client->midiAssignments.size(4), 0);
}

TEST_F(MidiLearnTest, DamagedTablesAreFilteredAndCopiesAreWhole)
{
    // Six entries each break one rule: controllers -1 and 128, pattern 12, lane 14, parameter 9
    // and kind 11. The last two sit exactly on a limit and must be kept.
    const std::vector<KvMidiAssignmentEntry> entries = {
        {-1, rec(-1, -1, -1, 1, -1)}, {128, rec(-1, -1, -1, 1, -1)}, {5, rec(12, 0, -1, 1, -1)},
        {5, rec(0, 14, -1, 1, -1)},   {5, rec(0, 0, -1, 9, -1)},     {5, rec(0, 0, -1, 1, 11)},
        {6, rec(0, 0, -1, 1, 10)},    {7, rec(-1, -1, -1, 122, -1)}};
    // The answer is the number of entries kept, not the number given; a bad entry is skipped
    // without rejecting the rest.
    EXPECT_EQ(client->replaceMidiAssignments(entries), 2);
    const auto copy = client->copyMidiAssignments();
    ASSERT_EQ(copy.size(), 2u);
    EXPECT_EQ(copy[0], (KvMidiAssignmentEntry{6, rec(0, 0, -1, 1, 10)}));
    EXPECT_EQ(copy[1], (KvMidiAssignmentEntry{7, rec(-1, -1, -1, 122, -1)}));
    controller(5, 127); // nothing to apply, nothing breaks
    EXPECT_TRUE(client->log.empty());
    client->clearMidiAssignments();
    EXPECT_EQ(client->midiAssignments.totalSize(), 0);
}
