#pragma once
// One Phaser core's allpass chains written plainly, channel by channel and stage by
// stage: PtPhaserCore::process, which runs cores side by side in vector lanes, must
// match it to the bit. A sample runs the core's reach, or up to the stage after its
// stage count when that lies further; allStages runs all sixteen every sample, as the
// chain did before it skipped the stages no pole count reaches.

#include "effects/PtPhaser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

inline void ptPhaserCoreScalar(PtPhaserCore& core, float* a, float* b, int32_t frames, bool inverse,
                               bool allStages = false)
{
    float* io[2] = {a, b};
    for (int32_t i = 0; i < frames; ++i)
    {
        const auto f = float(core.feedback.next());
        const auto p = float(core.stageCount.next());
        const float c[2] = {float(core.coefficientA.next()), float(core.coefficientB.next())};
        const float fs = inverse ? -f : f;
        const int32_t last = std::clamp(int32_t(p), 0, PtPhaserCore::kStages - 1);
        const float frac = p - float(int32_t(p));
        const int32_t run = allStages
                                ? PtPhaserCore::kStages
                                : std::max(core.reach, std::min(last + 2, PtPhaserCore::kStages));
        float out[2];
        for (int ch = 0; ch < 2; ++ch)
        {
            float x = io[ch][i] + fs * core.lastOutputs[ch];
            float* s = core.states[ch];
            float o = 0.0f;
            for (int j = 0; j < run; ++j)
            {
                const float y = s[j] - c[ch] * x;
                s[j] = c[ch] * y + x;
                x = y;
                if (j == last)
                    o = y;
                else if (j == last + 1)
                    o = o * (1.0f - frac) + y * frac;
            }
            if (f > 0.7f) o *= 1.462f - 0.66f * f;
            out[ch] = o;
        }
        for (float& o : out)
        {
            // Selected by index, not by a branch the processor would mispredict on noise.
            const double m = std::fabs(double(o));
            const double k[2] = {core.fall, core.rise};
            core.envelope = (core.envelope - m) * k[m > core.envelope] + m;
            if (!(core.envelope < 1.0e30)) core.envelope = 0.0;
            o = float(double(o) / (core.envelope > 1.0 ? core.envelope : 1.0));
        }
        core.lastOutputs[0] = std::isfinite(out[0]) ? out[0] : 0.0f;
        core.lastOutputs[1] = std::isfinite(out[1]) ? out[1] : 0.0f;
        if (core.plain)
        {
            a[i] = out[0];
            b[i] = out[1];
        }
        else
        {
            const auto ga = float(core.gainA.next());
            const auto gb = float(core.gainB.next());
            a[i] = out[0] * ga;
            b[i] = gb * out[1];
        }
    }
}
