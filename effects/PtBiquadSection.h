#pragma once
// One second-order section of one channel with the cookbook low-pass, high-pass, notch
// and 0 dB band-pass designs. A new design glides the coefficients linearly to their
// targets over one control tick; the four feedback and feed-forward coefficients, their
// increments and the history sit in 16-byte groups so the per-sample work is one
// four-lane operation.

#include <cstdint>

class KvSystemInfo;

struct PtBiquadSection
{
    enum Design : int32_t
    {
        lowPass = 0,
        highPass = 1,
        notch = 2,
        bandPass = 3,
    };

    /// Designs for fc (Hz, held below 0.45 x the rate) and q; reset snaps the
    /// coefficients and clears the history.
    /// True when the coefficients were worked out anew (false: unchanged since the last design).
    bool design(int32_t d, float fc, float q, bool reset);
    /// The same design as a section that has just worked it out for the same arguments
    /// (design answered true): its coefficients are taken instead of computed again.
    void designLike(const PtBiquadSection& model, int32_t d, float fc, float q, bool reset);
    void clear();

    float process(float x)
    {
        b0 += b0Step;
        for (int k = 0; k < 4; ++k)
            current[k] += step[k];
        float y = b0 * x + current[0] * history[0] + current[1] * history[1] -
                  current[2] * history[2] - current[3] * history[3];
        // Far below audibility; keeps decaying tails out of the denormal range.
        if (y < 5.9604645e-8f && y > -5.9604645e-8f) y = 0.0f;
        history[1] = history[0];
        history[3] = history[2];
        history[0] = x;
        history[2] = y;
        return y;
    }
    void run(float* samples, int32_t frames)
    {
        for (int32_t i = 0; i < frames; ++i)
            samples[i] = process(samples[i]);
    }

    /// A left and a right section over their channels in one pass, one section per lane of
    /// an SSE register: lane by lane the same operations as process, in the same order.
    static void runPair(PtBiquadSection& left, PtBiquadSection& right, float* leftSamples,
                        float* rightSamples, int32_t frames);
    /// Two sections in series per channel, s = {left 1, right 1, left 2, right 2}, all four
    /// in one register: the second pair trails the first by two samples.
    static void runCascade(PtBiquadSection* s, float* left, float* right, int32_t frames);

    /// b0, b1, b2, a1, a2, already divided by a0.
    float target[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    alignas(16) float step[4] = {};    ///< b1, b2, a1, a2 per sample
    alignas(16) float current[4] = {}; ///< b1, b2, a1, a2
    alignas(16) float history[4] = {}; ///< x[n-1], x[n-2], y[n-1], y[n-2]
    float b0 = 1.0f, b0Step = 0.0f;
    float lastCutoff = -1.0f, lastQ = -1.0f;
    int32_t lastDesign = -1;
    KvSystemInfo* context = nullptr;

private:
    /// Nothing to do for these arguments: the glide stops where it is.
    bool holds(int32_t d, float fc, float q, bool reset);
    /// The ramps from the coefficients in use to the target (or a snap with reset).
    void startRamps(bool reset);
};
