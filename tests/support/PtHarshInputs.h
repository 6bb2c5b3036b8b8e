#pragma once
// The inputs the robustness tests feed every unit: noise, a full-scale square and a
// square of denormals (right channel inverted), 37 samples per half period.
#include "support/PtLaneDriver.h"

#include <cstddef>

namespace pttest
{
enum Input
{
    noise,
    square,
    denormals,
    inputCount
};

inline PtStereo input(int kind, std::size_t frames, unsigned seed)
{
    if (kind == noise) return PtStereo::noise(frames, seed, 1.0f);
    PtStereo s(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const bool high = (i / 37) % 2 == 0;
        s.left[i] = kind == square ? (high ? 1.0f : -1.0f) : (high ? 1e-40f : -3e-39f);
        s.right[i] = -s.left[i];
    }
    return s;
}
} // namespace pttest
