#pragma once
// Level (lane kind 13): gain boost, envelope limiter, stereo width, volume and
// balance, each parameter sliding over one millisecond.

#include "core/effect/KvTableEffect.h"

#include <cmath>

/// Moves a value to its target along a straight line of one millisecond.
struct PtLevelSlide
{
    float lastTarget = 0.0f;
    float step = 0.0f;
    float current = 0.0f;
    float samplesPerMs = 0.0f;
    float reciprocal = 1.0f;

    float next(float target)
    {
        if (std::abs(target - current) > std::abs(step))
        {
            if (target != lastTarget)
            {
                lastTarget = target;
                step = (target - current) * reciprocal;
            }
            current += step;
        }
        else
        {
            step = 0.0f;
            current = lastTarget = target;
        }
        return current;
    }
    void snap(float target)
    {
        current = lastTarget = target;
        step = 0.0f;
    }
};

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
    PtLevelSlide slides[5];
    double envelopeLeft = 0.0, attackLeft = 0.0, releaseLeft = 0.0;
    double envelopeRight = 0.0, attackRight = 0.0, releaseRight = 0.0;
    int32_t limiterSpeed = 0;
    bool restartPending = true;
};
