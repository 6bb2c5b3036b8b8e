#pragma once
// Drives a KvDirectFilter on a control grid: at each tick the coefficients are
// worked out and glide linearly over the next interval, whatever lengths the
// audio is then handed over in. The filter's own process glides over one call,
// so the output would otherwise depend on how the caller splits its blocks.
//
// While a glide runs, the filter is run one sample at a time with its target
// fields holding the glided values; outside glides it runs whole pieces.

#include "core/effect/KvDirectFilter.h"

#include <cstdint>

class KvFilterGlide
{
public:
    explicit KvFilterGlide(KvDirectFilter& f) : filter(f) {}

    /// After the filter's setFilter: its targets stand, no glide is pending.
    void standAt(int32_t type, float cutoff, float resonance);
    /// The control tick: new coefficients for type, reached after samples.
    void tick(int32_t type, float cutoff, float resonance, int32_t samples);
    /// The per-sample loop of the type of the last tick; types outside 0..4 pass.
    void run(float* left, float* right, int32_t frames);

private:
    bool targets(int32_t forType, float*& a, float*& b) const;

    KvDirectFilter& filter;
    int32_t type = -1;
    float cutoffArgument = 0.0f;
    float resonanceArgument = 0.0f;
    float endA = 0.0f, endB = 0.0f;
    float stepA = 0.0f, stepB = 0.0f;
    float currentA = 0.0f, currentB = 0.0f;
    int32_t samplesLeft = 0;
    bool glideB = false;
};
