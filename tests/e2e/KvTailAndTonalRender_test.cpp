// Offline renders as a user makes them: zones placed with ptdemo, the state rendered
// through the built bundle by pthost at 120 BPM into a WAV file. Checks what a listener
// would notice: the Level's balance, the Reverb's tail, the Spectrum's band and the
// Tonalizer's chord.
#include "support/KvOfflineRender.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>

namespace
{
KvStereoAudio signal(double rate, double seconds, const std::function<float(std::size_t, int)>& f)
{
    KvStereoAudio s;
    s.sampleRate = rate;
    const auto frames = std::size_t(rate * seconds);
    s.left.resize(frames);
    s.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        s.left[i] = f(i, 0);
        s.right[i] = f(i, 1);
    }
    return s;
}

std::size_t firstChange(const std::vector<float>& x, const std::vector<float>& y)
{
    std::size_t i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i])
        ++i;
    return i;
}

} // namespace

// Pan 0.25 over steps 1..2 lowers the right channel by 6.02 dB and leaves the left; Gain 1
// on steps 4..5 keeps a full-scale sine near full scale.
TEST(TailAndTonalRender, LevelPansAndLimits)
{
    const double rate = 48000.0;
    const KvStereoAudio in =
        signal(rate, 5.0,
               [&](std::size_t i, int)
               { return float(std::sin(2.0 * ptmeasure::pi * 1000.0 * double(i) / rate)); });
    const KvStereoAudio out =
        kvRenderZones("level", "--zone Level:1-2:1=0.25 --zone Level:4-5:2=1", in);
    ASSERT_EQ(out.frames(), in.frames());
    const std::size_t step = firstChange(in.right, out.right) / 100 * 100;
    ASSERT_GT(step, 1000u);
    const std::size_t a = step + step / 4, b = 3 * step - step / 8;
    EXPECT_NEAR(ptmeasure::decibels(std::sqrt(ptmeasure::power(out.right, a, b) /
                                              ptmeasure::power(in.right, a, b))),
                -6.02, 0.1);
    EXPECT_NEAR(ptmeasure::power(out.left, a, b) / ptmeasure::power(in.left, a, b), 1.0, 1e-4);
    const float peak = ptmeasure::peak(out.left, 4 * step + step / 4, 6 * step - step / 8);
    EXPECT_GT(peak, 0.9f);
    EXPECT_LT(peak, 1.1f);
    // Outside the zones, after the lane's fade, the output is the input.
    EXPECT_TRUE(std::equal(in.right.begin(), in.right.begin() + long(step), out.right.begin()));
    EXPECT_TRUE(std::equal(in.right.begin() + long(7 * step), in.right.begin() + long(9 * step),
                           out.right.begin() + long(7 * step)));
}

// A noise burst in a Reverb zone leaves a tail that decays without a sudden drop, also at
// 22,050 Hz, where the default High Cut once silenced it.
TEST(TailAndTonalRender, ReverbTailDecaysSmoothly)
{
    for (double rate : {48000.0, 22050.0})
    {
        SCOPED_TRACE(rate);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
        const KvStereoAudio in = signal(
            rate, 8.0, [&](std::size_t i, int) { return double(i) < rate ? noise(random) : 0.0f; });
        const KvStereoAudio out = kvRenderZones("reverb", "--zone Reverb:0-1:0=0.9,7=0.5", in);
        ASSERT_EQ(out.frames(), in.frames());
        const auto window = std::size_t(rate / 10.0);
        const auto start = std::size_t(rate * 1.05);
        const double first = ptmeasure::power(out.left, start, start + window);
        ASSERT_GT(first, 1e-4) << "no tail";
        double before = first;
        for (std::size_t w = start + window; w + window < out.frames(); w += window)
        {
            if (before < first * 1e-6) break; // 60 dB down
            const double e = ptmeasure::power(out.left, w, w + window);
            EXPECT_GT(e, before * 0.1) << "a drop of more than 10 dB at " << w;
            before = e;
        }
    }
}

// "Single Freq" at Frequency 0.5 and Resonance 1 makes noise a band at 1759 Hz; "Major" on
// MIDI 60 with Spread 0.8 makes it ring at C, E and G. Both at a lane mix of 0.5.
TEST(TailAndTonalRender, SpectrumBandAndTonalizerChord)
{
    const double rate = 48000.0;
    std::mt19937 random(9);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    const KvStereoAudio in = signal(rate, 4.0, [&](std::size_t, int) { return noise(random); });

    const KvStereoAudio spectrum =
        kvRenderZones("spectrum", "--zone Spectrum:0-7:3=0.5,4=1,7=0.5 --option Spectrum:3=3", in);
    ASSERT_EQ(spectrum.frames(), in.frames());
    const std::vector<float> part(spectrum.left.begin() + 24000, spectrum.left.begin() + 96000);
    EXPECT_NEAR(ptmeasure::strongest(part, 1200.0, 2400.0, 2.0, rate), 1759.0, 1759.0 * 0.03);

    const KvStereoAudio tonal =
        kvRenderZones("tonalizer", "--zone Tonalizer:0-7:0=0.6,1=0.8,7=0.5", in);
    ASSERT_EQ(tonal.frames(), in.frames());
    const std::vector<float> ring(tonal.left.begin() + 24000, tonal.left.begin() + 96000);
    for (double hz : {261.63, 329.63, 392.0})
        EXPECT_NEAR(ptmeasure::strongest(ring, hz * 0.98, hz * 1.02, 0.25, rate), hz, hz * 0.01)
            << hz;
}
