#pragma once
// Level (lane kind 13): gain boost, envelope limiter, stereo width, volume and
// balance, each parameter sliding over one millisecond.

#include "core/effect/KvSmoother.h"
#include "core/effect/KvTableEffect.h"

class PtLevel : public KvTableEffect
{
public:
    enum Parameter : uint32_t
    {
        volume,
        pan,
        gain,
        limiter,
        stereo,
    };

    PtLevel(int32_t kind, KvSystemInfo* context);

    void sampleRateChanged() override;
    void process(float* left, float* right, int32_t frames) override;
    int32_t restart() override;
    void setActive(bool on) override;

private:
    void computeCoefficients();

    // Slide order: Volume, Pan, Limiter, Gain, Stereo.
    KvSlide slides[5];
    /// Each slide walks one millisecond.
    float slideRate = 1.0f;
    double envelopeLeft = 0.0, attackLeft = 0.0, releaseLeft = 0.0;
    double envelopeRight = 0.0, attackRight = 0.0, releaseRight = 0.0;
    int32_t limiterSpeed = 0;
    bool restartPending = true;
};
