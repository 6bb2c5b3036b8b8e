// Effect presets loaded into playing Spectrum, Tonalizer, Reverb and Level zones from another
// thread while the audio thread plays them: the units' setters only store, the audio
// side works out what follows from the values. Runs under ThreadSanitizer in CI.
#include "core/effect/KvEffect.h"
#include "support/PtPresetHandOver.h"

#include <gtest/gtest.h>

TEST(SoundingUnitsHandOver, EffectPresetsLoadIntoPlayingZones)
{
    PtPresetHandOver run;
    ASSERT_NO_FATAL_FAILURE(run.savePresets({5, 6, 12, 13}, 8,
                                            [](PtZone& zone, int variant)
                                            {
                                                for (int j = 0; j < 7; ++j)
                                                    zone.options[j] = uint8_t(variant);
                                            }));
    ASSERT_NO_FATAL_FAILURE(run.loadWhilePlaying());
    EXPECT_TRUE(run.outputStayedFinite());
    // The last preset reached the units.
    PtPatternEngine& engine = run.engine();
    EXPECT_FLOAT_EQ(engine.laneEffects[6]->value(0), 0.9f);
    EXPECT_FLOAT_EQ(engine.laneEffects[12]->value(2), 0.7f);
    EXPECT_EQ(engine.laneEffects[6]->getOption(1), 1);
    EXPECT_EQ(engine.laneEffects[13]->getOption(3), 1);
    EXPECT_EQ(engine.laneEffects[5]->getOption(3), 1);
}
