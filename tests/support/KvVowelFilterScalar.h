#pragma once
// The vowel filter written plainly: one channel, one formant and one operation at a time,
// in the order of its equations. KvVowelFilter::process, which runs formants and channels
// side by side in vector lanes, must match it to the bit. It reads the coefficients the
// unit derived (kind, formants, comb feedback) and keeps its own state and comb lines.
//
//   state-variable section:  band += f high; low += f band; high = x - q band - low
//   kind 0: a = high of a section on x, b = band of one;  kind 2: band of a band section
//   kind 3: a = low of a section on the low of another, b = low of one section
//   kind 1: y = b0 x + b2 x1 + c1 y1 + c2 y2 per formant (x1 shared by both)
//   kind 4: per channel and formant u = x + g y, line = u (1 - |u| / 4), s = (read - (e - 1)
//           state) / (1 + e), y = e (state + s); the right comb damps what it read one
//           sample before, the left one what it has just read
//   output: 0.7 (a + b)

#include "effects/KvVowelFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

class KvVowelFilterTwin
{
public:
    /// The comb's damping and line length as the unit works them out for the rate.
    KvVowelFilterTwin(float sampleRate, float rateFactor)
    {
        const float x = sampleRate < 6000.0f ? 3.14159f : 18849.541f / sampleRate;
        e = x + x * x * x * (1.333333f * x * x + 0.333333f);
        recip = 1.0f / (1.0f + e);
        eMinus1 = e - 1.0f;
        n = uint32_t(std::max<int64_t>(2, int64_t(rateFactor * 512.0f)));
        for (std::vector<float>& line : lines)
            line.assign(n, 0.0f);
    }

    void process(const KvVowelFilter& v, float* left, float* right, int32_t frames)
    {
        if (v.kind == KvVowelFilter::kCombKind)
        {
            for (int32_t i = 0; i < frames; ++i)
                comb(v, left[i], right[i]);
            return;
        }
        float* io[2] = {left, right};
        for (int ch = 0; ch < 2; ++ch)
            for (int32_t i = 0; i < frames; ++i)
                io[ch][i] = sample(v, channels[ch], io[ch][i]);
    }

private:
    struct Svf
    {
        float band = 0.0f, low = 0.0f, high = 0.0f;
        void step(float x, float f, float q)
        {
            band += f * high;
            low += f * band;
            high = x - q * band - low;
        }
    };
    struct Channel
    {
        Svf first[2], second[2];
        float x1 = 0.0f, y1[2] = {}, y2[2] = {};
    };
    struct Comb
    {
        uint32_t w = 0;
        float stateL = 0.0f, stateR = 0.0f, outL = 0.0f, outR = 0.0f, readL = 0.0f, readR = 0.0f;
    };

    static float sample(const KvVowelFilter& v, Channel& c, float x)
    {
        float out[2] = {};
        for (int k = 0; k < 2; ++k)
        {
            const KvVowelFilter::Formant& p = v.formant[k];
            Svf& s1 = c.first[k];
            Svf& s2 = c.second[k];
            switch (v.kind)
            {
            case 0:
                s1.step(x, p.f, p.q);
                out[k] = k == 0 ? s1.high : s1.band;
                break;
            case 1:
                out[k] = p.b0 * x + p.b2 * c.x1 + p.c1 * c.y1[k] + p.c2 * c.y2[k];
                c.y2[k] = c.y1[k];
                c.y1[k] = out[k];
                break;
            case 2:
                s1.step(x, p.f, p.q);
                s2.step(s1.band, p.f, p.q);
                out[k] = s2.band;
                break;
            default:
                s1.step(x, p.f, p.q);
                if (k == 0) s2.step(s1.low, p.f, p.q);
                out[k] = k == 0 ? s2.low : s1.low;
                break;
            }
        }
        if (v.kind == 1)
        {
            c.x1 = x;
            float sum = 0.0f;
            sum += out[0];
            sum += out[1];
            return 0.7f * sum;
        }
        return 0.7f * (out[0] + out[1]);
    }

    void comb(const KvVowelFilter& v, float& left, float& right)
    {
        const float g = v.combFeedback;
        const float xL = std::clamp(left, -1.0f, 1.0f);
        const float xR = std::clamp(right, -1.0f, 1.0f);
        float sumL = 0.0f, sumR = 0.0f;
        for (int k = 0; k < 2; ++k)
        {
            Comb& c = combs[k];
            std::vector<float>& lineL = lines[2 * k];
            std::vector<float>& lineR = lines[2 * k + 1];
            const float uL = xL + g * c.outL;
            lineL[c.w] = uL * (1.0f - std::fabs(uL) * 0.25f);
            const float sR = (c.readR - eMinus1 * c.stateR) * recip;
            const float yR = e * (c.stateR + sR);
            c.stateR = sR;
            c.outR = yR;
            const float uR = xR + g * yR;
            lineR[c.w] = uR * (1.0f - std::fabs(uR) * 0.25f);
            auto r = int32_t(float(c.w) - v.formant[k].delay);
            if (r < 0) r += int32_t(n);
            r = std::clamp(r, 0, int32_t(n) - 1);
            c.readL = lineL[size_t(r)];
            c.readR = lineR[size_t(r)];
            if (++c.w >= n) c.w = 0;
            const float sL = (c.readL - eMinus1 * c.stateL) * recip;
            const float yL = e * (c.stateL + sL);
            c.stateL = sL;
            c.outL = yL;
            sumL += yL;
            sumR += yR;
        }
        left = 0.7f * sumL;
        right = 0.7f * sumR;
    }

    Channel channels[2];
    Comb combs[2];
    std::vector<float> lines[4]; ///< formant a left, right; formant b left, right
    float e = 0.0f, recip = 0.0f, eMinus1 = 0.0f;
    uint32_t n = 2;
};
