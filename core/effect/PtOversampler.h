#pragma once
// Four-times oversampling for the distorting units, one state per channel.
//
// Interpolation, per input x[n] (a quarter past x[n-2] up to x[n-1]):
//   u[4n]   = -0.023 x[n] + 0.227 x[n-1] + 0.867 x[n-2] - 0.07 x[n-3]
//   u[4n+1] = 0.5625 (x[n-1] + x[n-2]) - 0.0625 (x[n] + x[n-3])
//   u[4n+2] = -0.07 x[n] + 0.867 x[n-1] + 0.227 x[n-2] - 0.023 x[n-3]
//   u[4n+3] = x[n-1]
// Shaper, amount d in 0..1:  s = 0.99 (1 - d)^2,  a = 0.99 - s,  k = 2a / (s + 0.00999999),
//   y = (k + 1) x / (k |x| + 1) x (1 - 0.85 a^2)       (d = 0 is the identity)
// Decimation, 15 taps centred on c = 4m - 4 (taps at c +-4 are zero, the sum is 4.00025):
//   y[m] = 0.25 (u[c] + 0.867 (u[c-1] + u[c+1]) + 0.5625 (u[c-2] + u[c+2])
//          + 0.226563 (u[c-3] + u[c+3]) - 0.07 (u[c-5] + u[c+5])
//          - 0.0625 (u[c-6] + u[c+6]) - 0.023438 (u[c-7] + u[c+7]))
// Interpolator and decimator together delay the signal by 2.75 input samples.

#include <cstdint>

struct PtOversampler
{
    /// Input frames one work buffer of 4 x 32 floats holds.
    static constexpr int32_t maxFrames = 32;
    static constexpr int32_t factor = 4;

    /// Input history x[n-1], x[n-2], x[n-3].
    float x1 = 0.0f, x2 = 0.0f, x3 = 0.0f;
    /// The last four interpolated values, kept for inspection only.
    float last[4] = {};
    /// Decimator phase chains: phase 0 holds u[4m-4]; phase 1 u[4m-3], u[4m-7], u[4m-11];
    /// phase 2 u[4m-2], u[4m-6], u[4m-10]; phase 3 u[4m-1], u[4m-5], u[4m-9].
    float p0 = 0.0f;
    float p1[3] = {}, p2[3] = {}, p3[3] = {};

    void clear() { *this = PtOversampler{}; }

    /// Writes 4 x count values to out.
    void upsample(const float* input, int32_t count, float* out);
    /// upsample for two channels, and in the same loop a drive gliding towards target,
    /// drive = (drive - target) glide + target, one step per value made: the steps go to
    /// drives (4 x count) and the last is returned. The glide's steps wait on each other;
    /// the interpolation fills that wait.
    static float upsamplePair(PtOversampler& a, PtOversampler& b, const float* inA,
                              const float* inB, int32_t count, float* outA, float* outB,
                              float* drives, float drive, float target, float glide);
    /// Reads 4 x count values and writes count samples.
    void downsample(const float* in, int32_t count, float* output);

    /// The shaper's drive factor k and compensation gain for an amount d.
    struct Shape
    {
        float k = 0.0f;
        float gain = 1.0f;
    };
    static Shape shape(float amount)
    {
        const float r = 1.0f - amount;
        const float s = 0.99f * r * r;
        const float a = 0.99f - s;
        return {2.0f * a / (s + 0.00999999f), 1.0f - 0.85f * a * a};
    }
    static float shapeSample(float x, Shape sh)
    {
        const float ax = x < 0.0f ? -x : x;
        return (sh.k + 1.0f) * x / (sh.k * ax + 1.0f) * sh.gain;
    }
    static float softClip(float x, float amount) { return shapeSample(x, shape(amount)); }
    /// shapeSample over a block with one shape (a drive that does not move).
    static void shapeBlock(float* x, int32_t n, Shape sh)
    {
        for (int32_t i = 0; i < n; ++i)
            x[i] = shapeSample(x[i], sh);
    }
};
