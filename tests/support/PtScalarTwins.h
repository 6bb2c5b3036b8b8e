#pragma once
// Readable scalar versions of the vector paths, one sample at a time in the order of the
// equations, for tests that hold the tuned code against them.

#include <cmath>
#include <cstdint>

namespace pttwin
{
/// An envelope follower over every second sample of input from first to n:
/// level = (level - |x|) * (level >= |x| ? release : attack) + |x|.
inline double follow(double level, double attack, double release, const float* input, int32_t first,
                     int32_t n)
{
    for (int32_t i = first; i < n; i += 2)
    {
        const double x = double(std::fabs(input[i]));
        level = (level - x) * (level >= x ? release : attack) + x;
    }
    return level;
}

/// One channel's state-variable filter (band, low, high), f the frequency and q the
/// damping coefficient.
struct Svf
{
    float band = 0.0f, low = 0.0f, high = 0.0f;

    float highPass(float f, float q, float x)
    {
        band += f * high;
        low += f * band;
        high = x - (q * band + low);
        return high;
    }
    /// The first stage of the 24 dB low-pass pair.
    float lowPassFirst(float f, float q, float x)
    {
        band += f * high;
        low += f * band;
        high = x - q * band - low;
        return low;
    }
};

/// Two state-variable stages in series: the 24 dB low-pass.
inline float lowPass(Svf& a, Svf& b, float f, float q, float x)
{
    return b.lowPassFirst(f, q, a.lowPassFirst(f, q, x));
}
} // namespace pttwin
