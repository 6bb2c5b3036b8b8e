#include "effects/PtRing.h"

#include "support/PtControlTicks.h"
#include "support/PtEngineFixture.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtScalarTwins.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using R = PtRing;

struct Settings
{
    float values[6] = {0.2f, 0.2f, 0.0f, 0.0f, 0.0f, 0.5f};
    int quality = R::standard;
    int shape = R::sine;
};

// A Ring as its lane drives it: created, then one zone after a gap.
struct Ring : PtDirectUnit<PtRing>
{
    explicit Ring(const Settings& s, double rate = 44100.0) : PtDirectUnit(3, rate, false)
    {
        start(s);
    }
    void start(const Settings& s)
    {
        startZone(s.values, {{R::RingFreq, s.quality}, {R::LfoAmount, s.shape}});
    }
};

double carrierFrequency(const Settings& s, double rate = 44100.0)
{
    Ring ring(s, rate);
    std::vector<float> l(std::size_t(rate), 0.5f), r(std::size_t(rate), 0.5f);
    ring.run(l, r);
    return ptmeasure::crossingFrequency(l.data(), l.size(), rate);
}
} // namespace

TEST(PtRing, CarrierFrequencyFromRingFreq)
{
    struct
    {
        float freq;
        double hz, tolerance;
    } const cases[] = {{0.2f, 339.2, 0.3},
                       {0.0f, 100.0, 0.3},
                       {0.0708f, 180.0, 1.0},
                       {1.0f, 8000.0, 2.0},
                       {0.1001f, 100.0, 0.5}};
    for (const auto& c : cases)
    {
        Settings s;
        s.values[R::RingFreq] = c.freq;
        EXPECT_NEAR(carrierFrequency(s), c.hz, c.tolerance) << c.freq;
        EXPECT_NEAR(R::carrierHz(c.freq), c.hz, c.tolerance) << c.freq;
        s.quality = R::highQuality;
        EXPECT_NEAR(carrierFrequency(s), c.hz, c.tolerance) << c.freq << " high quality";
    }
}

// The LFO runs at (249 x speed + 1) / (2 pi) Hz; its amount scales the carrier's rate.
TEST(PtRing, LfoRateShapesAndAmount)
{
    Settings s;
    s.values[R::LfoAmount] = 1.0f;
    s.shape = R::square;
    Ring ring(s);
    const double f = 339.2 / 44100.0;
    float l = 0.5f, r = 0.5f;
    for (int i = 0; i < 4000; ++i)
    {
        const float lfoBefore = ring.unit.lfoPhase;
        const float before = ring.unit.carrierPhase;
        ring.unit.process(&l, &r, 1);
        if (i % 32 == 31) ring.unit.updateTargets();
        float advance = ring.unit.carrierPhase - before;
        if (advance < 0.0f) advance += 1.0f;
        const float lfo = ring.unit.lfoPhase;
        // The square's halves: 0.1 f up to pi, 1.9 f above.
        if (std::fabs(lfo - 3.14159265f) > 0.01f && lfo > lfoBefore)
        {
            EXPECT_NEAR(advance, (lfo > 3.14159265f ? 1.9 : 0.1) * f, 1e-6) << i;
        }
    }
    EXPECT_NEAR(ring.unit.lfoPhase,
                std::fmod(4000.0 * (249.0 * 0.2 + 1.0) / 44100.0, 2.0 * ptmeasure::pi), 2e-3);

    // Without LFO amount every shape leaves the carrier alone.
    for (int shape : {R::sine, R::sineSquared, R::square, R::stairway})
    {
        Settings plain;
        plain.shape = shape;
        EXPECT_NEAR(carrierFrequency(plain), 339.2, 0.3) << shape;
    }
}

TEST(PtRing, WidthPutsTheRightCarrierHalfACycleAhead)
{
    Settings s;
    s.values[R::Width] = 1.0f;
    Ring ring(s);
    std::vector<float> l(4096, 0.5f), r(4096, 0.5f);
    ring.run(l, r);
    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_NEAR(r[i], -l[i], 2e-6f) << i;
}

TEST(PtRing, WaveForms)
{
    // Rounded square at 0, sine at 0.5, phase-distorted sine at 1.
    EXPECT_NEAR(R::carrier(0.25f, 0.0f), 1.0f, 1e-6f);
    EXPECT_NEAR(R::carrier(0.1f, 0.0f), 1.0f - std::pow(1.0f - 0.4f, 10.0f), 1e-6f);
    EXPECT_NEAR(R::carrier(0.75f, 0.0f), -1.0f, 1e-6f);
    for (float p : {0.05f, 0.25f, 0.4f, 0.7f, 0.9f})
        EXPECT_NEAR(R::carrier(p, 0.5f), std::sin(2.0f * 3.14159265f * p), 0.06f) << p;
    // At 1 the phase becomes 0.5 p + 0.25 + 0.25 (2p - 1)^9.
    EXPECT_NEAR(R::carrier(0.25f, 1.0f), R::carrier(0.3745117f, 0.5f), 1e-5f);
    for (float w : {0.0f, 0.3f, 0.5f, 0.8f, 1.0f})
        for (float p = 0.0f; p < 1.0f; p += 0.01f)
            EXPECT_LE(std::fabs(R::carrier(p, w)), 1.0001f) << p << " " << w;
}

// The vector carrier against its plain twin: random phases over a cycle and a little past
// it, waveforms on both sides of 0.5 and exactly on it, every count's remainder of four.
TEST(PtRing, CarriersEqualTheirTwinToTheBit)
{
    std::mt19937 random(99);
    std::uniform_real_distribution<float> phase(-0.01f, 1.01f), shape(0.0f, 1.0f);
    for (int32_t n = 1; n <= 131; ++n)
    {
        std::vector<float> p(static_cast<size_t>(n)), w(p.size()), out(p.size());
        for (size_t i = 0; i < p.size(); ++i)
        {
            p[i] = phase(random);
            w[i] = i % 5 == 0 ? 0.5f : shape(random);
        }
        p[0] = 0.5f;
        R::carriers(p.data(), w.data(), out.data(), n);
        for (size_t i = 0; i < p.size(); ++i)
        {
            const float twin = pttwin::ringCarrier(p[i], w[i]);
            ASSERT_EQ(0, std::memcmp(&out[i], &twin, sizeof twin))
                << "n " << n << " p " << p[i] << " w " << w[i] << ": " << out[i] << " vs " << twin;
        }
        // In place, as the unit calls it.
        std::vector<float> inPlace = p;
        R::carriers(inPlace.data(), w.data(), inPlace.data(), n);
        ASSERT_EQ(0, std::memcmp(inPlace.data(), out.data(), out.size() * sizeof(float)));
    }
}

TEST(PtRing, DriveZeroSkipsTheShaperExactly)
{
    Settings s;
    s.values[R::WaveForm] = 0.0f; // the x^10 path
    Ring carrier(s), ring(s);
    std::vector<float> c(2048, 1.0f), cr(2048, 1.0f);
    carrier.run(c, cr);
    std::vector<float> l(2048), r(2048);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = 0.8f * float(std::sin(0.01 * double(i)));
    const std::vector<float> in = l;
    ring.run(l, r);
    for (std::size_t i = 0; i < l.size(); ++i)
        ASSERT_EQ(l[i], in[i] * c[i]) << i;

    s.values[R::Drive] = 0.5f;
    Ring driven(s);
    std::vector<float> dl = in, dr = in;
    driven.run(dl, dr);
    EXPECT_NE(dl, l);
}

// "High Quality" multiplies between the oversampler's interpolator and decimator: the
// product comes out 2.75 samples later (the mean lag of both sidebands).
TEST(PtRing, HighQualityDelaysByTwoAndThreeQuarterSamples)
{
    const std::size_t n = 44100;
    auto render = [&](int quality)
    {
        Settings s;
        s.values[R::RingFreq] = 0.0f; // 100 Hz
        s.quality = quality;
        Ring ring(s);
        std::vector<float> l(n), r(n);
        for (std::size_t i = 0; i < n; ++i)
            l[i] = r[i] = 0.5f * float(std::sin(2.0 * ptmeasure::pi * 500.0 * double(i) / 44100.0));
        ring.run(l, r);
        return l;
    };
    const std::vector<float> standard = render(R::standard), high = render(R::highQuality);
    double lag = 0.0;
    for (double hz : {400.0, 600.0})
    {
        double d = ptmeasure::phase(standard.data() + 441, n - 441, hz, 44100.0) -
                   ptmeasure::phase(high.data() + 441, n - 441, hz, 44100.0);
        d = std::remainder(d, 2.0 * ptmeasure::pi);
        lag += d;
    }
    EXPECT_NEAR(lag * 44100.0 / (2.0 * ptmeasure::pi * 1000.0), 2.75, 0.02);
}

// Below about 15 kHz the carrier's increment can reach a whole cycle: the phase still
// wraps into 0..1 and the output stays bounded.
TEST(PtRing, LowRatesKeepThePhaseInACycle)
{
    Settings s;
    s.values[R::RingFreq] = 1.0f;
    s.values[R::LfoAmount] = 1.0f;
    s.shape = R::square;
    for (int quality : {R::standard, R::highQuality})
    {
        s.quality = quality;
        Ring ring(s, 11050.0);
        std::vector<float> l(11050, 0.5f), r(11050, 0.5f);
        ring.run(l, r);
        for (std::size_t i = 0; i < l.size(); ++i)
            ASSERT_LE(std::fabs(l[i]), 0.6f) << i;
        EXPECT_GE(ring.unit.carrierPhase, 0.0f);
        EXPECT_LT(ring.unit.carrierPhase, 1.0f);
    }
}
