// Effect presets loaded into playing Looper B, Grain and Vinyl zones from another thread
// while the audio thread plays them: the units' setters only store, and what follows
// from the values (Grain's tempo, grain length and ratio) is worked out on the audio
// thread. Runs under ThreadSanitizer in CI.
#include "effects/KvGrainChild.h"
#include "effects/PtLooper.h"
#include "effects/PtVinyl.h"
#include "support/PtPresetHandOver.h"

#include <gtest/gtest.h>

TEST(RecordingUnitsHandOver, EffectPresetsLoadIntoPlayingZones)
{
    PtPresetHandOver run;
    const std::vector<int> lanes = {1, 2, 4};
    ASSERT_NO_FATAL_FAILURE(run.savePresets(lanes, 6,
                                            [](PtZone& zone, int variant)
                                            {
                                                for (int j = 0; j < 6; ++j)
                                                    zone.options[j] = uint8_t(variant);
                                            }));
    ASSERT_NO_FATAL_FAILURE(run.loadWhilePlaying());
    EXPECT_TRUE(run.outputStayedFinite());
    // The last preset reached the units.
    PtPatternEngine& engine = run.engine();
    for (const int lane : lanes)
        EXPECT_FLOAT_EQ(engine.laneEffects[lane]->value(0), 0.9f) << lane;
    EXPECT_EQ(engine.laneEffects[2]->getOption(KvGrainChild::Pitch), 1);
    EXPECT_EQ(engine.laneEffects[4]->getOption(PtVinyl::Pattern), 1);
}
