#pragma once
// Modulation (lane kind 10): a stereo flanger or chorus on LFO-swept delay
// lines, with a tilted, limited feedback path; it outputs only the wet signal.
// Each channel owns two lines: the flanger plays one while the other records the
// plain input, and they swap when a zone starts after a gap, so the new zone has
// recent input and none of the old feedback. A tail unit: outside its zones it
// keeps recording and passes the signal through.
//
// Threads: setParameter and setOption may come from any thread and only store;
// the control tick (updateTargets) derives everything else on the audio thread.

#include "core/effect/KvDeclickFade.h"
#include "core/effect/KvDirectFilter.h"
#include "core/effect/KvFilterGlide.h"
#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvFollowStep.h"
#include "core/effect/KvPeakLimiter.h"
#include "core/effect/KvSmoother.h"
#include "core/effect/KvTableEffect.h"

#include <emmintrin.h>

class PtFlanger : public KvTableEffect
{
public:
    static constexpr int32_t kMaxPiece = 32;
    /// Depth carries the LFO shape menu, Offset the range, Feedback the polarity.
    struct Parameter
    {
        enum : uint32_t
        {
            rate,
            depth,
            offset,
            feedback,
            width,
            cutoff,
            resonance,
        };
    };

    PtFlanger(int32_t kind, KvSystemInfo* context, void* userData = nullptr);

    void tempoChanged() override;
    void sampleRateChanged() override;
    void process(float* left, float* right, int32_t frames) override;
    void updateTargets() override;
    int32_t startZone(double zoneLengthSamples, int32_t reserved) override;
    void setActive(bool on) override;

    /// @name Read by tests
    /// Shortest and longest delay of a range choice, in samples.
    int32_t rangeMin(int32_t range) const;
    int32_t rangeMax(int32_t range) const;
    int32_t lineLength() const { return length; }
    /// The delay the ramps aim at for a channel this tick, in samples.
    double delayTarget(int channel) const { return delays[channel & 1].target; }
    /// The LFO's delay for a channel this tick, before its glide, in samples.
    float lfoTarget(int channel) const { return lfoTargets[channel & 1]; }
    double lfoPhase() const { return phase; }
    float loopGain() const { return feedbackSign * 0.9f * value(Parameter::feedback); }
    bool declickRunning() const { return declick.running(); }
    /// The LFO shape's value at a phase, 0..1.
    static float shapeValue(int32_t shape, double p);
    /// One sample of the limiter on both channels, left and right in lanes 0 and 1 (lanes 2
    /// and 3 of the result are 0): per lane envelope = (envelope - |y|) k + |y|, restarted
    /// at 0 from 1e30 up and on NaN, and y / max(envelope, 1).
    static __m128 limitLanes(__m128d& envelope, __m128d k, __m128 y)
    {
        const __m128d one = _mm_set1_pd(1.0), huge = _mm_set1_pd(1.0e30);
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffll));
        const __m128d yd = _mm_cvtps_pd(y);
        const __m128d a = _mm_and_pd(yd, magnitude);
        envelope = followStep(envelope, a, k);
        envelope = _mm_and_pd(envelope, _mm_cmplt_pd(envelope, huge));
        // Dividing by 1 leaves a sample as it is (y is an arithmetic result, never a
        // signalling NaN): the division runs only while an envelope stands above 1, which
        // lasts long stretches, so the branch predicts well.
        if (_mm_movemask_pd(_mm_cmpgt_pd(envelope, one)) == 0)
            return _mm_movelh_ps(y, _mm_setzero_ps());
        return _mm_cvtpd_ps(_mm_div_pd(yd, _mm_max_pd(envelope, one)));
    }

protected:
    void formatCustom(int32_t index, int32_t option, float value, char* out,
                      std::size_t size) override;

private:
    struct Limiter
    {
        double envelope = 0.0, rise = 0.0, fall = 0.0;
        float apply(float y);
    };

    void computeIncrement();
    /// Into the standby pair; limit: through the input limiter on the way (the block has
    /// not been through it).
    void record(const float* left, const float* right, int32_t frames, bool limit);
    void tiltTick(int32_t samples);
    /// The active lines, their delay ramps and the feedback smoother, both channels side
    /// by side in vector lanes, held in registers over a run of samples.
    class Taps;
    void playTilted(float* left, float* right, int32_t frames, float target);

    float smoothing = 0.0f, smoothedFeedback = 0.0f;
    KvGlide tiltGlide, delayGlides[2];
    KvLinearRamp delays[2];
    KvDirectFilter lowPass, highPass;
    KvFilterGlide lowGlide{lowPass}, highGlide{highPass};
    /// [pair][channel]
    KvFloatBuffer lines[2][2];
    Limiter limiters[2];
    /// What enters the lines, at most full scale.
    KvPeakLimiter inputLimiter;
    KvDeclickFade declick;
    uint32_t activePair = 0;
    int32_t length = 0;
    float feedbackSign = 1.0f;
    int32_t writeIndex = 0;
    int32_t recordIndex = 0;
    bool active = false;
    double phase = 0.0;
    double increment = 0.0;
    float glidedTilt = 0.5f;
    float lfoTargets[2] = {};
    bool restartPending = true;
};
