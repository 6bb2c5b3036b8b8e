// The grid's edits on the model: row fills and random rows, the zone clipboard, the
// effect order, lane switches and solo (and what the host then reads), step rates, the
// transport and the lanes' on/off learning. Each edit leaves one undo entry (none for a
// no-op), and undo gives the state back word for word.
#include "core/base/KvBaseLibrary.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvUndoStep.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "platform/KvMessages.h"
#include "views/PtGridEdits.h"

#include "support/KvEditScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

namespace
{
using Ranges = std::vector<std::pair<int, int>>;

struct InformLog : KvInfoListener
{
    void onInform(int message, void*) override { messages.push_back(message); }
    std::vector<int> messages;
};

// The members below are public because lambdas in the last test reach them through a GridEdits
// reference, which protected access from the class gtest derives for a test would not allow.
class GridEdits : public ::testing::Test
{
protected:
    // The clipboard is static and outlives a fixture, so it is emptied before and after each test;
    // otherwise a copy made in one test could be pasted in another.
    void SetUp() override
    {
        scene.host.logCalls = true;
        context->addListener(&log);
        PtGridEdits::clearClipboard();
    }
    void TearDown() override
    {
        // The context keeps a pointer to log, and log is destroyed before scene because it is
        // declared after it, so it has to be taken off here.
        context->removeListener(&log);
        PtGridEdits::clearClipboard();
    }

public:
    PtEffectRow& row(int lane) { return engine->rows[engine->currentPattern][lane]; }
    static Ranges ranges(const PtEffectRow& r)
    {
        Ranges out;
        for (const PtZone& z : r.zones)
            if (z.isUsed()) out.emplace_back(int(z.start), int(z.end));
        std::sort(out.begin(), out.end());
        return out;
    }
    // Writes zones straight into the current pattern's row without a command, so the undo count
    // stays as it was. Ends are inclusive. A failed ASSERT_NE leaves only this helper, not the
    // calling test.
    void place(int lane, const Ranges& zones)
    {
        for (auto [a, b] : zones)
        {
            PtZone* z = row(lane).findOrCreateZone(a);
            ASSERT_NE(z, nullptr);
            z->end = uint64_t(b);
        }
    }
    // Sets the loop of the current pattern, with last exclusive: setLoop(4, 12) covers steps 4 to
    // 11.
    void setLoop(int first, int last)
    {
        engine->loopStart[engine->currentPattern] = first;
        engine->loopEnd[engine->currentPattern] = last;
    }
    /// The state with the selection held fixed: the grid moves the selection without
    /// a command, so only the model comes back word for word.
    std::vector<uint32_t> words() { return scene.modelState(); }
    size_t entries() const { return client->undoStack.getPosition(); }

    // Must stay the first member: the references and pointers below, and edits, are initialised
    // from it in declaration order.
    KvEditScene scene;
    KvFakeHost& host = scene.host;
    std::unique_ptr<KvUniClient>& client = scene.client;
    PtPatternEngine* engine = scene.engine;
    PtGuiHelper* context = scene.context;
    std::unique_ptr<PtGridEdits> edits = std::make_unique<PtGridEdits>(*client, *context);
    InformLog log;
};

// Cuts the steps from first up to but not including last into zones of size steps, shortening the
// final one if it does not fit. steps(1, 32, 2) gives {1, 2}, {3, 4} and so on to {29, 30}, then
// {31, 31}.
Ranges steps(int first, int last, int size)
{
    Ranges out;
    for (int s = first; s < last; s += size)
        out.emplace_back(s, std::min(s + size - 1, last - 1));
    return out;
}
} // namespace

TEST_F(GridEdits, RowMenuFillsTheFillRangeAndUndoGivesTheRowBack)
{
    struct Case
    {
        const char* name;
        int link, first, last;
        Ranges existing;
        int item;
        Ranges expected;
    };
    // Without the link the loop is ignored, so fill 4 with loop 0..8 still reaches step 31 and
    // replaces {2, 3}. With it, fill slots count from the loop start: loop 4..12 gives slots at 4
    // and 8, and since {2, 5} covers step 4, that slot is skipped whole, leaving steps 6 and 7
    // empty. Clear goes by a zone's start, so {12, 14} stays because step 12 is already outside.
    const Case cases[] = {
        {"fill 4, whole row", 0, 0, 8, {{2, 3}}, PtGridEdits::kRowFill4, steps(0, 32, 4)},
        {"fill 2, linked loop 1..32", 1, 1, 32, {}, PtGridEdits::kRowFill2, steps(1, 32, 2)},
        {"fill 1, whole row", 0, 4, 8, {}, PtGridEdits::kRowFill1, steps(0, 32, 1)},
        {"fill 8, linked loop 4..12", 1, 4, 12, {}, PtGridEdits::kRowFill8, {{4, 11}}},
        // A zone starting before the loop stays, and the fill goes around it.
        {"fill 4 around a zone from before the loop",
         1,
         4,
         12,
         {{2, 5}},
         PtGridEdits::kRowFill4,
         {{2, 5}, {8, 11}}},
        {"clear, linked: only zones starting in the loop",
         1,
         4,
         12,
         {{0, 1}, {4, 6}, {12, 14}},
         PtGridEdits::kRowClear,
         {{0, 1}, {12, 14}}},
        {"clear, not linked: every zone",
         0,
         4,
         12,
         {{0, 1}, {4, 6}, {12, 14}},
         PtGridEdits::kRowClear,
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int lane = 9;
        row(lane).clearRowZones(true);
        client->LinkLoopbar = c.link;
        setLoop(c.first, c.last);
        place(lane, c.existing);
        int displayRow = 0;
        // rowEdit takes a display position, not a lane, so this turns the lane back into its place
        // in the order. The search has no bound and relies on the order holding this lane.
        while (engine->order[displayRow] != lane)
            ++displayRow;
        const std::vector<uint32_t> before = words();
        const size_t entriesBefore = entries();

        edits->rowEdit(displayRow, c.item);
        EXPECT_EQ(ranges(row(lane)), c.expected);
        EXPECT_EQ(entries(), entriesBefore + 1);
        std::set<uint64_t> ids;
        for (const PtZone& z : row(lane).zones)
            if (z.isUsed()) ids.insert(z.id);
        EXPECT_EQ(ids.size(), c.expected.size()) << "every zone has its own id";
        // The selection moves to the row's first zone.
        EXPECT_EQ(context->selectedLane, lane);
        const std::vector<uint32_t> after = words();

        kvUndoStep(*client);
        EXPECT_EQ(words(), before);
        kvRedoStep(*client);
        EXPECT_EQ(words(), after);
    }
}

TEST_F(GridEdits, NewZonesOfARowEditTakeTheLaneTemplate)
{
    const int lane = 8; // Filter
    client->LinkLoopbar = 0;
    place(lane, {{0, 0}});
    PtZone* chosen = row(lane).findZone(0);
    chosen->params[2].value = 0.125f;
    chosen->options[1] = 3;
    // Selecting comes before the fill, since the new zones are expected to take their values from
    // this zone, whose own range {0, 0} is gone afterwards.
    edits->select(lane, chosen, 0);
    edits->rowEdit(int(std::find(engine->order, engine->order + 14, lane) - engine->order),
                   PtGridEdits::kRowFill8);
    ASSERT_EQ(ranges(row(lane)), steps(0, 32, 8));
    for (const PtZone& z : row(lane).zones)
        if (z.isUsed())
        {
            EXPECT_EQ(z.params[2].value, 0.125f);
            EXPECT_EQ(z.options[1], 3);
        }
}

TEST_F(GridEdits, RandomRowStaysInsideTheFillRangeWithoutOverlaps)
{
    const int lane = 3;
    for (int link = 0; link < 2; ++link)
        for (int seed = 1; seed < 60; ++seed)
        {
            SCOPED_TRACE(testing::Message() << "link " << link << " seed " << seed);
            row(lane).clearRowZones(true);
            client->LinkLoopbar = link;
            // The loop starts at 0 to 6 and is 2 to 30 steps long before the cap at 32, so it is
            // never empty. Seed 40 gives first 5 and last 5 + 2 + 11 = 18.
            const int first = seed % 7;
            const int last = std::min(32, first + 2 + seed % 29);
            setLoop(first, last);
            place(lane, {{0, 0}}); // before the loop when linked: kept and skipped
            setRandomState(seed * 7919);
            edits->rowEdit(int(std::find(engine->order, engine->order + 14, lane) - engine->order),
                           PtGridEdits::kRowRandom);
            const int lo = link ? first : 0;
            const int hi = link ? last : 32;
            Ranges r = ranges(row(lane));
            ASSERT_FALSE(r.empty());
            for (size_t i = 0; i < r.size(); ++i)
            {
                // The zone {0, 0} placed above may lie outside the fill range only when the loop
                // is linked and starts after step 0; it is then exempt from the range checks but
                // not from the overlap check.
                const bool kept = link && r[i] == std::make_pair(0, 0) && first > 0;
                if (!kept)
                {
                    EXPECT_GE(r[i].first, lo);
                    EXPECT_LE(r[i].second, hi - 1) << "a zone ends past the fill range";
                }
                EXPECT_LE(r[i].first, r[i].second);
                // ranges() sorts by start, so comparing each zone with the one before it is enough
                // to find any overlap. Ends are inclusive, hence strictly greater.
                if (i > 0)
                {
                    EXPECT_GT(r[i].first, r[i - 1].second) << "zones overlap";
                }
            }
        }
}

TEST_F(GridEdits, PasteClipsToTheTargetLoopAndStopsAtZonesAndTheLastStep)
{
    struct Case
    {
        const char* name;
        int fromFirst, fromLast;
        Ranges source;
        int toFirst, toLast;
        Ranges existing;
        Ranges expected;
    };
    // A zone keeps its distance from the loop start. Copied from loop 0..8 into 4..8, {0, 1}
    // becomes {4, 5}, {3, 5} would be {7, 9} and is cut to {7, 7}, and {7, 7} would start at 11
    // and is dropped. An occupied first step moves the start on: {8, 9} with step 8 taken becomes
    // {9, 9}. From {2, 6} only the part inside the copied loop 4..8 counts, steps 4 to 6, which
    // lands on {10, 12}.
    const Case cases[] = {
        {"into a shorter loop", 0, 8, {{0, 1}, {3, 5}, {7, 7}}, 4, 8, {}, {{4, 5}, {7, 7}}},
        {"stops before an occupied step", 0, 8, {{0, 1}}, 4, 8, {{5, 5}}, {{4, 4}, {5, 5}}},
        {"skips an occupied start", 0, 4, {{0, 1}}, 8, 12, {{8, 8}}, {{8, 8}, {9, 9}}},
        {"stops at the last step", 0, 8, {{0, 5}}, 30, 32, {}, {{30, 31}}},
        {"a zone that starts before the copied loop", 4, 8, {{2, 6}}, 10, 14, {}, {{10, 12}}},
    };
    const int lane = 5;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        row(lane).clearRowZones(true);
        place(lane, c.source);
        setLoop(c.fromFirst, c.fromLast);
        edits->copyZones();
        row(lane).clearRowZones(true);
        place(lane, c.existing);
        setLoop(c.toFirst, c.toLast);
        const std::vector<uint32_t> before = words();
        const size_t entriesBefore = entries();
        edits->pasteZones();
        EXPECT_EQ(ranges(row(lane)), c.expected);
        EXPECT_EQ(entries(), entriesBefore + 1);
        kvUndoStep(*client);
        EXPECT_EQ(words(), before);
    }
}

TEST_F(GridEdits, PasteWithAnEmptyClipboardPushesNothingAndTellsContentOnly)
{
    place(2, {{1, 2}});
    const std::vector<uint32_t> before = words();
    log.messages.clear();
    edits->pasteZones();
    EXPECT_EQ(entries(), 0u);
    EXPECT_EQ(words(), before);
    EXPECT_EQ(log.messages, std::vector<int>{PtGuiHelper::ParameterContentChanged});
}

TEST_F(GridEdits, OrderDropMovesTheLaneAndLeavesOneEntry)
{
    struct Case
    {
        // A gap is a place between rows: gap g lies before position g, and gap 14 after the last.
        // Position from borders on gaps from and from + 1, so a drop there changes nothing. A move
        // down ends at gap - 1, since taking the lane out shifts the rest up: from 2 to gap 5 puts
        // lane 2 at position 4.
        int from, gap;
        std::vector<int> expected; // empty: unchanged, nothing pushed
    };
    const Case cases[] = {
        {0, 0, {}},
        {0, 1, {}},
        {5, 5, {}},
        {5, 6, {}},
        {0, 14, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 0}},
        {13, 0, {13, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
        {2, 5, {0, 1, 3, 4, 2, 5, 6, 7, 8, 9, 10, 11, 12, 13}},
        {6, 1, {0, 6, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " to gap " << c.gap);
        // Each case starts from the identity order, and the count is read after the reset so
        // nothing the reset may push is taken for the move's entry.
        edits->resetOrder();
        const size_t entriesBefore = entries();
        std::vector<int> identity(14);
        for (int i = 0; i < 14; ++i)
            identity[i] = i;
        const bool moved = edits->moveOrder(c.from, c.gap);
        std::vector<int> now(14);
        for (int i = 0; i < 14; ++i)
            now[i] = engine->order[i];
        EXPECT_EQ(moved, !c.expected.empty());
        EXPECT_EQ(now, c.expected.empty() ? identity : c.expected);
        EXPECT_EQ(entries(), entriesBefore + (c.expected.empty() ? 0u : 1u));
        if (!moved) continue;
        kvUndoStep(*client);
        for (int i = 0; i < 14; ++i)
            now[i] = engine->order[i];
        EXPECT_EQ(now, identity);
    }
}

TEST_F(GridEdits, SoloAndLaneSwitchesAndWhatTheHostReads)
{
    struct Case
    {
        const char* name;
        std::vector<int> on; // lanes on before
        int lane;
        bool solo;
        float value;
        std::vector<int> expected; // lanes on after
        int hostEdits;             // begin-edit gestures the host sees
    };
    const std::vector<int> all = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // The solo flag counts only when the click would switch the lane off (value 0): it then leaves
    // this lane alone on, or turns all on if it already was alone. With value 1 the same right
    // click just switches the lane on. Solo sends no begin-edit gesture, a plain switch sends one.
    const Case cases[] = {
        {"solo on the only lane on: all on", {4}, 4, true, 0.0f, all, 0},
        {"solo on a lane while others are on: it alone", {1, 4, 7}, 4, true, 0.0f, {4}, 0},
        {"right click on an off lane: a plain switch", {1}, 4, true, 1.0f, {1, 4}, 1},
        {"left click switches off", {1, 4}, 4, false, 0.0f, {1}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 14; ++i)
            engine->laneOn[i] = std::count(c.on.begin(), c.on.end(), i) ? 1.0f : 0.0f;
        // The lanes were set directly in the engine, so the values the host reads are brought in
        // line before the edit; a stale value found later is then the edit's doing.
        client->mirrorParameterValues();
        const size_t entriesBefore = entries();
        const int begins = host.count(hostOpBeginEdit);
        const int refreshes = host.count(hostOpUpdateDisplay);
        edits->laneSwitch(c.lane, c.value, c.solo);
        client->runUiThreadWork();
        for (int i = 0; i < 14; ++i)
        {
            const float want = std::count(c.expected.begin(), c.expected.end(), i) ? 1.0f : 0.0f;
            EXPECT_EQ(engine->laneOn[i], want) << "lane " << i;
            EXPECT_EQ(client->getParameter(client->laneParamBase[i]), want)
                << "the host reads a stale switch of lane " << i;
        }
        EXPECT_EQ(host.count(hostOpBeginEdit) - begins, c.hostEdits);
        // Solo changes several lanes without a gesture, so a display update is what tells the host
        // to read the parameters again.
        if (c.hostEdits == 0)
        {
            EXPECT_GT(host.count(hostOpUpdateDisplay), refreshes);
        }
        EXPECT_EQ(entries(), entriesBefore + 1);

        // Undo also tells the host.
        kvUndoStep(*client);
        client->runUiThreadWork();
        for (int i = 0; i < 14; ++i)
        {
            const float want = std::count(c.on.begin(), c.on.end(), i) ? 1.0f : 0.0f;
            EXPECT_EQ(engine->laneOn[i], want);
            EXPECT_EQ(client->getParameter(client->laneParamBase[i]), want);
        }
    }
}

TEST_F(GridEdits, StepRateStoresEveryItemAndTheCurrentRateIsNoEdit)
{
    for (int n = 0; n < PtPatternEngine::rateCount; ++n)
    {
        SCOPED_TRACE(n);
        // The value is the middle of the n-th band of width 1/11: n = 1 gives 0.0909 + 0.0455 =
        // 0.1364, halfway between 1/11 and 2/11. Item 0 is exactly 0 instead.
        const float x = PtGridEdits::stepRateValue(n);
        EXPECT_EQ(x, n == 0 ? 0.0f : float(n) * 0.09090909f + 0.045454547f);
        const size_t before = entries();
        // The pattern already has one of these rates, so for that one the first call changes
        // nothing either; the entry count therefore follows the returned flag.
        const bool changed = edits->setStepRate(n);
        EXPECT_EQ(int(engine->rateIndex[engine->currentPattern]), n);
        EXPECT_EQ(entries(), before + (changed ? 1u : 0u));
        EXPECT_FALSE(edits->setStepRate(n)) << "choosing the current rate again";
        EXPECT_EQ(entries(), before + (changed ? 1u : 0u));
    }
}

TEST_F(GridEdits, StartStopGoesToTheHostOnlyWithoutHostSync)
{
    for (float sync : {1.0f, 0.0f})
    {
        SCOPED_TRACE(sync);
        client->hostSync = sync;
        // The list of host calls keeps growing, so the loop below starts where it ended before the
        // button.
        const auto callsBefore = host.calls().size();
        edits->startStop(1.0f);
        std::vector<int32_t> opcodes;
        std::vector<int32_t> indexes;
        const auto calls = host.calls();
        for (size_t i = callsBefore; i < calls.size(); ++i)
            if (calls[i].opcode == hostOpBeginEdit || calls[i].opcode == hostOpEndEdit ||
                calls[i].opcode == hostOpAutomate)
            {
                opcodes.push_back(calls[i].opcode);
                indexes.push_back(calls[i].index);
            }
        if (sync == 1.0f)
            EXPECT_TRUE(opcodes.empty());
        else
        {
            EXPECT_EQ(opcodes,
                      (std::vector<int32_t>{hostOpBeginEdit, hostOpAutomate, hostOpEndEdit}));
            EXPECT_EQ(indexes, (std::vector<int32_t>{0, 0, 0}));
        }
    }
}

TEST_F(GridEdits, OnOffLearnMenuNamesTheLaneAndItsController)
{
    const int delay = 11;
    EXPECT_EQ(edits->onOffLearnLabel(delay, 0), "Midi Learn Delay On/Off");
    EXPECT_EQ(edits->onOffLearnLabel(delay, 1), "Clear Midi");
    client->replaceMidiAssignments({{20, PtGridEdits::onOffRecord(delay)}});
    EXPECT_EQ(edits->onOffLearnLabel(delay, 1), "Clear Midi (CC:20)");

    // Item 0 leaves a pending record for the lane and a learn target, while item 1 removes the
    // assignment, after which the search gives -1.
    edits->onOffLearn(delay, 0);
    EXPECT_EQ(client->pendingLearnAssignment.load(), (KvMidiAssignment{-1, delay, -1, 0, -1}));
    EXPECT_GE(client->learnTarget.load(), 0);
    edits->onOffLearn(delay, 1);
    EXPECT_EQ(client->findMidiAssignment(PtGridEdits::onOffRecord(delay)), -1);
    EXPECT_EQ(entries(), 0u) << "learning pushes nothing";
}

TEST_F(GridEdits, EditsThatChangeNothingLeaveNoEntry)
{
    struct Case
    {
        const char* name;
        std::function<void(GridEdits&)> edit;
    };
    const Case cases[] = {
        {"row clear on an empty row",
         [](GridEdits& g)
         {
             g.row(2).clearRowZones(true);
             g.edits->rowEdit(
                 int(std::find(g.engine->order, g.engine->order + 14, 2) - g.engine->order),
                 PtGridEdits::kRowClear);
         }},
        {"pattern clear of a loop without zones",
         [](GridEdits& g)
         {
             for (int lane = 0; lane < 14; ++lane)
                 g.row(lane).clearRowZones(true);
             g.edits->patternEdit(PtGridEdits::kClear);
         }},
        {"an item the row menu does not have", [](GridEdits& g) { g.edits->rowEdit(0, 9); }},
        {"copy", [](GridEdits& g) { g.edits->patternEdit(PtGridEdits::kCopy); }},
        {"paste of a copy without zones",
         [](GridEdits& g)
         {
             for (int lane = 0; lane < 14; ++lane)
                 g.row(lane).clearRowZones(true);
             g.edits->copyZones();
             g.edits->pasteZones();
         }},
        {"the current step rate", [](GridEdits& g)
         { g.edits->setStepRate(int(g.engine->rateIndex[g.engine->currentPattern])); }},
        {"a drop on its own gap", [](GridEdits& g) { g.edits->moveOrder(4, 5); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The lambdas prepare rows by direct writes, which push nothing, so a count taken before
        // the whole lambda still isolates the edit.
        const size_t before = entries();
        c.edit(*this);
        EXPECT_EQ(entries(), before);
    }
}
