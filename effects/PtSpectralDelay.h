#pragma once
// Spectrum (lane kind 5): a spectral delay from 32 resonant band-pass filters,
// each reading its own tap of a 16-beat input line. A tail unit: outside its
// zones it keeps recording and passes the signal through.

#include "core/effect/KvDeclickFade.h"
#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvPeakLimiter.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvTableEffect.h"
#include "effects/PtSpectralBands.h"

class alignas(64) PtSpectralDelay : public KvTableEffect
{
public:
    enum Parameter : uint32_t
    {
        delay,
        diffusion,
        input,
        frequency,
        resonance,
        bands,
        pan,
    };
    static constexpr int kBands = 32;

    PtSpectralDelay(int32_t kind, KvSystemInfo* context);

    void tempoChanged() override;
    void sampleRateChanged() override;
    void makeResident() override;
    void process(float* left, float* right, int32_t frames) override;
    void updateTargets() override;
    int32_t restart() override;
    void setActive(bool on) override;

    /// Resonance value to filter state: 0 -> 0, 0.5 -> 0.9, 1 -> 0.995.
    static float mapResonance(float v);

    /// @name For tests and the memory report
    uint32_t bandCount() const { return count; }
    float tuningTarget(int band) const { return tuning.target[band]; }
    float enableTarget(int band) const { return enable.target[band]; }
    /// Where a band's delay time is heading, in samples.
    double bandDelay(int band) const { return delayRamps.target[band]; }
    float lineLength() const { return length; }
    int64_t reservedBytes() const;

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    struct alignas(32) BandRamp
    {
        float target[kBands] = {};
        float current[kBands] = {};
        float step[kBands] = {};

        void update(float factor);
        void snap();
    };
    /// The band delays' glides (a KvGlide each, side by side) and the ramps that carry
    /// them sample by sample (a KvLinearRamp each): the same steps, several bands at once.
    struct alignas(32) DelayGlides
    {
        float target[kBands] = {};
        float step[kBands] = {};
        float current[kBands] = {};
        int32_t stepsLeft[kBands] = {};
    };
    struct alignas(64) DelayRamps
    {
        double target[kBands] = {};
        double current[kBands] = {};
        double step[kBands] = {};
    };
    using Smoother = PtSpectralSmoother;
    struct alignas(32) Bank
    {
        float low[kBands] = {};
        float band[kBands] = {};
    };

    void applyBandCount();
    void retune();
    void tableTuning(float position, uint32_t n);
    void shapeTuning(int32_t shape, float position, uint32_t n);
    /// What the band delay times follow: while it holds, so do they.
    struct DelayInputs
    {
        double delay = 0.0, diffusion = 0.0, samplesPerBeat = 0.0, rate = 0.0;
        int32_t layout = -1;
        bool operator==(const DelayInputs&) const = default;
    };
    void setDelayTimes(bool snap);
    void computeDelayTimes(const DelayInputs& in, double* times) const;
    void runBands(float* left, float* right, int32_t frames, uint32_t start);

    BandRamp tuning, enable;
    alignas(32) float f[kBands] = {};
    Bank banks[2];
    float q = 0.0f;
    double limiterLeft = 0.0, limiterRight = 0.0, limiterCoefficient = 0.0;
    uint32_t count = 32;
    DelayGlides glides;
    float glideRate = 0.0f; ///< control ticks per millisecond
    Smoother bandsSmoother, panSmoother, resonanceSmoother, inputSmoother;
    KvDeclickFade declick;
    uint32_t writeIndex = 0;
    float tuningPosition = -1.0f;
    int32_t tunedShape = -1;
    float length = 0.0f;
    float fadeLength = 32.0f;
    float tuningScale = 1.0f;
    DelayRamps delayRamps;
    DelayInputs timesFor;
    double bandTimes[kBands] = {}; ///< the delay times timesFor gives, in samples
    /// The input line, each slot's left and right side by side: a tap reads both with
    /// one load.
    KvFloatBuffer line;
    /// What enters the line, at most full scale.
    KvPeakLimiter inputLimiter;
    int32_t gateCounter = -1;
    int32_t lastHarmonic = -1;
    bool active = false;
    bool restartPending = true;
};
