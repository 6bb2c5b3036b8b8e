#include "core/effect/KvDirectFilter.h"

#include "core/effect/KvFlushToZero.h"
#include "support/KvDirectCombScalar.h"
#include "support/PtScalarTwins.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
using F = KvDirectFilter;

struct Stereo
{
    std::vector<float> left, right;
    explicit Stereo(std::size_t n, float v = 0.0f) : left(n, v), right(n, v) {}
};

// Index of the first sample whose magnitude exceeds a small floor, -1 if none.
int firstSound(const std::vector<float>& v, std::size_t from = 0)
{
    for (std::size_t i = from; i < v.size(); ++i)
        if (std::fabs(v[i]) > 1e-6f) return int(i);
    return -1;
}

void setRate(PtTestHost& host, double rate, KvDirectFilter& filter)
{
    host.info->applySampleRate(rate);
    filter.sampleRateChanged();
}
} // namespace

TEST(KvDirectFilter, ConstructionAndCombLengthPerRate)
{
    PtTestHost host;
    KvDirectFilter filter(host.info.get());
    EXPECT_EQ(filter.cutoff, 20.000002f);
    EXPECT_EQ(filter.type, F::highPass);
    EXPECT_EQ(filter.combLength, 1600u);
    EXPECT_EQ(filter.currentA, filter.highPassF);
    EXPECT_EQ(filter.currentB, filter.highPassQ);
    // Both lines are cleared with the reset regions.
    EXPECT_EQ(host.regions.size(), 2u);

    struct
    {
        double rate;
        uint32_t length;
    } const cases[] = {{48000.0, 1741}, {96000.0, 3482}, {192000.0, 6965}, {22050.0, 800}};
    for (const auto& c : cases)
    {
        setRate(host, c.rate, filter);
        EXPECT_EQ(filter.combLength, c.length) << c.rate;
    }
    // Storage never shrinks.
    EXPECT_EQ(filter.combLeft.capacity, 6965);
    PtTestHost other;
    KvDirectFilter fresh(other.info.get());
    setRate(other, 22050.0, fresh);
    EXPECT_EQ(fresh.combLeft.capacity, 1600);
    EXPECT_EQ(fresh.combRight.capacity, 1600);
}

TEST(KvDirectFilter, CutoffNormalisation)
{
    EXPECT_NEAR(F::normalisedCutoff(0.0f), 20.0f, 1e-4f);
    EXPECT_NEAR(F::normalisedCutoff(0.5f), 3327.5f, 1e-2f);
    EXPECT_NEAR(F::normalisedCutoff(1.0f), 20000.0f, 1e-2f);
    // Just above 1 is a frequency in Hz, not a normalised value.
    EXPECT_EQ(F::normalisedCutoff(1.0001f), 1.0001f);
}

// The grids are read by truncation toward zero with extrapolation; a floor-based or
// clamped interpolation gives other values.
TEST(KvDirectFilter, GridLookup)
{
    struct Case
    {
        int type;
        float cutoff, resonance, f, q, tolerance;
    } const cases[] = {
        {F::highPass, 6615.0f, 0.0f, 0.67389f, 1.32611f, 1e-6f}, // exactly column 3
        {F::highPass, 3087.0f, 0.0f, 0.394506f, 1.605494f, 1e-5f},
        {F::lowPass, 3327.5f, 0.5f, 0.40907f, 1.09142f, 1e-4f},
        {F::highPass, 3327.5f, 1.0f, 0.45797f, 0.19386f, 1e-4f},
        {F::highPass, 0.53f * 44100.0f, 0.3f, 1.0f, 1.0f, 1e-6f}, // at or above 0.525 sr
        {F::lowPass, 30000.0f, 1.0f, 1.0f, 1.0f, 1e-6f},
    };
    PtTestHost host;
    KvDirectFilter filter(host.info.get());
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.type << " " << c.cutoff << " " << c.resonance);
        filter.setFilter(c.type, c.cutoff, c.resonance);
        const float f = c.type == F::highPass ? filter.highPassF : filter.lowPassF;
        const float q = c.type == F::highPass ? filter.highPassQ : filter.lowPassQ;
        EXPECT_NEAR(f, c.f, c.tolerance);
        EXPECT_NEAR(q, c.q, c.tolerance);
    }
}

TEST(KvDirectFilter, BandPassCoefficientsAndPreviousInputTerm)
{
    PtTestHost host;
    KvDirectFilter filter(host.info.get());
    filter.setFilter(F::bandPass, 1000.0f, 0.5f);
    EXPECT_NEAR(filter.b0, 0.0664653f, 1e-6f);
    EXPECT_NEAR(filter.b2, -0.0664653f, 1e-6f);
    EXPECT_NEAR(filter.c1, 1.853365f, 1e-5f);
    EXPECT_NEAR(filter.c2, -0.872336f, 1e-5f);
    Stereo s(3);
    s.left[0] = s.right[0] = 1.0f;
    filter.process(s.left.data(), s.right.data(), 3, F::bandPass, 1000.0f, 0.5f);
    // An x[n-2] form would differ at y[1].
    const float expected[] = {0.0664653f, 0.0567191f, 0.0471412f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(s.left[i], expected[i], 1e-6f) << i;
        EXPECT_EQ(s.right[i], s.left[i]) << i;
    }
}

TEST(KvDirectFilter, CombDelayTruncatesAndRightIsOneSampleLonger)
{
    PtTestHost host;
    KvDirectFilter filter(host.info.get());
    filter.setFilter(F::comb, 1000.0f, 0.0f); // 22.05 samples, no feedback
    EXPECT_NEAR(filter.combDelay, 22.05f, 1e-4f);
    EXPECT_NEAR(filter.dampE, 0.472478f, 1e-5f);
    EXPECT_NEAR(filter.dampRecip, 0.679127f, 1e-5f);
    EXPECT_NEAR(filter.dampEMinus1, -0.527522f, 1e-5f);

    // The write position equals the sample index here (it starts at 0). The echo of a
    // sample is read 23 samples on while the write position is 23 or more, 22 below.
    for (int at : {1590, 100})
    {
        KvDirectFilter comb(host.info.get());
        comb.setFilter(F::comb, 1000.0f, 0.0f);
        Stereo s(1700);
        s.left[std::size_t(at)] = s.right[std::size_t(at)] = 1.0f;
        comb.process(s.left.data(), s.right.data(), 1700, F::comb, 1000.0f, 0.0f);
        const int late = at == 1590 ? 22 : 23;
        EXPECT_EQ(firstSound(s.left), at + late) << at;
        EXPECT_EQ(firstSound(s.right), at + late + 1) << at;
        // The saturating write turns 1 into 0.75, the damping then takes e / (e + 1).
        EXPECT_NEAR(s.left[std::size_t(at + late)], 0.75f * 0.472478f * 0.679127f, 1e-5f);
    }
}

TEST(KvDirectFilter, CoefficientsGlideAcrossACall)
{
    PtTestHost host;
    KvDirectFilter filter(host.info.get());
    Stereo s(32, 0.1f);
    filter.process(s.left.data(), s.right.data(), 32, F::highPass, 0.3f, 0.2f);
    const float oldF = filter.highPassF;
    filter.process(s.left.data(), s.right.data(), 32, F::highPass, 0.6f, 0.2f);
    const float newF = filter.highPassF;
    ASSERT_NE(oldF, newF);
    EXPECT_NEAR(filter.stepA, (newF - oldF) / 32.0f, 1e-7f);
    EXPECT_NEAR(filter.currentA, newF, 1e-5f); // arrived on sample 31
    // The same arguments again: constant coefficients.
    filter.process(s.left.data(), s.right.data(), 32, F::highPass, 0.6f, 0.2f);
    EXPECT_EQ(filter.stepA, 0.0f);
    EXPECT_EQ(filter.stepB, 0.0f);
    EXPECT_EQ(filter.currentA, newF);

    // A new type alone does not recompute: the low-pass keeps the targets it had.
    filter.setFilter(F::lowPass, 0.3f, 0.0f);
    const float lowF = filter.lowPassF;
    filter.process(s.left.data(), s.right.data(), 32, F::highPass, 0.6f, 0.0f);
    filter.process(s.left.data(), s.right.data(), 32, F::lowPass, 0.6f, 0.0f);
    EXPECT_EQ(filter.lowPassF, lowF);
    EXPECT_EQ(filter.type, F::lowPass);
}

TEST(KvDirectFilter, DcResponseAndCleanStartAfterSetFilter)
{
    PtTestHost host;
    KvDirectFilter filter(host.info.get());
    for (int type : {F::lowPass, F::highPass})
    {
        filter.setFilter(type, 0.5f, 0.0f);
        Stereo s(20000, 1.0f);
        filter.process(s.left.data(), s.right.data(), 20000, type, 0.5f, 0.0f);
        EXPECT_NEAR(s.left.back(), type == F::lowPass ? 1.0f : 0.0f, 1e-4f) << type;
    }

    for (int type : {F::highPass, F::bandPass, F::lowPass, F::comb, F::ladder})
    {
        SCOPED_TRACE(type);
        KvDirectFilter used(host.info.get());
        Stereo noise(500);
        for (std::size_t i = 0; i < 500; ++i)
            noise.left[i] = noise.right[i] = float((i * 7919) % 200) / 100.0f - 1.0f;
        used.setFilter(type, 0.4f, 0.7f);
        used.process(noise.left.data(), noise.right.data(), 500, type, 0.4f, 0.7f);
        used.setFilter(type, 0.6f, 0.5f);
        KvDirectFilter fresh(host.info.get());
        fresh.setFilter(type, 0.6f, 0.5f);
        Stereo a(300), b(300);
        a.left[0] = a.right[0] = b.left[0] = b.right[0] = 1.0f;
        used.process(a.left.data(), a.right.data(), 300, type, 0.6f, 0.5f);
        fresh.process(b.left.data(), b.right.data(), 300, type, 0.6f, 0.5f);
        if (type != F::comb)
        {
            EXPECT_EQ(a.left, b.left);
            continue;
        }
        // The comb's write position stays where it was (its delay may truncate to one
        // sample less), but its lines start silent.
        EXPECT_LE(std::abs(firstSound(a.left) - firstSound(b.left)), 1);
    }
}

// Arguments no unit should pass still never read or write outside the comb line, never
// store anything for an empty call, and give finite output.
TEST(KvDirectFilter, HostileArgumentsStayInsideTheLine)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PtTestHost host;
    KvDirectFilter filter(host.info.get());
    const float cutoffs[] = {5.0f, 1.5f, 0.0f, -0.5f, -3000.0f, nan, 1e30f};
    const float resonances[] = {-0.5f, nan, 0.0f, 1.0f, 7.0f};
    for (float cutoff : cutoffs)
        for (float resonance : resonances)
        {
            SCOPED_TRACE(testing::Message() << cutoff << " " << resonance);
            filter.setFilter(F::comb, cutoff, resonance);
            Stereo s(4000, 0.5f);
            for (int at = 0; at < 4000; at += 500)
                filter.process(&s.left[std::size_t(at)], &s.right[std::size_t(at)], 500, F::comb,
                               cutoff, resonance);
            EXPECT_TRUE(std::isfinite(s.left.back()));
            EXPECT_TRUE(std::isfinite(s.right.back()));
            EXPECT_LE(filter.combDelay, 1599.0f);
            EXPECT_GE(filter.combDelay, 0.0f);
        }

    // Resonance held to 0..1: the band-pass stays stable.
    filter.setFilter(F::bandPass, 0.5f, 5.0f);
    Stereo s(20000, 0.5f);
    filter.process(s.left.data(), s.right.data(), 20000, F::bandPass, 0.5f, 5.0f);
    EXPECT_LT(std::fabs(s.left.back()), 1.0f);

    // An empty call stores nothing.
    const float before = filter.lastCutoffArgument;
    filter.process(s.left.data(), s.right.data(), 0, F::lowPass, 0.9f, 0.3f);
    filter.process(s.left.data(), s.right.data(), -5, F::lowPass, 0.9f, 0.3f);
    EXPECT_EQ(filter.lastCutoffArgument, before);
    EXPECT_EQ(filter.type, F::bandPass);
}

// After a rate drop the write position may lie past the new length: it wraps at the
// next step instead of running on.
TEST(KvDirectFilter, WritePositionWrapsAfterARateDrop)
{
    PtTestHost host;
    KvDirectFilter filter(host.info.get());
    filter.setFilter(F::comb, 1000.0f, 0.5f);
    Stereo s(1500, 0.25f);
    filter.process(s.left.data(), s.right.data(), 1500, F::comb, 1000.0f, 0.5f);
    ASSERT_EQ(filter.combWrite, 1500u);
    setRate(host, 22050.0, filter);
    ASSERT_EQ(filter.combLength, 800u);
    Stereo t(2048, 0.25f);
    for (int at = 0; at < 2048; at += 32)
    {
        filter.process(&t.left[std::size_t(at)], &t.right[std::size_t(at)], 32, F::comb, 1000.0f,
                       0.5f);
        ASSERT_LT(filter.combWrite, 800u) << at;
        ASSERT_TRUE(std::isfinite(t.left[std::size_t(at)]));
    }
}

// Tails of every type decay under flush-to-zero, as the audio callback runs them, without
// ever producing a denormal (the state-variable types may rest at a tiny normal value).
TEST(KvDirectFilter, SilenceAfterABurstEndsInZeros)
{
    KvFlushToZeroScope flush;
    PtTestHost host;
    for (int type : {F::highPass, F::bandPass, F::lowPass, F::comb, F::ladder})
    {
        KvDirectFilter filter(host.info.get());
        filter.setFilter(type, 0.3f, 0.8f);
        Stereo burst(2000, 0.0f);
        for (std::size_t i = 0; i < 2000; ++i)
            burst.left[i] = burst.right[i] = i % 2 ? 0.9f : -0.9f;
        filter.process(burst.left.data(), burst.right.data(), 2000, type, 0.3f, 0.8f);
        Stereo silence(1000000);
        for (std::size_t at = 0; at < silence.left.size(); at += 4000)
            filter.process(&silence.left[at], &silence.right[at], 4000, type, 0.3f, 0.8f);
        bool subnormal = false;
        for (std::size_t i = 0; i < silence.left.size(); ++i)
            subnormal = subnormal || std::fpclassify(silence.left[i]) == FP_SUBNORMAL ||
                        std::fpclassify(silence.right[i]) == FP_SUBNORMAL;
        EXPECT_FALSE(subnormal) << type;
        EXPECT_LT(std::fabs(silence.left.back()), 1e-30f) << type;
    }
}

TEST(KvDirectFilter, VectorStepsAreTheScalarFilterBitForBit)
{
    // Both channels in the lanes of one register against the readable filter, from random
    // states over random input, for runs of every length parity.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f), freq(0.01f, 0.9f),
        damping(0.1f, 1.9f);
    for (int32_t frames = 1; frames <= 9; ++frames)
        for (int round = 0; round < 20; ++round)
        {
            pttwin::Svf high[2], lowA[2], lowB[2];
            for (pttwin::Svf* s : {&high[0], &high[1], &lowA[0], &lowA[1], &lowB[0], &lowB[1]})
                *s = {sample(random), sample(random), sample(random)};
            const auto lanesOf = [](const pttwin::Svf& l, const pttwin::Svf& r)
            {
                return KvDirectFilter::SvfLanes{_mm_set_ps(0.0f, 0.0f, r.band, l.band),
                                                _mm_set_ps(0.0f, 0.0f, r.low, l.low),
                                                _mm_set_ps(0.0f, 0.0f, r.high, l.high)};
            };
            KvDirectFilter::SvfLanes h = lanesOf(high[0], high[1]);
            KvDirectFilter::SvfLanes a = lanesOf(lowA[0], lowA[1]);
            KvDirectFilter::SvfLanes b = lanesOf(lowB[0], lowB[1]);
            float f = freq(random), q = damping(random);
            const float fStep = 1e-4f * sample(random), qStep = 1e-4f * sample(random);
            for (int32_t i = 0; i < frames; ++i)
            {
                f += fStep;
                q += qStep;
                const float xl = sample(random), xr = sample(random);
                const __m128 x = _mm_set_ps(0.0f, 0.0f, xr, xl);
                float hp[4], lp[4];
                _mm_storeu_ps(hp,
                              KvDirectFilter::highPassStep(h, _mm_set1_ps(f), _mm_set1_ps(q), x));
                _mm_storeu_ps(lp,
                              KvDirectFilter::lowPassStep(a, b, _mm_set1_ps(f), _mm_set1_ps(q), x));
                for (int c = 0; c < 2; ++c)
                {
                    const float in = c == 0 ? xl : xr;
                    const float wantHigh = high[c].highPass(f, q, in);
                    const float wantLow = pttwin::lowPass(lowA[c], lowB[c], f, q, in);
                    ASSERT_EQ(std::memcmp(&hp[c], &wantHigh, 4), 0) << frames << " " << i;
                    ASSERT_EQ(std::memcmp(&lp[c], &wantLow, 4), 0) << frames << " " << i;
                }
            }
        }
}

// Block lengths of every parity, multiples of 4 and not, and long ones that cross the
// line's end more than once per call.
constexpr int32_t kBlockLengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10, 11,
                                     12, 13, 14, 15, 16, 17, 64, 65, 511, 512};

TEST(KvDirectFilter, CombLanesAreThePlainCombBitForBit)
{
    // The same arithmetic in the same order per channel: outputs, lines, write position and
    // glide must agree to the bit. Random cutoffs and resonances across their whole range
    // (a new pair on most calls, so the delay glides; the same pair now and then, so it is
    // held), input past the clamp, and a rate drop that leaves the write position beyond
    // the shorter line.
    struct Case
    {
        double rate, laterRate;
    } const cases[] = {{44100.0, 44100.0}, {48000.0, 48000.0}, {96000.0, 44100.0}};
    for (const Case& c : cases)
        for (int32_t frames : kBlockLengths)
        {
            SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << frames << " frames");
            std::mt19937 random(unsigned(frames) * 31u + unsigned(c.rate));
            std::uniform_real_distribution<float> unit(0.0f, 1.0f), sample(-2.0f, 2.0f);
            PtTestHost host(c.rate);
            KvDirectFilter filter(host.info.get());
            float cutoff = unit(random), resonance = unit(random);
            filter.setFilter(F::comb, cutoff, resonance);
            pttwin::DirectComb twin(filter);
            const int32_t calls = std::max(8, 6000 / frames);
            for (int32_t call = 0; call < calls; ++call)
            {
                if (call == calls / 2 && c.laterRate != c.rate)
                {
                    setRate(host, c.laterRate, filter);
                    twin.rateChanged();
                    // The step past the end of the shorter line is reached.
                    ASSERT_GE(filter.combWrite, filter.combLength);
                }
                if (call % 5 != 4) cutoff = unit(random), resonance = unit(random);
                Stereo s(std::size_t(frames), 0.0f);
                for (std::size_t i = 0; i < s.left.size(); ++i)
                    s.left[i] = sample(random), s.right[i] = sample(random);
                Stereo want = s;
                filter.prepare(frames, F::comb, cutoff, resonance);
                twin.delay = filter.currentA;
                filter.run(s.left.data(), s.right.data(), frames);
                twin.run(filter, want.left.data(), want.right.data(), frames);
                ASSERT_EQ(std::memcmp(s.left.data(), want.left.data(), s.left.size() * 4), 0)
                    << call;
                ASSERT_EQ(std::memcmp(s.right.data(), want.right.data(), s.right.size() * 4), 0)
                    << call;
                ASSERT_EQ(filter.combWrite, twin.write) << call;
                ASSERT_EQ(std::memcmp(&filter.currentA, &twin.delay, 4), 0) << call;
            }
            EXPECT_EQ(
                std::memcmp(filter.combLeft.data, twin.lines[0].data(), twin.lines[0].size() * 4),
                0);
            EXPECT_EQ(
                std::memcmp(filter.combRight.data, twin.lines[1].data(), twin.lines[1].size() * 4),
                0);
        }
}
