#pragma once
// How loud a sample may be where the plug-in keeps it. The input guard holds the host's
// signal within +36 dBFS; what rings on by itself (resonators, feedback lines, a reverb's
// tank) takes at most full scale through a peak limiter (KvPeakLimiter.h), so a louder
// burst rings out as a full-scale one does. Within full scale both leave every sample as
// it is.

#include <cstdint>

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
