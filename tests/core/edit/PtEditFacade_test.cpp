#include "core/edit/PtEditFacade.h"

#include "core/edit/PtGuiHelper.h"
#include "support/KvTempHome.h"
#include "support/PtEngineFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The host side as the rules reach it: every call in order, automation held per index.
struct FakeHost : PtEditHost
{
    std::vector<std::string> calls;
    std::vector<int> held;
    bool limitToLoop = false;
    bool refuseGestures = false;

    void automateHost(int32_t index, float value) override
    {
        calls.push_back("automate " + std::to_string(index) + " " + std::to_string(value));
    }
    bool beginHostGesture(int32_t index) override
    {
        calls.push_back("begin " + std::to_string(index));
        return !refuseGestures;
    }
    void endHostGesture(int32_t index) override { calls.push_back("end " + std::to_string(index)); }
    bool automationHolds(int32_t index) const override
    {
        for (int h : held)
            if (h == index) return true;
        return false;
    }
    void markHostEdit(int32_t index, int32_t state) override
    {
        calls.push_back("mark " + std::to_string(index) + " " + std::to_string(state));
    }
    bool loopBarLimitsEdits() const override { return limitToLoop; }
};

struct Informs : KvInfoListener
{
    std::vector<int> messages;
    void onInform(int message, void*) override { messages.push_back(message); }
};

struct FacadeScene
{
    KvTempHome home;
    PtEngineFixture fixture;
    PtGuiHelper context;
    FakeHost host;
    Informs informs;
    PtEditFacade edits{context, &host};

    FacadeScene()
    {
        context.connect(nullptr, nullptr, fixture.engine.get());
        context.addListener(&informs);
    }
    ~FacadeScene() { context.removeListener(&informs); }

    int parameterCalls(int lane, int index)
    {
        int n = 0;
        for (const PtSpyCall& c : fixture.spy(lane).calls)
            n += c.what == "setParameter" && c.index == index ? 1 : 0;
        return n;
    }
};
} // namespace

// Every view selects through one step: lane, zone, the lane's zone, the record of the
// lane's sub-parameter, then one message of the caller's choice.
TEST(EditFacadeSelection, SetsLaneZoneAndRecordThenInformsOnce)
{
    FacadeScene scene;
    PtZone& zone = scene.fixture.addZone(0, 5, 4, 7);
    scene.context.laneSubParameter[5] = 3;

    scene.edits.select(5, &zone, PtGuiHelper::ZoneContentChanged);
    EXPECT_EQ(scene.context.selectedLane, 5);
    EXPECT_EQ(scene.context.selectedZone, &zone);
    EXPECT_EQ(scene.context.laneZone[5], &zone);
    EXPECT_EQ(scene.context.selectedRecord, &zone.params[3]);
    EXPECT_EQ(scene.informs.messages, std::vector<int>{PtGuiHelper::ZoneContentChanged});

    // No zone: no record; a lane outside the kinds changes nothing and tells no one.
    scene.edits.select(2, nullptr, PtGuiHelper::SelectionChanged);
    EXPECT_EQ(scene.context.selectedLane, 2);
    EXPECT_EQ(scene.context.selectedRecord, nullptr);
    EXPECT_EQ(scene.context.laneZone[5], &zone);
    scene.edits.select(ptLaneKindCount, &zone, PtGuiHelper::SelectionChanged);
    scene.edits.select(-1, &zone, PtGuiHelper::SelectionChanged);
    EXPECT_EQ(scene.context.selectedLane, 2);
    EXPECT_EQ(scene.informs.messages.size(), 2u);
}

TEST(EditFacadeSelection, SubParameterMovesTheRecordAndInformsOnlyOnChange)
{
    FacadeScene scene;
    PtZone& zone = scene.fixture.addZone(0, 1, 0, 3);
    scene.edits.select(1, &zone, PtGuiHelper::SelectionChanged);
    scene.informs.messages.clear();

    EXPECT_TRUE(scene.edits.selectSubParameter(1, 6));
    EXPECT_EQ(scene.context.laneSubParameter[1], 6);
    EXPECT_EQ(scene.context.selectedRecord, &zone.params[6]);
    EXPECT_FALSE(scene.edits.selectSubParameter(1, 6));
    EXPECT_FALSE(scene.edits.selectSubParameter(1, 8));
    EXPECT_FALSE(scene.edits.selectSubParameter(ptLaneKindCount, 0));
    EXPECT_EQ(scene.informs.messages, std::vector<int>{PtGuiHelper::SubParameterChanged});
    // The next selection on the lane takes the record of its sub-parameter.
    scene.edits.select(1, &zone, PtGuiHelper::SelectionChanged);
    EXPECT_EQ(scene.context.selectedRecord, &zone.params[6]);
}

// When a knob value reaches the running unit: the edited zone sounds (or none plays on
// the lane), automation holds the parameter, or apply-to-all reaches the playing zone
// (inside the loop while the loop bar limits edits).
TEST(EditFacadeKnob, ValueReachesTheUnitOnlyWhenLive)
{
    enum Playing
    {
        kNone,
        kEdited,
        kOtherInLoop,
        kOtherOutsideLoop
    };
    struct Case
    {
        const char* what;
        Playing playing;
        bool automation;
        bool applyToAll;
        bool limitToLoop;
        bool live;
    };
    const Case cases[] = {
        {"nothing plays", kNone, false, false, true, true},
        {"the edited zone plays", kEdited, false, false, true, true},
        {"another zone plays", kOtherInLoop, false, false, false, false},
        {"another zone, automation holds", kOtherInLoop, true, false, true, true},
        {"another zone, apply-to-all in loop", kOtherInLoop, false, true, true, true},
        {"another zone, apply-to-all outside loop", kOtherOutsideLoop, false, true, true, false},
        {"outside loop, loop bar not limiting", kOtherOutsideLoop, false, true, false, true},
    };
    constexpr int kLane = 3;
    constexpr int kSlot = 2;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FacadeScene scene;
        PtPatternEngine& engine = *scene.fixture.engine;
        engine.loopStart[0] = 8;
        engine.loopEnd[0] = 24;
        PtZone& edited = scene.fixture.addZone(0, kLane, 10, 11);
        PtZone& inLoop = scene.fixture.addZone(0, kLane, 12, 13);
        PtZone& outside = scene.fixture.addZone(0, kLane, 28, 29);
        PtZone* playing[] = {nullptr, &edited, &inLoop, &outside};
        engine.playingZone[kLane] = playing[c.playing];
        scene.host.limitToLoop = c.limitToLoop;
        const int host = scene.context.hostParameterIndex(kLane, kSlot);
        if (c.automation) scene.host.held.push_back(host);
        KvEffect* unit = engine.laneEffects[kLane];

        const PtKnobValue knob{kLane, &edited, kSlot, host, 0.625f, c.applyToAll, unit};
        EXPECT_EQ(scene.edits.applyKnobValue(knob), c.live);
        EXPECT_EQ(scene.parameterCalls(kLane, kSlot), c.live ? 1 : 0);
        if (c.live)
        {
            EXPECT_EQ(unit->values[kSlot].load(), 0.625f);
        }
    }
}

// Slot 7 is the lane mix where the lane has a mixer; Delay and Reverb mix inside the
// unit, whose eighth parameter the knob then sets.
TEST(EditFacadeKnob, SlotSevenIsTheLaneMixOnlyWhereTheLaneMixes)
{
    for (int lane = 0; lane < ptLaneKindCount; ++lane)
    {
        SCOPED_TRACE(ptLaneKinds[lane].name);
        FacadeScene scene;
        PtPatternEngine& engine = *scene.fixture.engine;
        PtZone& zone = scene.fixture.addZone(0, lane, 0, 1);
        ASSERT_NE(engine.laneSlots[lane], nullptr);
        engine.laneSlots[lane]->laneMix = 1.0f;
        KvEffect* unit = engine.laneEffects[lane];
        const int host = scene.context.hostParameterIndex(lane, 7);
        ASSERT_TRUE(scene.edits.applyKnobValue({lane, &zone, 7, host, 0.25f, false, unit}));
        const bool mixer = ptLaneKinds[lane].laneMixer;
        EXPECT_EQ(engine.laneSlots[lane]->laneMix.load(), mixer ? 0.25f : 1.0f);
        EXPECT_EQ(scene.parameterCalls(lane, 7), mixer ? 0 : 1);
    }
}

// Each knob bracket is one host gesture: every begin the host took is ended once. While
// no automation holds the parameter, the host's echo of the edit is marked as an edit
// (open, then closed) so that it is not recorded as automation.
TEST(EditFacadeKnob, GesturesReachTheHostInPairs)
{
    struct Case
    {
        const char* what;
        bool automation;
        bool refused;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"no automation",
         false,
         false,
         {"mark 9 1", "begin 9", "automate 9 0.500000", "end 9", "mark 9 2"}},
        {"automation holds", true, false, {"begin 9", "automate 9 0.500000", "end 9"}},
        {"host refuses", false, true, {"mark 9 1", "begin 9", "automate 9 0.500000"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FacadeScene scene;
        if (c.automation) scene.host.held.push_back(9);
        scene.host.refuseGestures = c.refused;
        const bool open = scene.edits.beginKnobGesture(9);
        EXPECT_EQ(open, !c.refused);
        scene.edits.automate(9, 0.5f);
        // The caller ends only what the host opened.
        if (open) scene.edits.endKnobGesture(9);
        EXPECT_EQ(scene.host.calls, c.calls);
    }
    // A slot without a host parameter reaches nothing of the host.
    FacadeScene scene;
    EXPECT_FALSE(scene.edits.beginKnobGesture(-1));
    scene.edits.automate(-1, 0.5f);
    scene.edits.endKnobGesture(-1);
    EXPECT_TRUE(scene.host.calls.empty());
}
