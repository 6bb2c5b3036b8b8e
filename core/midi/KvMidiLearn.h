#pragma once

// What a learned controller does: the learn slot the views arm, and the application of
// a controller value to every assignment of its list (host parameters, lane on/off,
// zone records in one pattern or all, base values or modulation settings).
//
// Lane parameter numbering (param K of a record with a lane whose unit has N parameters,
// N at most 8): 0 is the lane's on/off; K - 1 below N is the unit's parameter K - 1 and
// its zone record K - 1; K = N + 1 (N below 8) and K = 8 are the dry/wet, zone record 7,
// the lane mix. One mapping serves every kind of record, so a seven-parameter lane's
// K = 7 is its seventh parameter, never the mix.

#include "core/base/KvHandOver.h"
#include "core/midi/KvMidiAssignment.h"
#include "core/model/PtRecordWrite.h"

#include <cstdint>

class KvUniClient;
class PtEffectRow;
class PtParameterData;
class PtPatternEngine;

/// The record waiting for the next controller. Armed off the audio thread (inside the
/// hand-over, see KvUniClient::armMidiLearn), emptied by the audio thread once learned.
struct KvMidiLearnSlot
{
    KvRelaxed<int32_t> pattern{-1};
    KvRelaxed<int32_t> lane{-1};
    KvRelaxed<int32_t> zoneId{-1};
    KvRelaxed<int32_t> param{-1};
    KvRelaxed<int32_t> kind{-1};

    KvMidiAssignment load() const { return {pattern, lane, zoneId, param, kind}; }
    void store(const KvMidiAssignment& r)
    {
        pattern = r.pattern;
        lane = r.lane;
        zoneId = r.zoneId;
        param = r.param;
        kind = r.kind;
    }
};

class KvMidiLearn
{
public:
    static constexpr int32_t kMixRecord = 7;

    /// Zone record of lane parameter param (>= 1) on a unit with unitParams parameters;
    /// -1 when it names nothing.
    static int32_t targetRecord(int32_t param, int32_t unitParams);
    /// Offset from the lane's first host parameter of the parameter behind record.
    static int32_t hostOffset(int32_t record, int32_t unitParams);
    /// Parameters of the lane's unit (at most 8; 0 without a unit).
    static int32_t unitParameterCount(const PtPatternEngine& engine, int32_t lane);
    /// The record with the dry/wet numbered N + 1 (the modulation panel's K = 8 on a
    /// unit of fewer than seven parameters), so that each assignment has one form.
    static KvMidiAssignment canonical(const KvMidiAssignment& a, const PtPatternEngine* engine);

    /// Sets one field of a modulation record from a controller value 0..127: kind -1 the
    /// base value, kinds 0..10 modulation settings 1..11 (2 and 6 bipolar).
    static void applyKind(PtParameterData& record, int32_t kind, int32_t value, float sampleRate);

    /// Audio thread: applies value (0..127) to every assignment of controller c. With
    /// holdOtherPatterns the patterns that are not playing take the zone records'
    /// values when the engine's held writes are flushed (the processing object does so
    /// before its block ends).
    static void applyController(KvUniClient& client, int32_t c, int32_t value,
                                bool holdOtherPatterns = false);
    /// Audio thread: one assignment.
    static void apply(KvUniClient& client, const KvMidiAssignment& a, int32_t value,
                      bool holdOtherPatterns = false);

private:
    /// One controller value as it lands in a record, worked out once per assignment
    /// (no field for a kind outside -1..10).
    static PtRecordWrite prepare(int32_t kind, int32_t value, float sampleRate);

    static void applyEveryPattern(KvUniClient& client, PtPatternEngine& engine,
                                  const KvMidiAssignment& a, int32_t value, bool hold);
    static void applyOnePattern(KvUniClient& client, PtPatternEngine& engine,
                                const KvMidiAssignment& a, int32_t value);
    /// Applies to every used zone of row; without used zones to its default set when
    /// orDefault.
    static void applyToRow(PtEffectRow& row, int32_t record, const KvMidiAssignment& a,
                           const PtRecordWrite& w, bool orDefault);
};
