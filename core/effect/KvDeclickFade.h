#pragma once
// The restart fade-in: after a zone that directly follows another, the output
// joins the last output sample of the previous zone instead of jumping.
//
// At the fade start the jump j = max(|left[0] - lastLeft|, |right[0] - lastRight|)
// x samplesPerMs sets step = 1 / min(2 x samplesPerMs, j) when j >= 2, else 0.5;
// then per sample   out = last + (out - last) x position,  position += step,
// with position starting at step. The fade lasts as many milliseconds as the jump
// is large in full-scale units, at most 2 ms and at least 2 samples. Units whose
// fade is longer keep a multiple of the samples per millisecond in samplesPerMs.

#include <algorithm>
#include <cmath>
#include <cstdint>

struct KvDeclickFade
{
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    /// 1 means no fade is running.
    float position = 1.0f;
    float step = 1000.0f / 44100.0f;
    float samplesPerMs = 44.1f;

    void setSampleRate(float rate)
    {
        samplesPerMs = rate * 0.001f;
        step = 1000.0f / rate;
    }
    /// Starts a fade at the next block.
    void start() { position = 0.0f; }
    bool running() const { return position < 1.0f; }
    /// A non-finite last sample (NaN or Inf input) would spoil every later fade.
    void forgetNonFinite()
    {
        if (!std::isfinite(lastLeft)) lastLeft = 0.0f;
        if (!std::isfinite(lastRight)) lastRight = 0.0f;
    }

    /// Applies the fade to a block the unit has just written.
    void apply(float* left, float* right, int32_t frames)
    {
        if (frames <= 0) return;
        if (position < 1.0f)
        {
            if (position == 0.0f) begin(left[0], right[0]);
            int32_t i = 0;
            for (; i < frames && position < 1.0f; ++i)
            {
                left[i] = lastLeft + (left[i] - lastLeft) * position;
                right[i] = lastRight + (right[i] - lastRight) * position;
                position += step;
            }
            // A fade spanning several blocks keeps fading from the same anchor.
            if (position < 1.0f) return;
        }
        lastLeft = left[frames - 1];
        lastRight = right[frames - 1];
    }

private:
    void begin(float left, float right)
    {
        const float jump =
            std::max(std::fabs(left - lastLeft), std::fabs(right - lastRight)) * samplesPerMs;
        step = jump >= 2.0f ? 1.0f / std::min(2.0f * samplesPerMs, jump) : 0.5f;
        position = step;
    }
};
