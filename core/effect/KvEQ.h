#pragma once
// Three-band tone control (low, mid, high) for units that own one. Two chained
// critically damped state-variable sections, f1 = 3298.575 / sr (near 525 Hz) and
// f2 = 6597.15 / sr (near 1050 Hz); each section's outputs are re-mixed:
//   h = x - low - 2 band;   y = gl low + gm band + gh h;   band += f h;   low += f band
// Since low + 2 band + h is the input, the gains 1, 2, 1 (all knobs at 0.5) make the
// EQ the identity. The gains glide per sample, g = (g - target) a + target, with
// a = exp(-3141.5925 / sr).
//
// A KvEffect of its own so it receives the rate broadcast, but no lane effect.
// Threads: setParameter only stores (any thread); the gain targets are worked out on
// the audio thread at the start of process and in snapToTargets.

#include "core/effect/KvEffect.h"

class KvEQ : public KvEffect
{
public:
    enum Band : uint32_t
    {
        low = 0,
        mid = 1,
        high = 2,
    };

    KvEQ(int32_t kind, KvSystemInfo* context);

    /// Off the audio thread: coefficients for the rate, then the state is cleared.
    void sampleRateChanged() override;
    void process(float* left, float* right, int32_t frames) override;
    /// Dry gain x input + wet gain x EQ output (no unit mixes this way today).
    void processMix(float* left, float* right, int32_t frames);
    /// Clears filter and delay state.
    void reset();
    int32_t restart() override;
    /// Audio thread: the gain targets from the stored knobs (process does this itself).
    void updateTargets() override;
    /// Audio thread: a zone starts at the set EQ, without a glide.
    void snapToTargets();

    /// @name State, read by tests
    float gainLow = 0.0f, gainMid = 0.0f, gainHigh = 0.0f;
    float targetLow = 1.0f, targetMid = 2.0f, targetHigh = 1.0f;
    float glide = 0.0f;
    float f1 = 0.0f, f2 = 0.0f;

private:
    struct Channel
    {
        float band1 = 0.0f, low1 = 0.0f, band2 = 0.0f, low2 = 0.0f;
    };
    template <bool mix> void run(float* left, float* right, int32_t frames);

    Channel channels[2];
};
