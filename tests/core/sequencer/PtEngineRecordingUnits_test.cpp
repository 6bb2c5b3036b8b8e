// Looper B, Grain and Vinyl through the whole core: real zones on their lanes, placed
// after a gap and back to back, stay finite when the host sends NaN. (The same zones
// through every host block size are rows of the lane conformance suite.)

#include "core/base/KvBaseLibrary.h"
#include "support/KvCoreRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr int kLanes[] = {1, 2, 4}; // Looper B, Grain, Vinyl
constexpr double kStep = 5512.5;    // 1/16 at 120 BPM and 44,100 Hz

float input(long long i)
{
    return kvPitchedNoise(i);
}

std::vector<float> render(int lane, int block, long long frames, bool nanBurst = false)
{
    KvCoreRender core(block);
    auto& engine = core.engine();
    engine.setPatternResolution(3.0f * 0.09090909f + 0.04545455f); // 1/16 steps
    engine.laneOn[lane] = 1.0f;
    engine.rows[0][lane].findOrCreateZone(2)->end = 5;   // after a gap
    engine.rows[0][lane].findOrCreateZone(6)->end = 9;   // directly after
    engine.rows[0][lane].findOrCreateZone(14)->end = 16; // after a gap again
    setRandomState(2024);
    return core.render(frames,
                       [&](long long at, float& left, float& right)
                       {
                           left = right = input(at);
                           if (nanBurst && at % 20000 < 50) left = std::nanf("");
                       });
}
} // namespace

TEST(EngineRecordingUnits, NanFromTheHostNeverReachesTheOutput)
{
    const auto frames = (long long)(18 * kStep);
    for (const int lane : kLanes)
    {
        const std::vector<float> out = render(lane, 512, frames, true);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_TRUE(std::isfinite(out[i])) << lane << " " << i;
    }
}
