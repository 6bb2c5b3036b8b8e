// Spectrum, Tonalizer, Filter, Phaser, Modulation, Delay, Reverb and Level lanes playing
// real zones through the whole core at 48 kHz and 120 BPM (a step is 6,000 samples), as a
// host would hear them.

#include "core/sequencer/PtPatternEngine.h"
#include "support/KvCoreRender.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
constexpr int kStep = 6000;

// Renders the input through the whole core at 48 kHz in host blocks of `block` frames,
// with 1/16 steps and pattern 0 as the caller sets it up.
PtStereo render(const PtStereo& input, int block,
                const std::function<void(PtPatternEngine&)>& setUp)
{
    KvCoreRender core(block, 48000.0);
    core.engine().setPatternResolution(3.0f * 0.09090909f + 0.04545455f);
    setUp(core.engine());
    PtStereo out;
    out.left = core.render((long long)input.frames(),
                           [&](long long at, float& left, float& right)
                           {
                               left = input.left[std::size_t(at)];
                               right = input.right[std::size_t(at)];
                           },
                           &out.right);
    return out;
}

using ptmeasure::energy;
} // namespace

// Pan 0.25 in steps 2..5: the right channel 6.02 dB down, the left untouched; outside
// the zone (after the lane's fade) the output is the input.
TEST(EffectLanesInEngine, LevelPansItsZone)
{
    const PtStereo in = PtStereo::noise(8 * kStep, 1);
    const PtStereo out = render(
        in, 512, [](PtPatternEngine& e) { ptDrawnZone(e, 13, 2, 5).params[1].value = 0.25f; });
    const std::size_t from = 2 * kStep + 1000, to = 6 * kStep - 100;
    EXPECT_NEAR(10.0 * std::log10(energy(out.right, from, to) / energy(in.right, from, to)),
                -6.0206, 0.1);
    EXPECT_NEAR(energy(out.left, from, to) / energy(in.left, from, to), 1.0, 1e-4);
    for (std::size_t i = 0; i < 2 * kStep; ++i)
        ASSERT_EQ(out.right[i], in.right[i]) << i;
    for (std::size_t i = 7 * kStep; i < out.frames(); ++i)
        ASSERT_EQ(out.right[i], in.right[i]) << i;
}

// A noise burst in steps 0..1 leaves a tail that rings on after the zone.
TEST(EffectLanesInEngine, ReverbRingsAfterItsZone)
{
    PtStereo in = PtStereo::noise(10 * kStep, 2);
    for (std::size_t i = 2 * kStep; i < in.frames(); ++i)
        in.left[i] = in.right[i] = 0.0f;
    const PtStereo out = render(in, 512,
                                [](PtPatternEngine& e)
                                {
                                    PtZone& z = ptDrawnZone(e, 12, 0, 1);
                                    z.params[0].value = 0.9f;
                                    z.params[7].value = 0.5f; // "Wet"
                                });
    const double first = energy(out.left, 2 * kStep, 3 * kStep);
    const double later = energy(out.left, 6 * kStep, 7 * kStep);
    EXPECT_GT(first, 1.0);
    EXPECT_GT(later, first * 1e-3);
    EXPECT_LT(later, first);
}

// A Delay zone as drawn, at the lane's defaults ("1/32", Feedback 0.5, Wet 0.5): a click
// in it comes back 3,000 samples later and then every 3,000 samples at about 0.49 of
// the echo before, also after the zone has ended.
TEST(EffectLanesInEngine, DelayZoneAtItsDefaultsEchoes)
{
    PtStereo in(8 * kStep);
    const std::size_t click = 2 * kStep + 500;
    in.left[click] = in.right[click] = 0.8f;
    const PtStereo out = render(in, 512, [](PtPatternEngine& e) { ptDrawnZone(e, 11, 2, 2); });
    const auto peakNear = [&](std::size_t expected)
    {
        std::size_t at = expected - 100;
        for (std::size_t i = expected - 100; i < expected + 100; ++i)
            if (std::fabs(out.left[i] - in.left[i]) > std::fabs(out.left[at] - in.left[at])) at = i;
        return at;
    };
    // The input filter puts the first echo's peak a few samples late.
    std::size_t previous = peakNear(click + 3000);
    EXPECT_GE(previous, click + 3000);
    EXPECT_LE(previous, click + 3004);
    float level = std::fabs(out.left[previous]);
    EXPECT_GT(level, 0.05f);
    for (int k = 2; k <= 5; ++k) // the zone ends before the second echo
    {
        const std::size_t at = peakNear(previous + 3000);
        EXPECT_EQ(at, previous + 3000) << "echo " << k;
        EXPECT_NEAR(std::fabs(out.left[at]) / level, 0.49 * 127.0 / 128.0, 0.049) << "echo " << k;
        level = std::fabs(out.left[at]);
        previous = at;
    }
}

// A Modulation zone at its defaults, fully wet: what is heard is the input delayed by the
// swept delay (Offset 0.58 and Depth 0.72 of the flanger's range: 312..648 samples at
// 48 kHz); outside the zone the lane passes the input untouched.
TEST(EffectLanesInEngine, ModulationZonePlaysTheSweptDelay)
{
    const PtStereo in = PtStereo::noise(10 * kStep, 5);
    const PtStereo out = render(in, 512, [](PtPatternEngine& e) { ptDrawnZone(e, 10, 2, 5); });
    // From 12,000 samples into the zone: the first zone's delay glides in from 0.
    for (std::size_t at : {4 * kStep, 4 * kStep + 3000, 5 * kStep})
    {
        // The delay drifts some 40 samples across the 2,048 compared: the correlation
        // with the input is summed over that span of lags.
        std::vector<double> c(2600, 0.0);
        for (std::size_t d = 1; d < c.size(); ++d)
            for (std::size_t i = at; i < at + 2048; ++i)
                c[d] += double(out.left[i]) * double(in.left[i - d]);
        std::size_t lag = 0;
        double best = 0.0;
        for (std::size_t d = 25; d + 25 < c.size(); ++d)
        {
            double sum = 0.0;
            for (std::size_t j = d - 25; j <= d + 25; ++j)
                sum += c[j];
            if (sum > best) best = sum, lag = d;
        }
        EXPECT_GE(lag, 300u) << at;
        EXPECT_LE(lag, 660u) << at;
    }
    EXPECT_TRUE(
        std::equal(in.left.begin() + 7 * kStep, in.left.end(), out.left.begin() + 7 * kStep));
}

// A Phaser zone at its defaults, half wet: dry and the allpass chain cancel in notches,
// so the sound changes while the level stays within 6 dB; outside the zone the output is
// the input.
TEST(EffectLanesInEngine, PhaserZoneNotchesTheInput)
{
    const PtStereo in = PtStereo::noise(10 * kStep, 6);
    const PtStereo out =
        render(in, 512, [](PtPatternEngine& e) { ptDrawnZone(e, 9, 2, 5).params[7].value = 0.5f; });
    const double ratio =
        energy(out.left, 3 * kStep, 6 * kStep) / energy(in.left, 3 * kStep, 6 * kStep);
    EXPECT_GT(10.0 * std::log10(ratio), -6.0);
    EXPECT_LT(10.0 * std::log10(ratio), -0.5);
    EXPECT_TRUE(
        std::equal(in.left.begin() + 7 * kStep, in.left.end(), out.left.begin() + 7 * kStep));
}

// "Major" on MIDI 60, Spread 0.8, lane mix 0.5: the noise peaks at C, E and G.
TEST(EffectLanesInEngine, TonalizerRingsAtTheChord)
{
    const PtStereo in = PtStereo::noise(16 * kStep, 3);
    const PtStereo out = render(in, 512,
                                [](PtPatternEngine& e)
                                {
                                    PtZone& z = ptDrawnZone(e, 6, 0, 15);
                                    z.params[0].value = 0.6f;
                                    z.params[1].value = 0.8f;
                                    z.params[7].value = 0.5f;
                                });
    const auto level = [&](double hz)
    {
        double re = 0.0, im = 0.0;
        // Hann-windowed, from step 2 to the end of the zone.
        constexpr std::size_t n = 14 * kStep;
        for (std::size_t i = 0; i < n; ++i)
        {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i) / double(n));
            const double phase = 2.0 * M_PI * hz * double(i) / 48000.0;
            re += w * out.left[2 * kStep + i] * std::cos(phase);
            im += w * out.left[2 * kStep + i] * std::sin(phase);
        }
        return std::hypot(re, im);
    };
    for (double hz : {261.63, 329.63, 392.0})
    {
        double best = 0.0, strongest = 0.0;
        for (double f = hz * 0.98; f <= hz * 1.02; f *= 1.0005)
            if (const double l = level(f); l > best) best = l, strongest = f;
        EXPECT_NEAR(strongest, hz, hz * 0.01);
    }
}

// "Single Freq" at Frequency 0.5 and Resonance 1, lane mix 0.5: a narrow band at
// 1759 Hz; with "Synced 1", Delay 1 and Diffusion 0.5 a click comes back once per beat.
TEST(EffectLanesInEngine, SpectrumBandAndEchoes)
{
    const PtStereo noise = PtStereo::noise(8 * kStep, 5);
    const PtStereo out = render(noise, 512,
                                [](PtPatternEngine& e)
                                {
                                    PtZone& z = ptDrawnZone(e, 5, 0, 7);
                                    z.params[3].value = 0.5f;
                                    z.params[4].value = 1.0f;
                                    z.params[7].value = 0.5f;
                                    z.options[3] = 3; // "Single Freq"
                                });
    const auto level = [&](double hz)
    {
        double re = 0.0, im = 0.0;
        for (std::size_t i = 2 * kStep; i < 8 * kStep; ++i)
        {
            const double phase = 2.0 * M_PI * hz * double(i) / 48000.0;
            re += (out.left[i] - 0.5 * noise.left[i]) * std::cos(phase);
            im += (out.left[i] - 0.5 * noise.left[i]) * std::sin(phase);
        }
        return std::hypot(re, im);
    };
    double best = 0.0, peak = 0.0;
    for (double hz = 1200.0; hz < 2400.0; hz *= 1.002)
        if (const double l = level(hz); l > best) best = l, peak = hz;
    EXPECT_NEAR(peak, 1759.0, 1759.0 * 0.03);

    // One click at the zone's start; beats are 24,000 samples.
    PtStereo click(8 * kStep);
    click.left[10] = click.right[10] = 1.0f;
    const PtStereo echoes = render(click, 512,
                                   [](PtPatternEngine& e)
                                   {
                                       PtZone& z = ptDrawnZone(e, 5, 0, 7);
                                       z.params[0].value = 1.0f;
                                       z.params[1].value = 0.5f;
                                       z.params[5].value = 1.0f;
                                       z.params[7].value = 0.5f;
                                       z.options[0] = 1; // "Synced 1"
                                   });
    // Band 1 sits one beat behind band 0: the click is back 24,000 samples later.
    const std::size_t at = 10 + 24000;
    EXPECT_GT(energy(echoes.left, at, at + 2000),
              100.0 * energy(echoes.left, at - 4000, at - 2000));
}

namespace
{
constexpr int kFilter = 8;

// A Filter zone of a type with a mid cutoff, high resonance and both paths sounding, in a
// loop of 12 steps.
void filterZone(PtPatternEngine& e, int first, int last, int type)
{
    e.loopEnd[0] = 12;
    PtZone& z = ptDrawnZone(e, kFilter, first, last);
    z.params[0].value = 0.4f;
    z.params[1].value = 0.6f;
    z.params[2].value = 0.3f;
    z.options[0] = uint8_t(type);
}

bool sameSpan(const PtStereo& a, const PtStereo& b, std::size_t from, std::size_t to)
{
    return std::equal(a.left.begin() + long(from), a.left.begin() + long(to),
                      b.left.begin() + long(from)) &&
           std::equal(a.right.begin() + long(from), a.right.begin() + long(to),
                      b.right.begin() + long(from));
}
} // namespace

// Filter zones through the engine: "24dB LP" on steps 1..2 and again on 3..4 (the same as one
// zone over 1..4), "Moog 1" right after on 5..6 (state cleared, a fade from the held output
// of at most 4 ms, then as a fresh lane), "Moog 4" after a gap on 9..10 (as a fresh lane from
// its first sample).
TEST(EffectLanesInEngine, FilterZonesRestartAsTheirNeighboursDemand)
{
    const PtStereo in = PtStereo::noise(12 * kStep, 6);
    const auto all = [](PtPatternEngine& e)
    {
        filterZone(e, 1, 2, 8);
        filterZone(e, 3, 4, 8);
        filterZone(e, 5, 6, 12);
        filterZone(e, 9, 10, 15);
    };
    const PtStereo out = render(in, 512, all);
    EXPECT_FALSE(sameSpan(out, in, kStep, 2 * kStep));
    EXPECT_TRUE(sameSpan(out, in, 0, kStep));
    // After the lane's fade to dry.
    EXPECT_TRUE(sameSpan(out, in, 8 * kStep - 1000, 9 * kStep));

    const PtStereo longZone = render(in, 512, [](PtPatternEngine& e) { filterZone(e, 1, 4, 8); });
    EXPECT_TRUE(sameSpan(out, longZone, 0, 5 * kStep));

    const PtStereo moog1 = render(in, 512, [](PtPatternEngine& e) { filterZone(e, 5, 6, 12); });
    constexpr std::size_t fourMs = 192;
    EXPECT_TRUE(sameSpan(out, moog1, 5 * kStep + fourMs, 7 * kStep));
    EXPECT_FALSE(sameSpan(out, moog1, 5 * kStep, 5 * kStep + fourMs));
    // The fade starts at the last output: no jump larger than the filtered signal's own.
    const float own = ptmeasure::largestStep(out.left, 5 * kStep + fourMs, 7 * kStep);
    EXPECT_LE(ptmeasure::largestStep(out.left, 5 * kStep - 1, 5 * kStep + fourMs), own);

    const PtStereo moog4 = render(in, 512, [](PtPatternEngine& e) { filterZone(e, 9, 10, 15); });
    EXPECT_TRUE(sameSpan(out, moog4, 8 * kStep, 12 * kStep));
    EXPECT_FALSE(sameSpan(out, in, 9 * kStep, 11 * kStep));
}
