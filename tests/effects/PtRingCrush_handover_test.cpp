// Effect presets loaded into playing Ring and Crush zones from another thread while the
// audio thread plays them: the units' setters only store, the audio side works out
// what follows from the values. Runs under ThreadSanitizer in CI.
#include "effects/PtOverdrive.h"
#include "effects/PtRing.h"
#include "support/PtPresetHandOver.h"

#include <gtest/gtest.h>

TEST(RingCrushHandOver, EffectPresetsLoadIntoPlayingZones)
{
    PtPresetHandOver run;
    ASSERT_NO_FATAL_FAILURE(run.savePresets({3, 7}, 6,
                                            [](PtZone& zone, int variant)
                                            {
                                                zone.options[0] = uint8_t(variant);
                                                zone.options[2] = uint8_t(variant + 1);
                                                zone.options[4] = uint8_t(variant * 3);
                                                zone.options[5] = uint8_t(variant * 3);
                                            }));
    ASSERT_NO_FATAL_FAILURE(run.loadWhilePlaying());
    EXPECT_TRUE(run.outputStayedFinite());
    // The last preset reached the units.
    PtPatternEngine& engine = run.engine();
    EXPECT_FLOAT_EQ(engine.laneEffects[3]->value(0), 0.9f);
    EXPECT_EQ(engine.laneEffects[7]->getOption(4), 3);
}
