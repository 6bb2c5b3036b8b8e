// Offline renders as a user makes them: Delay, Modulation and Phaser zones placed with
// ptdemo, rendered through the built bundle by pthost at 48 kHz and 120 BPM into WAV
// files and checked on the files: echo times and decay, the flanger's comb spacing, the
// level of the wet lanes, and the untouched signal outside the zones.
#include "support/KvOfflineRender.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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
    // One click per beat; a Delay zone over the first step (a beat; the pattern loops
    // after 8 steps, 4 seconds), placed as a user places one: with the lane's defaults.
    KvStereoAudio in;
    in.sampleRate = kRate;
    const auto frames = std::size_t(kRate * 6.0);
    in.left.assign(frames, 0.0f);
    in.right.assign(frames, 0.0f);
    for (std::size_t at = 1200; at < frames; at += kBeat)
        in.left[at] = in.right[at] = 0.8f;
    const KvStereoAudio out = kvRenderZones("delay", "--zone Delay:0-0", in);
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

TEST(TimeUnitsRender, FreshReverbZoneAtItsDefaultsIsHeard)
{
    // The other lane without a lane mixer: its "Wet" also starts at the unit's default.
    KvStereoAudio in;
    in.sampleRate = kRate;
    in.left.assign(2 * kBeat, 0.0f);
    in.right.assign(2 * kBeat, 0.0f);
    in.left[1200] = in.right[1200] = 0.8f;
    const KvStereoAudio out = kvRenderZones("reverb-fresh", "--zone Reverb:0-0", in);
    ASSERT_EQ(out.frames(), in.frames());
    double tail = 0.0;
    for (std::size_t i = 1300; i < 2 * kBeat; ++i)
        tail += std::fabs(double(out.left[i]));
    EXPECT_GT(tail, 5.0);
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
    for (auto [from, to] :
         {std::pair{step / 2, 3 * step}, std::pair{4 * step + step / 2, 7 * step}})
    {
        const double ratio =
            ptmeasure::rms(y, from, to - from) / ptmeasure::rms(x, from, to - from);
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

namespace
{
// Power spectrum of a Hann-windowed stretch, zero-padded to n (a power of two).
std::vector<double> powerSpectrum(const float* x, std::size_t frames, std::size_t n)
{
    std::vector<std::complex<double>> a(n);
    for (std::size_t i = 0; i < frames; ++i)
        a[i] =
            double(x[i]) * (0.5 - 0.5 * std::cos(2.0 * ptmeasure::pi * double(i) / double(frames)));
    for (std::size_t i = 1, j = 0; i < n; ++i)
    {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1)
    {
        const std::complex<double> w = std::polar(1.0, -2.0 * ptmeasure::pi / double(len));
        for (std::size_t i = 0; i < n; i += len)
        {
            std::complex<double> t = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, t *= w)
            {
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * t;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> p(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        p[k] = std::norm(a[k]);
    return p;
}
} // namespace

TEST(TimeUnitsRender, PhaserNotchesSweepTheCoefficientAcross110To4810Hz)
{
    // Noise through a Phaser zone (Poles 0.5: 10 stages, LFO Amt 1, Frequency 0.5, no
    // feedback, "1/1": one sweep per 4 beats), half wet. Where the ten allpasses turn
    // the phase by 180 degrees times an odd number, dry and wet cancel: five notches.
    // The highest sits where each stage turns by 162 degrees, so under the phaser's
    // unwarped mapping its frequency f gives the swept coefficient's frequency
    //   fc = sr/2 x tan(pi f / sr) / tan(81 degrees),
    // which must move across 110..4810 Hz and never leave it.
    KvStereoAudio in;
    in.sampleRate = kRate;
    const auto frames = 8 * kBeat; // one loop of the pattern
    in.left.resize(frames);
    in.right.resize(frames);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> noise(-0.1f, 0.1f);
    for (std::size_t i = 0; i < frames; ++i)
    {
        in.left[i] = noise(random);
        in.right[i] = noise(random);
    }
    const KvStereoAudio out = kvRenderZones(
        "phaser-notches", "--zone Phaser:0-6:0=0.5,1=0,2=0.5,3=1,4=0,5=0.7,7=0.5", in);
    ASSERT_EQ(out.frames(), frames);

    constexpr std::size_t kWindow = 1024, kPadded = 8192;
    const double binHz = kRate / double(kPadded);
    double lowest = 1e9, highest = 0.0;
    int windows = 0, found = 0;
    for (std::size_t at = kBeat / 2; at + kWindow < 7 * kBeat; at += kWindow)
    {
        ++windows;
        const std::vector<double> x = powerSpectrum(&in.left[at], kWindow, kPadded);
        const std::vector<double> y = powerSpectrum(&out.left[at], kWindow, kPadded);
        // The gain, smoothed over a few bins against the noise's own ripple.
        auto gain = [&](std::size_t k)
        {
            double sx = 0.0, sy = 0.0;
            for (std::size_t j = k - 4; j <= k + 4; ++j)
                sx += x[j], sy += y[j];
            return sy / sx;
        };
        // The deepest point of the highest stretch below 18 kHz where the gain dips
        // under -20 dB.
        double notch = 0.0, deepest = 0.01;
        for (auto k = std::size_t(18000.0 / binHz); k > std::size_t(200.0 / binHz); --k)
        {
            const double g = gain(k);
            if (g < deepest)
                deepest = g, notch = double(k) * binHz;
            else if (notch > 0.0 && g >= 0.01)
                break;
        }
        if (notch == 0.0) continue;
        ++found;
        const double fc = 0.5 * kRate * std::tan(ptmeasure::pi * notch / kRate) /
                          std::tan(81.0 * ptmeasure::pi / 180.0);
        lowest = std::min(lowest, fc);
        highest = std::max(highest, fc);
    }
    EXPECT_GT(found, windows * 9 / 10);
    EXPECT_GT(lowest, 100.0);
    EXPECT_LT(lowest, 200.0);
    EXPECT_GT(highest, 4300.0);
    EXPECT_LT(highest, 5300.0);
    // After the zone the lane fades back to dry: the last step is the input.
    EXPECT_TRUE(std::equal(in.left.begin() + long(7 * kBeat + kBeat / 4),
                           in.left.begin() + long(8 * kBeat),
                           out.left.begin() + long(7 * kBeat + kBeat / 4)));
}
