#pragma once
// Reverb (lane kind 12): a Freeverb-style stereo reverb with pre-delay, balance
// and cut filters. A tail unit that mixes with its own "Wet" level and rings
// out after its zone until it falls quiet.

#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvPeakLimiter.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvTableEffect.h"
#include "core/effect/KvTailIdle.h"
#include "core/effect/KvVectorPath.h"

#include <memory>

class KvReverb3LO : public KvTableEffect
{
public:
    enum Parameter : uint32_t
    {
        size,
        damp,
        width,
        preDelay,
        pan,
        lowCut,
        highCut,
        wet,
    };
    static constexpr int kCombs = 8;
    static constexpr int kAllpasses = 4;
    /// Consecutive quiet samples after which the tail counts as gone.
    static constexpr int32_t kIdleSamples = 44100;
    /// Pre-delay at "Pre-Delay" 1, in samples at 44.1 kHz (240 ms).
    static constexpr double kMaxPreDelay = 10583.76;

    KvReverb3LO(int32_t kind, KvSystemInfo* context);
    ~KvReverb3LO() override;

    void sampleRateChanged() override;
    void blockSizeChanged() override;
    void process(float* left, float* right, int32_t frames) override;
    /// Clears filter and delay state.
    void reset();
    int32_t restart() override;
    void setActive(bool on) override;
    /// The level comes from "Wet"; the mix is only kept as the wet gain.
    void setMix(float mix) override { wetGain = mix; }

    /// @name For tests and the memory report
    bool isIdle() const override { return tail.idle; }
    int32_t combLength(int channel, int k) const { return combs[channel].lengths[k]; }
    int32_t allpassLength(int channel, int k) const { return allpasses[channel].lengths[k]; }
    int32_t preDelayLength() const { return preDelayLineLength; }
    double highCutCoefficient() const { return cuts[0].userValue; }
    /// Bytes of lines and buffers the unit holds.
    int64_t reservedBytes() const;

private:
    struct CombBank
    {
        float* lines[kCombs] = {};
        int32_t lengths[kCombs] = {};
        int32_t positions[kCombs] = {};
        float states[kCombs] = {};
    };
    struct AllpassChain
    {
        float* lines[kAllpasses] = {};
        int32_t lengths[kAllpasses] = {};
        int32_t positions[kAllpasses] = {};
    };

    void setLineLengths();
    void freeLines();
    void sizePreDelay();
    void clearCutRecords();
    void processPiece(float* left, float* right, int32_t frames);
    void readPreDelay(int32_t start, int32_t frames);
    struct WetTargets
    {
        float wet, width, pan, high, low;
    };
    /// From the tank's input in workLeft: both tanks, the mix and the cut filters, added
    /// to left and right, in vectors of type V; the SSE2 and AVX2 copies of one body.
    template <class V>
    void wetPath(float* left, float* right, int32_t frames, const WetTargets& targets);
    void wetPathSse2(float* left, float* right, int32_t frames, const WetTargets& targets);
    KV_TARGET_AVX2 void wetPathAvx2(float* left, float* right, int32_t frames,
                                    const WetTargets& targets);

    bool active = true;
    bool linesReady = false;
    KvTailIdle<float> tail{kIdleSamples};

    KvFloatBuffer preDelayLeft, preDelayRight;
    /// What enters the pre-delay and the tank, at most full scale.
    KvPeakLimiter inputLimiter;
    int32_t preDelayLineLength = 0;
    int32_t writePosition = 0;

    KvOnePole preDelaySmoother, panSmoother, gateSmoother, wetSmoother, widthSmoother,
        highCutSmoother, lowCutSmoother;

    float inverseRateFactor = 1.0f;
    float largestRateFactor = 0.0f;
    float feedback = 0.84f;
    float damping = 0.3f;

    KvFloatBuffer workLeft, workRight;
    struct WetScratch;
    std::unique_ptr<WetScratch> scratch;
    CombBank combs[2];
    AllpassChain allpasses[2];
    // High cut left and right (low-pass output), low cut left and right (high-pass);
    // userValue holds the frequency coefficient f, coefficient the damping q.
    KvResetValues cuts[4];
};
