#pragma once
// Drives a KvDirectFilter on a control grid: at each tick the coefficients are
// worked out and glide linearly over the next interval, whatever lengths the
// audio is then handed over in. The filter's own process glides over one call,
// so the output would otherwise depend on how the caller splits its blocks.
//
// The filter's ramp runs in its own per-sample loops; this only sets it up at a
// tick and stops it on the glide's last sample, should a caller run on past it.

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
    /// @name For owners that run the filter's samples in their own loops
    /// The type of the last tick, -1 before any.
    int32_t filterType() const { return type; }
    /// Samples the running glide still needs (0 when the coefficients stand); a loop
    /// runs at most this many before it reports them.
    int32_t glideLeft() const { return samplesLeft; }
    /// The owner ran frames samples of the filter.
    void passed(int32_t frames)
    {
        if (samplesLeft > 0 && (samplesLeft -= frames) <= 0) arrive();
    }

private:
    /// Ends the running glide on its targets.
    void arrive();
    bool targets(int32_t forType, float*& a, float*& b) const;

    KvDirectFilter& filter;
    int32_t type = -1;
    float endA = 0.0f, endB = 0.0f;
    int32_t samplesLeft = 0;
    bool glideB = false;
};
