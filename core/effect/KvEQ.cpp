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
    // Locals: a store to left or right could otherwise be a store to the state, which would
    // then go through memory every sample.
    Channel state[2] = {channels[0], channels[1]};
    float gl = gainLow, gm = gainMid, gh = gainHigh;
    const float tl = targetLow, tm = targetMid, th = targetHigh;
    const float c1 = f1, c2 = f2, dry = dryGain, wet = wetGain;
    for (int32_t i = 0; i < frames; ++i)
    {
        gl = KvOnePole::step(gl, tl, a);
        gm = KvOnePole::step(gm, tm, a);
        gh = KvOnePole::step(gh, th, a);
        for (int c = 0; c < 2; ++c)
        {
            // Outputs use band and low from before this sample; band updates first.
            Channel& s = state[c];
            const float x = io[c][i];
            const float h1 = x - s.low1 - 2.0f * s.band1;
            const float m1 = gl * s.low1 + gm * s.band1 + gh * h1;
            s.band1 += c1 * h1;
            s.low1 += c1 * s.band1;
            const float h2 = m1 - s.low2 - 2.0f * s.band2;
            const float y = gl * s.low2 + gm * s.band2 + gh * h2;
            s.band2 += c2 * h2;
            s.low2 += c2 * s.band2;
            io[c][i] = mix ? dry * x + wet * y : y;
        }
    }
    channels[0] = state[0];
    channels[1] = state[1];
    gainLow = gl;
    gainMid = gm;
    gainHigh = gh;
}

void KvEQ::process(float* left, float* right, int32_t frames)
{
    run<false>(left, right, frames);
}

void KvEQ::processMix(float* left, float* right, int32_t frames)
{
    run<true>(left, right, frames);
}
