// The audio-thread side of the engine: the step clock with swing, zone switching on step
// changes, and the lanes in effect order. Everything the editor may change meanwhile
// (zone ranges, loops, order, on/off, swing) is read once per decision and kept in range.

#include "core/base/KvParkMiller.h"
#include "core/effect/KvEffect.h"
#include "core/effect/PtSystemInfo.h"
#include "core/model/PtEditSelection.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>

namespace
{
/// A boundary closer than this to a sample counts as reached at that sample, so that
/// rounding noise in the song position cannot move it between block sizes.
constexpr double boundaryNudge = 1e-4;

/// Swung step under a position (in steps): odd steps begin sw late.
int64_t swungStep(double position, double sw)
{
    const double whole = std::floor(position);
    auto step = int64_t(whole);
    if ((step & 1) != 0 && position - whole < sw) --step;
    return step;
}

int64_t floorMod(int64_t a, int64_t m)
{
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}
} // namespace

bool PtPatternEngine::readLoop(int pattern, int32_t& start, int32_t& end)
{
    // A few tries, never a wait: the writer is the UI thread.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const uint32_t version = loopVersion[pattern].load(std::memory_order_acquire);
        start = loopStart[pattern].load(std::memory_order_acquire);
        end = loopEnd[pattern].load(std::memory_order_acquire);
        if ((version & 1u) == 0 && loopVersion[pattern].load() == version)
        {
            loopSeen[pattern][0] = start;
            loopSeen[pattern][1] = end;
            return true;
        }
    }
    start = loopSeen[pattern][0];
    end = loopSeen[pattern][1];
    return false;
}

int32_t PtPatternEngine::stepLengthOf(int64_t absoluteStep) const
{
    // The steps' own length: modulation runs over a step as long as the step lasts.
    const double sps = hostContext->songSamplesPerStep();
    const double swingSamples = sps * std::clamp(double(swing.load()), 0.0, 1.0) * 0.5;
    const double length = (absoluteStep & 1) != 0 ? sps - swingSamples : sps + swingSamples;
    return int32_t(std::clamp(length, 1.0, double(INT_MAX)));
}

void PtPatternEngine::processPatternBlock(float* left, float* right, int32_t frames)
{
    if (frames <= 0) return;
    const double stepsPerBeat = hostContext->stepsPerBeat;
    // Where the steps lie in this block: at the host's pace when its tempo is beyond the
    // units' range, else at the core's own step length.
    const double songSps = hostContext->songSamplesPerStep();
    stepPosition = hostContext->ppqPosition * stepsPerBeat;
    if (hostContext->playing == 0.0f || !(songSps > 0.0))
    {
        currentStep = -1;
        processStepAndLanes(left, right, frames, 0);
        return;
    }

    const double sw = std::clamp(double(swing.load()), 0.0, 1.0) * 0.5;
    const int pattern = std::clamp<int>(currentPattern, 0, patternCount - 1);
    // The loop bar may be moving the loop: both ends come from one of its writes.
    int32_t start = 0;
    int32_t end = 0;
    readLoop(pattern, start, end);
    const int32_t first = std::clamp<int32_t>(start, 0, PtEffectRow::stepCount - 1);
    const int32_t length = std::clamp<int32_t>(end - first, 1, PtEffectRow::stepCount - first);

    // Every step boundary inside the block is taken where the (swung) step begins, so
    // the result does not depend on how the host cuts its blocks.
    int32_t done = 0;
    while (done < frames)
    {
        const double position = stepPosition + (done + boundaryNudge) / songSps;
        const int64_t step = swungStep(position, sw);
        const double next = double(step + 1) + ((step & 1) == 0 ? sw : 0.0);
        const double toNext = std::ceil((next - stepPosition) * songSps - boundaryNudge) - done;
        const auto piece = int32_t(std::clamp(toNext, 1.0, double(frames - done)));
        const auto loopStep = int32_t(floorMod(step, length) + first);
        int32_t stepLength = 0;
        if (loopStep != currentStep || lastStep != loopStep)
        {
            currentStep = loopStep;
            stepLength = stepLengthOf(step);
        }
        processStepAndLanes(left + done, right + done, piece, stepLength);
        done += piece;
    }
}

void PtPatternEngine::processStepAndLanes(float* left, float* right, int32_t frames,
                                          int32_t stepLength)
{
    if (currentStep != lastStep) changeStep(stepLength);
    if (frames <= 0) return;
    for (int32_t done = 0; done < frames;)
    {
        const int32_t n = alignedRound(frames - done);
        runLanes(left + done, right + done, n);
        done += n;
    }
    stepSampleCounter += frames;
}

int32_t PtPatternEngine::alignedRound(int32_t frames) const
{
    // When every lane that runs is playing a zone with its control clock in step with
    // the others, the frames go through the lanes interval by interval: each lane gets
    // the very pieces it would get anyway, and the followers of all lanes run side by
    // side at the end of every interval. Otherwise the lanes take the frames in one go.
    int32_t countdown = 0;
    for (int lane = 0; lane < laneCount; ++lane)
    {
        const PtLaneSlot& slot = *laneSlots[lane];
        const bool runs = playingZone[lane] || slot.mode != PtLaneSlot::idleMode;
        if (!runs) continue;
        if (!playingZone[lane] || !laneEffects[lane]) return frames;
        if (countdown == 0)
            countdown = slot.countdown;
        else if (slot.countdown != countdown)
            return frames;
    }
    return countdown > 0 ? std::min(countdown, frames) : frames;
}

void PtPatternEngine::runLanes(float* left, float* right, int32_t frames)
{
    // Each lane's last piece leaves its followers and interval end for later: they
    // feed only that lane's next piece, so all lanes' chains can run side by side.
    PtLaneSlot* waiting[laneCount];
    int waitingCount = 0;
    for (int k = 0; k < laneCount; ++k)
    {
        const int lane = order[k];
        if (lane < 0 || lane >= laneCount) continue;
        PtLaneSlot& slot = *laneSlots[lane];
        PtZone* playing = playingZone[lane];
        if (!playing && slot.mode == PtLaneSlot::idleMode) continue;
        // The editor may be swapping two lanes in the order: a lane met twice first
        // finishes what it left (it stays in the list once).
        const bool wasWaiting = slot.hasDeferred();
        if (wasWaiting)
        {
            PtLaneSlot* one = &slot;
            PtLaneSlot::finishDeferred(&one, 1);
        }
        slot.process(left, right, frames, playing, true);
        if (!wasWaiting && slot.hasDeferred()) waiting[waitingCount++] = &slot;
    }
    PtLaneSlot::finishDeferred(waiting, waitingCount);
}

void PtPatternEngine::changeStep(int32_t stepLength)
{
    const int32_t step = currentStep;
    if (stepLength <= 0) stepLength = stepLengthOf(step);
    stepSamples = stepLength;
    stepSampleCounter = 0;
    phaseIncrement = 32.0 / double(stepLength);

    const int pattern = std::clamp<int>(currentPattern, 0, patternCount - 1);
    for (int lane = 0; lane < laneCount; ++lane)
    {
        KvEffect* unit = laneEffects[lane];
        if (!unit) continue;
        // The range is read once: the editor may move the zone while we decide.
        PtZone* zone = nullptr;
        uint64_t zoneFirst = 0;
        uint64_t zoneLast = 0;
        if (laneOn[lane] != 0.0f && step >= 0)
        {
            for (auto& candidate : rows[pattern][lane].zones)
            {
                if (!candidate.isUsed()) continue;
                // The editor may be moving the zone: its range is taken whole or not at all.
                if (!rows[pattern][lane].readZoneRange(candidate, zoneFirst, zoneLast)) continue;
                if (zoneFirst <= uint64_t(step) && uint64_t(step) <= zoneLast)
                {
                    zone = &candidate;
                    zoneLast = std::min<uint64_t>(zoneLast, PtEffectRow::stepCount - 1);
                    break;
                }
            }
        }
        PtZone* playing = playingZone[lane];
        if (!zone)
        {
            if (playing)
            {
                playingZone[lane] = nullptr;
                unit->setActive(false);
            }
            continue;
        }
        if (zone != playing)
        {
            if (!playing && !laneSlots[lane]->noLaneMixer) laneSlots[lane]->fadeInFromDry();
            playingZone[lane] = zone;
            startZone(lane, *zone, zoneFirst, zoneLast);
            continue;
        }
        continueZone(lane, *zone, zoneFirst, zoneLast);
    }
    lastStep = step;
}

float PtPatternEngine::automationOverride(int lane, int record, float value) const
{
    if (!owner.prioritizeAutomation || !owner.laneParamBase || !owner.lastAutomationValues ||
        *owner.prioritizeAutomation == 0)
        return value;
    const uint32_t count = laneEffects[lane]->parameterCount;
    const int sub = record == 7 && count < 8 ? int(count) : record;
    const int index = owner.laneParamBase[lane] + 1 + sub;
    if (index < 0 || index >= owner.parameterCount) return value;
    const float automated = owner.lastAutomationValues[index];
    return automated >= 0.0f ? automated : value;
}

void PtPatternEngine::reseedRandom(int lane, PtZone& zone, int j, float from, int rel)
{
    PtParameterData& record = zone.params[j];
    // Every zone start draws its own seed from the engine's generator, so zones sound
    // different yet repeat exactly when the state is reloaded with the same generator.
    const int32_t x1 = kvParkMillerNext(randomState);
    const int32_t x2 = kvParkMillerNext(x1);
    const float scaled = kvParkMillerUnit(x2) * float(x1);
    const auto seed = int32_t(std::clamp(scaled, -2147483520.0f, 2147483520.0f));
    record.seed = seed;
    record.startSeed = seed;
    randomState = x2;
    // The step-curve editor redraws a selected Random record when its seed changes.
    if (const PtEditSelection* edit = editContext;
        edit && edit->selectedLane == lane && edit->laneSubParameter[lane] == j)
        zone.refreshFlag = 1;
    int32_t s = seed;
    for (int i = 0; i < rel; ++i)
        s = kvParkMillerNext(s);
    record.from = from;
    s = kvParkMillerNext(s);
    record.seed = s;
    record.to = kvParkMillerUnit(s);
}

void PtPatternEngine::startZone(int lane, PtZone& zone, uint64_t first, uint64_t last)
{
    KvEffect& unit = *laneEffects[lane];
    PtLaneSlot& slot = *laneSlots[lane];
    unit.setActive(true);
    const int rel = int(std::clamp<int64_t>(int64_t(currentStep) - int64_t(first), 0, 31));
    const auto lastRel = float(last - first);
    for (int k = 0, n = slot.recordCount(); k < n; ++k)
    {
        const int j = slot.recordIndex(k);
        PtParameterData& p = zone.params[j];
        float v = p.value;
        p.phase = rel;
        p.envelope = &slot.followers[j].level;
        p.paramIndex = j;
        switch (p.family())
        {
        case PtModulationFamily::Raw:
            v = automationOverride(lane, j, v);
            break;
        case PtModulationFamily::Ramp:
            p.to = lastRel + 1.0f;
            break;
        case PtModulationFamily::Glide:
            p.phase = 0.0;
            p.from = v;
            p.to = float(p.steps[rel]);
            if (p.smooth == 0.0f)
                p.from = v = p.steps[rel];
            else if (rel > 0)
                p.from = v = p.steps[rel - 1];
            break;
        case PtModulationFamily::Pulses:
            p.phase = 0.0;
            p.from = v;
            p.to = float(p.steps[rel]);
            if (p.smooth == 0.0f) v = p.steps[rel];
            break;
        case PtModulationFamily::Edges:
            v = p.amount * 0.5f + 0.5f;
            p.to = lastRel;
            break;
        case PtModulationFamily::RandomWalk:
            p.phase = 0.0;
            reseedRandom(lane, zone, j, v, rel);
            break;
        default:
            break;
        }
        slot.sendValue(j, v);
    }
    const int count = int(std::min<uint32_t>(unit.parameterCount, 7));
    for (int j = 0; j < count; ++j)
        if (const uint8_t option = zone.options[j]; option < 0x80) unit.setOption(j, option);
    if (const uint8_t law = zone.options[7]; law < 0x80 && !slot.noLaneMixer) slot.setMixLaw(law);
    slot.startZone(double(lastRel + 1.0f) * hostContext->songSamplesPerStep(), &zone);
}

void PtPatternEngine::continueZone(int lane, PtZone& zone, uint64_t first, uint64_t last)
{
    PtLaneSlot& slot = *laneSlots[lane];
    const int rel = int(std::clamp<int64_t>(int64_t(currentStep) - int64_t(first), 0, 31));
    const bool forward = currentStep >= lastStep;
    const auto lastRel = float(last - first);
    for (int k = 0, n = slot.recordCount(); k < n; ++k)
    {
        const int j = slot.recordIndex(k);
        PtParameterData& p = zone.params[j];
        switch (p.family())
        {
        case PtModulationFamily::Glide:
        case PtModulationFamily::Pulses:
            p.from = float(p.to);
            p.to = float(p.steps[rel]);
            p.phase = 0.0;
            if (p.smooth == 0.0f) slot.sendValue(j, p.nextValue());
            break;
        case PtModulationFamily::Ramp:
            p.to = lastRel + 1.0f;
            p.phase = rel;
            break;
        case PtModulationFamily::Edges:
            p.to = lastRel;
            p.phase = rel;
            break;
        case PtModulationFamily::RandomWalk:
            if (!forward)
            {
                const bool laneMixRecord = j == 7 && !slot.noLaneMixer;
                const float held =
                    laneMixRecord ? float(slot.laneMix) : laneEffects[lane]->value(uint32_t(j));
                reseedRandom(lane, zone, j, held, rel);
            }
            break;
        default:
            break;
        }
    }
    if (rel == 0)
    {
        startZone(lane, zone, first, last);
        return;
    }
    if (!forward) slot.startZone(double(lastRel + 1.0f) * hostContext->songSamplesPerStep(), &zone);
    if (zoneRestartRequest[lane] != 0)
    {
        zoneRestartRequest[lane] = 0;
        startZone(lane, zone, first, last);
    }
}

void PtPatternEngine::restartSteps()
{
    currentStep = -1;
    lastStep = -1;
}

void PtPatternEngine::stopAllLanes()
{
    for (int lane = 0; lane < laneCount; ++lane)
    {
        playingZone[lane] = nullptr;
        if (laneEffects[lane]) laneEffects[lane]->setActive(false);
    }
}

void PtPatternEngine::updateEnvelopeCoefficients()
{
    // Every record, the lane mix record included: a follower must keep its times at any rate.
    const float rate = hostContext->sampleRate;
    for (auto& patternRows : rows)
        for (auto& laneRow : patternRows)
            for (auto& zone : laneRow.zones)
                if (zone.isUsed())
                    for (auto& record : zone.params)
                        record.updateEnvelopeCoefficients(rate);
}
