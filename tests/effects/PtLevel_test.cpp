/*
 * Checks the Level effect's arithmetic: unity at defaults, pan and stereo gains, gain staying
 * bounded, limiter attack, and the slide after a change. Some tests play whole signals through the
 * lane driver; the others feed a bare unit directly, to look at single samples. Processing works
 * in place, so tests that compare against the input keep a copy first.
 */
#include "effects/PtLevel.h"

#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using enum PtLevel::Parameter;
constexpr int kLevelLane = 13;

// A Level unit made and started as its lane does it, fed directly.
struct Level
{
    // Declared before the unit because members are built in order and the unit's constructor takes
    // the host's info pointer.
    PtTestHost host;
    PtLevel unit{kLevelLane, host.info.get()};

    Level()
    {
        unit.restart();
        unit.setActive(false);
    }
    // Activates first, then sets values, then starts the zone, so the zone opens on those values.
    // Parameters left out of the list keep what the unit already holds.
    void start(std::initializer_list<std::pair<PtLevel::Parameter, float>> values, int speed = 0)
    {
        unit.setActive(true);
        for (auto [index, v] : values)
            unit.setParameter(index, v);
        unit.setOption(limiter, speed);
        unit.startZone(44100.0, 0);
    }
};

using ptmeasure::peak;
} // namespace

TEST(PtLevel, DefaultsPassTheSignalWithinRounding)
{
    PtLaneDriver lane(kLevelLane);
    PtStereo s = PtStereo::noise(20000, 3, 0.9f);
    const PtStereo in = s;
    lane.run(s, {{0, PtLaneEvent::startZone}}, 441);
    for (std::size_t i = 0; i < s.frames(); ++i)
    {
        ASSERT_NEAR(s.left[i], in.left[i], 1e-6f) << i;
        ASSERT_NEAR(s.right[i], in.right[i], 1e-6f) << i;
    }
}

TEST(PtLevel, PanAndStereoShapeTheChannels)
{
    struct Case
    {
        float pan, stereo, left, right; // gains on a signal with left = 0.4, right = 0.2
    };
    // Pan scales only the opposite side: 0.25 halves the right, 0.2 to 0.1. Stereo scales the
    // difference around the mean 0.3: at 1 the offset of 0.1 doubles, giving 0.5 and 0.1; at 0
    // both sides become 0.3.
    const Case cases[] = {
        {0.5f, 0.5f, 0.4f, 0.2f}, {0.25f, 0.5f, 0.4f, 0.1f}, {0.0f, 0.5f, 0.4f, 0.0f},
        {1.0f, 0.5f, 0.0f, 0.2f}, {0.75f, 0.5f, 0.2f, 0.2f}, {0.5f, 0.0f, 0.3f, 0.3f},
        {0.5f, 1.0f, 0.5f, 0.1f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " stereo " << c.stereo);
        Level level;
        level.start({{pan, c.pan}, {stereo, c.stereo}});
        std::vector<float> l(64, 0.4f), r(64, 0.2f);
        level.unit.process(l.data(), r.data(), 64);
        EXPECT_NEAR(l[63], c.left, 1e-6f);
        EXPECT_NEAR(r[63], c.right, 1e-6f);
    }
}

TEST(PtLevel, PanQuarterLowersTheRightBySixDecibels)
{
    PtLaneDriver lane(kLevelLane);
    lane.set(pan, 0.25f);
    PtStereo s = PtStereo::noise(8000, 9, 0.5f);
    const PtStereo in = s;
    lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
    for (std::size_t i = 0; i < s.frames(); ++i)
        ASSERT_NEAR(s.left[i], in.left[i], 1e-6f);
    // Half the amplitude is a quarter of the energy, and 10 log10(0.25) is -6.0206.
    EXPECT_NEAR(10.0 * std::log10(ptmeasure::energy(s.right) / ptmeasure::energy(in.right)),
                -6.0206, 0.1);
}

TEST(PtLevel, GainOnAFullScaleSineStaysNearFullScale)
{
    Level level;
    level.start({{gain, 1.0f}});
    PtStereo s = PtStereo::sine(44100, 441.0, 44100.0, 1.0f);
    level.unit.process(s.left.data(), s.right.data(), int32_t(s.frames()));
    EXPECT_GT(peak(s.left, 100), 0.9f);
    EXPECT_LT(peak(s.left, 100), 1.1f);
}

// A step of 0.5 under Limiter 1: the first sample is divided by envelope + 1, with the
// envelope one attack step up from 0; this pins each speed's attack time.
TEST(PtLevel, LimiterSpeedsSetTheAttack)
{
    struct Case
    {
        int speed;
        double attackSamples; // int(rate) x 0.001 x ms + 0.001 at 44.1 kHz
    };
    const Case cases[] = {{0, 1.765}, {1, 4.411}, {2, 44.101}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.speed);
        Level level;
        level.start({{limiter, 1.0f}}, c.speed);
        float l = 0.5f, r = 0.5f;
        level.unit.process(&l, &r, 1);
        // Raised to attackSamples this gives 0.01, so the envelope covers 99 % of a step in that
        // time. For speed 0 it is about 0.074, the envelope 0.463 and the output 0.342.
        const double coefficient = std::exp2(-6.643856 / c.attackSamples);
        const double envelope = 0.5 * (1.0 - coefficient);
        EXPECT_NEAR(l, 0.5 / (envelope + 1.0), 1e-6);
        EXPECT_EQ(l, r);
    }
}

TEST(PtLevel, ChangesSlideOverOneMillisecondAndRestartsSnap)
{
    Level level;
    level.start({});
    std::vector<float> l(100, 0.5f), r(100, 0.5f);
    // Set while the zone runs, so it slides instead of jumping.
    level.unit.setParameter(volume, 0.0f);
    level.unit.process(l.data(), r.data(), 100);
    // 44.1 samples per millisecond: a straight line down to 0 within 45 samples.
    for (int i = 0; i < 44; ++i)
        EXPECT_NEAR(l[std::size_t(i)], 0.5f * (1.0f - float(i + 1) / 44.1f), 1e-5f) << i;
    EXPECT_EQ(l[45], 0.0f);

    // After a gap the next zone starts at its values without a slide.
    level.unit.setActive(false);
    // Volume is still 0 from above and must be passed again. A slide would leave the first sample
    // near 0.011, not 0.5.
    level.start({{volume, 1.0f}});
    std::fill(l.begin(), l.end(), 0.5f);
    level.unit.process(l.data(), r.data(), 1);
    EXPECT_EQ(l[0], 0.5f);
}
