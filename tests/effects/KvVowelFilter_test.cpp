#include "effects/KvVowelFilter.h"
#include "effects/PtFilter.h"

#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KvVowelFilter, ParametersNamesAndClamping)
{
    PtTestHost host;
    KvVowelFilter v(0, host.info.get());
    EXPECT_STREQ(v.name, "Vowelfilter");
    ASSERT_EQ(v.parameterCount, 4u);
    const char* names[] = {"Vowel A", "Vowel B", "Vowel Mix", "Resonance"};
    const float defaults[] = {0.1099f, 1.0f, 0.7299f, 1.0f};
    const float values[] = {0.1099f, 0.99f, 0.7299f, 0.99f};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_STREQ(v.getParameterName(i), names[i]);
        EXPECT_EQ(v.getDefault(int32_t(i)), defaults[i]);
        EXPECT_EQ(v.value(i), values[i]);
    }
    EXPECT_TRUE(v.isBipolar(2));
    EXPECT_FALSE(v.isBipolar(0));
    EXPECT_EQ(v.getSteps(0, 0), 9.0f);
    EXPECT_EQ(v.getSteps(1, 3), 9.0f);
    EXPECT_EQ(v.getSteps(2, 0), 0.0f);

    v.setParameter(2, -5.0f);
    EXPECT_EQ(v.value(2), 0.01f);
    v.setParameter(2, std::nanf(""));
    EXPECT_EQ(v.value(2), 0.01f);

    KvStringList steps;
    v.getStepNames(1, steps);
    EXPECT_EQ(steps, (KvStringList{"U", "O", "A:", "A", "OE", "UE", "AE", "E", "I"}));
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
    EXPECT_EQ(f.getOption(3), 3);
}
