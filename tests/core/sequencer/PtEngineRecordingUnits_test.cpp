// Looper B, Grain and Vinyl through the whole core: real zones on their lanes, placed
// after a gap and back to back, rendered with different host block sizes; the same
// audio every time, dry outside the zones, and finite when the host sends NaN.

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

TEST(EngineRecordingUnits, ZonesSoundAndDoNotDependOnTheHostBlockSize)
{
    const auto frames = (long long)(18 * kStep);
    for (const int lane : kLanes)
    {
        SCOPED_TRACE(lane);
        const std::vector<float> reference = render(lane, 4096, frames);
        // Dry before the first zone; the unit sounds inside it.
        for (long long i = 0; i < (long long)(2 * kStep) - 64; ++i)
            ASSERT_NEAR(reference[size_t(i)], input(i), 1e-6f) << i;
        double difference = 0.0;
        for (auto i = size_t(2 * kStep); i < size_t(10 * kStep); ++i)
            difference += std::fabs(double(reference[i]) - double(input((long long)i)));
        EXPECT_GT(difference, 100.0);
        // Exact except just after a zone starts or ends: the lane mixer's glide and the
        // zone-end fade begin with the lane's next piece, whose length follows the host
        // block (a trait of the lane, not of these units).
        const auto nearEdge = [](size_t i)
        {
            for (const double step : {2.0, 6.0, 10.0, 14.0, 17.0})
                if (double(i) >= step * kStep - 2.0 && double(i) < step * kStep + 64.0) return true;
            return false;
        };
        for (const int block : {1, 441})
        {
            const std::vector<float> out = render(lane, block, frames);
            ASSERT_EQ(out.size(), reference.size());
            for (size_t i = 0; i < out.size(); ++i)
                if (nearEdge(i))
                    ASSERT_NEAR(out[i], reference[i], 0.05f) << "block " << block << " at " << i;
                else
                    ASSERT_EQ(out[i], reference[i]) << "block " << block << " at " << i;
        }
    }
}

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
