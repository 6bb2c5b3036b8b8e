/*
 * Checks a two-vowel formant filter: its parameters and menus, the PtFilter that forwards to it,
 * its derived numbers, its mix glide and its sound. Settings go in first and restart() then makes
 * them current at once; without a restart, a mix change glides over control ticks. The last test
 * runs the filter beside a plain twin and compares the output bits block by block.
 */
#include "effects/KvVowelFilter.h"
#include "effects/PtFilter.h"

#include "support/KvVowelFilterScalar.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

TEST(KvVowelFilter, ParametersNamesAndClamping)
{
    PtTestHost host;
    KvVowelFilter v(0, host.info.get());
    EXPECT_STREQ(v.name, "Vowelfilter");
    ASSERT_EQ(v.parameterCount, 4u);
    const char* names[] = {"Vowel A", "Vowel B", "Vowel Mix", "Resonance"};
    const float defaults[] = {0.1099f, 1.0f, 0.7299f, 1.0f};
    // A default of 1.0 is reported as it is, but the value in use stops at 0.99.
    const float values[] = {0.1099f, 0.99f, 0.7299f, 0.99f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(v.getParameterName(i), names[i]);
        EXPECT_EQ(v.getDefault(int32_t(i)), defaults[i]);
        EXPECT_EQ(v.value(i), values[i]);
    }
    EXPECT_TRUE(v.isBipolar(2));
    EXPECT_FALSE(v.isBipolar(0));
    // Nine steps for the two vowel parameters, one for each name listed below; 0 marks a parameter
    // without steps.
    EXPECT_EQ(v.getSteps(0, 0), 9.0f);
    EXPECT_EQ(v.getSteps(1, 3), 9.0f);
    EXPECT_EQ(v.getSteps(2, 0), 0.0f);

    v.setParameter(2, -5.0f);
    EXPECT_EQ(v.value(2), 0.01f);
    // NaN must not get through: the value stays at 0.01, the lower limit.
    v.setParameter(2, std::nanf(""));
    EXPECT_EQ(v.value(2), 0.01f);

    KvStringList steps;
    v.getStepNames(1, steps);
    EXPECT_EQ(steps, (KvStringList{"U", "O", "A:", "A", "OE", "UE", "AE", "E", "I"}));
    // Emptied first, so that a still empty list proves nothing was added.
    steps.clear();
    v.getStepNames(2, steps);
    EXPECT_TRUE(steps.empty());
}

TEST(KvVowelFilter, KindIncludesTheCombWithoutAMenuEntry)
{
    PtTestHost host;
    KvVowelFilter v(0, host.info.get());
    KvStringList menu;
    v.getOptionNames(0, menu);
    EXPECT_EQ(menu, (KvStringList{"Highpass", "Lowpass", "Bandpass", "Comb"}));
    v.setOption(0, 4);
    EXPECT_EQ(v.getOption(0), 4);
    v.setOption(0, 100);
    EXPECT_EQ(v.getOption(0), 4);
    // Out-of-range kinds leave 4 in place. A clamp would have turned -1 into 0.
    v.setOption(0, -1);
    EXPECT_EQ(v.getOption(0), 4);
}

TEST(PtFilter, ForwardsVowelParametersAndMenu)
{
    PtTestHost host;
    PtFilter f(8, host.info.get());
    // Filter 3, 4, 5, 6 drive vowel filter 0, 1, 3, 2.
    f.setParameter(3, 0.3f);
    f.setParameter(4, 0.4f);
    f.setParameter(5, 0.5f);
    // The four values differ, so a swapped route would show.
    f.setParameter(6, 0.6f);
    EXPECT_EQ(f.vowelFilter.value(0), 0.3f);
    EXPECT_EQ(f.vowelFilter.value(1), 0.4f);
    EXPECT_EQ(f.vowelFilter.value(3), 0.5f);
    EXPECT_EQ(f.vowelFilter.value(2), 0.6f);
    f.setParameter(0, 2.0f);
    EXPECT_EQ(f.value(0), 1.0f);

    f.setOption(3, 2);
    EXPECT_EQ(f.vowelFilter.getOption(0), 2);
    EXPECT_EQ(f.getOption(3), 2);
    f.setOption(3, 9); // the Filter's menu stops at "Comb" (3)
    // Here 9 is clamped to 3; had it been ignored, the 2 set before would remain.
    EXPECT_EQ(f.getOption(3), 3);
}

// The derived numbers at 44.1 kHz with 32-sample ticks.
TEST(KvVowelFilter, FormantsResonanceAndComb)
{
    PtTestHost host;
    host.info->setControlInterval(32);
    host.info->applySampleRate(44100.0);
    KvVowelFilter v(0, host.info.get());
    v.sampleRateChanged();
    v.setParameter(0, 0.0f); // "U"
    v.setParameter(1, 1.0f); // "I"
    v.setParameter(2, 0.5f);
    v.setParameter(3, 1.0f); // acts as 0.99
    v.setOption(0, KvVowelFilter::kCombKind);
    v.restart();
    EXPECT_FLOAT_EQ(v.frequency[0], 1760.0f);
    EXPECT_FLOAT_EQ(v.frequency[1], 560.0f);
    EXPECT_NEAR(v.resonanceT, 0.991593f, 1e-6f);
    EXPECT_NEAR(v.bandDamping, 0.0282386f, 1e-6f);
    // The comb feeds back with inverted sign, which puts its peak at the frequency whose half
    // period equals the delay.
    EXPECT_NEAR(v.combFeedback, -0.991593f, 1e-6f);

    // Comb delay at 320 Hz: 68.9 samples; the right output trails the left by one.
    v.setParameter(1, 0.0f);
    // Both vowels are now "U", so the mix no longer matters. Half a period of 320 Hz is 44100 /
    // 640 = 68.9 samples.
    v.restart();
    EXPECT_NEAR(v.formant[0].delay, 68.9f, 0.01f);
    std::vector<float> l(256, 0.0f), r(256, 0.0f);
    l[0] = r[0] = 1.0f;
    v.process(l.data(), r.data(), 256);
    int firstL = -1, firstR = -1;
    for (int i = 1; i < 256; ++i)
    {
        // The scan starts at 1 to skip the direct impulse.
        if (firstL < 0 && std::fabs(l[i]) > 0.01f) firstL = i;
        if (firstR < 0 && std::fabs(r[i]) > 0.01f) firstR = i;
    }
    EXPECT_GT(firstL, 20); // formant b (800 Hz) echoes first, after 27.6 samples
    EXPECT_EQ(firstR, firstL + 1);
}

// A Vowel Mix change glides over 24 ms of ticks: 33.075 at 44.1 kHz, reached on the 34th.
TEST(KvVowelFilter, MixGlideTakes34Ticks)
{
    PtTestHost host;
    host.info->setControlInterval(32);
    host.info->applySampleRate(44100.0);
    KvVowelFilter v(0, host.info.get());
    v.sampleRateChanged();
    v.setParameter(2, 0.2f);
    // Makes 0.2 the current mix, so that the next change has something to glide from.
    v.restart();
    v.setParameter(2, 0.8f);
    int ticks = 0;
    // The exact comparison requires the glide to land on its target, not just near it. The limit
    // of 100 ends the loop if it never does.
    while (v.mix != 0.8f && ticks < 100)
    {
        v.updateTargets();
        ++ticks;
    }
    EXPECT_EQ(ticks, 34);
}

// Every kind against the plain twin over random vowels, resonances and noise (loud enough
// for the comb's clamp and saturating write), in blocks of every length up to 40 that
// carry the state on: outputs must agree to the bit.
TEST(KvVowelFilter, EveryKindMatchesThePlainTwinToTheBit)
{
    for (double rate : {44100.0, 96000.0})
        for (int32_t kind = 0; kind <= KvVowelFilter::kCombKind; ++kind)
        {
            SCOPED_TRACE(::testing::Message() << rate << " Hz, kind " << kind);
            PtTestHost host;
            host.info->setControlInterval(32);
            host.info->applySampleRate(rate);
            KvVowelFilter v(0, host.info.get());
            v.sampleRateChanged();
            // The seed depends on the kind alone, so both rates get the same settings and noise.
            std::mt19937 random(unsigned(kind) * 7 + 3);
            std::uniform_real_distribution<float> unit(0.0f, 1.0f), signal(-1.6f, 1.6f);
            for (uint32_t p = 0; p < 4; ++p)
                v.setParameter(p, unit(random));
            v.setOption(0, kind);
            v.restart();
            // Stops if the kind was not taken, since the comparison would then test another one.
            ASSERT_EQ(v.kind, kind);
            KvVowelFilterTwin twin(float(rate), float(host.info->rateFactor));
            // Together 820 samples, many times the control interval of 32, in blocks that start at
            // varying points within it.
            for (int32_t frames = 1; frames <= 40; ++frames)
            {
                std::vector<float> l(static_cast<size_t>(frames)), r(l.size());
                for (size_t i = 0; i < l.size(); ++i)
                {
                    l[i] = signal(random);
                    r[i] = signal(random);
                }
                // Copied before process() overwrites the input, so the twin hears the same noise.
                std::vector<float> tl = l, tr = r;
                v.process(l.data(), r.data(), frames);
                twin.process(v, tl.data(), tr.data(), frames);
                // Stops at the first difference, because the filter state carries it into later
                // blocks.
                ASSERT_EQ(0, std::memcmp(l.data(), tl.data(), l.size() * sizeof(float)))
                    << "left, block of " << frames;
                ASSERT_EQ(0, std::memcmp(r.data(), tr.data(), r.size() * sizeof(float)))
                    << "right, block of " << frames;
            }
        }
}
