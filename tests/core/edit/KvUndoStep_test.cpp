// The undo and redo step with the editor's refresh, through fake view hooks registered
// in the edit context, and the merge rules the views apply before pushing.

#include "core/edit/KvUndoStep.h"
#include "core/edit/KvValueCommands.h"
#include "core/edit/KvZoneCommands.h"
#include "support/KvEditScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
// Listener messages and hook calls go into this one list, which lets a test check their order
// relative to each other.
struct Journal : KvInfoListener
{
    std::vector<std::string> calls;
    void onInform(int message, void*) override
    {
        calls.push_back("inform " + std::to_string(message));
    }
};

struct FakeKeyboard : PtPatternKeyboardHook
{
    explicit FakeKeyboard(Journal& j) : journal(j) {}
    void forgetShownPattern() override { journal.calls.push_back("keyboard"); }
    Journal& journal;
};

struct FakeCurve : PtCurveHook
{
    explicit FakeCurve(Journal& j) : journal(j) {}
    void invalidateCurve() override { journal.calls.push_back("curve"); }
    Journal& journal;
};

struct FakeModulation : PtModulationHook
{
    explicit FakeModulation(Journal& j) : journal(j) {}
    void setupForType() override { journal.calls.push_back("setupForType"); }
    Journal& journal;
};

struct FakeGrid : PtGridHook
{
    explicit FakeGrid(Journal& j) : journal(j) {}
    void refreshRows() override { journal.calls.push_back("grid"); }
    Journal& journal;
};

class UndoStep : public ::testing::Test
{
protected:
    UndoStep()
    {
        context.addListener(&journal);
        context.views.patternKeyboard.attach(&keyboard);
        context.views.curve.attach(&curve);
        context.views.modulation.attach(&modulation);
        context.views.grid.attach(&grid);
    }
    // The journal is declared after the scene and so is destroyed first; removing it here leaves
    // the context no pointer to a dead listener.
    ~UndoStep() override { context.removeListener(&journal); }

    /// The refresh: keyboard, curve, a redraw request, message 0 (in that order).
    void expectRefresh(const char* where)
    {
        SCOPED_TRACE(where);
        // Keeps n - 3 below from wrapping around when too few calls were logged. The assertion
        // leaves only this helper, not the test.
        ASSERT_GE(journal.calls.size(), 3u);
        const std::size_t n = journal.calls.size();
        // Only the last three entries are compared, so calls made by the edit or by the command
        // itself may come before them.
        EXPECT_EQ(journal.calls[n - 3], "keyboard");
        EXPECT_EQ(journal.calls[n - 2], "curve");
        EXPECT_EQ(journal.calls[n - 1], "inform 0");
        EXPECT_EQ(core.redrawRequest, 1);
        // Cleared together with the journal, so the next step has to produce its own redraw
        // request and calls.
        core.redrawRequest = 0;
        journal.calls.clear();
    }

    // Must stay the first member: the references below are bound to objects it owns, and members
    // are initialised in declaration order.
    KvEditScene scene;
    KvUniClient& core = *scene.client;
    PtGuiHelper& context = *scene.context;
    Journal journal;
    FakeKeyboard keyboard{journal};
    FakeCurve curve{journal};
    FakeModulation modulation{journal};
    FakeGrid grid{journal};
};
} // namespace

TEST_F(UndoStep, RefreshesAfterEveryStepAlsoAtTheEnds)
{
    kvUndoStep(core); // nothing to undo
    expectRefresh("undo at the start");
    scene.editLaneSwitch();
    kvRedoStep(core); // nothing to redo
    expectRefresh("redo at the end");
    kvUndoStep(core);
    expectRefresh("undo");
    kvRedoStep(core);
    expectRefresh("redo");
}

TEST_F(UndoStep, TypeCommandsReachTheModulationPanelAndRowRestoresTheGrid)
{
    PtEffectRow& row = scene.row(0);
    PtZone* zone = scene.usedZone(row);
    auto* type = new KvCommandSubParameterZone(context, row, 2, zone, 0, false);
    scene.push(type);
    type->applyEdit(6.0f);
    // Drops whatever the edit itself reported, so the count below covers the undo alone.
    journal.calls.clear();
    kvUndoStep(core);
    EXPECT_EQ(std::count(journal.calls.begin(), journal.calls.end(), "setupForType"), 1);

    // Built before the row is cleared, because the backup has to see the zones that the undo
    // brings back.
    scene.push(new KvCommandZoneContainerBackup(context, row));
    row.clearRowZones(true);
    journal.calls.clear();
    kvUndoStep(core);
    EXPECT_EQ(std::count(journal.calls.begin(), journal.calls.end(), "grid"), 1);
}

TEST_F(UndoStep, UnregisteredHooksAreNeverCalledAgain)
{
    context.views.patternKeyboard.detach(&keyboard);
    context.views.curve.detach(&curve);
    FakeModulation other{journal};
    // Detach compares pointers, so a view can remove only its own registration and not that of
    // another view.
    context.views.modulation.detach(&other); // not the registered one: stays
    EXPECT_EQ(context.views.modulation.get(), &modulation);
    context.views.modulation.detach(&modulation);
    context.views.grid.detach(&grid);
    auto* type = new KvCommandSubParameterZone(context, scene.row(0), 2,
                                               scene.usedZone(scene.row(0)), 0, false);
    scene.push(type);
    type->applyEdit(7.0f);
    kvUndoStep(core);
    kvRedoStep(core);
    // The listener is still registered, so the refresh messages keep arriving. Entries that begin
    // with "inform" are removed, and whatever remains would be a hook call.
    std::erase_if(journal.calls, [](const std::string& c) { return c.rfind("inform", 0) == 0; });
    EXPECT_TRUE(journal.calls.empty());
}

TEST(UndoStepWithoutViews, NothingIsCalledAndNothingFails)
{
    KvEditScene scene;
    scene.editModulation();
    scene.editClearRow();
    kvUndoStep(*scene.client);
    kvUndoStep(*scene.client);
    kvRedoStep(*scene.client);
    // The undos lead back to the start and the redo applies one command again, all with no hook
    // attached.
    EXPECT_EQ(scene.client->undoStack.getPosition(), 1u);
}

// Ten wheel steps on one effect-panel knob form one command; one undo gives back the
// value before the first step. A fader's wheel steps each push their own command.
TEST(MergeRules, WheelStepsOnOneKnobFormOneCommand)
{
    KvEditScene scene;
    PtGuiHelper& context = *scene.context;
    PtEffectRow& row = scene.row(3);
    PtZone* zone = scene.usedZone(row);
    ASSERT_NE(zone, nullptr);
    const int start = int(zone->start.load());
    const float first = zone->params[4].value;
    for (int step = 1; step <= 10; ++step)
    {
        // The cast holds because this loop pushes no other command type onto the stack.
        auto* running = static_cast<KvCommandParameterZoneNoLink*>(
            ptKnobEditToExtend(scene.client->undoStack, row, 4, start));
        // Null on the first step, when the stack is empty, so a command is created while the knob
        // still has its old value. The nine later steps find that command and only update its new
        // value.
        if (running == nullptr)
        {
            running = new KvCommandParameterZoneNoLink(context, row, 4, zone);
            scene.push(running);
        }
        // Counted from the first value, not from the previous step, so the tenth step sets first +
        // 0.1.
        running->applyEdit(first + 0.01f * float(step));
    }
    EXPECT_EQ(scene.client->undoStack.count(), 1u);
    kvUndoStep(*scene.client);
    // Exact comparison is right for a float here: undo writes back the stored value and does not
    // calculate it.
    EXPECT_EQ(zone->params[4].value, first);

    // Another parameter, zone or row does not extend it.
    kvRedoStep(*scene.client);
    // The redo above puts the knob command back on top. Without it these lookups would give null
    // merely because nothing is applied, and would prove nothing about the keys.
    EXPECT_EQ(ptKnobEditToExtend(scene.client->undoStack, row, 5, start), nullptr);
    EXPECT_EQ(ptKnobEditToExtend(scene.client->undoStack, row, 4, start + 1), nullptr);
    EXPECT_EQ(ptKnobEditToExtend(scene.client->undoStack, scene.row(4), 4, start), nullptr);

    for (int step = 0; step < 10; ++step)
    {
        // Faders carry no running-wheel flag: every step pushes.
        scene.push(new KvCommandParameter(*scene.client, 1, scene.client->getParameter(1)));
        // Comes after the push, whose constructor argument reads the value that undo has to
        // restore.
        scene.client->setParameter(1, 0.05f * float(step));
    }
    // One knob command plus ten fader commands.
    EXPECT_EQ(scene.client->undoStack.count(), 11u);
    // Merging is the caller's choice: the top fader command could be extended, but the loop above
    // never asks for it.
    EXPECT_NE(kvFaderEditToExtend(scene.client->undoStack, 1), nullptr);
    EXPECT_EQ(kvFaderEditToExtend(scene.client->undoStack, 2), nullptr);
}

// The type chooser's wheel: 9 -> 10 -> 0 -> 1 -> 2 -> 3 as one command; undo gives 9.
TEST(MergeRules, TypeWheelFormsOneCommand)
{
    KvEditScene scene;
    PtGuiHelper& context = *scene.context;
    PtEffectRow& row = scene.row(0);
    PtZone* zone = scene.usedZone(row);
    // Written directly, without a command, so the stack is still empty and 9 is the value the
    // first command finds.
    zone->params[1].type = 9;
    for (int type : {10, 0, 1, 2, 3})
    {
        KvCommandSubParameterZone* running =
            ptModulationEditToExtend(scene.client->undoStack, row, 1, zone->liveId(), 0);
        if (running == nullptr)
        {
            running = new KvCommandSubParameterZone(context, row, 1, zone, 0, false);
            scene.push(running);
        }
        running->applyEdit(float(type));
    }
    EXPECT_EQ(scene.client->undoStack.count(), 1u);
    // The row, parameter and zone match as in the loop; only the last argument differs from the 0
    // the command was built with, and that is enough to refuse the merge.
    EXPECT_EQ(ptModulationEditToExtend(scene.client->undoStack, row, 1, zone->liveId(), 3),
              nullptr);
    kvUndoStep(*scene.client);
    // One undo skips the types in between and returns to 9, not to 2, the type before the last
    // wheel step.
    EXPECT_EQ(zone->params[1].type, 9);
}
