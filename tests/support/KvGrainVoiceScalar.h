#pragma once
// A Grain voice written plainly: the envelope chosen by a switch every sample and the
// library's floor. KvGrainVoice's render and envelope must match it to the bit.

#include "effects/KvGrainChild.h"

#include <cmath>
#include <cstdint>

namespace kvgrainscalar
{
inline float quick(float x)
{
    const float d = 0.5f - 2.5f * x;
    return 1.0f - 4.0f * d * d;
}
inline float slow(float x)
{
    const float d = 1.25f - 1.25f * x;
    return d * d * 1.0666666f;
}
} // namespace kvgrainscalar

inline float kvGrainEnvelopeScalar(int32_t shape, int32_t r, int32_t total)
{
    const float t = float(r) / float(total);
    switch (shape)
    {
    case 0: // "Sine": a parabolic raised cosine, 0 at both ends and 1 in the middle
    {
        const float k = t + 0.25f - std::floor(t + 0.75f);
        return 0.5f + k * (8.0f * std::fabs(k) - 4.0f);
    }
    case 1:
        return t <= 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
    case 2:
    {
        const float tri = t <= 0.5f ? 2.0f * t : 2.0f - 2.0f * t;
        return tri * tri;
    }
    case 3:
    {
        const float d = 1.0f - 2.0f * t;
        return 1.0f - d * d;
    }
    case 4: // "Slow": fast rise, slow fall
    {
        const float u = 1.0f - t;
        return u <= 0.25f ? kvgrainscalar::quick(u) : kvgrainscalar::slow(u);
    }
    case 5: // "Fast": the mirror
        return t > 0.25f ? kvgrainscalar::slow(t) : kvgrainscalar::quick(t);
    case 6: // "Square": 200-sample linear edges at any rate
        if (r <= 199) return float(r) * 0.005f;
        if (r > total - 200) return 1.0f - float(r - (total - 200)) * 0.005f;
        return 1.0f;
    default:
        return 0.0f;
    }
}

inline int32_t kvGrainRenderScalar(KvGrainVoice& v, const KvStereoRing& ring, int32_t shape,
                                   float* left, float* right, int32_t frames)
{
    const int32_t n = ring.length;
    int32_t k = 0;
    for (; k < frames && v.active; ++k)
    {
        const int32_t i = kvRingIndex(v.position, n);
        const int32_t j = i + 1 < n ? i + 1 : 0;
        const float frac = float(v.position - double(i));
        const float l = ring.left[i] + (ring.left[j] - ring.left[i]) * frac;
        const float r = ring.right[i] + (ring.right[j] - ring.right[i]) * frac;
        const float e = kvGrainEnvelopeScalar(shape, v.remaining, v.total);
        left[k] = l * v.leftGain * e;
        right[k] = r * v.rightGain * e;
        v.position = kvFoldPosition(v.position + v.increment, n);
        if (v.remaining-- <= 1) v.active = false;
    }
    return k;
}
