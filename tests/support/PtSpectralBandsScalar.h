/*
 * Each sample first reads the delay line once per band, at a gliding distance behind the write
 * index, then runs those values through one filter per band and channel, and last sums the bands
 * into the two outputs. Nothing here writes to the line or reads the incoming samples, so the line
 * must be filled beforehand. Glides, filter memory and the write index live in the passed state
 * and carry on from block to block.
 */
#pragma once
// The Spectrum's band loop written plainly, band by band and sample by sample: the
// reference PtSpectralBands::run must match to the bit.

#include "effects/PtSpectralBands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

inline void ptSpectralBandsScalar(PtSpectralBands& s, float* left, float* right, int32_t frames)
{
    constexpr int kBands = PtSpectralBands::kBands;
    const float length = s.length;
    const auto lastIndex = uint32_t(length - 1.0f);
    uint32_t w = s.write;
    float xl[kBands], xr[kBands];
    for (int32_t i = 0; i < frames; ++i)
    {
        // The count stops at counterCap, so it cannot run on and overflow.
        if (*s.gateCounter < s.counterCap) ++*s.gateCounter;
        const auto counter = float(*s.gateCounter);
        for (int j = 0; j < kBands; ++j)
        {
            s.delay[j] += s.delayStep[j];
            const auto t = float(s.delay[j]);
            // A band stays silent until the counter reaches its delay, then fades in: with t 100
            // and fadeLength 50, a count of 125 gives 0.5 and 150 gives 1.
            const float g = t + s.fadeLength <= counter ? 1.0f
                            : t > counter               ? 0.0f
                                                        : (counter - t) / s.fadeLength;
            float u = float(w) - t;
            if (u < 0.0f)
            {
                u = std::fmod(u, length);
                if (u < 0.0f) u += length;
            }
            // Adding length to a tiny negative value can round to length itself, which would index
            // past the line.
            if (!(u < length)) u = 0.0f;
            uint32_t a, b;
            if (u >= length - 1.0f)
                a = lastIndex, b = 0;
            else
                a = uint32_t(u), b = a + 1;
            const float fraction = std::min(u - std::floor(u), 1.0f);
            const float* l = s.line;
            xl[j] = (l[2 * a] + (l[2 * b] - l[2 * a]) * fraction) * g;
            xr[j] = (l[2 * a + 1] + (l[2 * b + 1] - l[2 * a + 1]) * fraction) * g;
        }
        for (int j = 0; j < kBands; ++j)
        {
            s.tuning[j] += s.tuningStep[j];
            s.f[j] = s.tuning[j];
        }
        const float r = s.resonance->next(s.resonanceTarget);
        if (std::abs(r - s.resonanceTarget) >= 0.001f) *s.q = 1.0f - r;
        for (int c = 0; c < 2; ++c)
        {
            const float* x = c == 0 ? xl : xr;
            for (int j = 0; j < kBands; ++j)
            {
                // The order matters: hp uses both old states, band is updated from hp, and low
                // then takes the new band.
                const float hp = x[j] - *s.q * s.band[c][j] - s.low[c][j];
                s.band[c][j] += s.f[j] * hp;
                s.low[c][j] += s.f[j] * s.band[c][j];
            }
        }
        const float b = s.bands->next(s.bandsTarget);
        const float in = s.input->next(s.inputTarget);
        const float p = s.pan->next(s.panTarget);
        // Both trims meet 1 at their thresholds: b 1 gives 0.5, r 1 gives 0.0625.
        const float cb = b > 0.5f ? 1.5f - b : 1.0f;
        const float cr = r > 0.75f ? 3.8125f - 3.75f * r : 1.0f;
        const float k = 1.0f - p;
        float outL = 0.0f, outR = 0.0f;
        for (int j = 0; j < kBands; ++j)
        {
            s.enable[j] += s.enableStep[j];
            bool leftFull;
            if (s.pattern == 1)
                leftFull = (j % 4) < 2;
            else if (s.pattern == 2)
                leftFull = (j / 4) % 2 == 1;
            else
                leftFull = j % 2 == 0;
            const float gainL = leftFull ? 1.0f : k;
            const float gainR = leftFull ? k : 1.0f;
            const float level = s.enable[j] * in * cb * cr;
            outL += gainL * level * s.band[0][j];
            outR += gainR * level * s.band[1][j];
        }
        left[i] = outL;
        right[i] = outR;
        w = float(w + 1) >= length ? 0 : w + 1;
    }
    s.write = w;
}
