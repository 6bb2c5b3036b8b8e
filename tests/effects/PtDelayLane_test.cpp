// The Delay as its lane plays it: echo times and levels measured on the output,
// the pitch shifter, the tail after the zone, idle, and a zone that takes over
// running echoes.

#include "effects/PtDelay.h"

#include "core/effect/KvDirectFilter.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr int kDelayLane = 11;

PtDelay& delayOf(PtLaneDriver& lane)
{
    return static_cast<PtDelay&>(*lane.unit);
}

// Where the input filter at the Delay's defaults puts the peak of an impulse.
int filterPeakOffset(double rate)
{
    PtTestHost host(rate);
    KvDirectFilter filter(host.info.get());
    filter.setFilter(KvDirectFilter::lowPass, 0.75f * 0.98f, 0.15f);
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    l[0] = r[0] = 1.0f;
    filter.process(l.data(), r.data(), 64, KvDirectFilter::lowPass, 0.75f * 0.98f, 0.15f);
    return int(std::max_element(l.begin(), l.end(),
                                [](float a, float b) { return std::fabs(a) < std::fabs(b); }) -
               l.begin());
}

// Index and size of the largest |sample| in [from, to).
std::pair<int, float> peak(const std::vector<float>& x, int from, int to)
{
    int at = from;
    for (int i = from; i < to; ++i)
        if (std::fabs(x[std::size_t(i)]) > std::fabs(x[std::size_t(at)])) at = i;
    return {at, std::fabs(x[std::size_t(at)])};
}
} // namespace

TEST(DelayLane, EchoesComeBackAtTheLineDelayAndDecayByTheFeedback)
{
    struct Case
    {
        double rate, tempo;
        int echo; // samples, the delay of "1/32" at the tempo
    };
    const Case cases[] = {{44100.0, 120.0, 2756}, {48000.0, 120.0, 3000}, {96000.0, 90.0, 8000}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.tempo << " BPM");
        PtLaneDriver lane(kDelayLane, c.rate, c.tempo);
        const int click = 2000, offset = filterPeakOffset(c.rate);
        PtStereo s(std::size_t(click + 6 * c.echo));
        s.left[click] = s.right[click] = 1.0f;
        // The zone ends before the second echo: the tail carries it on.
        lane.run(s, {{0, PtLaneEvent::startZone}, {click + c.echo + 500, PtLaneEvent::endZone}},
                 64);
        EXPECT_EQ(delayOf(lane).lineDelay(0), float(c.echo + delayOf(lane).window()));
        float previous = 0.0f;
        for (int k = 1; k <= 4; ++k)
        {
            const int expected = click + offset + k * c.echo;
            const auto [at, level] = peak(s.left, expected - 200, expected + 200);
            EXPECT_EQ(at, expected) << "echo " << k;
            EXPECT_EQ(peak(s.right, expected - 200, expected + 200).first, expected);
            // Feedback 0.5 is stored as 0.49; head 1 plays at 127/128.
            if (k > 1)
            {
                EXPECT_NEAR(level / previous, 0.49f * 127.0f / 128.0f, 0.049f);
            }
            previous = level;
        }
    }
}

TEST(DelayLane, PitchShiftsTheEchoByAnOctave)
{
    struct Case
    {
        float pitch;
        double heard;
    };
    // The heads restart their segments every window, so the echo is no single clean
    // line: its zero crossings tell its pitch.
    for (const Case& c : {Case{1.0f, 2000.0}, Case{0.0f, 500.0}, Case{0.5f, 1000.0}})
    {
        SCOPED_TRACE(c.pitch);
        PtLaneDriver lane(kDelayLane);
        lane.set(2, 0.0f); // no feedback: only the first echo
        lane.set(3, c.pitch);
        PtStereo s = PtStereo::sine(30000, 1000.0, 44100.0);
        const PtStereo dry = s;
        lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
        std::vector<float> wet(8192);
        for (std::size_t i = 0; i < wet.size(); ++i)
            wet[i] = s.left[20000 + i] - dry.left[20000 + i];
        EXPECT_NEAR(ptmeasure::crossingFrequency(wet.data(), wet.size(), 44100.0), c.heard,
                    0.03 * c.heard);
    }
}

TEST(DelayLane, CentredHeadsPlayOnlyHeadOne)
{
    PtLaneDriver lane(kDelayLane);
    PtDelay& d = delayOf(lane);
    // "Pitch" 0.5 with the heads centred: only head 1 sounds, at 127/128.
    PtStereo s(8000);
    s.left[100] = 1.0f;
    lane.set(5, 1.0f);
    lane.option(5, 1); // high-pass at its top: the click keeps its first sample
    lane.set(2, 0.0f);
    lane.run(s, {{0, PtLaneEvent::startZone}}, 32);
    const int at = 100 + 2756;
    const float first = s.left[std::size_t(at)];
    EXPECT_NE(first, 0.0f);
    // Head 2 would add a second copy a window later.
    EXPECT_EQ(peak(s.left, at + d.window() - 100, at + d.window() + 100).second <
                  0.01f * std::fabs(first),
              true);
}

TEST(DelayLane, TailRingsOnThenGoesIdleAndLeavesTheSignalAlone)
{
    PtLaneDriver lane(kDelayLane);
    PtStereo s = PtStereo::noise(44100 * 4, 5);
    const PtStereo dry = s;
    lane.run(s, {{0, PtLaneEvent::startZone}, {10000, PtLaneEvent::endZone}}, 512);
    // Echoes after the zone.
    double tail = 0.0;
    for (std::size_t i = 10000 + 2756; i < 10000 + 3 * 2756; ++i)
        tail += std::fabs(s.left[i] - dry.left[i]);
    EXPECT_GT(tail, 100.0);
    // Idle after 44,000 quiet samples: the buffers pass untouched.
    EXPECT_TRUE(delayOf(lane).isIdle());
    EXPECT_EQ(delayOf(lane).idleThreshold(), 44000);
    for (std::size_t i = 44100 * 3; i < s.frames(); ++i)
        ASSERT_EQ(s.left[i], dry.left[i]) << i;
}

TEST(DelayLane, ZoneBeforeIdleTakesOverTheRunningEchoes)
{
    // Feedback 1 (0.98): the echoes of a click outlive the gap between the zones.
    PtLaneDriver lane(kDelayLane);
    lane.set(2, 1.0f);
    PtStereo s(44100);
    s.left[500] = 1.0f;
    lane.run(
        s,
        {{0, PtLaneEvent::startZone}, {4000, PtLaneEvent::endZone}, {9000, PtLaneEvent::startZone}},
        64);
    const int offset = filterPeakOffset(44100.0);
    for (int k = 4; k <= 10; ++k)
    {
        const int expected = 500 + offset + k * 2756;
        const auto [at, level] = peak(s.left, expected - 100, expected + 100);
        EXPECT_EQ(at, expected) << "echo " << k;
        EXPECT_GT(level, 0.1f) << "echo " << k;
    }
}

TEST(DelayLane, WetZeroAddsNothingWhileTheLinesRun)
{
    PtLaneDriver lane(kDelayLane);
    lane.setLaneMix(0.0f);
    PtStereo s = PtStereo::noise(20000, 3);
    const PtStereo dry = s;
    lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
    for (std::size_t i = 0; i < s.frames(); ++i)
        ASSERT_EQ(s.left[i], dry.left[i]) << i;
    // The lines kept running: with Wet back the echoes of that noise are there.
    lane.setLaneMix(1.0f);
    PtStereo more(3000);
    lane.run(more, {{0, PtLaneEvent::startZone}}, 64);
    double sum = 0.0;
    for (float v : more.left)
        sum += std::fabs(v);
    EXPECT_GT(sum, 50.0);
}
