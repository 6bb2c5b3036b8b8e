// Offline renders as a user makes them: Delay, Modulation and Phaser zones placed with
// ptdemo, rendered through the built bundle by pthost at 48 kHz and 120 BPM into WAV
// files and checked on the files: echo times and decay, the flanger's comb spacing, the
// level of the wet lanes, and the untouched signal outside the zones.
#include "support/KvOfflineRender.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace
{
constexpr double kRate = 48000.0;
constexpr std::size_t kBeat = 24000;

std::size_t peakAt(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    std::size_t at = from;
    for (std::size_t i = from; i < to; ++i)
        if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
    return at;
}
} // namespace

TEST(TimeUnitsRender, DelayEchoesEveryClickAndRingsOutAfterItsZone)
{
    // One click per beat; a Delay zone at its defaults over the first step (a beat; the
    // pattern loops after 8 steps, 4 seconds).
    KvStereoAudio in;
    in.sampleRate = kRate;
    const auto frames = std::size_t(kRate * 6.0);
    in.left.assign(frames, 0.0f);
    in.right.assign(frames, 0.0f);
    for (std::size_t at = 1200; at < frames; at += kBeat)
        in.left[at] = in.right[at] = 0.8f;
    const KvStereoAudio out = kvRenderZones(
        "delay", "--zone Delay:0-0:0=0.75,1=0.75,2=0.5,3=0.5,4=0.5,5=0.75,6=0.15,7=0.5", in);
    ASSERT_EQ(out.frames(), frames);
    std::vector<float> wet(frames);
    for (std::size_t i = 0; i < frames; ++i)
        wet[i] = out.left[i] - in.left[i];

    // "1/32" at 120 BPM is 3000 samples; the input filter adds a sample or two to the
    // first echo, the feedback path nothing.
    std::size_t previous = peakAt(wet, 1200 + 2900, 1200 + 3100);
    EXPECT_GE(previous, 1200u + 3000u);
    EXPECT_LE(previous, 1200u + 3004u);
    float level = std::fabs(wet[previous]);
    EXPECT_GT(level, 0.05f);
    for (int k = 2; k <= 8; ++k) // the zone ends at 24,000; the echoes go on
    {
        const std::size_t at = peakAt(wet, previous + 2900, previous + 3100);
        EXPECT_EQ(at, previous + 3000) << "echo " << k;
        EXPECT_NEAR(std::fabs(wet[at]) / level, 0.49 * 127.0 / 128.0, 0.049) << "echo " << k;
        level = std::fabs(wet[at]);
        previous = at;
    }
    // Clicks after the zone get no echoes of their own.
    EXPECT_LT(std::fabs(wet[peakAt(wet, 1200 + kBeat + 2900, 1200 + kBeat + 3100)]), 0.01f);
    // The tail stops once quiet: before the loop plays the zone again the output is the
    // input, sample for sample.
    EXPECT_TRUE(
        std::equal(in.left.begin() + 150000, in.left.begin() + 192000, out.left.begin() + 150000));
    // And the zone sounds again in the next loop.
    EXPECT_GT(std::fabs(wet[peakAt(wet, 193200 + 2900, 193200 + 3100)]), 0.05f);
}

TEST(TimeUnitsRender, ModulationAndPhaserZonesSoundAndLeaveTheRestAlone)
{
    KvStereoAudio in;
    in.sampleRate = kRate;
    const auto frames = std::size_t(kRate * 8.0);
    in.left.resize(frames);
    in.right.resize(frames);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (std::size_t i = 0; i < frames; ++i)
    {
        in.left[i] = noise(random);
        in.right[i] = noise(random);
    }
    // A step is a beat here and the pattern loops after 8. Flanger (Depth 1, Offset 0,
    // "Free" rate 0: one sweep per second) over steps 0..2, half wet; Phaser (Poles 0.5,
    // LFO Amt 1, Frequency 0.5) over 4..6, half wet.
    const KvStereoAudio out = kvRenderZones(
        "modulation-phaser",
        "--zone Modulation:0-2:0=0,1=1,2=0,3=0,4=0.5,5=0.5,6=0,7=0.5 --option Modulation:0=1 "
        "--option Modulation:1=0 --option Modulation:2=0 "
        "--zone Phaser:4-6:0=0.5,1=0.5,2=0.5,3=1,4=0.2,5=0.7,7=0.5",
        in);
    ASSERT_EQ(out.frames(), frames);
    const std::vector<float>& y = out.left;
    const std::vector<float>& x = in.left;
    const std::size_t step = kBeat;

    // The comb: y = a x + b x(t - d) shows as a peak of y's autocorrelation at lag d,
    // inside the flanger's 48..960 samples, and d moves with the LFO.
    std::size_t shortest = 100000, longest = 0;
    for (std::size_t at = step / 2; at + 2048 < 3 * step; at += 2048)
    {
        double best = 0.0;
        std::size_t lag = 0;
        for (std::size_t d = 40; d < 1000; ++d)
        {
            double sum = 0.0;
            for (std::size_t i = at; i < at + 2048; ++i)
                sum += double(y[i]) * double(y[i - d]);
            if (sum > best) best = sum, lag = d;
        }
        EXPECT_GE(lag, 46u) << at;
        EXPECT_LE(lag, 962u) << at;
        shortest = std::min(shortest, lag);
        longest = std::max(longest, lag);
    }
    EXPECT_LT(shortest, 200u);
    EXPECT_GT(longest, 700u);

    // Both wet lanes keep the level within 6 dB of the input.
    auto rms = [](const std::vector<float>& v, std::size_t from, std::size_t to)
    {
        double s = 0.0;
        for (std::size_t i = from; i < to; ++i)
            s += double(v[i]) * double(v[i]);
        return std::sqrt(s / double(to - from));
    };
    for (auto [from, to] :
         {std::pair{step / 2, 3 * step}, std::pair{4 * step + step / 2, 7 * step}})
    {
        const double ratio = rms(y, from, to) / rms(x, from, to);
        EXPECT_GT(ptmeasure::decibels(ratio), -6.0) << from;
        EXPECT_LT(ptmeasure::decibels(ratio), 6.0) << from;
        EXPECT_FALSE(
            std::equal(x.begin() + long(from), x.begin() + long(to), y.begin() + long(from)));
    }
    // Outside the zones, once the lanes' fades are over, the output is the input.
    for (auto [from, to] :
         {std::pair{3 * step + step / 4, 4 * step}, std::pair{7 * step + step / 4, 8 * step}})
        EXPECT_TRUE(
            std::equal(x.begin() + long(from), x.begin() + long(to), y.begin() + long(from)))
            << from;
}
