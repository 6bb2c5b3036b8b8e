// The Filter in its lane, driven as the engine drives it: the restart rules (clean after
// a gap, continuous into a zone of the same type, a short fade into a zone of another
// type), the magnitude responses of the types, and the derived numbers.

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
