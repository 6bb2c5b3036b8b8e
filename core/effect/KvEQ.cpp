#include "core/effect/KvEQ.h"

#include "core/effect/KvSmoother.h"
#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
// Knob values outside 0..1 are held there; NaN leaves the band flat.
float knob(float v)
{
    if (!(v == v)) return 0.5f;
    return std::clamp(v, 0.0f, 1.0f);
}
} // namespace

KvEQ::KvEQ(int32_t kind_, KvSystemInfo* context_) : KvEffect(kind_, 3, context_)
{
    setName("EQ");
    for (uint32_t i = 0; i < parameterCount; ++i)
        KvEffect::setParameter(i, 0.5f); // flat: targets 1, 2, 1
    sampleRateChanged();
    enterEffectList();
}

void KvEQ::sampleRateChanged()
{
    const float sr = context->sampleRate;
    f1 = 3298.575f / sr;
    f2 = 6597.15f / sr;
    glide = KvOnePole::coefficientFor(KvOnePole::k500Hz, sr);
    reset();
}

void KvEQ::updateTargets()
{
    targetLow = 1.75f * knob(value(low)) + 0.125f;
    targetMid = 3.5f * knob(value(mid)) + 0.25f;
    targetHigh = 1.75f * knob(value(high)) + 0.125f;
}

void KvEQ::reset()
{
    channels[0] = {};
    channels[1] = {};
}

int32_t KvEQ::restart()
{
    reset();
    return 1;
}

void KvEQ::snapToTargets()
{
    updateTargets();
    gainLow = targetLow;
    gainMid = targetMid;
    gainHigh = targetHigh;
    reset();
}

template <bool mix> void KvEQ::run(float* left, float* right, int32_t frames)
{
    updateTargets();
    float* io[2] = {left, right};
    const float a = glide;
    for (int32_t i = 0; i < frames; ++i)
    {
        gainLow = KvOnePole::step(gainLow, targetLow, a);
        gainMid = KvOnePole::step(gainMid, targetMid, a);
        gainHigh = KvOnePole::step(gainHigh, targetHigh, a);
        for (int c = 0; c < 2; ++c)
        {
            // Outputs use band and low from before this sample; band updates first.
            Channel& s = channels[c];
            const float x = io[c][i];
            const float h1 = x - s.low1 - 2.0f * s.band1;
            const float m1 = gainLow * s.low1 + gainMid * s.band1 + gainHigh * h1;
            s.band1 += f1 * h1;
            s.low1 += f1 * s.band1;
            const float h2 = m1 - s.low2 - 2.0f * s.band2;
            const float y = gainLow * s.low2 + gainMid * s.band2 + gainHigh * h2;
            s.band2 += f2 * h2;
            s.low2 += f2 * s.band2;
            io[c][i] = mix ? dryGain * x + wetGain * y : y;
        }
    }
}

void KvEQ::process(float* left, float* right, int32_t frames)
{
    run<false>(left, right, frames);
}

void KvEQ::processMix(float* left, float* right, int32_t frames)
{
    run<true>(left, right, frames);
}
