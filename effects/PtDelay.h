#pragma once
// Delay (lane kind 11): two tempo-synchronised delay lines with a crossfading
// pitch shifter, four routings and an input filter. A tail unit that adds its
// own wet signal and rings out after its zone until it falls quiet.
//
// Everything runs on a 32-sample grid of its own (updateTimes), so the sound does
// not depend on how the caller splits the audio.
// Threads: setParameter and setOption may come from any thread and only store;
// the grid update derives everything else on the audio thread.

#include "core/effect/KvDirectFilter.h"
#include "core/effect/KvFilterGlide.h"
#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvPeakLimiter.h"
#include "core/effect/KvRamp.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvTableEffect.h"
#include "core/effect/KvTailIdle.h"

#include <emmintrin.h>

class PtDelay : public KvTableEffect
{
public:
    static constexpr int32_t kGrid = 32;
    /// The lines hold 8 beats at the slowest tempo a host may set.
    static constexpr double kSlowestTempo = 45.0;

    struct Parameter
    {
        enum : uint32_t
        {
            delayLeft,
            delayRight,
            feedback,
            pitch,
            pan,
            cutoff,
            resonance,
            wet,
        };
    };

    PtDelay(int32_t kind, KvSystemInfo* context, void* userData = nullptr);

    /// "Feedback" and "Cutoff" are stored scaled by 0.98.
    void setParameter(uint32_t index, float value) override;
    /// The filter menu answers the filter type it selects (2, 0 or 3), not its position.
    int32_t getOption(int32_t index) override;

    void tempoChanged() override;
    void sampleRateChanged() override;
    void makeResident() override;
    void process(float* left, float* right, int32_t frames) override;
    int32_t restart() override;
    void setActive(bool on) override;

    /// Delay in samples of one channel for a time mode and knob value; rows shorter
    /// than the head window are replaced by longer ones. row receives the row used.
    int32_t delayTimeSamples(int32_t mode, float value, int32_t* row = nullptr) const;
    /// Half the width of the pitch shifter's head window, in samples.
    int32_t window() const;

    /// @name Read by tests
    bool isIdle() const override { return tail.idle; }
    float lineDelay(int channel) const { return lineDelays[channel & 1]; }
    int32_t lineLength() const { return length; }
    int32_t idleThreshold() const { return tail.threshold; }

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    /// Tests hold the segment player against its plain twin.
    friend struct PtDelayAccess;

    /// Run on both channels at once in playSegment.
    struct Limiter
    {
        double envelope = 0.0, rise = 0.0, fall = 0.0;
    };

    void updateTimes();
    void updateTime(int channel);
    void updateFilter();
    void takeInput(const float* left, const float* right, int32_t count);
    /// The window weights of the heads at phases (head 1, head 2).
    __m128 headWeights(__m128d phases) const;
    void computePitchRate();
    /// True when one smoothing step towards target leaves v unchanged.
    bool settled(float v, float target) const;
    /// Per-call targets of the smoothed Pan and Wet.
    struct Targets
    {
        float pan, wet;
    };
    /// Clear: the segment's reads lie inside the lines and clear of its writes (readsClear).
    template <int Routing, bool Standing, bool Clear>
    void playSegment(float* left, float* right, int32_t n, const Targets& t);
    template <int Routing, bool Standing>
    void playClear(float* left, float* right, int32_t n, const Targets& t);
    template <bool Standing, bool Clear>
    void playRoutedAs(float* left, float* right, int32_t n, const Targets& t);
    /// True when every head position of the next n samples lies inside the lines.
    bool headsInside(int32_t n) const;
    /// True when, besides, every cell the next n samples read lies before the first one
    /// they write.
    bool readsClear(int32_t n) const;
    /// The weighted heads of n samples in the low lanes of raws, for readsClear segments;
    /// advances the phases as the segment does.
    void readClear(__m128* raws, int32_t n, double& ph0, double& ph1) const;
    template <bool Standing>
    void playRouted(float* left, float* right, int32_t n, const Targets& t);

    bool active = false;
    KvTailIdle<double> tail;
    float silenceLevel = 0.001f;
    KvRamp headWindow;
    KvFloatBuffer lines[2];
    Limiter limiters[2];
    float smoothing = 0.0f, wet = 0.0f, pan = 0.5f;
    float held[2] = {};
    float writeFade = 1.0f, writeFadeStep = 0.0f;
    KvLinearRamp restartFade, inputGate, filterFade, timeFades[2], feedback;
    KvDirectFilter filter;
    KvFilterGlide filterGlide{filter};
    float input[2][kGrid] = {};
    /// What enters the lines, at most full scale.
    KvPeakLimiter inputLimiter;
    int32_t requestedFilter = 2;
    int32_t routing = 0;
    int32_t filterInUse = -1;
    uint32_t writeIndex = 0;
    int32_t windowSpan = 2048;
    int32_t windowSamples = 1024;
    int32_t blockFill = 0;
    int32_t length = 0;
    float lineDelays[2] = {};
    double phases[2] = {};
    double pitchRate = 0.0;
    /// Wet output summed per channel over a call, for the idle check.
    double sums[2] = {};
};
