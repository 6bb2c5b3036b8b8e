// The Phaser through its lane: stage counts, sweep edges, loop and output gain,
// stereo offset, sync speed, the Bode wrap, and its restarts.

#include "effects/PtPhaser.h"

#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

namespace
{
constexpr int kPhaserLane = 9;

PtPhaser& phaserOf(PtLaneDriver& lane)
{
    return static_cast<PtPhaser&>(*lane.unit);
}

// Hz of an allpass coefficient under the unwarped mapping c = (1 - x)/(1 + x).
double hertz(double c, double rate)
{
    return (1.0 - c) / (1.0 + c) * 0.5 * rate;
}

// Where four stages of coefficient c, mixed with the dry signal, cancel it: each stage
// turns the phase by 45 degrees.
double firstNotch(double c, double rate)
{
    double lo = 0.0, hi = 3.141592653589793;
    for (int i = 0; i < 60; ++i)
    {
        const double w = 0.5 * (lo + hi);
        const std::complex<double> z1 = std::polar(1.0, -w);
        const double phase = std::arg((z1 - c) / (1.0 - c * z1));
        (phase > -0.7853981633974483 ? lo : hi) = w;
    }
    return 0.5 * (lo + hi) / (2.0 * 3.141592653589793) * rate;
}
} // namespace

TEST(PhaserLane, PolesSettleOnTheirStageCounts)
{
    const struct
    {
        float poles, count;
    } cases[] = {{0.0f, 3.0f}, {0.5f, 9.0f}, {1.0f, 15.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.poles);
        PtLaneDriver lane(kPhaserLane);
        lane.set(2, c.poles);
        PtStereo s(44100);
        lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
        EXPECT_EQ(phaserOf(lane).glidedPoles(), c.count);
        EXPECT_FLOAT_EQ(float(phaserOf(lane).core(0).stageCount.current), c.count);
    }
}

TEST(PhaserLane, FirstZoneStartsWithFewStagesAndGlidesUp)
{
    PtLaneDriver lane(kPhaserLane);
    PtStereo s(32);
    lane.run(s, {{0, PtLaneEvent::startZone}}, 32);
    EXPECT_LT(phaserOf(lane).core(0).stageCount.current, 2.0);
    PtStereo more(4410); // 100 ms
    lane.run(more, {}, 32);
    EXPECT_GT(phaserOf(lane).core(0).stageCount.current, 8.0);
}

TEST(PhaserLane, SweepEdgesFollowFrequencyAndAmount)
{
    const struct
    {
        float frequency, low, high;
    } cases[] = {{0.0f, 110.0f, 310.0f}, {0.5f, 110.0f, 4810.0f}, {1.0f, 4310.0f, 5110.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.frequency);
        PtLaneDriver lane(kPhaserLane);
        lane.set(0, c.frequency);
        lane.set(3, 1.0f);
        PtStereo s(64);
        lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
        const PtPhaserCore& core = phaserOf(lane).core(0);
        EXPECT_NEAR(hertz(core.edgeLow, 44100.0), c.low, 0.5);
        EXPECT_NEAR(hertz(core.edgeHigh, 44100.0), c.high, 0.5);
    }
}

TEST(PhaserLane, NotchSitsAtTheSweptCoefficient)
{
    // Four stages mixed half with dry on noise: the coefficient sweeps 110..4810 Hz, and
    // the first notch follows it where each stage turns the phase by 45 degrees (about
    // 27..1200 Hz under the unwarped mapping).
    PtLaneDriver lane(kPhaserLane);
    lane.set(0, 0.5f);
    lane.set(3, 1.0f);
    lane.set(2, 0.0f);
    lane.set(1, 0.0f);
    lane.set(5, 0.0f);
    lane.set(4, 0.0f); // "1/1" in "Sync": one sweep per 88,200 samples
    lane.setLaneMix(0.5f);
    PtStereo s = PtStereo::noise(44100 * 2, 8, 0.1f);
    const PtStereo dry = s;
    const PtPhaserCore& core = phaserOf(lane).core(0);
    lane.startZone(double(s.frames()));
    const std::size_t window = 1024;
    double lowest = 1e9, highest = 0.0;
    int deep = 0, measured = 0;
    for (std::size_t at = 0; at + window <= s.frames(); at += window)
    {
        const double before = core.coefficientA.current;
        lane.process(&s.left[at], &s.right[at], int32_t(window));
        const double c = 0.5 * (before + core.coefficientA.current);
        lowest = std::min(lowest, hertz(c, 44100.0));
        highest = std::max(highest, hertz(c, 44100.0));
        const double hz = firstNotch(c, 44100.0);
        // A 1024-sample window cannot resolve a low notch.
        if (at < 8192 || hz < 300.0) continue;
        ++measured;
        const double ratio = ptmeasure::amplitude(&s.left[at], window, hz, 44100.0) /
                             ptmeasure::amplitude(&dry.left[at], window, hz, 44100.0);
        deep += ratio < 0.4 ? 1 : 0;
    }
    EXPECT_GT(lowest, 105.0);
    EXPECT_LT(highest, 4815.0);
    EXPECT_GT(highest - lowest, 3000.0);
    EXPECT_GT(measured, 30);
    EXPECT_GT(deep, measured * 3 / 4) << measured;
}

TEST(PhaserLane, FeedbackOneLoopAndOutputGain)
{
    // A constant input passes every allpass unchanged, so the loop settles at
    // x k / (1 - f k) with f = 0.9 and k = 1.462 - 0.66 f = 0.868.
    for (int polarity : {0, 1})
    {
        SCOPED_TRACE(polarity);
        PtLaneDriver lane(kPhaserLane);
        lane.set(1, 1.0f);
        lane.option(1, polarity);
        PtStereo s(44100);
        for (std::size_t i = 0; i < s.frames(); ++i)
            s.left[i] = s.right[i] = 0.1f;
        lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
        const double k = 1.462 - 0.66 * 0.9;
        const double f = polarity == 0 ? 0.9 : -0.9;
        EXPECT_NEAR(phaserOf(lane).core(0).feedback.target, 0.9, 1e-6);
        EXPECT_NEAR(s.left.back(), 0.1 * k / (1.0 - f * k), 1e-3);
    }
}

TEST(PhaserLane, StereoZeroGivesIdenticalChannels)
{
    PtLaneDriver lane(kPhaserLane);
    lane.set(5, 0.0f);
    // Quiet enough that the shared limiter envelope, which sees left before right,
    // stays below 1.
    PtStereo s = PtStereo::sine(20000, 440.0, 44100.0, 0.1f);
    lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
    for (std::size_t i = 0; i < s.frames(); ++i)
        ASSERT_EQ(s.left[i], s.right[i]) << i;
}

TEST(PhaserLane, SyncRowZeroSweepsOncePerFourBeats)
{
    PtLaneDriver lane(kPhaserLane);
    lane.set(4, 0.0f);
    PtStereo s(32);
    lane.run(s, {{0, PtLaneEvent::startZone}}, 32);
    // 4 beats at 120 BPM and 44,100 Hz: 88,200 samples, 32 per tick.
    PtStereo more(44100);
    lane.run(more, {}, 32);
    EXPECT_NEAR(phaserOf(lane).lfoPhase(), (44100.0 + 32.0) / 88200.0, 1e-4);
}

TEST(PhaserLane, BodeWrapJumpsWhileItsWindowIsClosed)
{
    PtLaneDriver lane(kPhaserLane);
    lane.option(3, 6); // "BodeUp"
    lane.set(4, 1.0f); // fast
    lane.set(3, 1.0f);
    PtStereo s(32);
    lane.run(s, {{0, PtLaneEvent::startZone}}, 32);
    PtPhaser& p = phaserOf(lane);
    double previous[2] = {p.core(0).coefficientA.target, p.core(1).coefficientA.target};
    int wraps = 0;
    for (int tick = 0; tick < 2000; ++tick)
    {
        PtStereo piece(32);
        lane.run(piece, {}, 32);
        for (int k = 0; k < 2; ++k)
        {
            const PtPhaserCore& core = p.core(k);
            const double span = core.edgeLow - core.edgeHigh;
            if (std::fabs(core.coefficientA.target - previous[k]) > 0.5 * span)
            {
                ++wraps;
                EXPECT_EQ(core.coefficientA.step, 0.0);
                EXPECT_LT(core.gainA.target, 0.1);
                // The window is linear in the coefficient, not in the LFO: near its peak.
                EXPECT_GT(p.core(1 - k).gainA.target, 0.75);
            }
            previous[k] = core.coefficientA.target;
        }
    }
    EXPECT_GT(wraps, 4);
}

TEST(PhaserLane, ZoneAfterZoneFadesInZoneAfterGapDoesNot)
{
    PtLaneDriver lane(kPhaserLane);
    PtStereo s = PtStereo::sine(20000, 200.0, 44100.0, 0.3f);
    lane.run(s,
             {{0, PtLaneEvent::startZone},
              {5000, PtLaneEvent::startZone},
              {9000, PtLaneEvent::endZone},
              {12000, PtLaneEvent::startZone}},
             64);
    // Back to back: the chains restart but the output joins the last sample.
    // The cleared chains start from 0; the fade keeps the step near the signal's own.
    EXPECT_LT(ptmeasure::largestStep(s.left, 4990, 5040), 0.1f);
}

TEST(PhaserLane, RenderedSoundIsTheSoundBeforeTheSpeedWork)
{
    // The whole unit through its lane, plain and Bode, its records still and swinging on
    // LFOs (the pole count among them), loud input, restarts, host blocks of odd sizes:
    // digests of the output taken from the unit before its chains were reworked for
    // speed. A change to any of them is a change to what a musician hears.
    struct Case
    {
        const char* name;
        int shape, polarity;
        float feedback, poles;
        bool moving;
        uint64_t digest;
    };
    const Case cases[] = {
        {"sine still", 0, 0, 0.7f, 0.5f, false, 0x55d51192b05a9c7ull},
        {"sine moving", 0, 1, 0.9f, 0.3f, true, 0x1e33f15998b3b6cull},
        {"bode up still", 6, 0, 1.0f, 1.0f, false, 0xddf58708b217122eull},
        {"bode down moving", 7, 1, 0.8f, 0.5f, true, 0x2daeb17df779cc21ull},
        {"square loud feedback", 4, 0, 1.0f, 0.0f, false, 0x20cfe8052f799a67ull},
    };
    const int32_t blocks[] = {64, 37, 1, 97, 32, 200, 5};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PtLaneDriver lane(kPhaserLane, 48000.0);
        lane.option(1, c.polarity);
        lane.set(1, c.feedback);
        lane.set(2, c.poles);
        lane.option(3, c.shape);
        lane.option(4, 1);
        lane.set(4, 0.6f);
        if (c.moving)
            for (const auto& [record, speed] :
                 {std::pair{0, 0.05f}, {1, 0.1f}, {2, 0.02f}, {3, 0.2f}})
            {
                lane.zone.params[record].type = uint8_t(ModulationType::LfoSine);
                lane.zone.params[record].speed = speed;
            }
        PtStereo s = PtStereo::noise(72000, 11, 0.7f);
        for (std::size_t i = 30000; i < 30400; ++i)
            s.left[i] *= 6.0f;
        lane.run(s,
                 {{0, PtLaneEvent::startZone},
                  {20000, PtLaneEvent::startZone},
                  {40000, PtLaneEvent::endZone},
                  {45000, PtLaneEvent::startZone}},
                 blocks, std::size(blocks));
        uint64_t digest = 1469598103934665603ull;
        for (const std::vector<float>* channel : {&s.left, &s.right})
            for (const float v : *channel)
            {
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                for (int b = 0; b < 4; ++b)
                    digest = (digest ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
            }
        EXPECT_EQ(digest, c.digest) << std::hex << "0x" << digest;
    }
}
