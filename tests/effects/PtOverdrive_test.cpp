#include "effects/PtOverdrive.h"

#include "support/KvVectorPathScope.h"
#include "support/PtControlTicks.h"
#include "support/PtEngineFixture.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace
{
using C = PtOverdrive;

struct Settings
{
    float values[6] = {0.0f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f};
    int bits = C::bitsNormal;
    int rate = C::rateNormal;
};

// A Crush as its lane drives it: created, then one zone after a gap.
struct Crush : PtDirectUnit<PtOverdrive>
{
    explicit Crush(const Settings& s, double rate = 44100.0) : PtDirectUnit(7, rate, true)
    {
        start(s);
    }
    void start(const Settings& s)
    {
        startZone(s.values, {{C::BitDepth, s.bits}, {C::SampleRate, s.rate}});
    }
};

std::vector<float> sine(std::size_t n, double hz, float amplitude = 0.5f)
{
    std::vector<float> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = amplitude * float(std::sin(2.0 * ptmeasure::pi * hz * double(i) / 44100.0));
    return v;
}
} // namespace

// Drive 0, EQ flat, no reduction: the oversampler's linear-phase filter alone.
TEST(PtOverdrive, NeutralSettingsPassTheSignalLate)
{
    Crush crush{Settings{}};
    std::vector<float> l(4096, 0.5f), r(4096, -0.25f);
    crush.run(l, r);
    EXPECT_NEAR(l.back(), 0.5f * 1.0005625f, 1e-6f);
    EXPECT_NEAR(r.back(), -0.25f * 1.0005625f, 1e-6f);
    // After a gap the history is clear: the first samples ramp in from 0.
    EXPECT_LT(std::fabs(l[0]), 0.002f);
    EXPECT_LT(std::fabs(l[1]), 0.05f);
    EXPECT_GT(l[3], 0.4f);

    Crush late{Settings{}};
    std::vector<float> x = sine(8192, 700.0), y = x;
    late.run(x, y);
    const std::vector<float> in = sine(8192, 700.0);
    const double d = ptmeasure::phase(in.data() + 441, 7700, 700.0, 44100.0) -
                     ptmeasure::phase(x.data() + 441, 7700, 700.0, 44100.0);
    EXPECT_NEAR(d * 44100.0 / (2.0 * ptmeasure::pi * 700.0), 2.75, 0.02);
}

TEST(PtOverdrive, Quantisers)
{
    struct Case
    {
        int mode;
        float v, q, reference, expected;
    } const cases[] = {
        {C::bitsNormal, 0.12345f, 0.001f, 0.0f, 0.123f},
        {C::bitsNormal, -0.12345f, 0.001f, 0.0f, -0.123f},
        {C::bitsNormal, 0.99f, 1.0f, 0.0f, 0.0f},
        {C::bitsHigh, 0.25f, 0.3f, 0.0f, 0.09f}, // sqrt 0.5 -> 0.3 -> 0.09
        {C::bitsHigh, -0.25f, 0.3f, 0.0f, -0.09f},
        {C::bitsHigh, 1e-39f, 0.3f, 0.0f, 0.0f},         // below the smallest normal float
        {C::bitsLow, 0.5f, 0.1f, 0.0f, std::sqrt(0.2f)}, // 0.25 -> 0.2
        {C::bitsLow, -0.5f, 0.1f, 0.0f, -std::sqrt(0.2f)},
        {C::bitsClip, 0.03f, 1.0f, 0.0f, 0.0f},
        {C::bitsClip, 0.05f, 1.0f, 0.0f, 1.0f / 21.0f},
        {C::bitsClip, -0.9f, 1.0f, 0.0f, -1.0f / 21.0f},
        {C::bitsProgressive, 0.3f, 0.1f, 0.2f, 0.3f},
        {C::bitsProgressive, 0.33f, 0.1f, 0.2f, 0.325f},
        {C::bitsProgressive, 3.0f, 0.1f, 0.9f, 1.0f},
        {17, 0.4f, 0.1f, 0.0f, 0.4f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(C::quantise(c.mode, c.v, c.q, c.reference), c.expected, 1e-6f)
            << c.mode << " " << c.v << " " << c.q;
}

TEST(PtOverdrive, BitDepthThroughTheUnit)
{
    Settings s;
    s.values[C::BitDepth] = 1.0f;
    Crush normal(s);
    std::vector<float> l = sine(4096, 300.0, 0.9f), r = l;
    normal.run(l, r);
    for (float v : l)
        ASSERT_EQ(v, 0.0f);

    // Just above 0 the step is 0.001 (q = max(b^2, 0.001)).
    s.values[C::BitDepth] = 0.01f;
    Crush fine(s);
    l = sine(4096, 300.0, 0.9f), r = l;
    fine.run(l, r);
    for (float v : l)
        ASSERT_NEAR(v / 0.001f, std::round(v / 0.001f), 1e-3f) << v;

    s.values[C::BitDepth] = 1.0f;
    s.bits = C::bitsClip;
    Crush clip(s);
    l = sine(4096, 300.0, 0.9f), r = l;
    clip.run(l, r);
    std::set<float> levels(l.begin(), l.end());
    EXPECT_EQ(levels, (std::set<float>{-1.0f / 21.0f, 0.0f, 1.0f / 21.0f}));
}

// Sample Rate 1 holds 200 samples at 44.1 kHz and 400 at 88.2 kHz: 220.5 Hz at any rate.
TEST(PtOverdrive, HoldLengthFollowsTheRate)
{
    for (double rate : {44100.0, 88200.0})
    {
        Settings s;
        s.values[C::SampleRate] = 1.0f;
        Crush crush(s, rate);
        std::vector<float> l(8192), r(8192);
        for (std::size_t i = 0; i < l.size(); ++i)
            l[i] = r[i] = 0.001f * float(i % 997) - 0.4f;
        crush.run(l, r);
        std::vector<int> runs;
        int length = 1;
        for (std::size_t i = 1; i < l.size(); ++i)
        {
            if (l[i] == l[i - 1])
            {
                ++length;
                continue;
            }
            runs.push_back(length);
            length = 1;
        }
        ASSERT_GT(runs.size(), 5u);
        for (std::size_t k = 1; k < runs.size(); ++k)
            EXPECT_EQ(runs[k], int(rate / 220.5)) << rate << " run " << k;
    }
}

TEST(PtOverdrive, DynamicHoldWithSilentLeftPassesBothChannels)
{
    Settings s;
    s.values[C::SampleRate] = 1.0f;
    s.rate = C::rateDynamic;
    Crush dynamic(s);
    Crush plain{Settings{}};
    std::vector<float> l(4096, 0.0f), r = sine(4096, 500.0), pl = l, pr = r;
    dynamic.run(l, r);
    plain.run(pl, pr);
    EXPECT_EQ(r, pr);

    // A loud left channel makes very long holds; the length saturates instead of overflowing.
    std::vector<float> loud(4096, 1e30f), any = sine(4096, 500.0);
    dynamic.run(loud, any);
    EXPECT_GT(dynamic.unit.holdCounter, 1000000);
}

TEST(PtOverdrive, AbsurdAndSmoothModes)
{
    Settings s;
    s.values[C::SampleRate] = 0.5f; // holds of 50 samples
    s.rate = C::rateAbsurd;
    Crush absurd(s);
    std::vector<float> l(256, 0.5f), r(256, 0.5f);
    absurd.run(l, r);
    // Every held sample decays by 0.95, the capture sample included.
    for (std::size_t i = 101; i < 140; ++i)
        if (l[i] != 0.0f && l[i - 1] != 0.0f && std::fabs(l[i] / l[i - 1] - 0.95f) > 1e-4f)
        {
            EXPECT_LT(l[i], l[i - 1] * 0.2f) << i; // only at a capture does it jump
        }
    EXPECT_LT(std::fabs(l[149]), 0.5f);

    s.rate = C::rateSmooth;
    Crush smooth(s);
    std::vector<float> a = sine(8192, 200.0), b = a;
    smooth.run(a, b);
    // The slides take 0.1 ms steps: the output moves between holds without jumps.
    EXPECT_LT(ptmeasure::largestStep(a, 1000, 8192), 0.1f);
}

// After a gap the glides start at their values; directly after another zone the drive,
// holds and oversampler history carry on.
TEST(PtOverdrive, ZoneStarts)
{
    Settings s;
    s.values[C::Drive] = 1.0f;
    s.values[C::BitDepth] = 0.5f;
    s.values[C::SampleRate] = 0.3f;
    Crush crush(s);
    EXPECT_EQ(crush.unit.drive, 1.0f);
    EXPECT_EQ(crush.unit.bitDepth, 0.5f);
    EXPECT_EQ(crush.unit.rateAmount, 0.3f);
    std::vector<float> l = sine(1024, 300.0), r = l;
    crush.run(l, r);

    Settings next = s;
    next.values[C::Drive] = 0.0f;
    crush.start(next); // back to back: no reset
    EXPECT_EQ(crush.unit.drive, 1.0f);
    EXPECT_NE(crush.unit.oversamplers[0].x1, 0.0f);
    std::vector<float> a(32, 0.2f), b(32, 0.2f);
    crush.unit.process(a.data(), b.data(), 32);
    // Gliding down, four glide steps per input sample.
    EXPECT_NEAR(crush.unit.drive, std::pow(std::exp(-314.15924 / 44100.0), 128.0), 1e-4);

    crush.unit.setActive(false);
    crush.start(next); // after a gap
    EXPECT_EQ(crush.unit.drive, 0.0f);
    EXPECT_EQ(crush.unit.oversamplers[0].x1, 0.0f);
    EXPECT_EQ(crush.unit.holdCounter, 0);
}

// A gliding drive shapes eight oversampled values at a time: the SSE2 and AVX2 paths give
// the same samples and end on the same drive, whatever the block's length.
TEST(PtOverdrive, GlidingDriveGivesTheSameSamplesOnBothVectorPaths)
{
    if (!kvHasAvx2()) GTEST_SKIP() << "no AVX2 here";
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::vector<float> input(4096);
    for (float& x : input)
        x = noise(random);
    Settings loud;
    loud.values[C::Drive] = 1.0f;
    Settings soft = loud;
    soft.values[C::Drive] = 0.1f;
    std::vector<float> out[2][2];
    float drives[2] = {};
    const KvVectorPath paths[2] = {KvVectorPath::sse2, KvVectorPath::avx2};
    for (int p = 0; p < 2; ++p)
    {
        KvVectorPathScope path(paths[p]);
        Crush crush(loud);
        std::vector<float> l = input, r = input;
        std::reverse(r.begin(), r.end());
        // Back-to-back zones: the drive glides down, then up, across blocks of odd lengths.
        size_t at = 0;
        for (int32_t frames : {29, 3, 32, 17, 1, 64, 31, 5})
            for (int zone = 0; zone < 4 && at + size_t(frames) <= l.size(); ++zone)
            {
                crush.start(zone % 2 ? loud : soft);
                crush.unit.process(l.data() + at, r.data() + at, frames);
                at += size_t(frames);
            }
        out[p][0] = l;
        out[p][1] = r;
        drives[p] = crush.unit.drive;
    }
    ASSERT_EQ(0, std::memcmp(out[0][0].data(), out[1][0].data(), sizeof(float) * input.size()));
    ASSERT_EQ(0, std::memcmp(out[0][1].data(), out[1][1].data(), sizeof(float) * input.size()));
    EXPECT_EQ(0, std::memcmp(&drives[0], &drives[1], sizeof(float)));
    EXPECT_NE(out[0][0], input); // the shaper did work
}
