#include "core/midi/KvMidiLearn.h"

#include "core/effect/KvEffect.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <bit>

namespace
{
constexpr int32_t kMaxUnitParameters = 8;

float normOf(int32_t value)
{
    return static_cast<float>(value) / 127.0f;
}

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
    if (unitParams < kMixRecord) out.param = unitParams + 1;
    return out;
}

void KvMidiLearn::applyKind(PtParameterData& record, int32_t kind, int32_t value, float sampleRate)
{
    store(record, prepare(kind, value, sampleRate));
}

KvMidiLearn::Write KvMidiLearn::prepare(int32_t kind, int32_t value, float sampleRate)
{
    Write w;
    w.kind = kind;
    w.sampleRate = sampleRate;
    const bool bipolar = kind == 2 || kind == 6;
    w.x = bipolar ? bipolarOf(value) : normOf(value);
    // Settings 1 and 2 derive their coefficients from the knob: 2^(-6643.8555 / (sr * ms))
    // with ms = knob * 500, the factor that decays to 1 % in ms milliseconds. It is the
    // same for every zone the value reaches.
    if (kind == 0 || kind == 1) w.coefficient = envelopeCoefficient(w.x, sampleRate);
    return w;
}

void KvMidiLearn::store(PtParameterData& record, const Write& w)
{
    switch (w.kind)
    {
    case -1:
        record.value = w.x;
        return;
    case 0:
        record.attackKnob = w.x;
        record.attackCoef = w.coefficient;
        return;
    case 1:
        record.releaseKnob = w.x;
        record.releaseCoef = w.coefficient;
        return;
    default:
        if (w.kind > 1 && w.kind <= KvMidiAssignment::kMaxKind)
            record.setAttribute(w.kind + 1, w.x, w.sampleRate);
        return;
    }
}

void KvMidiLearn::applyToRow(PtEffectRow& row, int32_t record, const KvMidiAssignment& a,
                             const Write& w, bool orDefault)
{
    // Only the used zones are visited: each is a cache line of its own.
    uint32_t used = row.usedZones();
    if (used == 0 && orDefault) store(row.zones[PtEffectRow::defaultSlot].params[record], w);
    for (; used != 0; used &= used - 1)
    {
        PtZone& zone = row.zones[std::countr_zero(used)];
        if (a.zoneId == -1 || zone.liveId() == static_cast<uint64_t>(a.zoneId))
            store(zone.params[record], w);
    }
}
