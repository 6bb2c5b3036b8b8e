/*
 * Checks the dry/wet mixer's gain laws, ramps and handover of changes, largely by reading its
 * fields. A setter on an idle mixer turns law and mix into four target gains at once; process then
 * moves the current gains there over 32 samples and writes the mix into the dry buffers. While
 * busy is set, a setter leaves only a pending request, which the next process call or a later
 * setter takes up. Several tests therefore run a 32-sample warm-up block first, so that what
 * follows plays settled gains.
 */
#include "core/sequencer/KvDryWetMixer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
struct Gains
{
    // Order: dry left, dry right, wet left, wet right, as in the mixer's own gain arrays.
    float g[4];
};

void expectGains(const float* actual, const Gains& expected, const char* what)
{
    for (int c = 0; c < 4; ++c)
        EXPECT_NEAR(actual[c], expected.g[c], 1e-6f) << what << " channel " << c;
}

// Four signals with distinct constant levels, so each output sample shows both gains.
struct Block
{
    std::vector<float> dl, dr, wl, wr;
    explicit Block(int n, float dry = 1.0f, float wet = 10.0f)
        : dl(n, dry), dr(n, dry), wl(n, wet), wr(n, wet)
    {
    }
    // Mixes in place: the dry buffers receive the result and the wet ones the scaled wet signal,
    // so a test that needs the input afterwards must copy it first.
    void run(KvDryWetMixer& m, int offset, int n)
    {
        m.process(dl.data() + offset, dr.data() + offset, wl.data() + offset, wr.data() + offset,
                  n);
    }
    void run(KvDryWetMixer& m) { run(m, 0, static_cast<int>(dl.size())); }
};

// The same length and seed give the same samples again, which lets separate runs be compared bit
// for bit.
Block randomBlock(int n, unsigned seed)
{
    Block b(n);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (auto* v : {&b.dl, &b.dr, &b.wl, &b.wr})
        for (float& x : *v)
            x = d(rng);
    return b;
}
} // namespace

TEST(DryWetMixer, LawTable)
{
    struct Case
    {
        int law;
        float mix;
        Gains gains;
    };
    // The square root of 0.75: law 1 takes the roots of 1 - mix and mix, so the squares of its dry
    // and wet gains add up to 1.
    const float r = 0.8660254f;
    const Case cases[] = {
        {0, 0.0f, {1, 1, 0, 0}},
        {0, 0.25f, {0.75f, 0.75f, 0.25f, 0.25f}},
        {0, 1.0f, {0, 0, 1, 1}},
        {1, 0.0f, {1, 1, 0, 0}},
        {1, 0.25f, {r, r, 0.5f, 0.5f}},
        {1, 0.5f, {0.70710677f, 0.70710677f, 0.70710677f, 0.70710677f}},
        {1, 1.0f, {0, 0, 1, 1}},
        {2, 0.0f, {1, 1, 0, 0}},
        {2, 0.25f, {1, 1, 0.25f, 0.25f}},
        {2, 1.0f, {1, 1, 1, 1}},
        {3, 0.0f, {0, 0, 1, 1}},
        {3, 0.25f, {0.25f, 0.25f, 1, 1}},
        {3, 1.0f, {1, 1, 1, 1}},
        {4, 0.0f, {0, 0, 0, 0}},
        {4, 0.25f, {0, 0, 0.25f, 0.25f}},
        {4, 1.0f, {0, 0, 1, 1}},
        {5, 0.0f, {0, 0, 1, 0}},
        {5, 0.25f, {0, 0, 1, 0.5f}},
        {5, 0.5f, {0, 0, 1, 1}},
        {5, 0.75f, {0, 0, 0.5f, 1}},
        {5, 1.0f, {0, 0, 0, 1}},
        {6, 0.0f, {0.5f, 0.5f, 1, 0}},
        {6, 0.25f, {0.5f, 0.5f, 0.75f, 0.25f}},
        {6, 1.0f, {0.5f, 0.5f, 0, 1}},
    };
    for (const Case& c : cases)
    {
        KvDryWetMixer m;
        m.setMode(c.law);
        m.setMix(c.mix);
        std::string what = "law " + std::to_string(c.law) + " mix " + std::to_string(c.mix);
        expectGains(m.targetGains, c.gains, what.c_str());

        // After the ramp the output is exactly dry x gain + wet x gain.
        Block warm(KvDryWetMixer::kRampLength);
        warm.run(m);
        Block b(8, 1.0f, 10.0f);
        b.run(m);
        // For example, law 5 at mix 0.75 has wet gains 0.5 and 1 and no dry, so left reads 5 and
        // right 10.
        EXPECT_NEAR(b.dl[7], c.gains.g[0] + 10.0f * c.gains.g[2], 1e-5f) << what;
        EXPECT_NEAR(b.dr[7], c.gains.g[1] + 10.0f * c.gains.g[3], 1e-5f) << what;
    }
}

TEST(DryWetMixer, UnknownLawKeepsTargets)
{
    KvDryWetMixer m;
    m.setMix(0.25f);
    // One past the highest law in the table. The mix was moved to 0.25 first, so that kept targets
    // differ from a new mixer's {0, 0, 1, 1}.
    m.setMode(7);
    expectGains(m.targetGains, {0.75f, 0.75f, 0.25f, 0.25f}, "law 7");
    m.setMode(-1);
    expectGains(m.targetGains, {0.75f, 0.75f, 0.25f, 0.25f}, "law -1");
}

TEST(DryWetMixer, NewMixerIsExactlyWet)
{
    KvDryWetMixer m;
    EXPECT_EQ(m.rampRemaining, 0);
    Block b = randomBlock(257, 1);
    std::vector<float> wl = b.wl, wr = b.wr;
    b.run(m);
    EXPECT_EQ(b.dl, wl);
    EXPECT_EQ(b.dr, wr);
}

TEST(DryWetMixer, RampAcrossTwoBlocksOfSixteen)
{
    KvDryWetMixer m;
    m.setMix(0.0f);
    ASSERT_EQ(m.rampRemaining, 32);
    Block b(32, 1.0f, 0.0f); // output shows the dry gain alone
    Block w(32, 0.0f, 1.0f); // output shows the wet gain alone
    // The wet gain needs its own mixer, since running both blocks through one would advance its
    // ramp twice.
    KvDryWetMixer m2;
    m2.setMix(0.0f);
    b.run(m, 0, 16);
    w.run(m2, 0, 16);
    for (int i = 0; i < 16; ++i)
    {
        // Sample i plays the gain after i steps, so the first still has the old gain and the last,
        // 31, has 31/32 = 0.96875. The target itself is first heard on the sample after the ramp.
        EXPECT_EQ(b.dl[i], i / 32.0f) << i;
        EXPECT_EQ(w.dl[i], 1.0f - i / 32.0f) << i;
    }
    expectGains(m.currentGains, {0.5f, 0.5f, 0.5f, 0.5f}, "halfway");
    EXPECT_EQ(m.rampRemaining, 16);
    b.run(m, 16, 16);
    EXPECT_EQ(b.dl[31], 0.96875f);
    EXPECT_EQ(m.rampRemaining, 0);
    expectGains(m.currentGains, {1, 1, 0, 0}, "end");
}

TEST(DryWetMixer, RampEndsInsideALongerBlock)
{
    KvDryWetMixer m;
    m.setMode(1);
    m.setMix(0.3f);
    Block b(64, 1.0f, 10.0f);
    b.run(m);
    const float expected = std::sqrt(0.7f) + 10.0f * std::sqrt(0.3f);
    for (int i = 32; i < 64; ++i)
        EXPECT_EQ(b.dl[i], expected) << i;
    // No click: every step moves by at most a 32nd of the whole change.
    const float total = std::fabs(expected - 10.0f);
    // The output falls from 10 to about 6.314, so a step may be about 0.115; the factor 1.001
    // leaves room for float rounding.
    for (int i = 1; i < 64; ++i)
        EXPECT_LE(std::fabs(b.dl[i] - b.dl[i - 1]), total / 32.0f * 1.001f) << i;
}

TEST(DryWetMixer, BlockAndSplitGiveTheSameSamples)
{
    // Each row adds up to 300, with zeros as padding. The cuts fall inside the 32-sample ramp, at
    // its end, and one sample before and after it.
    const int splits[][4] = {{300, 0, 0, 0},  {1, 299, 0, 0},   {16, 16, 268, 0},
                             {7, 13, 5, 275}, {33, 3, 64, 200}, {31, 2, 100, 167}};
    for (int law = 0; law < KvDryWetMixer::kLawCount; ++law)
    {
        std::vector<float> reference;
        for (const auto& split : splits)
        {
            KvDryWetMixer m;
            m.setMode(law);
            m.setMix(0.37f);
            Block b = randomBlock(300, 7 + law);
            int offset = 0;
            for (int piece : split)
            {
                if (piece == 0) break;
                b.run(m, offset, piece);
                offset += piece;
            }
            ASSERT_EQ(offset, 300);
            if (reference.empty())
                reference = b.dl;
            else
                EXPECT_EQ(b.dl, reference) << "law " << law << " first piece " << split[0];
        }
    }
}

TEST(DryWetMixer, VectorPathMatchesScalarAtEveryOffset)
{
    for (int offset = 0; offset < 4; ++offset)
    {
        KvDryWetMixer m;
        // Law 6 at 0.61 gives wet gains of about 0.39 and 0.61, so swapped channels would show.
        m.setMode(6);
        m.setMix(0.61f);
        Block warm(32);
        warm.run(m);
        Block b = randomBlock(64 + offset + 5, 3);
        Block ref = b;
        // The offset shifts the buffers' alignment one float at a time, and the 5 samples beyond
        // 64 leave a remainder after groups of four.
        b.run(m, offset, 64 + 5);
        const float* g = m.currentGains;
        for (int i = offset; i < 64 + offset + 5; ++i)
        {
            // The scaled wet value is rounded to float before the sum, because the comparisons
            // below are exact.
            float wl = ref.wl[i] * g[2], wr = ref.wr[i] * g[3];
            EXPECT_EQ(b.dl[i], ref.dl[i] * g[0] + wl) << offset << " " << i;
            EXPECT_EQ(b.dr[i], ref.dr[i] * g[1] + wr) << offset << " " << i;
            EXPECT_EQ(b.wl[i], wl);
        }
    }
}

TEST(DryWetMixer, PendingMixWaitsForTheNextBlockWithoutRamp)
{
    KvDryWetMixer m;
    m.busy = 1; // as if the audio thread were inside process
    m.setMix(0.0f);
    expectGains(m.targetGains, {0, 0, 1, 1}, "targets while busy");
    expectGains(m.currentGains, {0, 0, 1, 1}, "current while busy");
    m.setMode(2); // keeps the pending 0.0 instead of the old mix
    EXPECT_EQ(m.pendingMix.load(), 0.0f);
    m.busy = 0;

    Block first(16, 1.0f, 10.0f);
    first.run(m); // adopts mix 0, plays the old gains
    EXPECT_EQ(first.dl[15], 10.0f);
    EXPECT_EQ(m.mix, 0.0f);
    // Still the full 32: the 16 samples of the adopting block did not count towards the ramp.
    EXPECT_EQ(m.rampRemaining, 32);
    Block second(40, 1.0f, 10.0f);
    second.run(m);
    EXPECT_EQ(second.dl[0], 10.0f);
    EXPECT_EQ(second.dl[39], 1.0f); // law 2 at mix 0: dry only
    EXPECT_EQ(m.rampRemaining, 0);
}

TEST(DryWetMixer, OutOfRangeMixNeverGivesNaN)
{
    // Under law 1 an unchecked -0.01 or 1.01 would put a negative number under a square root and
    // give NaN.
    for (float bad : {-0.01f, 1.01f, -100.0f, std::nanf(""), INFINITY})
    {
        for (int law = 0; law < KvDryWetMixer::kLawCount; ++law)
        {
            KvDryWetMixer m;
            m.setMode(law);
            m.setMix(bad);
            for (float g : m.targetGains)
                EXPECT_TRUE(std::isfinite(g) && g >= 0.0f && g <= 1.0f) << law << " " << bad;
        }
    }
}

TEST(DryWetMixer, NoWetShortcutWhileGainsStillBelongToTheOldLaw)
{
    KvDryWetMixer m;
    m.setMode(2); // gains {1, 1, 1, 1}: wet right is exactly 1
    Block warm(32);
    warm.run(m);
    m.busy = 1;
    m.setMode(0);
    m.busy = 0;
    Block b(8, 1.0f, 10.0f);
    // The block adopts law 0, whose targets at mix 1 are {0, 0, 1, 1}, while the current gains are
    // still all 1. Copying the wet signal on the strength of the new law would give 10 and drop
    // the dry part.
    b.run(m);
    EXPECT_EQ(b.dl[0], 11.0f); // the old gains, dry included
}

TEST(DryWetMixer, HoldDryGivesTheDrySignalUnderEveryLaw)
{
    for (int law = 0; law < KvDryWetMixer::kLawCount; ++law)
    {
        for (float mix : {0.0f, 0.4f, 1.0f})
        {
            KvDryWetMixer m;
            m.setMode(law);
            m.setMix(mix);
            Block warm(32);
            warm.run(m);
            m.setHoldDry(true);
            // Laws 0, 1 and 2 at mix 0 already have gains {1, 1, 0, 0}, so no ramp starts and the
            // flag is set at once.
            EXPECT_EQ(m.reachedDry, m.rampRemaining == 0); // already dry: nothing to wait for
            Block ramp(32);
            ramp.run(m);
            EXPECT_TRUE(m.reachedDry);
            Block b = randomBlock(50, 11);
            std::vector<float> dry = b.dl;
            b.run(m);
            EXPECT_EQ(b.dl, dry) << law << " " << mix;
            m.setHoldDry(false);
            EXPECT_FALSE(m.reachedDry);
        }
    }
}

TEST(DryWetMixer, LaneFadeInFromDry)
{
    KvDryWetMixer m;
    const float dry[4] = {1, 1, 0, 0};
    // Must come before setMix, because the ramp starts from the current gains; a new mixer's would
    // make the first sample 0 instead of 1.
    m.setCurrentGains(dry);
    m.setMix(0.5f);
    EXPECT_EQ(m.rampRemaining, 32);
    Block b(32, 1.0f, 0.0f);
    b.run(m);
    EXPECT_EQ(b.dl[0], 1.0f);
    // Halfway from 1 to 0.5.
    EXPECT_EQ(b.dl[16], 0.75f);
}

TEST(DryWetMixer, LaterDirectChangeOverridesAnOlderPendingOne)
{
    KvDryWetMixer m;
    m.busy = 1;
    m.setMix(0.1f);
    m.busy = 0;
    m.setMix(0.5f);
    Block b(64);
    b.run(m);
    // A stale 0.1 would be adopted in the first run and reach the gains only in the second, so one
    // run could miss it.
    b.run(m);
    EXPECT_EQ(m.mix, 0.5f);
    EXPECT_EQ(m.currentGains[2], 0.5f);

    m.busy = 1;
    m.setMix(0.2f);
    m.busy = 0;
    m.setMode(2); // applies the waiting 0.2 rather than dropping it
    EXPECT_EQ(m.mix, 0.2f);
    // -1 marks the slot as empty; a real mix lies between 0 and 1.
    EXPECT_EQ(m.pendingMix.load(), -1.0f);
}
