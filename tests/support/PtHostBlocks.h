#pragma once
// The engine cuts host blocks at step boundaries, so a lane, and the whole core, must
// sound the same however the host sizes its blocks.

#include "support/KvCoreRender.h"
#include "support/PtLaneDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/// The host block sizes every lane test plays: single samples, odd sizes, the control
/// interval and the sizes hosts use.
inline constexpr int32_t ptHostBlocks[] = {1, 7, 32, 64, 441, 512, 4096};

/// Host blocks whose sizes change from one block to the next, cycled.
inline const std::vector<int32_t> ptVaryingHostBlocks = {1, 7, 13, 31, 64, 100};

/// A looser tolerance for some frames (a zone's first samples, say); 0 where none.
using PtToleranceAt = std::function<float(std::size_t frame)>;

/// Expects got to equal want on both channels over the first n frames (0: all), within
/// tolerance (0: bit for bit), or within looser(i) where that is larger.
inline void ptExpectSameStereo(const PtStereo& got, const PtStereo& want, std::size_t n = 0,
                               float tolerance = 0.0f, const PtToleranceAt& looser = nullptr)
{
    ASSERT_EQ(got.frames(), want.frames());
    if (n == 0 || n > want.frames()) n = want.frames();
    const auto within = [&](std::size_t i)
    { return looser ? std::max(tolerance, looser(i)) : tolerance; };
    for (int c = 0; c < 2; ++c)
    {
        const std::vector<float>& g = c == 0 ? got.left : got.right;
        const std::vector<float>& w = c == 0 ? want.left : want.right;
        std::size_t i = 0;
        while (i < n && std::fabs(g[i] - w[i]) <= within(i))
            ++i;
        EXPECT_EQ(i, n) << "channel " << c << ": first difference at " << i << ", " << g[i]
                        << " against " << w[i];
    }
}

/// Plays PtStereo::noise(frames, seed, amplitude) through a fresh lane of the kind once for
/// every host block size of ptHostBlocks and once in ptVaryingHostBlocks, and expects the
/// same output on both channels each time, over the first `compared` frames (0: all),
/// within tolerance (0: bit for bit). configure(lane) sets the zone up and returns the
/// script (its events may capture the lane). Returns the first render for the test's own
/// checks.
template <class Configure>
PtStereo ptSameStereoForAnyHostBlock(int32_t kind, std::size_t frames, unsigned seed,
                                     Configure configure, float amplitude = 0.5f,
                                     std::size_t compared = 0, float tolerance = 0.0f)
{
    std::vector<std::vector<int32_t>> hosts;
    for (int32_t block : ptHostBlocks)
        hosts.push_back({block});
    hosts.push_back(ptVaryingHostBlocks);
    PtStereo first;
    for (const std::vector<int32_t>& blocks : hosts)
    {
        SCOPED_TRACE(testing::Message()
                     << "host blocks from " << blocks.front() << ", " << blocks.size() << " sizes");
        PtLaneDriver lane(kind);
        const std::vector<PtLaneEvent> script = configure(lane);
        PtStereo s = PtStereo::noise(frames, seed, amplitude);
        lane.run(s, script, blocks);
        if (first.frames() == 0)
            first = s;
        else
            ptExpectSameStereo(s, first, compared, tolerance);
    }
    return first;
}

/// Renders the whole core at `rate` once for every host block size of ptHostBlocks, with
/// setUp(engine) placing the zones and input(at, left, right) giving the input, and
/// expects the same output on both channels each time within tolerance (0: bit for bit),
/// or within looser(i) where that is larger. Returns the first render.
template <class SetUp, class Input>
PtStereo ptSameCoreRenderForAnyHostBlock(long long frames, double rate, SetUp setUp, Input input,
                                         float tolerance = 0.0f,
                                         const PtToleranceAt& looser = nullptr)
{
    PtStereo first;
    for (int32_t block : ptHostBlocks)
    {
        SCOPED_TRACE(testing::Message() << "host block " << block);
        KvCoreRender core(block, rate);
        setUp(core.engine());
        PtStereo s;
        s.left = core.render(frames, input, &s.right);
        if (first.frames() == 0)
            first = s;
        else
            ptExpectSameStereo(s, first, 0, tolerance, looser);
    }
    return first;
}

/// The left channel of ptSameStereoForAnyHostBlock.
template <class Configure>
std::vector<float> ptSameOutputForAnyHostBlock(int32_t kind, std::size_t frames, unsigned seed,
                                               Configure configure)
{
    return ptSameStereoForAnyHostBlock(kind, frames, seed, configure).left;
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
