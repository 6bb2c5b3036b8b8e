#pragma once
// One biquad section written plainly, one sample at a time: the twin that
// PtBiquadSection::process, runPair and runCascade must match to the bit. It takes the
// coefficients, their per-sample increments and the history a design left, and keeps its
// own copies.
//
//   b0..a2 += their increments
//   y = b0 x + b1 x[n-1] + b2 x[n-2] - a1 y[n-1] - a2 y[n-2]   (summed left to right)
//   |y| < 2^-24 -> 0

#include "effects/PtBiquadSection.h"

#include <cstdint>

namespace pttwin
{
struct Biquad
{
    float b0, b1, b2, a1, a2;
    float b0Step, b1Step, b2Step, a1Step, a2Step;
    float x1, x2, y1, y2;

    /// The coefficients, increments and history the section holds now.
    static Biquad of(const PtBiquadSection& s)
    {
        return {s.b0,         s.current[0], s.current[1], s.current[2], s.current[3],
                s.b0Step,     s.step[0],    s.step[1],    s.step[2],    s.step[3],
                s.history[0], s.history[1], s.history[2], s.history[3]};
    }

    /// A new design's increments (the twin keeps its own coefficients).
    void glide(const PtBiquadSection& s)
    {
        b0Step = s.b0Step;
        b1Step = s.step[0];
        b2Step = s.step[1];
        a1Step = s.step[2];
        a2Step = s.step[3];
    }

    float process(float x)
    {
        b0 += b0Step;
        b1 += b1Step;
        b2 += b2Step;
        a1 += a1Step;
        a2 += a2Step;
        float y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        if (y < 5.9604645e-8f && y > -5.9604645e-8f) y = 0.0f;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};
} // namespace pttwin
