/*
 * For each sample, the voices read their own delay lines by linear interpolation, add to the
 * output by their gain, and write feedback plus input back at the shared cursor. Both indices
 * advance only after the last voice, so all voices in a sample see the same position. The state is
 * changed through pointers in the const voices object.
 */
#pragma once
// The Tonalizer's voices one sample, one voice and one channel at a time, in the order of
// their equations: the readable twin of PtTonalizerVoices::run.

#include "core/effect/KvSmoother.h"
#include "effects/PtTonalizerVoices.h"

#include <cstdint>

namespace pttwin
{
inline void tonalizerVoices(const PtTonalizerVoices& v, const PtTonalizerControls* controls,
                            float* left, float* right, int32_t frames)
{
    const auto lineLength = float(v.length);
    uint32_t& w = *v.writeIndex;
    uint32_t& at = *v.cursor;
    for (int32_t i = 0; i < frames; ++i)
    {
        const PtTonalizerControls& c = controls[i];
        float outL = 0.0f, outR = 0.0f;
        for (int k = 0; k < PtTonalizerVoices::kVoices; ++k)
        {
            KvGlide& glide = v.glides[k];
            glide.moveTo(v.delayTargets[k], v.glideSteps);
            float position = float(w) - glide.current;
            if (position < 0.0f) position += lineLength;
            if (!(position < lineLength)) position = 0.0f;
            const auto a = uint32_t(position);
            const float frac = position - float(a);
            float* line = v.lines[k];
            // Position a's cell is the cursor's less a's distance behind the write index;
            // its partner the next cell.
            const uint32_t back = a > w ? w + v.length - a : w - a;
            // An unsigned difference below zero wraps, which suits a power-of-two cell count: 2 -
            // 5 with 8 cells gives cell 5.
            const uint32_t ca = (at - back) % v.cells, cb = (ca + 1) % v.cells;
            const auto L = [&](uint32_t cell) -> float& { return line[2 * cell]; };
            const auto R = [&](uint32_t cell) -> float& { return line[2 * cell + 1]; };
            const float yL = L(ca) + (L(cb) - L(ca)) * frac;
            const float yR = R(ca) + (R(cb) - R(ca)) * frac;
            // With c.m 2 and fraction 0.25, the gains run 1, 1, 0.25, 0.
            const float g = v.allVoices || k < c.m ? 1.0f : k == c.m ? c.fraction : 0.0f;
            outL += g * yL;
            outR += g * yR;
            if (!v.chordPan)
            {
                const float aL = c.fb * yL + c.eL;
                const float aR = c.fb * yR + c.eR;
                L(at) = c.q * aL + c.p * aR;
                R(at) = c.q * aR + c.p * aL;
            }
            else
            {
                // With c.h 1, voice 0 takes both inputs, odd voices only the right, later even
                // voices only the left.
                const auto side = float(k % 2);
                L(at) = c.fb * yL + (1.0f - side * c.h) * c.eL;
                R(at) = c.fb * yR + (k == 0 ? 1.0f : 1.0f - (1.0f - side) * c.h) * c.eR;
            }
        }
        left[i] = outL;
        right[i] = outR;
        if (++w >= v.length) w = 0;
        at = (at + 1) % v.cells;
    }
}
} // namespace pttwin
