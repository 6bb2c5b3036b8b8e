// The all-lanes states the benchmarks time must be heard: a lane whose output equals its
// input (Level at full volume with its LFO clamped at 1) times work that proves nothing.
// Each lane alone, with the zone and motion the bundle benchmarks give it (the plain state
// is the modulated one held still), rendered through the bundle over a second of noise.
#include "bench/KvAllLanesArguments.h"
#include "support/KvOfflineRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace
{
/// The energy of out - in against that of in, in dB.
double changeDb(const KvStereoAudio& in, const KvStereoAudio& out)
{
    double change = 0.0, input = 0.0;
    for (std::size_t i = 0; i < in.frames() && i < out.frames(); ++i)
    {
        const double dl = double(out.left[i]) - in.left[i], dr = double(out.right[i]) - in.right[i];
        change += dl * dl + dr * dr;
        input += double(in.left[i]) * in.left[i] + double(in.right[i]) * in.right[i];
    }
    return 10.0 * std::log10(std::max(change, 1e-30) / input);
}
} // namespace

TEST(AllLanesStates, EveryLaneIsHeardInEveryMotion)
{
    KvStereoAudio in;
    in.sampleRate = 48000.0;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> uniform(-0.3f, 0.3f);
    for (auto* channel : {&in.left, &in.right})
    {
        channel->resize(48000);
        for (float& v : *channel)
            v = uniform(random);
    }
    for (const KvLaneMotion motion : {KvLaneMotion::modulated, KvLaneMotion::moving})
        for (int lane = 0; lane < ptLaneKindCount; ++lane)
        {
            const std::string name =
                "all-lanes-" + std::to_string(int(motion)) + "-" + std::to_string(lane);
            const KvStereoAudio out = kvRenderZones(name, kvLaneArguments(lane, motion), in);
            ASSERT_EQ(out.frames(), in.frames()) << name;
            // -30 dB: far above rounding, far below what any lane does at work.
            EXPECT_GT(changeDb(in, out), -30.0)
                << ptLaneKinds[lane].name << ", motion " << int(motion);
        }
}
