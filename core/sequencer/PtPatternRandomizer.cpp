// The pattern randomizer: random zones on random lanes over the current loop, each with
// random values, up to two modulated records, random menu choices and a random lane mix.
// Every draw comes from the shared generator in a fixed order, so a generator state
// gives one layout; draws are taken one statement at a time for that reason (the
// operands of one expression are evaluated in no fixed order).

#include "core/base/KvBaseLibrary.h"
#include "core/effect/KvEffect.h"
#include "core/effect/PtSystemInfo.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace
{
constexpr int filterLane = 8;
constexpr int levelLane = 13;
constexpr int mixRecord = PtZone::parameterSlots - 1;

float r()
{
    return randomUnitFloat(0);
}

float product(float first)
{
    const float second = r();
    return first * second;
}

/// "a when r() > share, else 0", the draw for a taken before a.
float drawAboveOrZero(double share)
{
    return r() > share ? r() : 0.0f;
}

int32_t truncated(float x)
{
    return int32_t(x);
}

/// A lane can take a zone at step when its row has no zone there and a free slot.
bool usableAt(PtEffectRow& row, int step)
{
    return row.findZone(step) == nullptr && row.usedZoneCount() < PtEffectRow::zoneSlots;
}

bool overlapsOther(const PtEffectRow& row, const PtZone& zone, uint64_t first, uint64_t last)
{
    for (const auto& other : row.zones)
        if (&other != &zone && other.isUsed() && other.start <= last && other.end >= first)
            return true;
    return false;
}
} // namespace

void PtPatternEngine::randomizePattern()
{
    std::optional<KvStateWriteGuard> guard;
    if (handOver) guard.emplace(*handOver);
    const int pattern = std::clamp<int>(currentPattern, 0, patternCount - 1);
    const int32_t first = loopStart[pattern];
    const int32_t last = loopEnd[pattern];
    for (auto& laneRow : rows[pattern])
        for (auto& zone : laneRow.zones)
        {
            const auto zoneStart = int32_t(zone.start.load());
            if (zone.isUsed() && zoneStart >= first && zoneStart < last) laneRow.freeZone(zone);
        }
    // Loads hold the setting to 0..2; the cap only keeps a stray value from running long.
    const int32_t setting = owner.randomSetting ? int32_t(*owner.randomSetting) : 0;
    for (int32_t pass = 0; pass <= std::min(setting, 2); ++pass)
        addRandomZones();
    if (owner.patternChangeCounter) *owner.patternChangeCounter += 1;
}

void PtPatternEngine::addRandomZones()
{
    const int pattern = std::clamp<int>(currentPattern, 0, patternCount - 1);
    const int32_t ls = std::clamp<int32_t>(loopStart[pattern], 0, PtEffectRow::stepCount);
    const int32_t le = std::clamp<int32_t>(loopEnd[pattern], ls, PtEffectRow::stepCount);
    PtEffectRow* laneRows = rows[pattern];
    // Early steps are likelier for the first zone.
    float x = r();
    int32_t a = ls + truncated(float(le - ls) * (x * x));
    while (a < le)
    {
        // A step where every lane is taken (or full) would draw lanes for ever.
        bool anyUsable = false;
        for (int lane = 0; lane < laneCount && !anyUsable; ++lane)
            anyUsable = usableAt(laneRows[lane], a);
        if (!anyUsable)
        {
            ++a;
            continue;
        }
        const int lane = std::min(truncated(r() * float(laneCount)), laneCount - 1);
        PtEffectRow& laneRow = laneRows[lane];
        if (!usableAt(laneRow, a)) continue;

        // Built whole before the row publishes it: the lane's defaults, then random.
        PtZone scratch;
        scratch.assignParametersFrom(laneRow.zones[PtEffectRow::defaultSlot]);
        scratch.start = scratch.end = uint64_t(a);
        randomizeZone(scratch, lane);
        PtZone* zone = laneRow.findOrCreateZone(a, &scratch);

        x = r();
        int32_t e = a + truncated(x * x * 3.0f);
        if (e >= le) e = le - 1;
        if (zone && !overlapsOther(laneRow, *zone, uint64_t(a), uint64_t(e)))
            zone->end = uint64_t(e);
        x = r();
        a += truncated(x * x * 3.0f) + 1;
    }
}

void PtPatternEngine::randomizeZone(PtZone& zone, int lane)
{
    if (!ptValidLaneKind(lane) || !laneEffects[lane]) return;
    if (lane == filterLane && r() > 0.05)
    {
        randomizeFilterZone(zone);
        return;
    }
    if (lane == levelLane && r() > 0.05)
    {
        randomizeLevelZone(zone);
        return;
    }
    KvEffect& unit = *laneEffects[lane];
    const int n = int(std::min<uint32_t>(unit.parameterCount, PtZone::parameterSlots));
    const int32_t m1 = truncated(r() * 6.0f + 0.5f);
    const int32_t m2 = truncated(r() * 7.0f + 0.5f);
    for (int i = 0; i < n; ++i)
    {
        PtParameterData& p = zone.params[i];
        randomizeModulation(p);
        if (i == m1 || i == m2)
            randomizeModulationType(p);
        else
            p.type = uint8_t(ModulationType::RawValue);
        const float avoid = unit.randomAvoidValue(i);
        if (avoid >= 0.0f && std::fabs(avoid - p.value) < 0.5f) p.value = 1.0f - p.value;
        // Menu sizes were taken when the units were made (their name lists allocate).
        const int menu = limits[lane].menuSize[i];
        if (menu > 0)
        {
            int32_t choice = 0;
            if (r() > 0.66f) choice = truncated(float(menu - 1) * r() + 0.5f);
            zone.options[i] = uint8_t(std::clamp(choice, 0, menu - 1));
        }
    }

    // The lane mix: a fade in, a fade out, or a fixed level of at least a half.
    PtParameterData& mix = zone.params[mixRecord];
    const int32_t k = truncated(r() * 19.0f);
    if (k == 0)
    {
        mix.type = uint8_t(ModulationType::FromTo);
        mix.value = 0.2f * r();
        mix.target = 0.5f * r() + 0.5f;
    }
    else if (k == 1)
    {
        mix.type = uint8_t(ModulationType::FromTo);
        mix.value = 1.0f - 0.2f * r();
        mix.target = 0.3f * r();
    }
    else
    {
        mix.type = uint8_t(ModulationType::RawValue);
        mix.value = std::min(std::max(r() + 0.5f, 0.5f), 1.0f);
    }
}

void PtPatternEngine::randomizeFilterZone(PtZone& zone)
{
    KvEffect& unit = *laneEffects[filterLane];
    const int n = int(std::min<uint32_t>(unit.parameterCount, PtZone::parameterSlots));
    for (int i = 0; i < n; ++i)
    {
        zone.params[i].value = unit.getDefault(i);
        zone.params[i].type = uint8_t(ModulationType::RawValue);
    }
    PtParameterData* R = zone.params;
    const float s = r();
    randomizeModulation(R[0]);
    // The last two filter types are left out.
    const int types = limits[filterLane].menuSize[0];
    const int32_t type = truncated(float(types - 3) * r() + 0.5f);
    if (types > 0) zone.options[0] = uint8_t(std::clamp(type, 0, std::max(types - 3, 0)));
    const int32_t scheme = truncated(s * 4.9f);
    const int kinds = limits[filterLane].menuSize[3];
    const int32_t kind = truncated(r() * 3.5f);
    if (kinds > 0) zone.options[3] = uint8_t(std::clamp(kind, 0, kinds - 1));
    switch (scheme)
    {
    case 0: // the cutoff modulated
        randomizeModulation(R[1]);
        randomizeModulationType(R[0]);
        break;
    case 1: // the cutoff stepping
        randomizeModulation(R[1]);
        R[0].type = uint8_t(ModulationType::Stepsequencer);
        R[0].smooth = drawAboveOrZero(0.5f);
        break;
    case 2: // the cutoff sweeping across
        randomizeModulation(R[1]);
        R[0].value = r();
        R[0].type = uint8_t(ModulationType::FromTo);
        R[0].target = R[0].value < 0.5f ? 1.0f : 0.0f;
        if (r() > 0.7f) randomizeModulationType(R[1]);
        break;
    case 3: // filter and vowels, stepping between them
        randomizeModulation(R[0]);
        randomizeModulation(R[1]);
        randomizeModulation(R[3]);
        randomizeModulation(R[4]);
        R[5].value = 1.0f - product(r());
        R[2].type = uint8_t(ModulationType::Stepsequencer);
        R[2].smooth = drawAboveOrZero(0.7f);
        randomizeModulationType(R[6]);
        if (r() > 0.5f) randomizeModulationType(R[0]);
        break;
    default: // vowels only
        randomizeModulation(R[3]);
        randomizeModulation(R[4]);
        R[5].value = 1.0f - product(r());
        R[2].value = 1.0f;
        randomizeModulationType(R[6]);
        if (r() > 0.77f) randomizeModulationType(R[3]);
        if (r() > 0.77f) randomizeModulationType(R[4]);
        break;
    }
    R[mixRecord].type = uint8_t(ModulationType::RawValue);
    R[mixRecord].value = 1.0f;
}

void PtPatternEngine::randomizeLevelZone(PtZone& zone)
{
    KvEffect& unit = *laneEffects[levelLane];
    const int n = int(std::min<uint32_t>(unit.parameterCount, PtZone::parameterSlots));
    PtParameterData* R = zone.params;
    for (int i = 1; i < n; ++i)
    {
        R[i].value = unit.getDefault(i);
        R[i].type = uint8_t(ModulationType::RawValue);
    }
    if (r() > 0.65)
    {
        // Pan moving; half of the time the volume stays full (the lane mix as it was).
        randomizeModulationType(R[1]);
        if (r() > 0.6)
        {
            R[0].value = 1.0f;
            R[0].type = uint8_t(ModulationType::RawValue);
            return;
        }
    }
    if (r() > 0.85) randomizeModulationType(R[4]);
    // The volume gates from silence.
    randomizeModulation(R[0]);
    R[0].value = 0.0f;
    if (r() > 0.6)
    {
        R[0].type = uint8_t(ModulationType::Steptrain);
        randomizeSteptrain(zone, R[0]);
    }
    else if (r() > 0.6)
    {
        R[0].type = uint8_t(ModulationType::Stepsequencer);
        R[0].smooth = drawAboveOrZero(0.5f);
    }
    else
    {
        randomizeModulationType(R[0]);
    }
    R[mixRecord].type = uint8_t(ModulationType::RawValue);
    R[mixRecord].value = 1.0f;
}

void PtPatternEngine::randomizeModulation(PtParameterData& p)
{
    p.value = r();
    p.depth = 2.0f * r() - 1.0f;
    p.attackKnob = 0.3f * r();
    p.releaseKnob = 0.9f * r();
    p.smooth = r();
    p.decay = r();
    p.amount = 0.69f * r() + 0.3f;
    p.offset = r();
    p.speed = r();
    p.target = r();
    p.slope = r();
    p.repeats = product(r());
    p.speed = 0.5f * r() + 0.1f;
    for (auto& step : p.steps)
        step = r();
    p.updateEnvelopeCoefficients(hostContext->sampleRate);
}

void PtPatternEngine::randomizeModulationType(PtParameterData& p)
{
    const int32_t c = truncated(r() * 3.99f);
    switch (c)
    {
    case 0:
    {
        const bool sequence = r() > 0.5f;
        p.type = uint8_t(sequence ? ModulationType::Stepsequencer : ModulationType::Steptrain);
        break;
    }
    case 1:
        p.type = uint8_t(ModulationType::EnvelopeFollower);
        break;
    case 2:
        p.type = uint8_t(ModulationType::FromTo);
        break;
    default:
        // In double: 6..9 are the LFOs, 10 Random.
        p.type =
            uint8_t(std::min(int32_t(double(r()) * 4.9 + 6.0), int32_t(ModulationType::Random)));
        break;
    }
    switch (p.family())
    {
    case PtModulationFamily::Glide:
        p.smooth = drawAboveOrZero(0.5f);
        break;
    case PtModulationFamily::Pulses:
    {
        p.value = product(0.8f * r());
        if (r() > 0.25f)
        {
            p.smooth = 0.0f;
            p.decay = 0.75f * r() + 0.25f;
        }
        else
        {
            p.smooth = r();
            p.decay = 0.0f;
        }
        break;
    }
    case PtModulationFamily::Follower:
        p.value = r();
        p.depth = p.value > 0.5f ? -r() : r();
        break;
    case PtModulationFamily::Ramp:
        p.value = r();
        p.target = p.value >= 0.5f ? product(0.5f * r()) : 1.0f - 0.3f * r();
        break;
    default:
        p.value = r();
        p.amount = p.value > 0.5f ? 0.5f * r() : 0.5f * r() + 0.5f;
        p.speed = product(r());
        break;
    }
}

void PtPatternEngine::randomizeSteptrain(const PtZone& zone, PtParameterData& p)
{
    p.type = uint8_t(ModulationType::Steptrain);
    if (r() > 0.25f)
    {
        p.smooth = 0.0f;
        p.decay = 0.75f * r() + 0.25f;
    }
    else
    {
        p.smooth = r();
        p.decay = 0.0f;
    }
    // The integer part of a step is the number of pulses minus one, the fraction its height.
    const auto length = int64_t(zone.end.load()) - int64_t(zone.start.load());
    const int steps = int(std::clamp<int64_t>(length, 0, 32));
    float p0 = 0.75f;
    for (int i = 0; i < steps; ++i)
    {
        const auto pulses = float(truncated(r() * 3.0f + 0.5f));
        const float f = float(p.steps[i]) - std::floor(float(p.steps[i]));
        const float g = r() > 0.33 ? 0.99999f : (f < 0.2f ? 0.0f : f);
        if (r() > p0)
        {
            p.steps[i] = pulses + g;
        }
        else
        {
            p.steps[i] = g;
            p0 *= 0.95f;
        }
    }
}
