/*
 * Tests a 32-band delay effect, mostly by driving the unit directly and reading the targets and
 * delays it works out, or the audio it returns. The fixture's constructor leaves the unit
 * inactive, start() sets it up and opens a zone, and run() then processes a buffer in place. The
 * last test goes through a full lane instead and measures the pitch of the result.
 */
#include "effects/PtSpectralDelay.h"

#include "support/PtControlTicks.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using enum PtSpectralDelay::Parameter;
constexpr int kSpectrumLane = 5;
enum
{
    // kSynced3 and kSingleFreq share the value 3 but belong to different options: the first is
    // used with delay, the second with frequency.
    kSynced1 = 1,
    kSynced3 = 3,
    kSingleFreq = 3,
};

// A Spectrum made and started as its lane does it, fed in control ticks.
struct Spectrum
{
    // The host must be declared before the unit: members are built in this order, and the unit's
    // constructor takes the host's info.
    PtTestHost host;
    PtSpectralDelay unit;

    explicit Spectrum(double rate = 44100.0, double tempo = 120.0)
        : host(rate, tempo), unit(kSpectrumLane, host.info.get())
    {
        unit.sampleRateChanged();
        unit.restart();
        unit.setActive(false);
    }
    void start(std::initializer_list<std::pair<PtSpectralDelay::Parameter, float>> values,
               std::initializer_list<std::pair<PtSpectralDelay::Parameter, int>> options = {})
    {
        // Defaults go in before the caller's values, and the listed options are zeroed before the
        // caller's options, so a second start() on the same unit doesn't inherit them from the
        // first. The zone starts last, with the settings in place.
        unit.setActive(true);
        for (uint32_t i = 0; i < unit.parameterCount; ++i)
            unit.setParameter(i, unit.getDefault(int32_t(i)));
        for (auto [index, v] : values)
            unit.setParameter(index, v);
        for (int32_t i : {0, 2, 3, 5, 6})
            unit.setOption(i, 0);
        for (auto [index, o] : options)
            unit.setOption(int32_t(index), o);
        unit.startZone(1e6, 0);
    }
    void run(PtStereo& s) { ptPlayInTicks(unit, s, 0, s.frames()); }
};

using ptmeasure::energy;
} // namespace

TEST(PtSpectralDelay, BandsAndHarmonicsEnableBands)
{
    struct Case
    {
        float value;
        int harmonic;
        uint32_t count;
        int step;
    };
    // The counts fit 2 + 30 * value, so 0.6 gives 20. The harmonic option thins the bands without
    // lowering that count: with step 2, bands 0, 2, ... 18 are on, and bandCount() still reports
    // 20.
    const Case cases[] = {{0.0f, 0, 2, 1}, {1.0f, 0, 32, 1}, {0.6f, 1, 20, 2}, {0.6f, 2, 20, 3}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.value << " " << c.harmonic);
        Spectrum s;
        s.start({{bands, c.value}}, {{bands, c.harmonic}});
        EXPECT_EQ(s.unit.bandCount(), c.count);
        for (int j = 0; j < 32; ++j)
            EXPECT_EQ(s.unit.enableTarget(j),
                      uint32_t(j) < c.count && j % c.step == 0 ? 1.0f : 0.0f)
                << j;
    }
}

TEST(PtSpectralDelay, ResonanceMap)
{
    EXPECT_EQ(PtSpectralDelay::mapResonance(0.0f), 0.0f);
    // The curve is far from straight: a line from 0 to 0.995 would pass through about 0.5 here.
    EXPECT_NEAR(PtSpectralDelay::mapResonance(0.5f), 0.9f, 1e-6f);
    EXPECT_NEAR(PtSpectralDelay::mapResonance(1.0f), 0.995f, 1e-6f);
}

// Tuning coefficients keep their hertz: at 48 kHz they are 0.91875 of the 44.1 kHz ones.
TEST(PtSpectralDelay, TuningFollowsTheRate)
{
    for (int shape = 0; shape < 8; ++shape)
    {
        SCOPED_TRACE(shape);
        Spectrum at44, at48(48000.0);
        at44.start({{bands, 1.0f}, {frequency, 0.7f}}, {{frequency, shape}});
        at48.start({{bands, 1.0f}, {frequency, 0.7f}}, {{frequency, shape}});
        for (int j = 0; j < 32; ++j)
            EXPECT_NEAR(at48.unit.tuningTarget(j),
                        std::clamp(at44.unit.tuningTarget(j) * 0.91875f, 0.0f, 1.0f), 1e-6f)
                << j;
        if (shape == kSingleFreq)
        {
            // In this shape the coefficient at 44.1 kHz is half the Frequency value, 0.7 giving
            // 0.35. Halving a float is exact, so the test can ask for equality.
            EXPECT_EQ(at44.unit.tuningTarget(5), 0.35f);
        }
    }
}

// Every layout keeps its bands inside the line, even at 499 BPM; "Synced 3" starts at 0.
TEST(PtSpectralDelay, BandDelaysStayInsideTheLine)
{
    for (int layout = 0; layout < 6; ++layout)
        for (float d : {0.0f, 0.5f, 1.0f})
            for (float diffusionValue : {0.0f, 0.5f, 1.0f})
            {
                SCOPED_TRACE(testing::Message() << layout << " " << d << " " << diffusionValue);
                Spectrum s(44100.0, 499.0);
                s.start({{delay, d}, {diffusion, diffusionValue}}, {{delay, layout}});
                for (int j = 0; j < 32; ++j)
                {
                    EXPECT_GE(s.unit.bandDelay(j), 0.0);
                    // The longest delay must also leave 64 samples free before the end of the
                    // line.
                    EXPECT_LE(s.unit.bandDelay(j), s.unit.lineLength() - 64.0f);
                }
                if (layout == kSynced3)
                {
                    EXPECT_EQ(s.unit.bandDelay(0), 0.0);
                }
            }
}

TEST(PtSpectralDelay, DelayChangesGlideOverAHundredMilliseconds)
{
    Spectrum s;
    s.start({{delay, 0.2f}}, {{delay, kSynced1}});
    const double from = s.unit.bandDelay(31);
    s.unit.setParameter(delay, 1.0f);
    // One buffer of 32 frames is a single control tick, so the delay read after it has taken just
    // the first step of the glide.
    PtStereo block(32);
    s.run(block);
    const double first = s.unit.bandDelay(31);
    EXPECT_GT(first, from);
    // 200 more ticks outlast the 136 steps still to go, so the delay read afterwards is the final
    // one. With equal steps, the first covers 1/137 of the way (4410 / 32 = 137.8, cut to 137).
    PtStereo rest(32 * 200);
    s.run(rest);
    const double to = s.unit.bandDelay(31);
    // 100 ms of 32-sample ticks at 44.1 kHz: 137 steps.
    EXPECT_NEAR((first - from) / (to - from), 1.0 / 137.0, 1e-4);
}

TEST(PtSpectralDelay, InactivePassesTheSignal)
{
    Spectrum s;
    PtStereo sig = PtStereo::noise(5000, 1);
    // The copy is needed because run() overwrites its buffer. start() is not called, so the unit
    // is still inactive, and the samples must come back exactly equal.
    const PtStereo in = sig;
    s.run(sig);
    EXPECT_EQ(sig.left, in.left);
    EXPECT_EQ(sig.right, in.right);
}

// With "Reset" nothing recorded before a zone start is heard (a gate opening reads the
// last old sample at under 1/32 of its level), with "No Reset" it is.
TEST(PtSpectralDelay, ResetGatesWhatCameBefore)
{
    for (int reset : {0, 1})
    {
        SCOPED_TRACE(reset);
        Spectrum s;
        s.start({{delay, 0.1f}, {bands, 1.0f}}, {{delay, kSynced1}, {input, reset}});
        PtStereo loud = PtStereo::noise(44100, 3);
        s.run(loud);
        // The same unit is used again, so its line still holds the second of noise. The next zone
        // is fed silence, which means that any energy in its output was recorded before it
        // started.
        s.unit.setActive(false);
        s.start({{delay, 0.1f}, {bands, 1.0f}}, {{delay, kSynced1}, {input, reset}});
        PtStereo quiet(44100);
        s.run(quiet);
        if (reset)
            EXPECT_LT(energy(quiet.left, 0, quiet.frames()), 1e-5);
        else
            EXPECT_GT(energy(quiet.left, 0, quiet.frames()), 1.0);
    }
}

// "Single Freq" at Frequency 0.5 and Resonance 1 turns noise into a band at 1759 Hz.
TEST(PtSpectralDelay, SingleFreqRingsAtOneFrequency)
{
    PtLaneDriver lane(kSpectrumLane, 48000.0);
    lane.set(frequency, 0.5f);
    lane.set(resonance, 1.0f);
    lane.option(frequency, kSingleFreq);
    PtStereo s = PtStereo::noise(48000, 6);
    lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
    double best = 0.0, peak = 0.0;
    // Steps of 0.2 % (about 3.5 Hz near the expected peak) are much finer than the 3 % tolerance
    // of about 53 Hz.
    for (double hz = 1000.0; hz < 3000.0; hz *= 1.002)
    {
        double re = 0.0, im = 0.0;
        // Correlates the output with a cosine and a sine at the probed frequency; the length of
        // the pair gives the strength whatever the phase. The first half second is left out so
        // that the start of the sound doesn't blur the peak.
        for (std::size_t i = 24000; i < 48000; ++i)
        {
            const double phase = 2.0 * M_PI * hz * double(i) / 48000.0;
            re += s.left[i] * std::cos(phase);
            im += s.left[i] * std::sin(phase);
        }
        if (const double l = std::hypot(re, im); l > best) best = l, peak = hz;
    }
    EXPECT_NEAR(peak, 1759.0, 1759.0 * 0.03);
}
