/*
 * Saves a filled client through the preset code, loads the file into a second client and compares
 * the two written-out states; a second test does the same for one zone of a lane. The fixture
 * gives both tests a temporary home with the preset folders in place, and a fake host whose static
 * callback every client is built with.
 */
#include "KvPluginStateTestSupport.h"
#include "core/KvCorePresetHost.h"
#include "core/KvPresetLibrary.h"
#include "core/KvPresets.h"
#include "support/KvFakeHost.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace
{
class CorePresetHostTest : public ::testing::Test
{
protected:
    CorePresetHostTest()
    {
        std::filesystem::create_directories(home.root + "/content/Presets/User");
        std::filesystem::create_directories(home.root + "/content/Effect Presets");
        presets.setContentPath(home.root + "/content/");
    }

    // Declaration order matters: presetHost refers to the client, and presets is built from
    // presetHost, library and the client's handOver, so each must exist before the next and
    // outlive it.
    KvTempHome home;
    KvFakeHost host;
    std::unique_ptr<KvUniClient> client = std::make_unique<KvUniClient>(KvFakeHost::callback);
    KvCorePresetHost presetHost{*client};
    KvPresetLibrary library{"kvpt", 3, 554534};
    KvPresets presets{presetHost, library, client->handOver};
};

TEST_F(CorePresetHostTest, PresetFilesCarryTheStateWithoutSettings)
{
    kvstate::fillPatterns(*client->patternEngine, 3);
    kvstate::fillSettings(*client);
    const std::string path = home.root + "/content/Presets/User/Full.kvpt";
    ASSERT_TRUE(presets.savePresetFile(path));

    auto other = std::make_unique<KvUniClient>(KvFakeHost::callback);
    KvCorePresetHost otherHost(*other);
    KvPresets otherPresets(otherHost, library, other->handOver);
    other->PatternTrig = 5;
    other->CCRecallLock = 0; // take the preset's MIDI-learn table too
    ASSERT_TRUE(otherPresets.loadPresetFile(path, true));
    EXPECT_EQ(other->PatternTrig, 5); // presets carry no settings
    EXPECT_EQ(other->presetPath, path);
    EXPECT_EQ(other->hostSync, 1.0f); // only the host's state sets the sync
    // The load leaves hostSync alone, as just checked, so it and reservedValue are copied over to
    // let the word comparison cover the rest.
    other->hostSync = client->hostSync.load();
    other->reservedValue = client->reservedValue;
    EXPECT_EQ(kvstate::writeWords(*other, false, false),
              kvstate::writeWords(*client, false, false));
}

TEST_F(CorePresetHostTest, EffectPresetsCarryTheSelectedZone)
{
    kvstate::fillPatterns(*client->patternEngine, 3);
    PtPatternEngine& engine = *client->patternEngine;
    const int lane = 6;
    PtZone* source = &engine.rows[engine.currentPattern][lane].zones[1];
    client->editContext->laneZone[lane] = source;
    ASSERT_NE(presets.saveEffectPreset(lane, home.root + "/content/zone.kves"), "");

    // A different zone of the same lane, so matching parameters can only have come from the file.
    PtZone* target = &engine.rows[engine.currentPattern][lane].zones[2];
    client->editContext->laneZone[lane] = target;
    // The result is the file's name without folder and extension: zone.kves gives "zone".
    ASSERT_EQ(presets.loadEffectPreset(lane, home.root + "/content/zone.kves"), "zone");
    for (int j = 0; j < PtZone::parameterSlots; ++j)
    {
        EXPECT_EQ(target->params[j].value, source->params[j].value);
        EXPECT_EQ(target->params[j].type, source->params[j].type);
    }
    EXPECT_NE(target->start, source->start); // the range stays
}
} // namespace
