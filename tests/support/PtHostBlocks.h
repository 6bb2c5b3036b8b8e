#pragma once
// The engine cuts host blocks at step boundaries, so a lane must sound the same
// however the host sizes its blocks.

#include "support/PtLaneDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/// Plays PtStereo::noise(frames, seed) through a fresh lane of the kind once for every
/// host block size from single samples to 4096, and expects the same left channel each
/// time. configure(lane) sets the zone up and returns the script (its events may capture
/// the lane). Returns the left channel for the test's own checks.
template <class Configure>
std::vector<float> ptSameOutputForAnyHostBlock(int32_t kind, std::size_t frames, unsigned seed,
                                               Configure configure)
{
    std::vector<float> first;
    for (int32_t block : {1, 7, 32, 441, 4096})
    {
        SCOPED_TRACE(block);
        PtLaneDriver lane(kind);
        const std::vector<PtLaneEvent> script = configure(lane);
        PtStereo s = PtStereo::noise(frames, seed);
        lane.run(s, script, block);
        if (first.empty()) first = s.left;
        const auto diff = std::mismatch(s.left.begin(), s.left.end(), first.begin());
        EXPECT_EQ(diff.first, s.left.end())
            << "first difference at " << (diff.first - s.left.begin());
    }
    return first;
}

/// The script of the recording units' lane tests: a zone after a gap at 3,000, the next
/// directly after at 11,000 (the lane at 90 BPM and `second` run first), a zone end at
/// 19,000, a zone after a gap at 25,000 at 300 BPM, and its end at 33,000.
inline std::vector<PtLaneEvent> ptTempoChangeScript(PtLaneDriver& lane,
                                                    const std::function<void()>& second)
{
    return {{3000, PtLaneEvent::startZone},
            {11000, PtLaneEvent::startZone, 0.0,
             [&lane, second]
             {
                 lane.setTempo(90.0);
                 second();
             }},
            {19000, PtLaneEvent::endZone},
            {25000, PtLaneEvent::startZone, 0.0, [&lane] { lane.setTempo(300.0); }},
            {33000, PtLaneEvent::endZone}};
}
