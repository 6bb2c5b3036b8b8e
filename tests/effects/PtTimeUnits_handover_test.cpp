// Effect presets loaded into playing Phaser, Modulation and Delay zones from another
// thread while the audio thread plays them: the units' setters only store, the audio
// side works out what follows from the values. Runs under ThreadSanitizer in CI.
#include "core/effect/KvEffect.h"
#include "support/PtPresetHandOver.h"

#include <gtest/gtest.h>

TEST(TimeUnitsHandOver, EffectPresetsLoadIntoPlayingZones)
{
    PtPresetHandOver run;
    // Time modes, shapes, ranges, polarities, routings and filters all change.
    ASSERT_NO_FATAL_FAILURE(run.savePresets(
        {9, 10, 11}, 6,
        [](PtZone& zone, int variant)
        {
            for (int j = 0; j < 6; ++j)
                zone.options[j] = uint8_t(variant == 0 ? 0 : j == 3 ? 6 : 1 + j % 2);
        }));
    ASSERT_NO_FATAL_FAILURE(run.loadWhilePlaying());
    EXPECT_TRUE(run.outputStayedFinite());
    // The last preset reached the units.
    PtPatternEngine& engine = run.engine();
    EXPECT_FLOAT_EQ(engine.laneEffects[9]->value(0), 0.9f);
    EXPECT_EQ(engine.laneEffects[9]->getOption(3), 6);
    EXPECT_FLOAT_EQ(engine.laneEffects[10]->value(4), 0.5f);
    EXPECT_EQ(engine.laneEffects[11]->getOption(5), 3); // "Comb"
}
