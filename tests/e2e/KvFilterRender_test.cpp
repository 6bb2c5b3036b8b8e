// Offline renders of Filter zones as a user makes them: zones placed with ptdemo over steps
// 1..6 of the default eight-step loop (half a second a step), rendered through the built bundle by
// pthost at 48 kHz and 120 BPM on noise. The responses are measured on the files against the input.
#include "support/KvOfflineRender.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include <sys/wait.h>

namespace
{
constexpr double kRate = 48000.0;

KvStereoAudio noise(unsigned seed)
{
    KvStereoAudio s;
    s.sampleRate = kRate;
    const auto frames = std::size_t(kRate * 5.0);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    s.left.resize(frames);
    s.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        s.left[i] = d(random);
        s.right[i] = d(random);
    }
    return s;
}

/// The Cutoff value for a frequency (18000 v^3 + 30 Hz).
std::string cutoff(double hz)
{
    return std::to_string(std::cbrt((hz - 30.0) / 18000.0));
}

struct Render
{
    KvStereoAudio in, out;
    std::size_t step = 0;

    Render(const std::string& name, const std::string& zones, unsigned seed) : in(noise(seed))
    {
        out = kvRenderZones(name, zones, in);
        EXPECT_EQ(out.frames(), in.frames());
        while (step < out.frames() && out.left[step] == in.left[step])
            ++step;
        step = step / 100 * 100; // the zone starts on step 1
        EXPECT_GT(step, 8000u);
        EXPECT_LE(10 * step, in.frames());
    }
    /// Gain in dB at hz inside the zone, away from its edges.
    double gain(double hz) const
    {
        return ptmeasure::decibels(
            ptmeasure::transferGain(in.left, out.left, step + step / 4, 7 * step, hz, kRate));
    }
    /// Outside the zones (before the first, after the lane's fade) the output is the input.
    void expectDryOutside() const
    {
        for (auto [from, to] : {std::pair{std::size_t(0), step}, {7 * step + step / 4, 9 * step}})
        {
            EXPECT_TRUE(std::equal(in.left.begin() + long(from), in.left.begin() + long(to),
                                   out.left.begin() + long(from)))
                << from;
            EXPECT_TRUE(std::equal(in.right.begin() + long(from), in.right.begin() + long(to),
                                   out.right.begin() + long(from)))
                << from;
        }
    }
};
} // namespace

// "12dB LP" at 1 kHz, Resonance 0.2428 (Q 0.707): 3 dB down at the cutoff, about 24 dB down
// two octaves above.
TEST(FilterRender, TwelveDbLowPassAtOneKilohertz)
{
    const Render r("filter-12lp",
                   "--zone Filter:1-6:0=" + cutoff(1000.0) + ",1=0.2428,2=0 --option Filter:0=4",
                   31);
    EXPECT_NEAR(r.gain(1000.0), -3.0, 0.5);
    EXPECT_NEAR(r.gain(4000.0), -24.0, 2.0);
    EXPECT_NEAR(r.gain(100.0), 0.0, 0.2);
    r.expectDryOutside();
}

// "24dB HP" at 1 kHz: the stop band below the cutoff falls 24 dB an octave, the pass band
// above it is flat.
TEST(FilterRender, TwentyFourDbHighPassStopsBelowTheCutoff)
{
    const Render r("filter-24hp",
                   "--zone Filter:1-6:0=" + cutoff(1000.0) + ",1=0.2428,2=0 --option Filter:0=9",
                   32);
    EXPECT_NEAR(r.gain(1000.0), -6.0, 0.5); // two sections at -3 dB each
    EXPECT_LT(r.gain(500.0), -20.0);
    EXPECT_LT(r.gain(250.0), -44.0);
    EXPECT_LT(r.gain(125.0), -68.0);
    EXPECT_NEAR(r.gain(8000.0), 0.0, 0.3);
    r.expectDryOutside();
}

// Filter/Vowel 1, vowel kind "Bandpass", the default vowels ("A:" and "AE", A/B 0.5): two
// peaks near 925 and 1250 Hz (+/- 10 %) standing out of the spectrum.
TEST(FilterRender, VowelBandPassShowsTwoFormants)
{
    const Render r("filter-vowel",
                   "--zone Filter:1-6:2=1,3=0.2,4=0.8,5=0.8,6=0.5 --option Filter:3=2", 33);
    double low = -1e9, lowHz = 0.0, high = -1e9, highHz = 0.0;
    for (double hz = 700.0; hz <= 1600.0; hz += 10.0)
    {
        const double g = r.gain(hz);
        if (hz < 1090.0 && g > low) low = g, lowHz = hz;
        if (hz >= 1090.0 && g > high) high = g, highHz = hz;
    }
    EXPECT_NEAR(lowHz, 925.0, 92.5);
    EXPECT_NEAR(highHz, 1250.0, 125.0);
    EXPECT_GT(low, r.gain(300.0) + 6.0);
    EXPECT_GT(high, r.gain(4000.0) + 6.0);
    r.expectDryOutside();
}

// "24dB LP" (Q 0.707, no peak) with its Cutoff swept by the sine LFO from 0.2 to 0.7 (174 Hz
// to 6.2 kHz, about once every two seconds): the brightness moves by more than 12 dB, with
// no step larger than the input's own, also where the zones start and end.
TEST(FilterRender, LfoSweptCutoffHasNoClicks)
{
    const Render r(
        "filter-lfo",
        "--zone Filter:1-6:0=0.2,1=0.2428,2=0 --option Filter:0=8 --modulate Filter:0=6:0.05", 34);
    const auto& y = r.out.left;
    const float own = ptmeasure::largestStep(r.in.left, 0, r.in.frames());
    EXPECT_LE(ptmeasure::largestStep(y, r.step - 100, 7 * r.step + r.step / 4), own);
    EXPECT_LE(ptmeasure::largestStep(y, 9 * r.step - 100, r.out.frames()), own);
    double quietest = 1e9, loudest = 0.0;
    for (std::size_t at = r.step + r.step / 4; at + 2400 < 7 * r.step; at += 2400)
    {
        const double e = ptmeasure::energy(y, at, at + 2400);
        quietest = std::min(quietest, e);
        loudest = std::max(loudest, e);
    }
    EXPECT_GT(ptmeasure::decibels(std::sqrt(loudest / quietest)), 12.0);
    r.expectDryOutside();
}

// A bad modulation argument is refused with exit code 2 and names the argument.
TEST(FilterRender, PtdemoRefusesABadModulation)
{
    const std::string state = testing::TempDir() + "bad-modulation.state";
    for (const char* bad :
         {"Filter:0=11", "Filter:8=6", "Filter:0=6:1.5", "Filter:0", "Nope:0=6", "Filter:0=6:"})
    {
        const int status =
            std::system((kvBinary("tools/ptdemo") + " --zone Filter:0-1 --modulate " + bad + " " +
                         state + " 2>/dev/null")
                            .c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << bad;
    }
}
