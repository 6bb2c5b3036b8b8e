#include "effects/PtVinyl.h"

#include "core/model/PtParameterData.h"
#include "support/PtControlTicks.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using P = PtVinyl::Parameter;
constexpr double kPi = 3.141592653589793;

/// A 1 kHz (or hz) half-scale sine at 44.1 kHz.
PtStereo sine(size_t frames, double hz = 1000.0)
{
    return PtStereo::sine(frames, hz, 44100.0);
}

struct Settings
{
    float values[6] = {0.6f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f};
    int mode = 0;
    int smoothing = 0;
};

// Vinyl driven as its lane drives it: only inside zones, in pieces of 32.
struct Vinyl
{
    PtTestHost host;
    PtVinyl unit;

    explicit Vinyl(double tempo = 120.0) : host(44100.0, tempo), unit(4, host.info.get())
    {
        unit.restart();
        unit.setActive(false);
    }
    void start(const Settings& s, bool afterGap = true)
    {
        if (afterGap) unit.setActive(true);
        for (uint32_t i = 0; i < 6; ++i)
            unit.setParameter(i, s.values[i]);
        unit.setOption(P::Time, s.mode);
        unit.setOption(P::Pattern, s.smoothing);
        unit.startZone(1e6, 0);
    }
    void play(PtStereo& s, size_t from, size_t to) { ptPlayInTicks(unit, s, from, to); }
};

/// Frequency from the zero crossings of [from, from + n).
double crossingsHz(const std::vector<float>& x, size_t from, size_t n)
{
    int crossings = 0;
    for (size_t i = from + 1; i < from + n; ++i)
        crossings += (x[i - 1] < 0.0f) != (x[i] < 0.0f) ? 1 : 0;
    return double(crossings) * 0.5 * 44100.0 / double(n);
}

using ptmeasure::rms;
} // namespace

TEST(PtVinyl, StopLengths)
{
    struct Case
    {
        int mode;
        float time;
        double samples;
    };
    const Case cases[] = {
        {0, 0.6f, 22050.0},                   // "1/4": one beat
        {0, 0.0f, 1e13},                      // "OFF"
        {1, 0.0f, 1e13},                      // off also for a start
        {0, 1.0f, 689.0},                     // "1/128": trunc(22050 / 32)
        {0, 0.25f, 16.0 * 22050.0},           // "4/1" (row 3.5 -> 3)
        {2, 0.0f, 1e13},                      // "Off"
        {2, 0.0001f, 5009.0 * 44.1},          // almost 5010 ms
        {3, 1.0f, 10.0 * 44.1},               // 10 ms
        {2, 0.5f, (0.25 * 5000 + 10) * 44.1}, // 1,260 ms
    };
    for (const Case& c : cases)
    {
        Vinyl v;
        Settings s;
        s.mode = c.mode;
        s.values[P::Time] = c.time;
        v.start(s);
        EXPECT_NEAR(v.unit.stopSamples(), c.samples, c.samples * 1e-4) << c.mode << " " << c.time;
    }
}

TEST(PtVinyl, TapeStopSlowsToSilenceWithinOneBeat)
{
    Settings s; // "Tape Stop" at "1/4": 22,050 samples
    PtStereo out = sine(30000);
    Vinyl v;
    v.start(s);
    v.play(out, 0, out.left.size());
    // Slope 0: the speed falls linearly, and the pitch with it.
    EXPECT_NEAR(crossingsHz(out.left, 0, 2205), 950.0, 30.0);
    EXPECT_NEAR(crossingsHz(out.left, 10000, 2205), 1000.0 * (1.0 - 11100.0 / 22050.0), 30.0);
    // The last 100 ms (4,410 samples) fade out on a parabola; silence after the stop.
    EXPECT_GT(rms(out.left, 15000, 2000), rms(out.left, 19000, 2000));
    EXPECT_LT(rms(out.left, 21500, 540), rms(out.left, 19000, 2000));
    EXPECT_LT(rms(out.left, 22300, 2000), 0.01); // the DC blocker's last ripple
    EXPECT_LT(rms(out.left, 26000, 4000), 1e-4);
}

TEST(PtVinyl, TapeStartCatchesUpHalfItsLengthBehind)
{
    Settings s;
    s.mode = 1; // "Tape Start" at "1/4"
    const PtStereo input = sine(40000);
    PtStereo out = input;
    Vinyl v;
    v.start(s);
    v.play(out, 0, out.left.size());
    // From the start on: the offset gained is sum k / N = (N - 1) / 2, so the read head
    // settles 11,025.5 samples behind the input.
    for (size_t i = 25000; i < 40000; i += 97)
    {
        const double expected =
            0.5 * std::sin(2.0 * kPi * 1000.0 * (double(i) - 11025.5) / 44100.0);
        ASSERT_NEAR(out.left[i], expected, 0.01) << i;
    }
    EXPECT_LT(crossingsHz(out.left, 0, 2205), 100.0); // starts from standstill
}

TEST(PtVinyl, FrontCutGatesTheStartOfEachSpeedRow)
{
    Settings s;
    s.values[P::Time] = 0.0f;    // no stop
    s.values[P::Pattern] = 0.5f; // "Front Cut 2": closed for the first 40 %
    PtStereo out = sine(3 * 8268 + 100);
    Vinyl v;
    v.start(s);
    v.play(out, 0, out.left.size());
    // Speed 0.5: "1/16P", 0.375 beat = 8,268 samples per cycle.
    for (size_t cycle = 1; cycle < 3; ++cycle)
    {
        const size_t at = cycle * 8268;
        EXPECT_LT(rms(out.left, at + 200, 3000), 1e-3) << cycle;
        EXPECT_GT(rms(out.left, at + 3500, 4500), 0.3) << cycle;
    }
}

TEST(PtVinyl, ScratchSwingsTheNetSpeedOncePerRow)
{
    Settings s;
    s.values[P::Time] = 0.0f;
    s.values[P::Scratch] = 1.0f;
    s.values[P::Curve] = 0.0f;
    PtStereo out = sine(32 * 800);
    Vinyl v;
    v.start(s);
    std::vector<double> speeds;
    double last = 0.0;
    for (size_t at = 0; at < out.left.size(); at += 32)
    {
        v.play(out, at, at + 32);
        speeds.push_back((v.unit.readOffset() - last) / 32.0);
        last = v.unit.readOffset();
    }
    // Net speed 1 at each cycle start (the scratch rests), -1 half-way, 0 at the quarters.
    const size_t cycle = 8268 / 32;
    EXPECT_NEAR(speeds[cycle + 1], 1.0, 0.02);
    EXPECT_NEAR(speeds[cycle + cycle / 2], -1.0, 0.02);
    EXPECT_NEAR(speeds[cycle + cycle / 4], 0.0, 0.05);
    for (float x : out.left)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(PtVinyl, DcBlockerLetsAConstantDecay)
{
    Settings s;
    s.values[P::Time] = 0.0f;
    PtStereo out(2000, 0.5f);
    Vinyl v;
    v.start(s);
    v.play(out, 0, out.left.size());
    for (size_t k : {size_t(0), size_t(1), size_t(100), size_t(1500)})
        EXPECT_NEAR(out.left[k], 0.5 * std::pow(0.998, double(k)), 1e-4) << k;
}

TEST(PtVinyl, ZoneStartWithoutClearingSoundsAsAClearedRing)
{
    // A used ring must not leak into a new zone: compare with a fresh unit.
    for (const int mode : {0, 1, 3})
    {
        SCOPED_TRACE(mode);
        Settings s;
        s.mode = mode;
        s.values[P::Time] = 0.7f;
        s.values[P::Scratch] = 1.0f;
        s.values[P::Slope] = 0.5f;
        s.values[P::Speed] = 0.9f;
        const PtStereo second = PtStereo::noise(30000, 21);
        PtStereo used = PtStereo::noise(60000, 20);
        Vinyl a, b;
        a.start(s);
        a.play(used, 0, used.left.size());
        a.unit.setActive(false);
        PtStereo x = second, y = second;
        a.start(s);
        a.play(x, 0, x.left.size());
        b.start(s);
        b.play(y, 0, y.left.size());
        EXPECT_EQ(x.left, y.left);
        EXPECT_EQ(x.right, y.right);
    }
}

TEST(PtVinyl, LongZonesWrapTheRing)
{
    // At 499 BPM the ring holds 64 beats = 339,368 samples; a zone twice as long keeps
    // playing the input (the read head is folded back as often as needed).
    Settings s;
    s.values[P::Time] = 0.0f;
    const size_t frames = 720000;
    const PtStereo input = sine(frames, 500.0);
    PtStereo out = input;
    Vinyl v(499.0);
    EXPECT_NEAR(v.unit.ringLength(), 339368, 4); // samples per beat in f32
    v.start(s);
    v.play(out, 0, frames);
    for (size_t at : {size_t(100000), size_t(340000), size_t(700000)})
        EXPECT_GT(rms(out.left, at, 4410), 0.3) << at;
    for (size_t i = 700000; i < 700400; ++i)
        ASSERT_NEAR(out.left[i], input.left[i], 0.02) << i;
}

TEST(PtVinyl, RingsReservedForTheSlowestTempo)
{
    for (const double rate : {48000.0, 192000.0})
    {
        PtTestHost host(rate, 120.0);
        PtVinyl unit(4, host.info.get());
        const double floats = std::trunc(64.0 * rate * 60.0 / 45.0) + 1.0;
        EXPECT_NEAR(double(unit.reservedBytes()), 8.0 * floats, 64.0) << rate;
    }
}
