/*
 * Turns a MIDI controller value into parameter changes. applyController walks the controller's
 * assignments, and apply sorts each one by target: a global parameter, a lane's first parameter,
 * or a parameter record in the zones of one pattern or of all. Zone records are written directly;
 * plain values (kind -1) may also go to the matching host parameter or the lane's mix.
 * targetRecord and hostOffset translate between assignment numbers, record indices and host
 * parameter offsets, both depending on how many parameters the lane's unit has.
 */
#include "core/KvMidiLearn.h"

#include "core/KvEffect.h"
#include "core/KvUniClient.h"
#include "core/PtLaneSlot.h"
#include "core/PtPatternEngine.h"

#include <algorithm>

namespace
{
constexpr int32_t kMaxUnitParameters = 8;

float normOf(int32_t value)
{
    return static_cast<float>(value) / 127.0f;
}

// Maps 0 to -1 and 127 to 1. There is no exact centre: 63 gives about -0.008 and 64 about 0.008.
float bipolarOf(int32_t value)
{
    return static_cast<float>(value) * 2.0f / 127.0f - 1.0f;
}
} // namespace

// Assignment parameters count from 1, records from 0. With 3 unit parameters, 1 to 3 give records
// 0 to 2, 4 gives the mix record, and 5 gives -1, meaning no target.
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
    // The mix follows directly after the unit's own parameters: offset 4 for a unit with 3. The
    // cap keeps it at 8 for a unit with eight. Offset 0 is left to assignment parameter 0.
    if (record == kMixRecord) return std::min(unitParams, kMaxUnitParameters - 1) + 1;
    return record + 1;
}

int32_t KvMidiLearn::unitParameterCount(const PtPatternEngine& engine, int32_t lane)
{
    const KvEffect* unit = engine.laneEffects[lane];
    if (unit == nullptr) return 0;
    return static_cast<int32_t>(std::min<uint32_t>(unit->parameterCount, kMaxUnitParameters));
}

// The mix can be written as kMixRecord + 1 or as the number after the unit's last parameter. This
// picks the second form, so two assignments to the same mix compare equal; others come back
// unchanged.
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
    if (kind == -1)
    {
        record.value = normOf(value);
        return;
    }
    if (kind < 0 || kind > KvMidiAssignment::kMaxKind) return;
    // Settings 1 and 2 derive their coefficients from the knob: 2^(-6643.8555 / (sr * ms))
    // with ms = knob * 500, the factor that decays to 1 % in ms milliseconds.
    const bool bipolar = kind == 2 || kind == 6;
    record.setAttribute(kind + 1, bipolar ? bipolarOf(value) : normOf(value), sampleRate);
}

void KvMidiLearn::applyController(KvUniClient& client, int32_t c, int32_t value)
{
    const KvMidiAssignmentTable& table = client.midiAssignments;
    for (int32_t i = 0, n = table.size(c); i < n; ++i)
        apply(client, table.at(c, i), value);
}

void KvMidiLearn::apply(KvUniClient& client, const KvMidiAssignment& a, int32_t value)
{
    // Records may come from states: every field is checked again before it indexes.
    if (!a.isValid()) return;
    value = std::clamp(value, 0, 127);
    if (a.lane == -1)
    {
        if (a.pattern == -1) client.setParameter(a.param, normOf(value));
        return;
    }
    PtPatternEngine* engine = client.getPatternEngine();
    // Handled before the engine check, because this parameter needs only the client.
    if (a.param == 0)
    {
        if (a.pattern == -1) client.setParameter(client.laneParamBase[a.lane], normOf(value));
        return;
    }
    if (engine == nullptr) return;
    if (a.pattern == -1)
        applyEveryPattern(client, *engine, a, value);
    else
        applyOnePattern(client, *engine, a, value);
}

void KvMidiLearn::applyToRow(PtEffectRow& row, int32_t record, const KvMidiAssignment& a,
                             int32_t value, float sampleRate, bool orDefault)
{
    bool anyUsed = false;
    for (PtZone& zone : row.zones)
    {
        if (!zone.isUsed()) continue;
        anyUsed = true;
        // The -1 test comes first: it means every used zone, and cast to unsigned it would be a
        // huge id.
        if (a.zoneId == -1 || zone.liveId() == static_cast<uint64_t>(a.zoneId))
            applyKind(zone.params[record], a.kind, value, sampleRate);
    }
    // The default slot is written only if the row has no used zone at all; a row whose zones
    // merely have other ids leaves it alone.
    if (!anyUsed && orDefault)
        applyKind(row.zones[PtEffectRow::defaultSlot].params[record], a.kind, value, sampleRate);
}

void KvMidiLearn::applyEveryPattern(KvUniClient& client, PtPatternEngine& engine,
                                    const KvMidiAssignment& a, int32_t value)
{
    const int32_t unitParams = unitParameterCount(engine, a.lane);
    const int32_t record = targetRecord(a.param, unitParams);
    if (record < 0) return;
    const float sampleRate = client.systemInfo.sampleRate;
    KvMidiAssignment everyZone = a;
    everyZone.zoneId = -1;
    for (int32_t p = 0; p < PtPatternEngine::patternCount; ++p)
        applyToRow(engine.rows[p][a.lane], record, everyZone, value, sampleRate, true);
    // Sent once after all rows are written, and only for plain values; the other kinds live in the
    // zone records alone.
    if (a.kind == -1)
        client.setParameter(client.laneParamBase[a.lane] + hostOffset(record, unitParams),
                            normOf(value));
}

void KvMidiLearn::applyOnePattern(KvUniClient& client, PtPatternEngine& engine,
                                  const KvMidiAssignment& a, int32_t value)
{
    const int32_t unitParams = unitParameterCount(engine, a.lane);
    const int32_t record = targetRecord(a.param, unitParams);
    if (record < 0) return;
    PtEffectRow& row = engine.rows[a.pattern][a.lane];
    const float sampleRate = client.systemInfo.sampleRate;
    if (a.zoneId == -1)
    {
        applyToRow(row, record, a, value, sampleRate, false);
        return;
    }
    for (PtZone& zone : row.zones)
    {
        if (!zone.isUsed() || zone.liveId() != static_cast<uint64_t>(a.zoneId)) continue;
        applyKind(zone.params[record], a.kind, value, sampleRate);
        // A zone that is not playing needs only its stored record. A playing one also passes its
        // plain value on below, so the change takes effect at once.
        if (a.kind != -1 || !engine.isPlayingZone(&zone)) return;
        PtLaneSlot* slot = engine.laneSlots[a.lane];
        // The mix of a playing zone goes straight to the lane slot where the lane has a mixer; in
        // other cases it takes the host parameter route.
        if (record == kMixRecord && unitParams < kMaxUnitParameters &&
            PtPatternEngine::hasLaneMixer(a.lane) && slot != nullptr)
            slot->laneMix = normOf(value);
        else
            client.setParameter(client.laneParamBase[a.lane] + hostOffset(record, unitParams),
                                normOf(value));
        return;
    }
}
