// Effect presets loaded into a playing Filter zone from another thread while the audio
// thread plays it: the setters only store, the audio side derives the cutoff, Q, the
// sections' design and the vowel coefficients. The two presets differ in type (a 24 dB
// section and the "Moog 4" ladder) and vowel kind, so each load changes the running path.
// Runs under ThreadSanitizer in CI.
#include "effects/PtFilter.h"
#include "support/PtPresetHandOver.h"

#include <gtest/gtest.h>

TEST(FilterHandOver, EffectPresetsLoadIntoAPlayingZone)
{
    constexpr int kFilterLane = 8;
    PtPresetHandOver run;
    ASSERT_NO_FATAL_FAILURE(run.savePresets({kFilterLane}, 7,
                                            [](PtZone& zone, int variant)
                                            {
                                                zone.options[0] = uint8_t(variant == 0 ? 8 : 15);
                                                zone.options[3] = uint8_t(2 - variant);
                                            }));
    ASSERT_NO_FATAL_FAILURE(run.loadWhilePlaying());
    EXPECT_TRUE(run.outputStayedFinite());
    // The last preset reached the unit and its vowel filter.
    auto& filter = dynamic_cast<PtFilter&>(*run.engine().laneEffects[kFilterLane]);
    EXPECT_FLOAT_EQ(filter.value(PtFilter::FilterVowel), 0.7f);
    EXPECT_EQ(filter.getOption(0), 15);
    EXPECT_EQ(filter.getOption(3), 1);
    EXPECT_EQ(filter.type, 15);
    EXPECT_FLOAT_EQ(filter.vowelFilter.value(0), 0.6f);
}
