#include "effects/PtBiquadSection.h"

#include "core/effect/KvSystemInfo.h"

#include <algorithm>
#include <cmath>

void PtBiquadSection::clear()
{
    for (float& h : history)
        h = 0.0f;
}

void PtBiquadSection::design(int32_t d, float fc, float q, bool reset)
{
    if (fc == lastCutoff && q == lastQ && d == lastDesign && !reset)
    {
        b0Step = 0.0f;
        for (float& s : step)
            s = 0.0f;
        return;
    }
    const float qq = std::max(q, 0.01f);
    lastCutoff = fc;
    lastQ = qq;
    lastDesign = d;

    const float rate = context->sampleRate;
    // Past half the rate the design turns unstable; 0.45 is above every cutoff at 44.1 kHz.
    const float f = std::min(fc, 0.45f * rate);
    const float w = 2.0f * 3.14159265f * f / rate;
    const float s = std::sin(w), co = std::cos(w);
    const float alpha = s / (2.0f * qq);
    const float g = 1.0f / (1.0f + alpha);
    float* t = target;
    switch (d)
    {
    case lowPass:
        t[0] = t[2] = (1.0f - co) * g / 2.0f;
        t[1] = (1.0f - co) * g;
        break;
    case highPass:
        t[0] = t[2] = (1.0f + co) * g / 2.0f;
        t[1] = -(1.0f + co) * g;
        break;
    case notch:
        t[0] = t[2] = g;
        t[1] = -2.0f * co * g;
        break;
    case bandPass:
        t[0] = alpha * g;
        t[1] = 0.0f;
        t[2] = -alpha * g;
        break;
    case 4:
    case 5:
    case 6:
        // The ladder types carry these numbers; their sections never play.
        t[0] = 1.0f;
        t[1] = t[3] = 0.0f;
        t[2] = t[4] = 0.0f;
        break;
    default:
        break;
    }
    if (d >= 0 && d <= 3)
    {
        t[3] = -2.0f * co * g;
        t[4] = (1.0f - alpha) * g;
    }
    if (reset)
    {
        b0 = t[0];
        b0Step = 0.0f;
        for (int k = 0; k < 4; ++k)
        {
            current[k] = t[k + 1];
            step[k] = 0.0f;
        }
        clear();
        return;
    }
    const float factor = context->controlFactor;
    b0Step = (t[0] - b0) * factor;
    for (int k = 0; k < 4; ++k)
        step[k] = (t[k + 1] - current[k]) * factor;
}
