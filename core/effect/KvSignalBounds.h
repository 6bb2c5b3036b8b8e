#pragma once
// How loud a sample may be where the plug-in keeps it. The input guard holds the host's
// signal within +36 dBFS; what rings on by itself (resonators, feedback lines, a reverb's
// tank) takes at most full scale through a peak limiter (KvPeakLimiter.h), so a louder
// burst rings out as a full-scale one does. Within full scale both leave every sample as
// it is.

#include <cstdint>
#include <emmintrin.h>

/// The loudest sample the plug-in takes in, and a recording unit keeps: +36 dBFS.
inline constexpr float kvInputCeiling = 64.0f;
/// The loudest sample a unit feeds into what rings on by itself: 0 dBFS.
inline constexpr float kvFullScale = 1.0f;

/// x held within +-ceiling; NaN passes (callers that must not keep it test for it). A
/// sample within keeps its bits, denormals too (min and max would read them as 0 under the
/// audio callback's denormals-are-zero).
inline float kvBounded(float x, float ceiling)
{
    return x > ceiling ? ceiling : x < -ceiling ? -ceiling : x;
}

/// Both channels of a block held within +-ceiling, in place.
inline void kvBound(float* left, float* right, int32_t frames, float ceiling)
{
    for (int32_t i = 0; i < frames; ++i)
    {
        left[i] = kvBounded(left[i], ceiling);
        right[i] = kvBounded(right[i], ceiling);
    }
}

/// in copied to out held within +-ceiling, four samples at a time: each lane exactly
/// kvBounded (compares pick the bits, so NaN and denormals pass as they came).
inline void kvBoundCopy(const float* in, float* out, int32_t frames, float ceiling)
{
    const __m128 high = _mm_set1_ps(ceiling), low = _mm_set1_ps(-ceiling);
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4)
    {
        const __m128 x = _mm_loadu_ps(in + i);
        const __m128 above = _mm_cmpgt_ps(x, high), below = _mm_cmplt_ps(x, low);
        const __m128 kept = _mm_andnot_ps(_mm_or_ps(above, below), x);
        _mm_storeu_ps(out + i,
                      _mm_or_ps(kept, _mm_or_ps(_mm_and_ps(above, high), _mm_and_ps(below, low))));
    }
    for (; i < frames; ++i)
        out[i] = kvBounded(in[i], ceiling);
}
