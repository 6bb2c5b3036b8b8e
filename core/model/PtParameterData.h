#pragma once
// One parameter of one zone: a base value plus the modulation that moves it over the
// zone's steps. The lanes call nextValue once per control interval; the editor draws
// the curves with the shape functions below.

#include "core/base/KvHandOver.h"
#include "core/model/KvClockInterface.h"
#include "core/model/PtModulationTypes.h"

#include <cstdint>

class KvChunk;

/// The last LFO sines the lanes computed, by their phase fractions, newest first.
/// Lanes whose LFOs run in step (same rate, offset and start) then make one library call
/// per interval between them, for up to `slots` such groups at once; a record reads a sine
/// only for the very same fraction, so nothing changes.
struct PtSineMemo
{
    static constexpr int slots = 4;
    /// Bits of a fraction (0 <= f < 1); the initial pattern matches none.
    uint32_t fractions[slots] = {~0u, ~0u, ~0u, ~0u};
    float sines[slots] = {};
};

/// "Raw Value" ... "Random"; nullptr outside 0..10.
const char* modulationTypeName(int type);

class PtParameterData : public KvClockInterface
{
public:
    /// Words of one record in a stream; the short form lacks target and slope.
    static constexpr int recordWords = 45;
    static constexpr int shortRecordWords = 43;
    /// Chunks of this format version or older store the short form.
    static constexpr uint32_t lastShortVersion = 17;

    PtParameterData() = default;
    PtParameterData(const PtParameterData&) = default;
    PtParameterData& operator=(const PtParameterData&) = default;

    /// Back to the values of a fresh row (increment and envelope links are kept).
    void reset();

    float nextValue() override { return nextValue(nullptr); }
    /// The same; an LFO Sine record reads and leaves its sine in memo (may be null).
    float nextValue(PtSineMemo* memo);
    ModulationType modulation() const { return ModulationType(type.load()); }
    PtModulationFamily family() const { return ptModulationFamily(type.load()); }

    /// One modulation-panel field by its attribute number (0..11); others do nothing.
    void setAttribute(int attribute, float x, float sampleRate);
    void updateEnvelopeCoefficients(float sampleRate);

    /// Reads one record; damaged fields are repaired (see the .cpp). The coefficients
    /// follow sampleRate, the rate in force, never a rate stored with the data.
    /// False when the stream ran out.
    bool read(KvChunk& chunk, float sampleRate);
    void write(KvChunk& chunk) const;

    /// Copies the edited fields (value .. slope) and the seeds, not the run-time links.
    void copyModulationFrom(const PtParameterData& other);

    // Run-time fields: the audio thread writes them at each zone start while the editor
    // may read a copy of the record, so they are relaxed atomics like the rest.
    KvRelaxed<int32_t> paramIndex{0};
    KvRelaxed<float> value{0.0f};
    KvRelaxed<uint8_t> type{0}; ///< a ModulationType
    KvRelaxed<float> steps[32] = {};
    KvRelaxed<double> phase{0.0};
    KvRelaxed<const double*> increment{nullptr};
    KvRelaxed<float> from{0.0f};
    KvRelaxed<float> to{0.0f};
    KvRelaxed<float> depth{0.0f};
    KvRelaxed<float> attackKnob{0.5f};
    KvRelaxed<float> releaseKnob{0.5f};
    KvRelaxed<double> attackCoef{0.99};
    KvRelaxed<double> releaseCoef{0.99};
    KvRelaxed<float> smooth{0.0f};
    KvRelaxed<float> decay{0.0f};
    KvRelaxed<float> repeats{0.0f};
    KvRelaxed<float> amount{0.5f};
    KvRelaxed<float> offset{0.0f};
    KvRelaxed<float> speed{0.3f};
    KvRelaxed<float> target{0.5f};
    KvRelaxed<float> slope{0.5f};
    KvRelaxed<int32_t> seed{123456};
    KvRelaxed<int32_t> startSeed{123456};
    KvRelaxed<const KvRelaxed<double>*> envelope{nullptr};

private:
    /// The phase moved on by one interval, stored and returned.
    double advance();
    float fromToValue();
    float glideStepValue();
    float steptrainStepValue();
    float envelopeValue() const;
    float attackReleaseValue();
    float lfoValue(ModulationType shape, PtSineMemo* memo);
    float randomValue();
};

/// The From To curve: s = 0 eases out, 0.5 is straight, 1 eases in.
float fromToCurve(float x, float slope);
/// Type 5: the attack/release edge; types 6..9: the LFO shape at x + y; else 0.
float modulationShapeValue(float x, float y, int type);
float glideValue(float from, float to, float t, float length);
/// One Steptrain pulse at frac(position), scaled by height.
float steptrainValue(float height, float position, float attackShare, float decayShare);
/// 2^(-6643.8555 / (sampleRate * 500 * knob)): closes 99 % of a step in knob seconds
/// when applied every second sample. 0 for a knob of 0.
double envelopeCoefficient(float knob, float sampleRate);
