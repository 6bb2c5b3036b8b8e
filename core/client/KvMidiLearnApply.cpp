// MIDI learn's audio-thread side: learned controllers reach host parameters, lane
// switches and zone records through the processing object.
#include "core/client/KvUniClient.h"
#include "core/effect/KvEffect.h"
#include "core/midi/KvMidiLearn.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"

#include <bit>

namespace
{
// Maps 0..127 to 0..1: 127 gives 1.0 and 64 about 0.504. Callers clamp the value first.
float normOf(int32_t value)
{
    return static_cast<float>(value) / 127.0f;
}
} // namespace

// One controller may drive several assignments; they are applied in table order with the same
// value.
void KvMidiLearn::applyController(KvUniClient& client, int32_t c, int32_t value,
                                  bool holdOtherPatterns)
{
    const KvMidiAssignmentTable& table = client.midiAssignments;
    for (int32_t i = 0, n = table.size(c); i < n; ++i)
        apply(client, table.at(c, i), value, holdOtherPatterns);
}

void KvMidiLearn::apply(KvUniClient& client, const KvMidiAssignment& a, int32_t value,
                        bool holdOtherPatterns)
{
    // Records may come from states: every field is checked again before it indexes.
    if (!a.isValid()) return;
    value = std::clamp(value, 0, 127);
    // Lane -1 addresses a host parameter directly; such a record does nothing when it also names a
    // pattern.
    if (a.lane == -1)
    {
        if (a.pattern == -1) client.setParameter(a.param, normOf(value));
        return;
    }
    PtPatternEngine* engine = client.getPatternEngine();
    // Parameter 0 goes to the lane's base host parameter, which needs no engine, so it is handled
    // before the null check.
    if (a.param == 0)
    {
        if (a.pattern == -1) client.setParameter(client.laneParamBase[a.lane], normOf(value));
        return;
    }
    if (engine == nullptr) return;
    if (a.pattern == -1)
        applyEveryPattern(client, *engine, a, value, holdOtherPatterns);
    else
        applyOnePattern(client, *engine, a, value);
}

// Writes the record in every pattern through the engine, then for kind -1 also sets the lane's
// host parameter.
void KvMidiLearn::applyEveryPattern(KvUniClient& client, PtPatternEngine& engine,
                                    const KvMidiAssignment& a, int32_t value, bool hold)
{
    const int32_t unitParams = unitParameterCount(engine, a.lane);
    const int32_t record = targetRecord(a.param, unitParams);
    // A negative record means that the parameter has no target in this lane.
    if (record < 0) return;
    const PtRecordWrite w = prepare(a.kind, value, client.systemInfo.sampleRate);
    // The engine counts kinds from 0, so -1 is passed as 0.
    engine.writeEveryPattern(a.lane, record, a.kind + 1, w, hold);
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
    // Values held for the other patterns go first: this one may land on them.
    if (engine.hasHeldWrites()) engine.flushHeldWrites();
    PtEffectRow& row = engine.rows[a.pattern][a.lane];
    const PtRecordWrite w = prepare(a.kind, value, client.systemInfo.sampleRate);
    // Without a zone id the write goes to the row instead of a single zone.
    if (a.zoneId == -1)
    {
        applyToRow(row, record, a, w, false);
        return;
    }
    // Visits the set bits from the lowest up: 0b0110 gives zone 1, then used & (used - 1) leaves
    // 0b0100 and gives zone 2.
    for (uint32_t used = row.usedZones(); used != 0; used &= used - 1)
    {
        PtZone& zone = row.zones[std::countr_zero(used)];
        // Zones are matched by id, not by position, so an assignment finds its zone in whichever
        // slot it sits.
        if (zone.liveId() != static_cast<uint64_t>(a.zoneId)) continue;
        if (w.field != nullptr) w.to(zone.params[record]);
        // The record is written by now; only kind -1 on the zone being played goes on to the live
        // value.
        if (a.kind != -1 || !engine.isPlayingZone(&zone)) return;
        PtLaneSlot* slot = engine.laneSlots[a.lane];
        // The mix record goes straight to the slot if the unit has fewer than kMaxParameters
        // parameters and the lane has a mixer and a slot; otherwise it takes the host parameter
        // like the rest.
        if (record == kMixRecord && unitParams < int32_t(KvEffect::kMaxParameters) &&
            PtPatternEngine::hasLaneMixer(a.lane) && slot != nullptr)
            slot->laneMix = normOf(value);
        else
            client.setParameter(client.laneParamBase[a.lane] + hostOffset(record, unitParams),
                                normOf(value));
        return;
    }
}
