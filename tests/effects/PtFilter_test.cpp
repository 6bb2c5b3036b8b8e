// The Filter in its lane, driven as the engine drives it: block-size independence,
// the restart rules (clean after a gap, continuous into a zone of the same type, a
// short fade into a zone of another type), the magnitude responses of the types, and
// the derived numbers.

#include "effects/PtFilter.h"

#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr int kFilterLane = 8;

float cutoffValue(double hz)
{
    return float(std::cbrt((hz - 30.0) / 18000.0));
}

std::vector<PtLaneEvent> script(PtLaneDriver& lane)
{
    return {{2000, PtLaneEvent::startZone},
            {9000, PtLaneEvent::startZone, 0.0,
             [&lane]
             {
                 PtParameterData& record = lane.zone.params[PtFilter::Cutoff];
                 record.type = uint8_t(ModulationType::LfoSine);
                 record.speed = 0.8f;
             }},
            {17000, PtLaneEvent::endZone},
            {21000, PtLaneEvent::startZone}};
}

PtStereo playLane(int type, int32_t block)
{
    PtLaneDriver lane(kFilterLane);
    lane.option(PtFilter::Cutoff, type);
    lane.set(PtFilter::Cutoff, 0.4f);
    lane.set(PtFilter::Resonance, 0.7f);
    lane.set(PtFilter::FilterVowel, 0.3f);
    PtStereo s = PtStereo::noise(26000, 11);
    lane.run(s, script(lane), block);
    return s;
}
} // namespace

TEST(FilterLane, OutputDoesNotDependOnHostBlocks)
{
    for (int type : {0, 2, 3, 5, 11, 12, 13, 14, 15})
    {
        SCOPED_TRACE(type);
        const PtStereo reference = playLane(type, 32);
        EXPECT_NE(reference.left, PtStereo::noise(26000, 11).left);
        for (int32_t block : {1, 7, 441, 4096})
        {
            const PtStereo s = playLane(type, block);
            EXPECT_EQ(s.left, reference.left) << block;
            EXPECT_EQ(s.right, reference.right) << block;
        }
    }
}

// Also after a zone of another type: the held output then belongs to a zone long gone.
TEST(FilterLane, ZoneAfterAGapStartsClean)
{
    for (int type : {1, 3, 8, 13, 15})
        for (int before : {type, (type + 6) % PtFilter::typeCount})
        {
            SCOPED_TRACE(testing::Message() << type << " after " << before);
            PtLaneDriver used(kFilterLane), fresh(kFilterLane);
            for (PtLaneDriver* d : {&used, &fresh})
            {
                d->option(PtFilter::Cutoff, type);
                d->set(PtFilter::Cutoff, 0.3f);
            }
            used.option(PtFilter::Cutoff, before);
            PtStereo a = PtStereo::noise(12000, 4), b = a;
            used.run(a,
                     {{1000, PtLaneEvent::startZone, 4000.0},
                      {5000, PtLaneEvent::endZone},
                      {8000, PtLaneEvent::startZone, 0.0,
                       [&used, type] { used.option(PtFilter::Cutoff, type); }}},
                     64);
            fresh.run(b, {{8000, PtLaneEvent::startZone}}, 64);
            EXPECT_TRUE(std::equal(a.left.begin() + 8000, a.left.end(), b.left.begin() + 8000));
            EXPECT_FALSE(static_cast<PtFilter&>(*used.unit).fade.running());
        }
}

// A zone right after a zone of the same type: the same as one long zone.
TEST(FilterLane, FollowingZoneOfTheSameTypeKeepsState)
{
    for (int type : {2, 3, 9, 14})
    {
        SCOPED_TRACE(type);
        PtLaneDriver split(kFilterLane), whole(kFilterLane);
        for (PtLaneDriver* d : {&split, &whole})
        {
            d->option(PtFilter::Cutoff, type);
            d->set(PtFilter::Cutoff, 0.3f);
            d->set(PtFilter::Resonance, 0.8f);
        }
        PtStereo a = PtStereo::noise(12000, 9), b = a;
        split.run(a, {{1000, PtLaneEvent::startZone, 4000.0}, {5000, PtLaneEvent::startZone}}, 64);
        whole.run(b, {{1000, PtLaneEvent::startZone}}, 64);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

// Another type clears the state and fades in from the last output over at most 4 ms.
TEST(FilterLane, FollowingZoneOfAnotherTypeFades)
{
    PtLaneDriver lane(kFilterLane, 48000.0);
    lane.option(PtFilter::Cutoff, 8);
    lane.set(PtFilter::Cutoff, 0.5f);
    PtStereo s = PtStereo::sine(9600, 100.0, 48000.0, 0.9f);
    lane.run(s, {{0, PtLaneEvent::startZone}}, 32);
    auto& filter = static_cast<PtFilter&>(*lane.unit);
    const float held = s.left.back();
    lane.option(PtFilter::Cutoff, 5);
    lane.startZone(48000.0);
    EXPECT_TRUE(filter.fade.running());
    std::vector<float> l(32, 1.0f), r(32, 1.0f);
    lane.process(l.data(), r.data(), 32);
    EXPECT_NEAR(l[0], held, 0.1f);
    int blocks = 1;
    while (filter.fade.running() && blocks < 20)
    {
        lane.process(l.data(), r.data(), 32);
        ++blocks;
    }
    EXPECT_LE(blocks * 32, 192 + 32); // 4 ms at 48 kHz, rounded up to a block
}

TEST(Filter, DerivedNumbers)
{
    EXPECT_FLOAT_EQ(PtFilter::cutoffHz(0.0f), 30.0f);
    EXPECT_FLOAT_EQ(PtFilter::cutoffHz(1.0f), 18030.0f);
    EXPECT_FLOAT_EQ(PtFilter::sectionQ(0.0f), 0.1f);
    EXPECT_FLOAT_EQ(PtFilter::sectionQ(1.0f), 2.6f);
    const struct
    {
        float x, filter, vowel;
    } gains[] = {{0.0f, 1.0f, 0.0f},
                 {0.25f, 1.0f, 0.5f},
                 {0.5f, 1.0f, 1.0f},
                 {0.75f, 0.5f, 1.0f},
                 {1.0f, 0.0f, 1.0f}};
    for (const auto& g : gains)
    {
        float f = -1.0f, v = -1.0f;
        PtFilter::crossfadeGains(g.x, f, v);
        EXPECT_FLOAT_EQ(f, g.filter) << g.x;
        EXPECT_FLOAT_EQ(v, g.vowel) << g.x;
    }
}

// The cutoff glides over int(controlTicksPerMs x 25) ticks: 34 at 44.1 kHz.
TEST(FilterLane, CutoffGlidesOver25Ms)
{
    PtLaneDriver lane(kFilterLane);
    lane.option(PtFilter::Cutoff, 4);
    lane.set(PtFilter::Cutoff, 0.2f);
    lane.startZone(441000.0);
    auto& filter = static_cast<PtFilter&>(*lane.unit);
    std::vector<float> l(32), r(32);
    lane.process(l.data(), r.data(), 32);
    filter.setParameter(PtFilter::Cutoff, 0.6f);
    int ticks = 0;
    const float target = PtFilter::cutoffHz(0.6f);
    while (filter.glideCurrent != target && ticks < 100)
    {
        lane.process(l.data(), r.data(), 32);
        ++ticks;
    }
    EXPECT_EQ(ticks, 34);
}

TEST(FilterLane, TwelveAndTwentyFourDbBandPassAreIdentical)
{
    EXPECT_EQ(playLane(7, 64).left, playLane(11, 64).left);
}

// Sine levels through the lane against the expected responses at 48 kHz.
TEST(FilterLane, MagnitudeResponses)
{
    constexpr double rate = 48000.0;
    constexpr double pi = 3.141592653589793;
    const auto level = [&](int type, double fc, float resonance, double hz)
    {
        PtLaneDriver lane(kFilterLane, rate);
        lane.option(PtFilter::Cutoff, type);
        lane.set(PtFilter::Cutoff, cutoffValue(fc));
        lane.set(PtFilter::Resonance, resonance);
        const auto n = std::size_t(std::max(24000.0, 40.0 * rate / hz));
        PtStereo s = PtStereo::sine(n, hz, rate, 0.1f);
        lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
        const std::size_t from = n / 2;
        return ptmeasure::amplitude(s.left.data() + from, n - from, hz, rate) / 0.1;
    };
    // The cookbook section at the cutoff (as the unit computes it: Hz from the value).
    const auto cookbook = [&](int design, double fc, double q, double hz)
    {
        const double w = 2.0 * pi * fc / rate, s = std::sin(w), co = std::cos(w);
        const double alpha = s / (2.0 * q);
        double b[3];
        if (design == 0) b[0] = b[2] = (1 - co) / 2, b[1] = 1 - co;
        if (design == 1) b[0] = b[2] = (1 + co) / 2, b[1] = -(1 + co);
        if (design == 2) b[0] = b[2] = 1, b[1] = -2 * co;
        if (design == 3) b[0] = alpha, b[1] = 0, b[2] = -alpha;
        const std::complex<double> z = std::polar(1.0, -2.0 * pi * hz / rate);
        const auto h =
            (b[0] + b[1] * z + b[2] * z * z) / ((1 + alpha) - 2 * co * z + (1 - alpha) * z * z);
        return std::abs(h);
    };
    for (int type = 4; type <= 11; ++type)
        for (double fc : {100.0, 1000.0, 10000.0})
            for (float resonance : {0.0f, 1.0f})
            {
                const double hzActual = PtFilter::cutoffHz(cutoffValue(fc));
                const double q = PtFilter::sectionQ(resonance);
                const int design = type < 8 ? type - 4 : type - 8;
                const bool twoSections = type >= 7;
                const double gain = design == 3 ? 2.4 : 1.0;
                for (double ratio : {1.0, 0.5, 2.0})
                {
                    const double hz = hzActual * ratio;
                    double expected = cookbook(design, hzActual, q, hz);
                    if (twoSections) expected *= expected;
                    expected *= gain;
                    const double got = level(type, fc, resonance, hz);
                    const double err = std::fabs(ptmeasure::decibels(got / expected));
                    // 0.2 dB at the cutoff, 0.5 dB an octave either side; deep notch
                    // and stop-band values are compared in absolute terms.
                    const double tolerance = ratio == 1.0 ? 0.2 : 0.5;
                    if (expected > 0.01)
                        EXPECT_LT(err, tolerance) << "type " << type << " fc " << fc << " r "
                                                  << resonance << " at " << hz;
                    else
                        EXPECT_LT(got, 0.02) << "type " << type << " fc " << fc << " at " << hz;
                }
            }

    // Direct-filter types: low-pass passes DC-near (20 Hz) whole, high-pass blocks it.
    EXPECT_NEAR(level(2, 1000.0, 0.0f, 20.0), 1.0, 0.05);
    EXPECT_LT(level(0, 1000.0, 0.0f, 20.0), 0.01);

    // Ladders: 30 dB down two octaves above the cutoff at resonance 0; a resonance peak
    // within half an octave of the cutoff at resonance 1. "Moog 2" has no peak (its
    // feedback stays below 0.45 x 0.25), and below about 0.0022 x the rate its pole
    // polynomial leaves the stable range, so it is checked from 1 kHz only.
    for (int type = 12; type <= 15; ++type)
        for (double fc : {100.0, 1000.0, 10000.0})
        {
            SCOPED_TRACE(std::to_string(type) + " " + std::to_string(fc));
            const bool stilson = type == 13;
            if (stilson && fc < 0.0022 * rate) continue;
            if (4.0 * fc < rate / 2.0)
            {
                const double pass = level(type, fc, 0.0f, fc / 8.0);
                const double stop = level(type, fc, 0.0f, fc * 4.0);
                EXPECT_LT(ptmeasure::decibels(stop / pass), -30.0);
            }
            if (stilson) continue;
            double best = 0.0, bestHz = 0.0;
            for (double k = -8; k <= 8; ++k)
            {
                const double hz = fc * std::pow(2.0, k / 8.0);
                if (hz >= rate * 0.45) continue;
                if (const double g = level(type, fc, 1.0f, hz); g > best) best = g, bestHz = hz;
            }
            EXPECT_LE(std::fabs(std::log2(bestHz / fc)), 0.5 + 1e-9) << bestHz;
        }
}

// Filter/Vowel 1, kind "Bandpass", the default vowels ("A:" and "AE", A/B 0.5): formants
// at 1250 and 925 Hz stand out of the spectrum, and the strongest lines lie within 10 %.
TEST(FilterLane, VowelPathShowsTwoFormants)
{
    constexpr double rate = 48000.0;
    const auto level = [&](double hz)
    {
        PtLaneDriver lane(kFilterLane, rate);
        lane.set(PtFilter::FilterVowel, 1.0f);
        lane.option(3, 2);
        PtStereo s = PtStereo::sine(24000, hz, rate, 0.1f);
        lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
        return ptmeasure::amplitude(s.left.data() + 12000, 12000, hz, rate);
    };
    double bestLow = 0.0, bestLowHz = 0.0, bestHigh = 0.0, bestHighHz = 0.0;
    for (double hz = 700.0; hz <= 1600.0; hz += 25.0)
    {
        const double g = level(hz);
        if (hz < 1090.0 && g > bestLow) bestLow = g, bestLowHz = hz;
        if (hz >= 1090.0 && g > bestHigh) bestHigh = g, bestHighHz = hz;
    }
    EXPECT_NEAR(bestLowHz, 925.0, 92.5);
    EXPECT_NEAR(bestHighHz, 1250.0, 125.0);
    EXPECT_GT(bestLow, 2.0 * level(300.0));
    EXPECT_GT(bestHigh, 2.0 * level(4000.0));
}

// Every type and vowel kind at every accepted rate, two tempos, Cutoff and Resonance
// far outside 0..1, inputs of noise, full-scale square, denormals and NaN/Inf bursts:
// the output stays finite and below +24 dBFS, except while non-finite input is fed in;
// after a NaN burst, a zone after a gap is finite again.
TEST(FilterLane, RobustAtEveryRateTypeAndInput)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (double rate : {11050.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (double bpm : {45.0, 300.0})
            for (int type = 0; type < PtFilter::typeCount; ++type)
            {
                SCOPED_TRACE(std::to_string(rate) + " " + std::to_string(type));
                PtLaneDriver lane(kFilterLane, rate, bpm);
                lane.option(PtFilter::Cutoff, type);
                lane.option(3, type % 4);
                if (type == 15) static_cast<PtFilter&>(*lane.unit).vowelFilter.setOption(0, 4);
                lane.set(PtFilter::FilterVowel, 0.5f);
                const float extremes[] = {-5.0f, 0.0f, 1.0f, 7.0f};
                lane.set(PtFilter::Cutoff, extremes[type % 4]);
                lane.set(PtFilter::Resonance, extremes[(type + 1) % 4]);
                PtStereo s = PtStereo::noise(4096, unsigned(type), 1.0f);
                for (std::size_t i = 1024; i < 2048; ++i)
                    s.left[i] = s.right[i] = (i / 37) % 2 ? 1.0f : -1.0f;
                for (std::size_t i = 2048; i < 3072; ++i)
                    s.left[i] = s.right[i] = 1e-40f;
                lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
                for (float v : s.left)
                    ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 16.0f) << v;

                // Non-finite input, then a gap and a new zone on clean input.
                std::vector<float> l(64, nan), r(64, inf);
                lane.process(l.data(), r.data(), 64);
                lane.endZone();
                PtStereo after = PtStereo::noise(4096, 5, 0.5f);
                lane.run(after, {{64, PtLaneEvent::startZone}}, 64);
                for (std::size_t i = 64; i < after.frames(); ++i)
                    ASSERT_TRUE(std::isfinite(after.left[i]) && std::isfinite(after.right[i])) << i;
            }
}

// Every option byte 0..127 on the type and the vowel kind is taken safely.
TEST(FilterLane, AnyOptionByteIsSafe)
{
    for (int byte = 0; byte < 128; ++byte)
    {
        PtLaneDriver lane(kFilterLane);
        lane.option(PtFilter::Cutoff, byte);
        lane.option(3, byte);
        lane.set(PtFilter::FilterVowel, 0.5f);
        PtStereo s = PtStereo::noise(2048, unsigned(byte), 1.0f);
        lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
        for (float v : s.left)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 16.0f) << byte;
    }
}

// NaN fed to the unit itself (no lane guard in front): a restart after a gap clears it.
TEST(Filter, NanFedDirectlyClearsAfterARestartAfterAGap)
{
    for (int type = 0; type < PtFilter::typeCount; ++type)
        for (int kind = 0; kind <= KvVowelFilter::kCombKind; ++kind)
        {
            PtLaneDriver lane(kFilterLane);
            auto& filter = static_cast<PtFilter&>(*lane.unit);
            filter.setActive(true);
            filter.setOption(0, type);
            filter.setParameter(PtFilter::FilterVowel, 0.5f);
            filter.vowelFilter.setOption(0, kind);
            filter.restart();
            std::vector<float> l(32, std::numeric_limits<float>::quiet_NaN()), r = l;
            filter.process(l.data(), r.data(), 32);
            filter.updateTargets();
            filter.setActive(false);
            filter.setActive(true);
            filter.restart();
            PtStereo s = PtStereo::noise(512, 2);
            for (int at = 0; at < 512; at += 32)
            {
                filter.process(&s.left[std::size_t(at)], &s.right[std::size_t(at)], 32);
                filter.updateTargets();
            }
            for (std::size_t i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(s.left[i]) && std::isfinite(s.right[i]))
                    << type << " " << kind << " " << i;
        }
}
