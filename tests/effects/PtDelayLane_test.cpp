// The Delay as its lane plays it: echo times and levels measured on the output,
// the pitch shifter, the tail after the zone, idle, and a zone that takes over
// running echoes.

#include "effects/PtDelay.h"

#include "core/effect/KvDirectFilter.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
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

namespace
{
// A constant input on both channels, no feedback: the echo is the input delayed, so
// the wet signal (output - input) shows every fade on its own.
constexpr float kLevel = 0.25f;

PtStereo constant(std::size_t frames, float left = kLevel, float right = kLevel)
{
    PtStereo s(frames);
    std::fill(s.left.begin(), s.left.end(), left);
    std::fill(s.right.begin(), s.right.end(), right);
    return s;
}

// The wet signal at i relative to its level just before from.
double relativeWet(const std::vector<float>& out, float in, int from, int i)
{
    return double(out[std::size_t(i)] - in) / double(out[std::size_t(from - 1)] - in);
}
} // namespace

TEST(DelayLane, TimeChangeMutesItsChannelJumpsAndFadesIn)
{
    // The new time comes with a zone directly after the first (its restart runs the
    // update at once). 32 samples down to silence, the jump, 32 samples back up.
    for (int channel : {0, 1})
    {
        SCOPED_TRACE(channel);
        PtLaneDriver lane(kDelayLane);
        lane.set(2, 0.0f);
        const int change = 20000;
        PtStereo s = constant(change + 200);
        lane.run(s,
                 {{0, PtLaneEvent::startZone},
                  {change, PtLaneEvent::startZone, 0.0, [&] { lane.set(channel, 0.5f); }}},
                 64);
        const std::vector<float>& changed = channel == 0 ? s.left : s.right;
        const std::vector<float>& other = channel == 0 ? s.right : s.left;
        ASSERT_GT(changed[change - 1] - kLevel, 0.1f);
        for (int k = 0; k < 100; ++k)
        {
            const double fade = k < 32 ? 1.0 - (k + 1) / 32.0 : std::min(1.0, (k - 31) / 32.0);
            EXPECT_NEAR(relativeWet(changed, kLevel, change, change + k), fade, 1e-4) << k;
            EXPECT_NEAR(relativeWet(other, kLevel, change, change + k), 1.0, 1e-4) << k;
        }
        // "1/16" now: the jump went to the new delay at once, without a glide.
        EXPECT_EQ(delayOf(lane).lineDelay(channel), float(5512 + delayOf(lane).window()));
        EXPECT_EQ(delayOf(lane).lineDelay(1 - channel), float(2756 + delayOf(lane).window()));
    }
}

TEST(DelayLane, RoutingChangeCrossfadesWhatIsWrittenOverFiveMilliseconds)
{
    // Left only. "Input" writes the input into the left line; "Ping Pong" at Pan 0.5
    // writes 0.75 of it. The lines take the new values over 5 ms (220.5 samples)
    // from the last written ones; what is heard follows one echo later.
    PtLaneDriver lane(kDelayLane);
    lane.set(2, 0.0f);
    const int change = 20000, echo = 2756;
    PtStereo s = constant(change + echo + 400, kLevel, 0.0f);
    lane.run(s,
             {{0, PtLaneEvent::startZone},
              {change, PtLaneEvent::startZone, 0.0, [&] { lane.option(4, 3); }}},
             64);
    const double step = 200.0 / 44100.0;
    for (int k = 0; k < 300; ++k)
    {
        const double position = k * step;
        const double written = position < 1.0 ? 1.0 - 0.25 * position : 0.75;
        EXPECT_NEAR(relativeWet(s.left, kLevel, change + echo, change + echo + k), written, 1e-4)
            << k;
    }
    // The echoes already in the lines are not touched by the change.
    for (int i = change; i < change + echo; ++i)
        ASSERT_NEAR(relativeWet(s.left, kLevel, change, i), 1.0, 1e-5) << i;
    for (float v : s.right)
        ASSERT_EQ(v, 0.0f);
}

TEST(DelayLane, FilterChangeFadesTheInputOutSwitchesAndFadesItIn)
{
    // "Lowpass" to "Highpass": the input block after the change fades out through the
    // old filter, the next one fades in through the new filter from a clean start.
    // The lines and the echoes already in them run on undisturbed.
    PtLaneDriver lane(kDelayLane);
    lane.set(2, 0.0f);
    const int change = 20000, echo = 2756;
    PtStereo s = constant(change + echo + 200);
    lane.run(s,
             {{0, PtLaneEvent::startZone},
              {change, PtLaneEvent::startZone, 0.0, [&] { lane.option(5, 1); }}},
             64);
    // The new filter's answer to the constant input from a clean start.
    PtTestHost host(44100.0);
    KvDirectFilter fresh(host.info.get());
    fresh.setFilter(KvDirectFilter::highPass, 0.75f * 0.98f, 0.15f);
    PtStereo after = constant(200);
    fresh.process(after.left.data(), after.right.data(), 200, KvDirectFilter::highPass,
                  0.75f * 0.98f, 0.15f);
    for (int k = 0; k < 200; ++k)
    {
        double expected;
        if (k < 32)
            expected = 1.0 - (k + 1) / 32.0;
        else
            expected =
                double(after.left[std::size_t(k - 32)]) / kLevel * std::min(1.0, (k - 31) / 32.0);
        const int at = change + echo + k;
        EXPECT_NEAR(relativeWet(s.left, kLevel, change + echo, at), expected, 2e-4) << k;
        EXPECT_NEAR(relativeWet(s.right, kLevel, change + echo, at), expected, 2e-4) << k;
    }
    for (int i = change; i < change + echo; ++i)
        ASSERT_NEAR(relativeWet(s.left, kLevel, change, i), 1.0, 1e-5) << i;
}

TEST(DelayLane, FullRestartReplaysOldLineContentOnce)
{
    // The lines are not cleared when an idle unit restarts: a zone with a longer time
    // plays, once, a click the first zone wrote (no feedback, so only once), although
    // its own input is silent.
    PtLaneDriver lane(kDelayLane);
    lane.set(2, 0.0f);
    const int click = 500, second = 60000, bar = 88200; // "1/1" at 120 BPM
    PtStereo s(std::size_t(second + 2 * bar + 1000));
    s.left[click] = s.right[click] = 1.0f;
    lane.run(s,
             {{0, PtLaneEvent::startZone},
              {3000, PtLaneEvent::endZone},
              {second, PtLaneEvent::startZone, 0.0,
               [&]
               {
                   EXPECT_TRUE(delayOf(lane).isIdle());
                   lane.set(0, 0.0f);
                   lane.set(1, 0.0f);
               }}},
             64);
    const auto [first, level] = peak(s.left, click + 2000, click + 4000);
    ASSERT_GT(level, 0.05f);
    const auto [replay, replayLevel] = peak(s.left, second, second + bar);
    EXPECT_NEAR(replayLevel / level, 1.0, 0.01);
    EXPECT_EQ(peak(s.right, second, second + bar).first, replay);
    // Nothing else in the new zone: no second copy, no later repeat.
    std::vector<float> rest = s.left;
    for (int i = replay - 200; i < replay + 200; ++i)
        rest[std::size_t(i)] = 0.0f;
    EXPECT_LT(peak(rest, second, int(s.frames())).second, 1e-4f);
}
