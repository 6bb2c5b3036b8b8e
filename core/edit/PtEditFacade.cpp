/*
 * Turns panel edits into writes on the shared edit context, the sequencer and the host. Selection
 * calls set the context's fields first and tell the listeners last. A knob value must pass isLive,
 * which weighs the sounding zone, host automation and apply-to-all, before writeToUnit puts it in
 * the lane mix or the unit. The engine is fetched from the context on each call, and a null engine
 * or host makes the calls that need it do nothing or give a fixed answer.
 */
#include "core/edit/PtEditFacade.h"

#include "core/edit/PtGuiHelper.h"
#include "core/effect/KvEffect.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>

PtEditFacade::PtEditFacade(PtGuiHelper& editContext, PtEditHost* editHost)
    : context(editContext), host(editHost)
{
}

PtPatternEngine* PtEditFacade::engine() const
{
    return context.engine;
}

void PtEditFacade::select(int32_t lane, PtZone* zone, int message)
{
    if (!ptValidLaneKind(lane)) return;
    // The stored number is about to index params, so it is forced into 0..7 here; a stored 9 picks
    // record 7 and stays stored as 9.
    const int32_t sub =
        std::clamp<int32_t>(context.laneSubParameter[lane], 0, PtGuiHelper::kSubParameters - 1);
    context.selectedLane = lane;
    context.selectedZone = zone;
    context.laneZone[lane] = zone;
    context.selectedRecord = zone ? &zone->params[sub] : nullptr;
    context.inform(message);
}

bool PtEditFacade::selectSubParameter(int32_t lane, int32_t sub)
{
    if (!ptValidLaneKind(lane) || sub < 0 || sub >= PtGuiHelper::kSubParameters) return false;
    if (context.laneSubParameter[lane] == sub) return false;
    context.laneSubParameter[lane] = sub;
    context.selectedRecord = context.selectedZone ? &context.selectedZone->params[sub] : nullptr;
    context.inform(PtGuiHelper::SubParameterChanged);
    return true;
}

bool PtEditFacade::beginKnobGesture(int32_t hostIndex)
{
    if (!host || hostIndex < 0) return false;
    // The open mark is set before the gesture begins, and endKnobGesture changes it only after the
    // gesture has ended, so the whole gesture lies inside the marked span.
    if (!host->automationHolds(hostIndex)) host->markHostEdit(hostIndex, PtEditHost::kEditOpen);
    return host->beginHostGesture(hostIndex);
}

void PtEditFacade::endKnobGesture(int32_t hostIndex)
{
    if (!host || hostIndex < 0) return;
    host->endHostGesture(hostIndex);
    if (!host->automationHolds(hostIndex)) host->markHostEdit(hostIndex, PtEditHost::kEditClosed);
}

void PtEditFacade::automate(int32_t hostIndex, float value)
{
    if (host && hostIndex >= 0) host->automateHost(hostIndex, value);
}

bool PtEditFacade::zoneSounds(int32_t lane, const PtZone& zone) const
{
    const PtPatternEngine* e = engine();
    if (!e || !ptValidLaneKind(lane)) return false;
    return e->playingZone[lane].load() == nullptr || e->isPlayingZone(&zone);
}

bool PtEditFacade::reachedByApplyToAll(const PtZone& zone) const
{
    if (!zone.isUsed()) return false;
    const PtPatternEngine* e = engine();
    // Without a host or an engine there is no loop limit to apply, so being used is enough.
    if (!host || !e || !host->loopBarLimitsEdits()) return true;
    const int32_t pattern =
        std::clamp<int32_t>(e->currentPattern, 0, PtPatternEngine::patternCount - 1);
    const auto start = int64_t(zone.start.load());
    // The start is inclusive and the end exclusive: with a loop of 0 to 16, a zone starting at 0
    // is reached and one starting at 16 is not.
    return start >= e->loopStart[pattern] && start < e->loopEnd[pattern];
}

bool PtEditFacade::isLive(const PtKnobValue& knob) const
{
    const PtPatternEngine* e = engine();
    if (!e || !knob.zone || !ptValidLaneKind(knob.lane)) return false;
    if (zoneSounds(knob.lane, *knob.zone)) return true;
    if (host && knob.hostIndex >= 0 && host->automationHolds(knob.hostIndex)) return true;
    // Apply-to-all writes the playing zone too, when it reaches it.
    const PtZone* playing = e->playingZone[knob.lane].load();
    // With no loop limit the playing zone counts as it is; the used and loop tests of
    // reachedByApplyToAll come in only while the limit is on.
    return knob.applyToAll && playing &&
           (!host || !host->loopBarLimitsEdits() || reachedByApplyToAll(*playing));
}

bool PtEditFacade::applyKnobValue(const PtKnobValue& knob)
{
    if (!isLive(knob)) return false;
    writeToUnit(knob.lane, knob.unit, knob.slot, knob.value);
    return true;
}

void PtEditFacade::writeToUnit(int32_t lane, KvEffect* unit, int32_t slot, float value)
{
    // On a lane with a mixer the last slot never reaches the unit, so a null unit does not matter
    // there; on a lane without one it is the unit's own parameter 7.
    if (slot == PtGuiHelper::kSubParameters - 1 && PtPatternEngine::hasLaneMixer(lane))
        setLaneMix(lane, value);
    else if (unit)
        unit->setParameter(uint32_t(slot), value);
}

void PtEditFacade::setLaneMix(int32_t lane, float value)
{
    PtPatternEngine* e = engine();
    if (e && PtPatternEngine::hasLaneMixer(lane) && e->laneSlots[lane])
        e->laneSlots[lane]->laneMix = value;
}

void PtEditFacade::moveLane(int32_t from, int32_t to)
{
    PtPatternEngine* e = engine();
    if (!e || !ptValidLaneKind(from) || !ptValidLaneKind(to)) return;
    const int32_t lane = e->order[from];
    // Each step reads a neighbour that has not been overwritten yet, which is why the direction
    // depends on the move. Moving 1 to 3 in 0,1,2,3 gives 0,2,3,1. Midway one lane stands twice
    // and the moved one is missing, so a reader must not look in between.
    if (to > from)
        for (int32_t i = from; i < to; ++i)
            e->order[i] = e->order[i + 1].load();
    else
        for (int32_t i = from; i > to; --i)
            e->order[i] = e->order[i - 1].load();
    e->order[to] = lane;
}

void PtEditFacade::resetLaneOrder()
{
    if (PtPatternEngine* e = engine())
        for (int32_t i = 0; i < ptLaneKindCount; ++i)
            e->order[i] = i;
}

void PtEditFacade::soloLane(int32_t lane)
{
    PtPatternEngine* e = engine();
    if (!e || !ptValidLaneKind(lane)) return;
    // The lane's own switch is left out of the test, so a second solo of the same lane turns all
    // lanes on; it does not bring back an earlier mix of switches.
    bool othersOff = true;
    for (int32_t i = 0; i < ptLaneKindCount; ++i)
        if (i != lane && e->laneOn[i] != 0.0f) othersOff = false;
    for (auto& on : e->laneOn)
        on = othersOff ? 1.0f : 0.0f;
    e->laneOn[lane] = 1.0f;
}

void PtEditFacade::switchLane(int32_t lane, float value, int32_t hostIndex)
{
    PtPatternEngine* e = engine();
    if (!e || !ptValidLaneKind(lane)) return;
    if (host) host->beginHostGesture(hostIndex);
    // The engine's switch is written directly, so it also works without a host.
    e->laneOn[lane] = value;
    automate(hostIndex, value);
    if (host) host->endHostGesture(hostIndex);
}

void PtEditFacade::setHostValue(int32_t hostIndex, float value)
{
    if (!host) return;
    host->beginHostGesture(hostIndex);
    host->automateHost(hostIndex, value);
    host->endHostGesture(hostIndex);
}
