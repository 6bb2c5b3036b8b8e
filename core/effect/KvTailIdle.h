#pragma once
// Tells when a unit's tail has gone: after `threshold` consecutive samples whose summed
// magnitudes stayed at or below level x frames per channel. A loud call starts the count
// again; the zone end restarts it, so a tail is always heard out.
//
// Sum is the type the unit sums in (f32 or f64): the comparison runs in it. A sum that is
// not a number counts as quiet when Sum is f64 and as loud when it is f32, as each unit
// always did.

#include <algorithm>
#include <cstdint>
#include <type_traits>

template <class Sum> struct KvTailIdle
{
    int32_t threshold = 44100;
    int32_t quietCount = 0;
    bool idle = false;

    /// One call's summed magnitudes per channel over frames samples.
    void take(Sum left, Sum right, Sum level, int32_t frames)
    {
        const Sum quiet = Sum(frames) * level;
        const bool loud = std::is_same_v<Sum, double> ? (left > quiet || right > quiet)
                                                      : !(left <= quiet && right <= quiet);
        if (loud)
        {
            quietCount = 0;
            idle = false;
        }
        else
        {
            quietCount = std::min(quietCount + frames, threshold);
            if (quietCount >= threshold) idle = true;
        }
    }
    /// The zone ended: the tail counts from here.
    void wake()
    {
        quietCount = 0;
        idle = false;
    }
};
