#pragma once
// Tonalizer (lane kind 6): eight tuned comb resonators, one per chord note,
// excited by the filtered input.

#include "core/effect/KvDirectFilter.h"
#include "core/effect/KvFilterGlide.h"
#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvPeakLimiter.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvTableEffect.h"

class PtTonalizer : public KvTableEffect
{
public:
    enum Parameter : uint32_t
    {
        note,
        spread,
        feedback,
        stereo,
        input,
        cutoff,
        resonance,
    };
    static constexpr int kVoices = 8;
    static constexpr int kChords = 11;
    static constexpr int kOctaveChord = 9;
    static constexpr int kUnisonoChord = 10;
    /// Semitone offsets of the eight voices per chord ("Unisono" spaces them by Spread).
    static const int8_t chordNoteTable[kChords][kVoices];

    PtTonalizer(int32_t kind, KvSystemInfo* context);

    void tempoChanged() override;
    void sampleRateChanged() override;
    void process(float* left, float* right, int32_t frames) override;
    void updateTargets() override;
    int32_t restart() override;
    void setActive(bool on) override;

    /// @name For tests and the memory report
    /// Target delay of a voice in samples (0 until the first control tick after a tempo change).
    float voiceDelay(int k) const { return delayTargets[k]; }
    /// Gain of a voice at the present Spread.
    float voiceGain(int k) const;
    float feedbackTarget() const { return float(feedbackRamp.target); }
    uint32_t lineLength() const { return length; }
    int64_t reservedBytes() const;

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    float voiceFrequency(float midi) const;
    /// Samples behind the write index a voice can read at the present rate.
    uint32_t readReach() const;
    void clearReadableLines();
    void runFilter(float* left, float* right, int32_t frames);
    void runVoices(float* left, float* right, int32_t frames);
    void limitAndBlockDc(float* left, float* right, int32_t frames);

    float dcLeftIn = 0.0f, dcLeftOut = 0.0f, dcRightIn = 0.0f, dcRightOut = 0.0f;
    KvDirectFilter filter;
    /// Types with a coefficient ramp glide it across the control tick.
    KvFilterGlide filterGlide{filter};
    double limiterLeft = 0.0, limiterRight = 0.0, limiterCoefficient = 0.0;
    /// What enters the resonators, at most full scale.
    KvPeakLimiter inputLimiter;
    /// One line per voice, its two channels side by side; each keeps its newest cells
    /// (PtTonalizerVoices.h).
    KvFloatBuffer lines[kVoices];
    float delayTargets[kVoices] = {};
    KvLinearRamp feedbackRamp;
    KvGlide voiceGlides[kVoices];
    KvGlide noteGlide;
    KvSlide inputSmoother, spreadSmoother, stereoSmoother;
    /// The slides walk five milliseconds.
    float slideRate = 1.0f;
    uint32_t writeIndex = 0;
    uint32_t length = 0;
    /// The longest line length, at the slowest tempo.
    uint32_t longest = 0;
    /// Cells each line keeps (a power of two, 0 without lines) and the write index's cell.
    uint32_t cells = 0;
    uint32_t cursor = 0;
    bool restartPending = true;

    // The band-pass has no coefficient ramp: a sudden switch would burst through the
    // resonators, so its arguments glide across the tick and it is recomputed per sample.
    float filterCutoff = 0.0f, filterResonance = 0.0f;
    float previousCutoff = 0.0f, previousResonance = 0.0f;
    int32_t samplesIntoTick = 0;
    bool filterGliding = false;
};
