/*
 * Builds the lanes' units and slots, seeds the defaults that new zones start from, and moves
 * values between patterns, units and the host context. The constructor wires the rows to engine
 * members by address, then calls createLaneEffect for each lane, which ends in seedLaneDefaults.
 * After that, selectPattern and setPatternResolution both go through applyRate to set the steps
 * per beat, while applyZoneToEffect pushes stored values into a unit. Learned values enter through
 * writeEveryPattern, which may leave the other patterns behind until flushHeldWrites runs.
 */
#include "core/sequencer/PtPatternEngine.h"

#include "core/base/KvBaseLibrary.h"

#include "core/effect/KvEffect.h"
#include "core/effect/PtSystemInfo.h"
#include "core/sequencer/PtLaneSlot.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

static_assert(PtHeldRecordWrites::patterns == PtPatternEngine::patternCount &&
              PtHeldRecordWrites::lanes == PtPatternEngine::laneCount);

namespace
{
const char* const rateNames[PtPatternEngine::rateCount] = {
    "1/2", "1/4", "1/8", "1/16", "1/32", "1/4P", "1/2T", "1/8P", "1/4T", "1/16P", "1/8T"};

/// The lane mixer's law menu in record 7: "Mix Linear", "Mix Equal", "Dry + Wet", "Wet Only".
constexpr uint8_t laneMixLawMenuSize = 4;

bool validLane(int lane)
{
    return lane >= 0 && lane < PtPatternEngine::laneCount;
}
bool validPattern(int p)
{
    return p >= 0 && p < PtPatternEngine::patternCount;
}

/// The stored-rate correction: the menu conversion (n / 11 + 1 / 22, then x 10 + 0.5)
/// applied to an index, in single precision. Keeps 0..10 and turns 11 into 10.
int correctedRateIndex(float stored)
{
    int n = int(std::clamp(stored, 0.0f, 11.0f));
    // The truncation undoes the added half step: 1 gives 1.86 and stays 1, 10 gives 10.05 and
    // stays 10.
    if (n > 0) n = int(float(n) * 0.90909094f + 0.9545455f);
    return std::min(n, PtPatternEngine::rateCount - 1);
}
} // namespace

const char* PtPatternEngine::stepRateName(int index)
{
    return index >= 0 && index < rateCount ? rateNames[index] : "";
}

PtPatternEngine::PtPatternEngine(PtSystemInfo* context, const PtEngineHost& host, PtUnitMaker maker)
    : hostContext(context), owner(host), unitMaker(maker)
{
    for (auto& patternRows : rows)
        for (auto& laneRow : patternRows)
            laneRow.init();
    // Fixed, so a fresh engine given the same state plays the same random targets.
    randomState = kvEngineRandomStart;
    stepSamples = int32_t(hostContext->samplesPerStepInt);
    for (int p = 0; p < patternCount; ++p)
    {
        loopEnd[p] = defaultLoopEnd;
        loopStart[p] = 0;
        // readLoop falls back on loopSeen when it cannot get a consistent read, so it must hold a
        // usable loop before the first successful one.
        loopSeen[p][1] = defaultLoopEnd;
        rateIndex[p] = 1.0f;
    }
    for (auto& patternRows : rows)
        for (auto& laneRow : patternRows)
        {
            // All records point at the one phaseIncrement, so a single write in changeStep reaches
            // every modulated record.
            for (auto& zone : laneRow.zones)
                for (auto& record : zone.params)
                    record.increment = &phaseIncrement;
            laneRow.link = &loopLink;
        }
    loopLink.linkLoopbar = owner.linkLoopbar ? owner.linkLoopbar : &linkLoopbarDefault;
    handOver = owner.handOver;
    loopLink.pattern = &currentPattern;
    loopLink.loopStarts = loopStart;
    loopLink.loopEnds = loopEnd;
    loopLink.patternCount = patternCount;
    for (int lane = 0; lane < laneCount; ++lane)
    {
        zoneRestartRequest[lane] = 0;
        laneOn[lane] = 1.0f;
        order[lane] = lane;
        playingZone[lane] = nullptr;
        // The slot must exist before createLaneEffect, which dereferences it.
        laneSlots[lane] = new PtLaneSlot();
        laneSlots[lane]->sineMemo = &sineMemo;
        createLaneEffect(lane, lane);
    }
}

PtPatternEngine::~PtPatternEngine()
{
    for (int lane = 0; lane < laneCount; ++lane)
    {
        delete laneEffects[lane];
        delete laneSlots[lane];
    }
}

void PtPatternEngine::setLinkLoopbar(const KvRelaxed<int32_t>* setting)
{
    loopLink.linkLoopbar = setting ? setting : &linkLoopbarDefault;
}

void PtPatternEngine::createLaneEffect(int lane, int kind)
{
    // The old unit is deleted only once the maker has returned a new one; with a bad index, no
    // maker or a null result the lane stays as it was.
    if (!validLane(lane) || kind < 0 || kind >= laneCount) return;
    KvEffect* unit = unitMaker ? unitMaker(kind, hostContext) : nullptr;
    if (!unit) return;
    delete laneEffects[lane];
    laneEffects[lane] = unit;
    PtLaneSlot& slot = *laneSlots[lane];
    // Outside idleMode the slot is run by runLanes even with no zone playing, which lets a tail
    // keep sounding.
    if (isTailLane(kind)) slot.mode = PtLaneSlot::tailMode;
    slot.noLaneMixer = !hasLaneMixer(kind);
    if (ptLaneKinds[kind].startsFullyWet)
    {
        unit->setMix(1.0f);
        unit->setActive(false);
    }
    slot.effect = unit;
    laneNames[lane] = unit->name;
    unit->restart();
    // Needs laneEffects and noLaneMixer already set for this lane. It resets the menu choices of
    // the lane's zones in all patterns, but record values only in the default slot.
    seedLaneDefaults(lane);
    unit->setActive(false);
}

void PtPatternEngine::seedLaneDefaults(int lane)
{
    KvEffect& unit = *laneEffects[lane];
    const bool laneMixer = !laneSlots[lane]->noLaneMixer;
    const int count = int(std::min<uint32_t>(unit.parameterCount, PtZone::parameterSlots));
    PtZoneLimits& menus = limits[lane];
    for (int k = 0; k < PtZone::parameterSlots; ++k)
        menus.menuSize[k] = 0;

    // The pass with i = parameterCount writes slot 7: the lane mix (1.0, law 0) on lanes
    // with the lane mixer. The two lanes without one have 8 parameters, and there that
    // pass would write getDefault(8), 0.0, over the unit's "Wet": every new zone would
    // start silent. Their slot 7 keeps the unit's own default.
    for (int i = 0; i <= count; ++i)
    {
        if (i == count && !laneMixer && count == PtZone::parameterSlots) break;
        KvStringList names;
        unit.getOptionNames(i, names);
        float value;
        int slot;
        if (i < count || !laneMixer)
        {
            value = unit.getDefault(i);
            slot = std::min(i, PtZone::parameterSlots - 1);
            // Capped at 127 because startZone treats an option byte of 0x80 or more as no choice.
            if (i < count) menus.menuSize[slot] = uint8_t(std::min<std::size_t>(names.size(), 127));
        }
        else
        {
            // A non-empty list makes the option byte below 0, the first mix law, instead of
            // noMenu.
            names.assign(1, "x");
            slot = PtZone::parameterSlots - 1;
            value = 1.0f;
            // Ends the loop as well: with up to 7 unit parameters, the increment to 8 passes
            // count.
            i = slot;
            menus.menuSize[slot] = laneMixLawMenuSize;
        }
        for (auto& patternRows : rows)
        {
            PtEffectRow& laneRow = patternRows[lane];
            for (auto& zone : laneRow.zones)
                zone.options[slot] = names.empty() ? PtZone::noMenu : uint8_t(0);
            laneRow.zones[PtEffectRow::defaultSlot].params[slot].value = value;
        }
    }
}

std::string PtPatternEngine::laneName(int lane) const
{
    return validLane(lane) ? laneNames[lane] : std::string();
}

const PtZoneLimits& PtPatternEngine::laneLimits(int lane) const
{
    static const PtZoneLimits none;
    return validLane(lane) ? limits[lane] : none;
}

PtEffectRow* PtPatternEngine::row(int pattern, int lane)
{
    return validPattern(pattern) && validLane(lane) ? &rows[pattern][lane] : nullptr;
}

void PtPatternEngine::applyZoneToEffect(int lane, const PtZone* zone)
{
    if (!validLane(lane) || !laneEffects[lane]) return;
    const PtZone* playing = playingZone[lane];
    // While the lane plays one zone, values of another must not reach the unit; a null zone means
    // the playing one, or the defaults of the current pattern's row.
    if (playing && zone && zone != playing) return;
    const int pattern = std::clamp<int>(currentPattern, 0, patternCount - 1);
    const PtZone& target =
        zone ? *zone : (playing ? *playing : rows[pattern][lane].zones[PtEffectRow::defaultSlot]);
    KvEffect& unit = *laneEffects[lane];
    const uint32_t count = std::min<uint32_t>(unit.parameterCount, PtZone::parameterSlots);
    for (uint32_t i = 0; i < count; ++i)
    {
        unit.setParameter(i, target.params[i].value);
        // The signed cast turns bytes from 0x80 up into negative options, so 0xFF arrives as -1.
        unit.setOption(int32_t(i), int32_t(int8_t(target.options[i].load())));
    }
    if (!laneSlots[lane]->noLaneMixer)
        laneSlots[lane]->laneMix = target.params[PtZone::parameterSlots - 1].value;
    // Only a request: continueZone acts on it at a later step change by running startZone again.
    zoneRestartRequest[lane] = 1;
}

bool PtPatternEngine::isPlayingZone(const PtZone* zone) const
{
    // Lanes without a zone hold null, so a null argument would otherwise match them.
    if (!zone) return false;
    for (const auto& playing : playingZone)
        if (playing == zone) return true;
    return false;
}

void PtPatternEngine::applyRate(int pattern, bool correctIndex)
{
    // Without correction the stored index is only clamped for the table lookup; with it, the
    // corrected index is also written back.
    int n = int(std::clamp(float(rateIndex[pattern]), 0.0f, float(rateCount - 1)));
    if (correctIndex)
    {
        n = correctedRateIndex(rateIndex[pattern]);
        rateIndex[pattern] = float(n);
    }
    hostContext->setStepsPerBeat(stepRates[n]);
}

void PtPatternEngine::selectPattern(int pattern)
{
    if (!validPattern(pattern)) return;
    // Until the flush only the pattern written at once has the held values, so the newly selected
    // one would play without them.
    if (!heldWrites.empty()) flushHeldWrites();
    currentPattern = pattern;
    applyRate(pattern, true);
}

void PtPatternEngine::writeEveryPattern(int lane, int record, int field, const PtRecordWrite& w,
                                        bool hold)
{
    if (lane < 0 || lane >= laneCount || record < 0 || record >= PtHeldRecordWrites::records)
        return;
    // A held value must not land over a newer one.
    const int current = std::clamp<int>(currentPattern, 0, patternCount - 1);
    // The held set remembers a single writtenPattern, so it is also flushed when the current
    // pattern is no longer that one.
    if (!heldWrites.empty() && (!hold || heldWrites.writtenPattern != current)) flushHeldWrites();
    if (!hold)
    {
        for (auto& patternRows : rows)
            w.toRow(patternRows[lane], record, true);
        return;
    }
    w.toRow(rows[current][lane], record, true);
    heldWrites.writtenPattern = current;
    heldWrites.hold(lane, record, field, w);
}

void PtPatternEngine::flushHeldWrites()
{
    heldWrites.flush(rows, heldWrites.writtenPattern);
}

void PtPatternEngine::setPatternResolution(float x)
{
    // NaN would pass through the clamp, and converting it to int is undefined.
    if (!std::isfinite(x)) return;
    const int pattern = std::clamp<int>(currentPattern, 0, patternCount - 1);
    // Menu entry 3 arrives as 3 / 11 + 1 / 22 = 0.318, which gives 3.68 and truncates to 3; x = 1
    // gives 10.5 and so the last entry, 10.
    const int k = int(std::clamp(x * 10.0f + 0.5f, 0.0f, float(rateCount - 1)));
    rateIndex[pattern] = float(k);
    applyRate(pattern, false);
}

float PtPatternEngine::patternHostValue(int pattern)
{
    // The middle of the pattern's twelfth of the 0..1 range, away from rounding at its edges:
    // pattern 3 gives 0.25 + 0.042 = 0.292. Pattern 0 and negative numbers give exactly 0.
    return pattern > 0 ? float(pattern) * 0.083333336f + 0.041666668f : 0.0f;
}
