/*
 * Checks the gains a three-band equaliser settles at, how it glides there and what a rate change
 * does to it. A helper pairs one unit with its host, sets the bands and snaps the gains, so tests
 * of the settled response start without a glide. The tests of construction and gliding build the
 * unit directly instead.
 */
#include "core/effect/KvEQ.h"

#include "support/PtMeasure.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{
struct Eq
{
    // Must stay ahead of the unit: members die in reverse order, so the unit leaves the host's
    // effect list while that list still exists.
    PtTestHost host;
    KvEQ eq{0, host.info.get()};

    Eq(float low, float mid, float high)
    {
        eq.setParameter(KvEQ::low, low);
        eq.setParameter(KvEQ::mid, mid);
        eq.setParameter(KvEQ::high, high);
        eq.snapToTargets();
    }
    // Steady-state gain in dB of a sine at hz.
    double gainDb(double hz)
    {
        eq.reset();
        const std::size_t n = 44100;
        std::vector<float> l(n), r(n);
        for (std::size_t i = 0; i < n; ++i)
            l[i] = r[i] = float(std::sin(2.0 * ptmeasure::pi * hz * double(i) / 44100.0));
        eq.process(l.data(), r.data(), int32_t(n));
        // The first half second is dropped, so the start-up transient does not count towards the
        // level.
        const std::size_t settle = 22050;
        return ptmeasure::decibels(
            ptmeasure::amplitude(l.data() + settle, n - settle, hz, 44100.0));
    }
    float dcGain()
    {
        eq.reset();
        std::vector<float> l(44100, 1.0f), r(44100, 1.0f);
        eq.process(l.data(), r.data(), 44100);
        return l.back();
    }
};
} // namespace

TEST(KvEQ, CoefficientsJoinTheEffectList)
{
    PtTestHost host;
    {
        KvEQ eq(0, host.info.get());
        EXPECT_NEAR(eq.glide, 0.93124f, 1e-5f);
        EXPECT_NEAR(eq.f1, 0.0747976f, 1e-7f);
        EXPECT_NEAR(eq.f2, 0.1495952f, 1e-7f);
        EXPECT_EQ(eq.parameterCount, 3u);
        EXPECT_EQ(eq.getDefault(2), 0.5f);
        ASSERT_EQ(host.effects.size(), 1u);
        EXPECT_EQ(host.effects[0], &eq);
        host.info->applySampleRate(96000.0);
        // The broadcast finds the unit through the list it joined, and f1 is derived again:
        // 3298.575 / 96000 = 0.03436, against 0.0748 at 44100.
        notifySampleRateChanged(host.effects);
        EXPECT_NEAR(eq.f1, 3298.575f / 96000.0f, 1e-7f);
    }
    EXPECT_TRUE(host.effects.empty());
}

TEST(KvEQ, BandGains)
{
    struct Case
    {
        float low, mid, high;
        double hz, db;
    } const cases[] = {
        {0.5f, 0.0f, 0.5f, 525.0, -22.5},  {0.5f, 0.0f, 0.5f, 742.0, -18.1},
        {0.5f, 0.0f, 0.5f, 1050.0, -22.2}, {0.5f, 0.0f, 0.5f, 100.0, -0.8},
        {0.5f, 1.0f, 0.5f, 742.0, 10.2},   {0.5f, 0.5f, 1.0f, 15000.0, 11.9},
        {0.5f, 0.5f, 1.0f, 5000.0, 11.35},
    };
    for (const Case& c : cases)
    {
        Eq eq(c.low, c.mid, c.high);
        EXPECT_NEAR(eq.gainDb(c.hz), c.db, 0.3) << c.low << c.mid << c.high << " at " << c.hz;
    }
    // Low lifts through both sections: 1.875 squared at DC, 0.125 squared at 0.
    EXPECT_NEAR(Eq(1.0f, 0.5f, 0.5f).dcGain(), 3.515625f, 1e-3f);
    EXPECT_NEAR(Eq(0.0f, 0.5f, 0.5f).dcGain(), 0.015625f, 1e-4f);
}

TEST(KvEQ, FlatIsTheIdentity)
{
    Eq eq(0.5f, 0.5f, 0.5f);
    std::mt19937 random(3);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> l(10000), r(10000);
    for (std::size_t i = 0; i < l.size(); ++i)
        l[i] = r[i] = d(random);
    const std::vector<float> in = l;
    eq.eq.process(l.data(), r.data(), 10000);
    float worst = 0.0f;
    for (std::size_t i = 0; i < l.size(); ++i)
        worst = std::max(worst, std::fabs(l[i] - in[i]));
    EXPECT_LE(worst, 1e-6f);
}

TEST(KvEQ, GainsGlideUpWithoutSnapAndTargetsFollowOnTheAudioSide)
{
    PtTestHost host;
    KvEQ eq(0, host.info.get());
    float l[3] = {1.0f, 1.0f, 1.0f}, r[3] = {1.0f, 1.0f, 1.0f};
    eq.process(l, r, 3);
    // Gains start at 0 and close in on 1 by the glide factor, and the low gain acts twice, so
    // sample n is (1 - glide^(n+1)) squared: 0.06876 squared = 0.00473, then 0.13279 squared =
    // 0.01763.
    EXPECT_NEAR(l[0], 0.00473f, 2e-5f);
    EXPECT_NEAR(l[1], 0.01763f, 2e-5f);
    EXPECT_NEAR(l[2], 0.03703f, 2e-5f);

    // A value set from another thread is only stored; the audio side derives the target.
    eq.setParameter(KvEQ::low, 1.0f);
    // This 1.0 is still the target of the flat setting 0.5, not the value just stored; that one
    // gives 1.875 after the next process call.
    EXPECT_EQ(eq.targetLow, 1.0f);
    eq.process(l, r, 1);
    EXPECT_EQ(eq.targetLow, 1.875f);
    // Values far outside 0..1 are held there.
    eq.setParameter(KvEQ::mid, 1e30f);
    eq.setParameter(KvEQ::high, NAN);
    eq.snapToTargets();
    EXPECT_EQ(eq.gainMid, 3.75f);
    EXPECT_EQ(eq.gainHigh, 1.0f);
}

TEST(KvEQ, RateChangeToTheSameRateClearsTheState)
{
    Eq used(0.9f, 0.2f, 0.7f);
    Eq fresh(0.9f, 0.2f, 0.7f);
    std::vector<float> l(500, 0.7f), r(500, -0.7f);
    used.eq.process(l.data(), r.data(), 500);
    used.eq.sampleRateChanged();
    // One impulse, then silence: state left over from the 500 samples would show up in the exact
    // comparison.
    float a[64] = {1.0f}, b[64] = {1.0f}, ar[64] = {}, br[64] = {};
    used.eq.process(a, ar, 64);
    fresh.eq.process(b, br, 64);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(a[i], b[i]) << i;
}
