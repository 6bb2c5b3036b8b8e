/*
 * Turns a controller value into a write on zone records in two stages: prepare picks the field,
 * scales the value and works out any envelope coefficient once, then applyToRow stores that result
 * in the zones the assignment names. The remaining helpers translate between lane parameter
 * numbers, zone record indexes and host parameter offsets, and have to agree that record 7 is the
 * mix on units with fewer than eight parameters.
 */
#include "core/midi/KvMidiLearn.h"

#include "core/effect/KvEffect.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <bit>
#include <iterator>

namespace
{
constexpr int32_t kMaxUnitParameters = 8;

float normOf(int32_t value)
{
    return static_cast<float>(value) / 127.0f;
}

// Maps 0..127 to -1..1. No value lands exactly on 0: 63 gives about -0.008 and 64 about 0.008.
float bipolarOf(int32_t value)
{
    return static_cast<float>(value) * 2.0f / 127.0f - 1.0f;
}
} // namespace

int32_t KvMidiLearn::targetRecord(int32_t param, int32_t unitParams)
{
    if (param < 1 || param > KvMidiAssignment::kMaxLaneParam) return -1;
    // A unit with eight parameters has no lane mix: its eighth parameter is record 7.
    if (param - 1 == unitParams && unitParams < kMaxUnitParameters) return kMixRecord;
    if (param == kMixRecord + 1) return kMixRecord;
    if (param - 1 < unitParams) return param - 1;
    return -1;
}

int32_t KvMidiLearn::hostOffset(int32_t record, int32_t unitParams)
{
    // The mix follows the unit's last parameter: offset 4 with three parameters, 8 with seven. The
    // cap keeps record 7 at offset 8 with eight parameters too.
    if (record == kMixRecord) return std::min(unitParams, kMaxUnitParameters - 1) + 1;
    return record + 1;
}

int32_t KvMidiLearn::unitParameterCount(const PtPatternEngine& engine, int32_t lane)
{
    const KvEffect* unit = engine.laneEffects[lane];
    if (unit == nullptr) return 0;
    return static_cast<int32_t>(std::min<uint32_t>(unit->parameterCount, kMaxUnitParameters));
}

KvMidiAssignment KvMidiLearn::canonical(const KvMidiAssignment& a, const PtPatternEngine* engine)
{
    if (engine == nullptr || a.lane < 0 || a.lane >= PtPatternEngine::laneCount ||
        a.param != kMixRecord + 1)
        return a;
    const int32_t unitParams = unitParameterCount(*engine, a.lane);
    KvMidiAssignment out = a;
    // Seven parameters already make N + 1 equal to 8, and with eight parameters 8 is the unit's
    // own last one, so both keep their number.
    if (unitParams < kMixRecord) out.param = unitParams + 1;
    return out;
}

void KvMidiLearn::applyKind(PtParameterData& record, int32_t kind, int32_t value, float sampleRate)
{
    const PtRecordWrite w = prepare(kind, value, sampleRate);
    if (w.field != nullptr) w.to(record);
}

PtRecordWrite KvMidiLearn::prepare(int32_t kind, int32_t value, float sampleRate)
{
    // The fields of modulation settings 3..11, in order.
    static constexpr KvRelaxed<float> PtParameterData::*settings[] = {
        &PtParameterData::depth, &PtParameterData::smooth, &PtParameterData::repeats,
        &PtParameterData::decay, &PtParameterData::amount, &PtParameterData::offset,
        &PtParameterData::speed, &PtParameterData::target, &PtParameterData::slope};
    // Kinds 2..10 index this table from 0, so it needs nine entries; extending kMaxKind without
    // adding a field stops the build.
    static_assert(std::size(settings) == KvMidiAssignment::kMaxKind - 1);
    PtRecordWrite w;
    const bool bipolar = kind == 2 || kind == 6;
    w.x = bipolar ? bipolarOf(value) : normOf(value);
    switch (kind)
    {
    case -1:
        w.field = &PtParameterData::value;
        break;
    // Settings 1 and 2 derive their coefficients from the knob: 2^(-6643.8555 / (sr * ms))
    // with ms = knob * 500, the factor that decays to 1 % in ms milliseconds. It is the
    // same for every zone the value reaches.
    case 0:
        w.field = &PtParameterData::attackKnob;
        w.coefficientField = &PtParameterData::attackCoef;
        w.coefficient = envelopeCoefficient(w.x, sampleRate);
        break;
    case 1:
        w.field = &PtParameterData::releaseKnob;
        w.coefficientField = &PtParameterData::releaseCoef;
        w.coefficient = envelopeCoefficient(w.x, sampleRate);
        break;
    default:
        if (kind > 1 && kind <= KvMidiAssignment::kMaxKind) w.field = settings[kind - 2];
        break;
    }
    return w;
}

void KvMidiLearn::applyToRow(PtEffectRow& row, int32_t record, const KvMidiAssignment& a,
                             const PtRecordWrite& w, bool orDefault)
{
    if (a.zoneId == -1)
    {
        w.toRow(row, record, orDefault);
        return;
    }
    // Only the used zones are visited: each is a cache line of its own.
    uint32_t used = row.usedZones();
    // With no used zone the loop below has nothing to visit, so the default set takes the value
    // even though the assignment names one zone.
    if (used == 0 && orDefault && w.field != nullptr)
        w.to(row.zones[PtEffectRow::defaultSlot].params[record]);
    // Each pass clears the lowest set bit: a mask of binary 10100 visits zone 2, then zone 4.
    for (; used != 0 && w.field != nullptr; used &= used - 1)
    {
        PtZone& zone = row.zones[std::countr_zero(used)];
        // The -1 case has returned above, so the cast cannot turn it into a huge id. When no used
        // zone carries the id, nothing is written.
        if (zone.liveId() == static_cast<uint64_t>(a.zoneId)) w.to(zone.params[record]);
    }
}
