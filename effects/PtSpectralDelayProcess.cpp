// The Spectrum's audio path: the input line, 32 gated taps into 32 band-passes, the
// pan pattern, the de-click fade and the limiter.

#include "effects/PtSpectralDelay.h"

#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>

namespace
{
float unit01(float v)
{
    return v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
}

void limit(float* samples, int32_t frames, double& envelope, double c)
{
    for (int32_t i = 0; i < frames; ++i)
    {
        const double a = std::abs(double(samples[i]));
        envelope = a + (envelope - a) * c;
        if (envelope > 1.0) samples[i] = float(double(samples[i]) / envelope);
    }
}
} // namespace

void PtSpectralDelay::process(float* left, float* right, int32_t frames)
{
    if (frames <= 0 || length < 2.0f) return;
    const uint32_t start = writeIndex;
    for (int32_t i = 0; i < frames; ++i)
    {
        lineLeft[writeIndex] = left[i];
        lineRight[writeIndex] = right[i];
        writeIndex = float(writeIndex + 1) >= length ? 0 : writeIndex + 1;
    }
    if (!active) return;
    writeIndex = start;
    runBands(left, right, frames, start);
    declick.apply(left, right, frames);
    limit(left, frames, limiterLeft, limiterCoefficient);
    limit(right, frames, limiterRight, limiterCoefficient);
}

void PtSpectralDelay::runBands(float* left, float* right, int32_t frames, uint32_t start)
{
    const float targetResonance = mapResonance(value(resonance));
    const float bandsTarget = unit01(value(bands));
    const float inputTarget = unit01(value(input));
    const float panTarget = unit01(value(pan));
    const int32_t pattern = choice(pan);
    // The counter only matters until it passes the longest delay and its fade.
    const auto counterCap = int32_t(length + fadeLength) + 2;
    const auto lastIndex = uint32_t(length - 1.0f);
    uint32_t w = start;
    // Held in locals: the ramps' stores could otherwise alias the buffers' pointers.
    const float* lineL = lineLeft.data;
    const float* lineR = lineRight.data;
    alignas(16) float xl[kBands], xr[kBands], gainL[kBands], gainR[kBands];
    for (int32_t i = 0; i < frames; ++i)
    {
        if (gateCounter < counterCap) ++gateCounter;
        const auto counter = float(gateCounter);
        for (int j = 0; j < kBands; ++j)
        {
            const auto t = float(delayRamps[j].next());
            const float g = t + fadeLength <= counter ? 1.0f
                            : t > counter             ? 0.0f
                                                      : (counter - t) / fadeLength;
            float u = float(w) - t;
            if (u < 0.0f)
            {
                u = std::fmod(u, length);
                if (u < 0.0f) u += length;
            }
            if (!(u < length)) u = 0.0f;
            uint32_t a, b;
            if (u >= length - 1.0f)
                a = lastIndex, b = 0;
            else
                a = uint32_t(u), b = a + 1;
            const float fraction = std::min(u - std::floor(u), 1.0f);
            xl[j] = (lineL[a] + (lineL[b] - lineL[a]) * fraction) * g;
            xr[j] = (lineR[a] + (lineR[b] - lineR[a]) * fraction) * g;
        }
        for (int j = 0; j < kBands; ++j)
        {
            tuning.current[j] += tuning.step[j];
            f[j] = tuning.current[j];
        }
        const float r = resonanceSmoother.next(targetResonance);
        if (std::abs(r - targetResonance) >= 0.001f) q = 1.0f - r;
        for (int c = 0; c < 2; ++c)
        {
            Bank& bank = banks[c];
            const float* x = c == 0 ? xl : xr;
            for (int j = 0; j < kBands; ++j)
            {
                const float hp = x[j] - q * bank.band[j] - bank.low[j];
                bank.band[j] += f[j] * hp;
                bank.low[j] += f[j] * bank.band[j];
            }
        }
        const float b = bandsSmoother.next(bandsTarget);
        const float in = inputSmoother.next(inputTarget);
        const float p = panSmoother.next(panTarget);
        const float cb = b > 0.5f ? 1.5f - b : 1.0f;
        const float cr = r > 0.75f ? 3.8125f - 3.75f * r : 1.0f;
        const float k = 1.0f - p;
        float outL = 0.0f, outR = 0.0f;
        for (int j = 0; j < kBands; ++j)
        {
            enable.current[j] += enable.step[j];
            bool leftFull;
            if (pattern == 1)
                leftFull = (j % 4) < 2;
            else if (pattern == 2)
                leftFull = (j / 4) % 2 == 1;
            else
                leftFull = j % 2 == 0;
            gainL[j] = leftFull ? 1.0f : k;
            gainR[j] = leftFull ? k : 1.0f;
            const float level = enable.current[j] * in * cb * cr;
            outL += gainL[j] * level * banks[0].band[j];
            outR += gainR[j] * level * banks[1].band[j];
        }
        left[i] = outL;
        right[i] = outR;
        w = float(w + 1) >= length ? 0 : w + 1;
    }
    writeIndex = w;
}
