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

/// The Modulation unit's limiter on one channel:
/// level = (level - |y|) k + |y|, restarted at 0 from 1e30 up and on NaN;
/// out = y / level while level exceeds 1, else y.
inline float flangerLimit(double& level, double k, float y)
{
    const double a = std::fabs(double(y));
    level = (level - a) * k + a;
    if (!(level < 1.0e30)) level = 0.0;
    return level > 1.0 ? float(double(y) / level) : y;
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

/// The ring modulator's carrier at phase p (cycles) for waveform w: a phase-distorted
/// parabolic sine from w = 0.5 up, below it the sine blended towards a rounded square.
inline float ringCarrier(float p, float w)
{
    const auto sine = [](float y) { return -1.2732395f * y + 0.40528470f * y * std::fabs(y); };
    const float twoPi = 6.2831855f, pi = 3.1415927f;
    if (w >= 0.5f)
    {
        const float x = 2.0f * p - 1.0f;
        const float x2 = x * x, x4 = x2 * x2;
        const float x9 = x4 * x4 * x;
        const float q = 0.5f * p + 0.25f + 0.25f * (x + (2.0f * w - 1.0f) * (x9 - x));
        return sine(twoPi * q - pi);
    }
    const float a = p < 0.5f ? 1.0f - 4.0f * p : 3.0f - 4.0f * p;
    const float a2 = a * a, a4 = a2 * a2;
    const float a10 = a4 * a4 * a2;
    const float r = p < 0.5f ? 1.0f - a10 : a10 - 1.0f;
    const float s = sine(twoPi * p - pi);
    return s + (r - s) * (1.0f - 2.0f * w);
}

/// Two state-variable stages in series: the 24 dB low-pass.
inline float lowPass(Svf& a, Svf& b, float f, float q, float x)
{
    return b.lowPassFirst(f, q, a.lowPassFirst(f, q, x));
}
} // namespace pttwin
