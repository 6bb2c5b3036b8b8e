/*
 * Saves a preset file from one client and loads it into another, to check what a preset carries
 * and what it leaves to the receiving client. KvPresets works directly on a KvUniClient here, so
 * the whole path from state to file and back is run.
 */
#include "core/presets/KvPresetLibrary.h"
#include "core/presets/KvPresets.h"
#include "effects/PtEffectFactory.h"
#include "support/KvFakeHost.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace
{
class StatePresetFilesTest : public ::testing::Test
{
protected:
    StatePresetFilesTest()
    {
        std::filesystem::create_directories(home.root + "/content/Presets/User");
        std::filesystem::create_directories(home.root + "/content/Effect Presets");
        presets.setContentPath(home.root + "/content/");
    }

    KvTempHome home;
    KvFakeHost host;
    std::unique_ptr<KvUniClient> client =
        std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    KvPresetLibrary library{"kvpt", 3, 554534};
    // It is built from client and library, so both must be declared before it.
    KvPresets presets{*client, library, client->handOver};
};

TEST_F(StatePresetFilesTest, PresetFilesCarryTheStateWithoutSettings)
{
    kvstate::fillPatterns(*client->patternEngine, 3);
    kvstate::fillSettings(*client);
    const std::string path = home.root + "/content/Presets/User/Full.kvpt";
    ASSERT_TRUE(presets.savePresetFile(path));

    auto other = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    KvPresets otherPresets(*other, library, other->handOver);
    other->PatternTrig = 5;
    other->CCRecallLock = 0; // take the preset's MIDI-learn table too
    ASSERT_TRUE(otherPresets.loadPresetFile(path, true));
    EXPECT_EQ(other->PatternTrig, 5); // presets carry no settings
    EXPECT_EQ(other->presetPath, path);
    EXPECT_EQ(other->hostSync, 1.0f); // only the host's state sets the sync
    // These two may differ after a preset load; once they are copied over, the rest of the state
    // must match word for word.
    other->hostSync = client->hostSync.load();
    other->reservedValue = client->reservedValue;
    EXPECT_EQ(kvstate::writeWords(*other, false, false),
              kvstate::writeWords(*client, false, false));
}

} // namespace
