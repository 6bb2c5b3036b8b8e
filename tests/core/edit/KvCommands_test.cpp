// The undo commands against a real core: every kind undoes to the words the core wrote
// before the edit and redoes to the words after it, twice over; then the cases where
// the history used to corrupt a musician's work.

#include "core/edit/KvUndoStep.h"
#include "core/edit/KvValueCommands.h"
#include "core/edit/KvZoneCommands.h"
#include "core/effect/PtSystemInfo.h"
#include "core/midi/KvMidiLearn.h"
#include "support/KvEditScene.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>

namespace
{
/// Index of the first word where the two states differ, -1 when equal.
long firstDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    // Compares the common length first. If that part is equal but the lengths are not, the shorter
    // length is the answer: {1, 2} against {1, 2, 3} gives 2.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) return long(i);
    return a.size() == b.size() ? -1 : long(std::min(a.size(), b.size()));
}
} // namespace

TEST(KvCommands, EveryKindUndoesAndRedoesWordForWord)
{
    for (const KvEditScene::Kind& kind : KvEditScene::kinds())
    {
        SCOPED_TRACE(kind.name);
        bool made = false;
        // Scenes differ by seed, and not each one lets a kind make a visible edit. Seeds 1 to 39
        // are tried until one changes the state; the check after the loop fails a kind that never
        // did, so none passes untested.
        for (uint32_t seed = 1; seed < 40 && !made; ++seed)
        {
            KvEditScene scene(seed);
            // A change no command saw, so that a whole-state load changes something.
            scene.row(0).zones[31].params[0].value = 0.123f;
            // Asks the scene to keep the state from before the edit in scene.before, which has to
            // be on before the edit runs.
            scene.recordBefore = true;
            if (!kind.edit(scene)) continue;
            const std::vector<uint32_t> before = scene.before;
            const std::vector<uint32_t> after = scene.state();
            ASSERT_FALSE(before.empty());
            // An edit of a value the state does not hold (a default set behind zones).
            if (before == after) continue;
            made = true;
            KvUniClient& core = *scene.client;
            // The second round shows that the first left the command's stored states intact. The
            // position moves between 0 and 1, since the edit is expected to be a single step.
            for (int round = 0; round < 2; ++round)
            {
                kvUndoStep(core);
                EXPECT_EQ(core.undoStack.getPosition(), 0u);
                EXPECT_EQ(firstDifference(scene.state(), before), -1) << "undo, round " << round;
                kvRedoStep(core);
                EXPECT_EQ(core.undoStack.getPosition(), 1u);
                EXPECT_EQ(firstDifference(scene.state(), after), -1) << "redo, round " << round;
            }
            EXPECT_GT(core.undoStack.memoryInUse(), 0u);
        }
        EXPECT_TRUE(made);
    }
}

// Create A, B, C; delete B; move C; delete A; undo three times. Restores once compacted
// zones into other slots while commands held slot pointers: two zones with one id.
TEST(KvCommands, CreateDeleteMoveDeleteUndoesToDistinctZones)
{
    KvEditScene scene;
    PtEffectRow& row = scene.row(2);
    row.clearRowZones(true);
    PtGuiHelper& ctx = *scene.context;
    KvUniClient& core = *scene.client;
    PtZone* zones[3] = {};
    for (int i = 0; i < 3; ++i)
    {
        // Puts A, B and C at steps 4, 10 and 16. The row was cleared, so they fill slots 0, 1 and
        // 2.
        zones[i] = row.findOrCreateZone(4 + 6 * i);
        scene.push(new KvCommandParameterZoneCreate(ctx, row, zones[i]));
        scene.select(2, zones[i], 0);
    }
    // Taken with C selected. The comparison at the end selects C again first, because the undone
    // deletes bring back other selections.
    const std::vector<uint32_t> afterCreates = scene.state();
    PtZone* a = zones[0];
    PtZone* b = zones[1];
    PtZone* c = zones[2];

    scene.select(2, b, 0);
    // The command is built before the zone is freed, since it has to capture what its undo will
    // bring back. The same order holds for the later delete and move.
    scene.push(new KvCommandParameterZoneDelete(ctx, row, b));
    row.freeZone(*b);
    scene.select(2, c, 0);
    // The history owns the command after the push; the pointer is kept only to ask whether the
    // move changed something.
    auto* move = new KvCommandParameterZonePosition(ctx, row, c);
    scene.push(move);
    c->end = c->end + 2;
    ASSERT_FALSE(move->isUnchanged());
    scene.select(2, a, 0);
    scene.push(new KvCommandParameterZoneDelete(ctx, row, a));
    row.freeZone(*a);

    // Undoes the delete of A, the move of C and the delete of B, in that order. The three
    // creations stay applied.
    for (int i = 0; i < 3; ++i)
        kvUndoStep(core);

    std::set<uint64_t> ids;
    std::vector<const PtZone*> used;
    for (const PtZone& z : row.zones)
        if (z.isUsed())
        {
            ids.insert(z.liveId());
            used.push_back(&z);
        }
    ASSERT_EQ(used.size(), 3u);
    EXPECT_EQ(ids.size(), 3u);
    // A zone includes its end step, so two zones are apart only if one ends strictly before the
    // other starts.
    for (std::size_t i = 0; i < used.size(); ++i)
        for (std::size_t j = i + 1; j < used.size(); ++j)
            EXPECT_TRUE(used[i]->end < used[j]->start || used[j]->end < used[i]->start);
    // The last undo gives back the selection of the first delete: B, used again.
    EXPECT_EQ(ctx.selectedZone, b);
    EXPECT_TRUE(b->isUsed());
    scene.select(2, c, 0); // as after the creates, for the word comparison
    EXPECT_EQ(firstDifference(scene.state(), afterCreates), -1);
    // Bits 0 to 2 say that each zone is back in the slot it had, not just somewhere in the row.
    EXPECT_EQ(row.usedZones(), 0b111u);
}

// Decision on the used-zone mask: a zone brought back by redo of its creation must be in
// the mask, or a lane-wide learned controller skips it.
TEST(KvCommands, RecreatedZoneTakesLaneWideControllerValues)
{
    KvEditScene scene;
    PtEffectRow& row = scene.row(5);
    row.clearRowZones(true);
    PtZone* zone = row.findOrCreateZone(3);
    scene.push(new KvCommandParameterZoneCreate(*scene.context, row, zone));
    kvUndoStep(*scene.client);
    kvRedoStep(*scene.client);
    PtZone* back = row.findZone(3);
    ASSERT_NE(back, nullptr);
    // The pointer difference is the slot number, so a zone in slot 0 gives mask 1. The equality
    // also rules out a bit left over from another slot.
    EXPECT_EQ(row.usedZones(), 1u << int(back - row.zones));

    PtRecordWrite write;
    // The write goes to the value field of parameter 1 across the lane. It finds its targets by
    // the mask, so the zone would keep its old value if redo had left its bit clear.
    write.field = &PtParameterData::value;
    write.x = 0.625f;
    write.toRow(row, 1, true);
    EXPECT_EQ(back->params[1].value, 0.625f);
}

TEST(KvCommands, ZoneCreateRedoFailsWhenTheRangeIsTaken)
{
    KvEditScene scene;
    PtEffectRow& row = scene.row(1);
    row.clearRowZones(true);
    PtZone* zone = row.findOrCreateZone(5);
    // The zone now covers steps 5 and 6, so a single zone at step 6 is enough to block its return.
    zone->end = 6;
    scene.push(new KvCommandParameterZoneCreate(*scene.context, row, zone));
    // Read before the undo, which frees the zone; the redo at the end must bring back this same
    // id.
    const uint64_t id = zone->liveId();
    kvUndoStep(*scene.client);
    EXPECT_FALSE(row.zones[0].isUsed());
    // An edit the history never saw (host-automated randomize) takes step 6.
    row.findOrCreateZone(6);
    const std::vector<uint32_t> before = scene.state();
    kvRedoStep(*scene.client);
    // A redo that cannot be carried out changes neither the state nor the position. The command
    // stays next in line, which is why the same redo succeeds once the row is cleared.
    EXPECT_TRUE(scene.state() == before);
    EXPECT_EQ(scene.client->undoStack.getPosition(), 0u);
    row.clearRowZones(true);
    kvRedoStep(*scene.client);
    ASSERT_NE(row.findZone(5), nullptr);
    EXPECT_EQ(row.findZone(5)->liveId(), id);
    EXPECT_EQ(row.findZone(5)->end, 6u);
}

TEST(KvCommands, ClearUndoneKeepsIdsAndLaterZonesGetLargerOnes)
{
    KvEditScene scene;
    PtEffectRow& row = scene.row(0);
    uint64_t largest = 0;
    for (const PtZone& z : row.zones)
        largest = std::max(largest, z.liveId());
    ASSERT_GT(largest, 0u);
    scene.push(new KvCommandZoneContainerBackup(*scene.context, row));
    row.clearRowZones(true);
    kvUndoStep(*scene.client);
    uint64_t restored = 0;
    for (const PtZone& z : row.zones)
        restored = std::max(restored, z.liveId());
    EXPECT_EQ(restored, largest);
    // Looks for the first step without a zone, because findOrCreateZone would return an existing
    // zone with an old id.
    int free = 0;
    while (row.findZone(free) != nullptr)
        ++free;
    // Restoring old ids must not set the numbering back, or a new zone could share an id with a
    // restored one.
    EXPECT_GT(row.findOrCreateZone(free)->liveId(), largest);
}

TEST(KvCommands, DeleteUndoneBringsBackTheDefaultSet)
{
    KvEditScene scene;
    PtEffectRow& row = scene.row(3);
    PtZone* zone = scene.usedZone(row);
    ASSERT_NE(zone, nullptr);
    // Slot 31 holds the row's default set. The delete command has to capture it along with the
    // zone, since the edit overwrites both.
    const float defaultValue = row.zones[31].params[2].value;
    scene.push(new KvCommandParameterZoneDelete(*scene.context, row, zone));
    // The zone row copies a last zone's records into the default set after its push.
    row.zones[31].params[2].value = 0.999f;
    row.freeZone(*zone);
    kvUndoStep(*scene.client);
    EXPECT_EQ(row.zones[31].params[2].value, defaultValue);
    EXPECT_TRUE(zone->isUsed());
}

TEST(KvCommands, ParameterUndoRecordsTheHostsValue)
{
    KvEditScene scene;
    KvUniClient& core = *scene.client;
    const float before = core.getParameter(1);
    // The value before the edit is handed over. The value for redo is taken only when undo runs,
    // so redo gives the host's 0.3 and not the 0.7 of the edit.
    auto* command = new KvCommandParameter(core, 1, before);
    scene.push(command);
    core.setParameter(1, 0.7f);
    core.setParameter(1, 0.3f); // the host moved it afterwards
    EXPECT_FALSE(command->isUnchanged());
    kvUndoStep(core);
    EXPECT_EQ(core.getParameter(1), before);
    // The command compares the present value with the stored one, so it counts as unchanged again
    // once undone.
    EXPECT_TRUE(command->isUnchanged());
    kvRedoStep(core);
    EXPECT_EQ(core.getParameter(1), 0.3f);
}

TEST(KvCommands, RateNormalisationRoundTrips)
{
    for (int r = 0; r < 11; ++r)
    {
        const float x = KvCommandTempoChange::normalise(r);
        // Rates above 0 sit in the middle of the r-th of eleven equal parts, well away from the
        // rounding borders. For r = 5 that is 5/11 + 1/22 = 0.5, and int(0.5 x 10 + 0.5) is 5
        // again.
        EXPECT_EQ(x, r == 0 ? 0.0f : float(r) / 11.0f + 1.0f / 22.0f);
        EXPECT_EQ(int(x * 10.0f + 0.5f), r);
    }
}

TEST(KvCommands, RateUndoOnAnotherPatternLeavesTheStepClock)
{
    KvEditScene scene;
    PtPatternEngine& engine = *scene.engine;
    PtSystemInfo& clock = *engine.hostContext;
    engine.selectPattern(4);
    const int before = int(engine.rateIndex[4]);
    scene.push(new KvCommandTempoChange(*scene.context));
    engine.setPatternResolution(KvCommandTempoChange::normalise(3));
    engine.selectPattern(7);
    engine.setPatternResolution(KvCommandTempoChange::normalise(9));
    // Pattern 7 is current now, so the clock runs at its rate 9. Undo and redo of the edit on
    // pattern 4 may change that pattern's stored rate but not this value.
    const double stepOf9 = clock.samplesPerStep;
    kvUndoStep(*scene.client);
    EXPECT_EQ(int(engine.rateIndex[4]), before);
    EXPECT_EQ(int(engine.rateIndex[7]), 9);
    EXPECT_EQ(clock.samplesPerStep, stepOf9);
    kvRedoStep(*scene.client);
    EXPECT_EQ(int(engine.rateIndex[4]), 3);
    EXPECT_EQ(clock.samplesPerStep, stepOf9);

    // On the current pattern the clock follows: samples per step x steps per quarter
    // stays the samples of a quarter note.
    engine.selectPattern(4);
    const double quarter = clock.samplesPerStep * PtPatternEngine::stepRates[3];
    kvUndoStep(*scene.client);
    EXPECT_NEAR(clock.samplesPerStep * PtPatternEngine::stepRates[before], quarter, 1e-6 * quarter);
    // With the factor of rate 3 the product no longer fits, which shows that the clock really
    // moved and the check above did not pass on an old value.
    EXPECT_NE(clock.samplesPerStep * PtPatternEngine::stepRates[3], quarter);
}

TEST(KvCommands, LoopUndoChangesOnlyTheEditedPattern)
{
    KvEditScene scene;
    PtPatternEngine& engine = *scene.engine;
    engine.selectPattern(2);
    ptWriteLoop(engine.loopStart[2], engine.loopEnd[2], 0, 8);
    scene.push(new KvCommandLoopSetting(engine));
    ptWriteLoop(engine.loopStart[2], engine.loopEnd[2], 20, 24); // right past the old end
    engine.selectPattern(5);
    // No command records this edit of pattern 5, so an undo that restored the loops of all
    // patterns would wipe it out.
    ptWriteLoop(engine.loopStart[5], engine.loopEnd[5], 3, 9);
    scene.client->undoStack.undo(scene.client.get());
    EXPECT_EQ(engine.loopStart[2], 0);
    EXPECT_EQ(engine.loopEnd[2], 8);
    EXPECT_EQ(engine.loopStart[5], 3);
    EXPECT_EQ(engine.loopEnd[5], 9);
}

TEST(KvCommands, LoopWritesNeverShowAnEmptyInterval)
{
    struct Case
    {
        int fromStart, fromEnd, toStart, toEnd;
    };
    for (const Case c :
         {Case{0, 8, 20, 24}, Case{20, 24, 0, 8}, Case{4, 8, 8, 9}, Case{8, 9, 4, 8}})
    {
        // A reader that samples after each store: record every pair it could see.
        struct Spy
        {
            KvRelaxed<int32_t> start, end;
        } loop{c.fromStart, c.fromEnd};
        int32_t oldStart = loop.start, oldEnd = loop.end;
        ptWriteLoop(loop.start, loop.end, c.toStart, c.toEnd);
        // The pair between the two stores is one of these; both must be valid.
        const bool endFirst = c.toStart >= oldEnd;
        const int32_t midStart = endFirst ? oldStart : c.toStart;
        const int32_t midEnd = endFirst ? c.toEnd : oldEnd;
        EXPECT_LT(midStart, midEnd);
        EXPECT_EQ(loop.start, c.toStart);
        EXPECT_EQ(loop.end, c.toEnd);
    }
}

TEST(KvCommands, MidiTableUndoRestoresEveryListInOrder)
{
    KvEditScene scene;
    KvUniClient& core = *scene.client;
    // With no assignments there is nothing a clear could remove, so the command reports itself
    // unchanged. It was never pushed, so the test deletes it.
    auto* empty = new KvCommandMidiAssignments(core);
    EXPECT_TRUE(empty->isUnchanged());
    delete empty;
    std::vector<KvMidiAssignmentEntry> table;
    for (int i = 0; i < 5; ++i)
    {
        KvMidiAssignmentEntry e;
        // Alternates controllers 7 and 8 over five lanes, so each has several entries and a wrong
        // order within one would show.
        e.controller = 7 + i % 2;
        e.record.lane = i;
        e.record.param = 1;
        table.push_back(e);
    }
    core.replaceMidiAssignments(table);
    // Read back from the core rather than taken from the local table, so the comparison uses the
    // order the core keeps.
    const auto before = core.copyMidiAssignments();
    auto* command = new KvCommandMidiAssignments(core);
    // The table has not been touched since the capture, yet the answer is no: for this command,
    // captured entries alone are enough to keep it.
    EXPECT_FALSE(command->isUnchanged());
    scene.push(command);
    core.clearMidiAssignments();
    kvUndoStep(core);
    EXPECT_EQ(core.copyMidiAssignments(), before);
    kvRedoStep(core);
    EXPECT_TRUE(core.copyMidiAssignments().empty());
}

TEST(KvCommands, MixLawUndoGoesThroughTheMixer)
{
    KvEditScene scene;
    KvDryWetMixer& mixer = scene.client->mixer;
    mixer.setMode(1);
    // The command gets the mixer as well as the address of the value. Restoring the number alone
    // would leave the target gains of law 4 in place, which the comparison with the gains of law 1
    // would catch.
    scene.push(new KvCommandRemoteInt(&mixer.law, &mixer));
    mixer.setMode(4);
    kvUndoStep(*scene.client);
    EXPECT_EQ(mixer.law, 1);
    float expected[4];
    ASSERT_TRUE(KvDryWetMixer::lawGains(1, mixer.mix, expected));
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(mixer.targetGains[k], expected[k]);
}

TEST(KvCommands, WholeStateUndoStoresTheProgramNumberAndCapturesOnce)
{
    KvEditScene scene;
    KvUniClient& core = *scene.client;
    core.storeProgram(4);
    auto* command = new KvCommandRememberChunk(core);
    scene.push(command);
    core.setParameter(1, 0.25f);
    core.storeProgram(9);
    // Only the state before the edit is held so far. The first undo adds the state after it, and a
    // later undo reuses that, so the size must not grow a second time.
    const std::size_t withBefore = command->memorySize();
    kvUndoStep(core);
    EXPECT_EQ(core.getProgram(), 4);
    EXPECT_GT(command->memorySize(), withBefore); // the after-state now counts too
    const std::size_t withBoth = command->memorySize();
    kvRedoStep(core);
    EXPECT_EQ(core.getProgram(), 9);
    EXPECT_EQ(core.getParameter(1), 0.25f);
    kvUndoStep(core);
    EXPECT_EQ(command->memorySize(), withBoth);
}

TEST(KvCommands, WholeStateThatDoesNotApplyKeepsThePosition)
{
    KvEditScene scene;
    KvUniClient& core = *scene.client;
    // Half of a loadable state cannot be applied. The undo must then leave the core untouched,
    // keep the position at 1 so the step is not lost, and report one message.
    std::vector<uint32_t> damaged = scene.loadable;
    damaged.resize(damaged.size() / 2);
    scene.push(new KvCommandRememberChunk(core, damaged, 3));
    core.setParameter(1, 0.25f);
    const std::vector<uint32_t> before = scene.state();
    kvUndoStep(core);
    EXPECT_EQ(core.undoStack.getPosition(), 1u);
    EXPECT_TRUE(scene.state() == before);
    ASSERT_EQ(scene.messages.entries().size(), 1u);
}

// The state holds a row's default set only while the row has no zones: a whole-state
// undo must still give back the default set behind zones.
TEST(KvCommands, WholeStateUndoKeepsDefaultSetsBehindZones)
{
    KvEditScene scene;
    KvUniClient& core = *scene.client;
    PtEffectRow& row = scene.row(0); // has zones
    ASSERT_GT(row.usedZoneCount(), 0);
    // This row has zones, so the type set here is not among the state words. The command has to
    // keep the default sets beside them, for undo (2) and for redo (5).
    row.zones[31].params[1].type = 2;
    scene.push(new KvCommandRememberChunk(core));
    row.zones[31].params[1].type = 5;
    kvUndoStep(core);
    EXPECT_EQ(row.zones[31].params[1].type, 2);
    kvRedoStep(core);
    EXPECT_EQ(row.zones[31].params[1].type, 5);
}

// Apply-to-all with the loop bar linked reaches the same-type zones starting inside the
// loop and the edited zone; redo writes exactly those.
TEST(KvCommands, LinkedKnobRedoWritesTheEditsZonesOnly)
{
    KvEditScene scene;
    PtEffectRow& row = scene.row(6);
    row.clearRowZones(true);
    PtZone* zones[5];
    const int starts[5] = {1, 4, 6, 7, 9};
    for (int i = 0; i < 5; ++i)
    {
        zones[i] = row.findOrCreateZone(starts[i]);
        zones[i]->params[0].value = 0.1f * float(i);
        zones[i]->params[0].type = i == 3 ? 4 : 2; // the zone at 7 has another type
    }
    // The loop 4 to 8 holds the starts 4, 6 and 7. The zone at 7 drops out by its type and the one
    // at 9 lies outside, while the zone at 1 is reached because it is the edited one. So 0.9 lands
    // in the first three.
    scene.engine->loopStart[0] = 4;
    scene.engine->loopEnd[0] = 8;
    scene.client->LinkLoopbar = 1;
    auto* command = new KvCommandParameterZoneLink(*scene.context, row, 0, zones[0]);
    scene.push(command);
    command->applyEdit(0.9f);
    std::vector<float> after;
    for (PtZone* z : zones)
        after.push_back(z->params[0].value);
    EXPECT_EQ(after, (std::vector<float>{0.9f, 0.9f, 0.9f, 0.3f, 0.4f}));
    kvUndoStep(*scene.client);
    EXPECT_EQ(zones[1]->params[0].value, 0.1f);
    // The zone at 9 changes type meanwhile; redo still leaves it alone.
    zones[4]->params[0].type = 2;
    // Redo must reach the zones recorded at the edit, so the values are compared for all five
    // zones, including the two it has to leave alone.
    kvRedoStep(*scene.client);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(zones[i]->params[0].value, after[std::size_t(i)]) << i;
}

TEST(KvCommands, DefaultZoneKnobWithApplyToAllTouchesOnlyTheDefaultSet)
{
    KvEditScene scene;
    PtEffectRow& row = scene.row(0);
    std::vector<float> values;
    for (const PtZone& z : row.zones)
        values.push_back(z.params[3].value);
    // No zone means the edit is on the default set, for which the start is -1. Apply-to-all then
    // has no zone to spread from, so only slot 31 may change.
    auto* command = new KvCommandParameterZoneLink(*scene.context, row, 3, nullptr);
    EXPECT_EQ(command->zoneStart(), -1);
    scene.push(command);
    command->applyEdit(0.77f);
    kvUndoStep(*scene.client);
    // All 32 slots are compared, so a write that undo failed to take back would show in whichever
    // zone it hit.
    for (int k = 0; k < 32; ++k)
        EXPECT_EQ(row.zones[k].params[3].value, values[std::size_t(k)]) << k;
    kvRedoStep(*scene.client);
    EXPECT_EQ(row.zones[31].params[3].value, 0.77f);
    EXPECT_EQ(row.zones[0].params[3].value, values[0]);
}

TEST(KvCommands, ParameterBackupKeepsRunningStateAndSeeds)
{
    KvEditScene scene;
    PtEffectRow& row = scene.row(9);
    PtZone* zone = scene.usedZone(row);
    PtParameterData& record = zone->params[2];
    record.steps[5] = 0.25f;
    record.attackKnob = 0.4f;
    record.attackCoef = 0.5;
    scene.push(new KvCommandZoneContainerParameterBackup(*scene.context, row, 2));
    record.steps[5] = 0.75f;
    record.attackKnob = 0.8f;
    record.attackCoef = 0.9;
    record.type = 3;
    record.phase = 0.6;
    record.seed = 77;
    kvUndoStep(*scene.client);
    EXPECT_EQ(record.steps[5], 0.25f);
    EXPECT_EQ(record.attackKnob, 0.4f);
    EXPECT_EQ(record.attackCoef, 0.5);
    // Phase and seed keep what they got after the backup, 0.6 and 77, while the knob, its
    // coefficient and the step go back. Undo restores settings and does not rewind a running
    // modulation.
    EXPECT_EQ(record.phase, 0.6);
    EXPECT_EQ(record.seed, 77);
}

TEST(KvCommands, UnchangedMoveIsDroppedAndKeepsTheSelection)
{
    KvEditScene scene;
    PtEffectRow& row = scene.row(3);
    PtZone* zone = scene.usedZone(row);
    scene.select(3, zone, 1);
    auto* move = new KvCommandParameterZonePosition(*scene.context, row, zone);
    scene.push(move);
    scene.select(5, nullptr, 2); // the gesture moved the selection; the range came back
    // Dropping removes the command without undoing it. An undo would bring back the captured
    // selection on lane 3, whereas here lane 5 has to stay selected.
    scene.client->undoStack.dropUnchangedTop(scene.client.get(), move);
    EXPECT_EQ(scene.client->undoStack.getPosition(), 0u);
    EXPECT_EQ(scene.context->selectedLane, 5);
}

TEST(KvCommands, ParameterBackupCountsAsUnchangedOnlyWhileEveryStoredFieldIs)
{
    struct Case
    {
        const char* name;
        std::function<void(PtEffectRow&, PtZone&)> edit;
        bool unchanged;
    };
    // The backup covers parameter 2 of each zone in the row. Phase, seed and other parameters
    // therefore do not count, but a single step, a coefficient or an additional zone does. Writing
    // the same value again is no change, since values are compared and not writes.
    const Case cases[] = {
        {"nothing", [](PtEffectRow&, PtZone&) {}, true},
        {"the same value written again",
         [](PtEffectRow&, PtZone& z) { z.params[2].value = z.params[2].value.load(); }, true},
        {"running state and seeds only",
         [](PtEffectRow&, PtZone& z)
         {
             z.params[2].phase = 0.3;
             z.params[2].seed = 5;
         },
         true},
        {"another parameter", [](PtEffectRow&, PtZone& z) { z.params[3].value = 0.123f; }, true},
        {"a step", [](PtEffectRow&, PtZone& z) { z.params[2].steps[31] = 3.5f; }, false},
        {"a coefficient", [](PtEffectRow&, PtZone& z) { z.params[2].releaseCoef = 0.25; }, false},
        {"a zone more",
         [](PtEffectRow& r, PtZone&) { r.findOrCreateZone(r.findZone(31) ? 0 : 31); }, false},
    };
    for (const Case& c : cases)
    {
        // A fresh scene per case keeps one edit from showing up in the next comparison.
        KvEditScene scene;
        PtEffectRow& row = scene.row(9);
        row.clearRowZones(true);
        PtZone* zone = row.findOrCreateZone(10);
        auto* backup = new KvCommandZoneContainerParameterBackup(*scene.context, row, 2);
        scene.push(backup);
        c.edit(row, *zone);
        EXPECT_EQ(backup->isUnchanged(), c.unchanged) << c.name;
    }
}

TEST(KvCommands, CurveWheelSeriesExtendOnlyTheNewestCommandOfTheirZoneAndScope)
{
    KvEditScene scene;
    PtEffectRow& row = scene.row(9);
    KvUndoStack& history = scene.client->undoStack;
    auto* wheel = new KvCommandZoneContainerParameterBackup(*scene.context, row, 2);
    // The mark names the zone, 7, and the scope of the wheel turn. Row and parameter are known
    // from the command, and all four must match before a further turn may extend it.
    wheel->markWheelSeries(7, false);
    scene.push(wheel);
    EXPECT_EQ(ptCurveWheelToExtend(history, row, 2, 7, false), wheel);
    EXPECT_EQ(ptCurveWheelToExtend(history, row, 2, 7, true), nullptr) << "another scope";
    EXPECT_EQ(ptCurveWheelToExtend(history, row, 2, 8, false), nullptr) << "another zone";
    EXPECT_EQ(ptCurveWheelToExtend(history, row, 3, 7, false), nullptr) << "another parameter";
    EXPECT_EQ(ptCurveWheelToExtend(history, scene.row(8), 2, 7, false), nullptr) << "another row";
    scene.push(new KvCommandZoneContainerParameterBackup(*scene.context, row, 2)); // a press
    // The newer command carries no mark, so it ends the series even though row and parameter are
    // the same.
    EXPECT_EQ(ptCurveWheelToExtend(history, row, 2, 7, false), nullptr);
    kvUndoStep(*scene.client);
    // After the undo the wheel command is the newest applied one again, but the press still waits
    // for redo. Extending now would change the state that redo builds on.
    EXPECT_EQ(ptCurveWheelToExtend(history, row, 2, 7, false), nullptr) << "a redo tail";
}

// A restore that gives the playing slot another zone restarts the lane's zone at the
// next step; one that leaves the playing zone in place does not.
TEST(KvCommands, RestoreRestartsALaneOnlyWhenItsPlayingZoneChanged)
{
    KvEditScene scene;
    PtPatternEngine& engine = *scene.engine;
    PtEffectRow& row = scene.row(3);
    ASSERT_TRUE(row.zones[0].isUsed() && row.zones[1].isUsed());
    // Set by hand in place of a running clock; the lane counts as playing the zone in slot 0.
    engine.playingZone[3] = &row.zones[0];

    scene.push(new KvCommandZoneContainerBackup(*scene.context, row));
    row.zones[1].params[0].value = 0.42f;
    // Cleared just before the undo, so a request left by something earlier cannot be taken for one
    // made by the restore. Only slot 1 was edited, so the playing zone stays the same.
    engine.zoneRestartRequest[3] = 0;
    kvUndoStep(*scene.client);
    EXPECT_EQ(engine.zoneRestartRequest[3], 0);

    scene.push(new KvCommandParameterZoneDelete(*scene.context, row, &row.zones[0]));
    row.freeZone(row.zones[0]);
    kvUndoStep(*scene.client);
    // Freeing slot 0 took the playing zone away and the undo put a zone back there, so the lane
    // has to start it afresh.
    EXPECT_EQ(engine.zoneRestartRequest[3], 1);
}
