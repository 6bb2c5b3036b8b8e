/*
 * Builds a KvUniClient against registry values prepared beforehand and checks what its constructor
 * makes of them. Values go in through the registry functions, the client is constructed, and then
 * its members or the same key are examined; a value written after construction would come too late
 * for these checks. The later tests turn the direction round: a start without a content path
 * stores the preset folders itself, and repeated starts must leave the registry file alone unless
 * a stored value differs.
 */
#include "core/client/KvUniClient.h"
#include "effects/PtEffectFactory.h"
#include "platform/KvRegistry.h"
#include "support/KvFakeHost.h"
#include "support/KvFileWrites.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace
{
class UserSettingsTest : public ::testing::Test
{
protected:
    // Opens and closes the key around each write, so no handle of the test is open when a client
    // starts. A failed ASSERT_NE leaves only this helper; the calling test goes on.
    void writeDword(const char* name, uint32_t value, const std::string& subKey = {})
    {
        KvRegistryKey* key = regOpenKey("Parvatone2", subKey);
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(regWriteDword(key, name, value));
        regCloseKey(key);
    }
    // Gives an empty string when the key cannot be opened, so callers check for emptiness before
    // they rely on the text.
    std::string readString(const char* name, const std::string& subKey = {})
    {
        KvRegistryKey* key = regOpenKey("Parvatone2", subKey);
        std::string out;
        if (key != nullptr) regReadString(key, name, out);
        regCloseKey(key);
        return out;
    }

    KvTempHome home;
    KvFakeHost host;
};

TEST_F(UserSettingsTest, AbsentValuesKeepTheDefaults)
{
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    EXPECT_EQ(client.CCRecallLock, 1);
    EXPECT_EQ(client.PatternTrig, 1);
    EXPECT_EQ(client.LinkLoopbar, 1);
    EXPECT_EQ(client.RetrigManualClock, 1);
    EXPECT_EQ(client.Midiperzone, 0);
    EXPECT_EQ(client.Random, 0);
}

TEST_F(UserSettingsTest, StoredValuesAreRead)
{
    // Each row ties a registry name to the member it must reach. For the six settings whose
    // defaults are tested above, the stored value differs from the default, such as PatternTrig 4
    // against 1, so an ignored value cannot pass.
    const struct
    {
        const char* name;
        uint32_t value;
        KvRelaxed<int32_t> KvUniClient::*member;
    } cases[] = {{"Midiperzone", 1, &KvUniClient::Midiperzone},
                 {"CCRecallLock", 0, &KvUniClient::CCRecallLock},
                 {"ignorePrgChange", 1, &KvUniClient::ignorePrgChange},
                 {"Random", 2, &KvUniClient::Random},
                 {"PatternTrig", 4, &KvUniClient::PatternTrig},
                 {"prioritizeAutomation", 1, &KvUniClient::prioritizeAutomation},
                 {"LinkLoopbar", 0, &KvUniClient::LinkLoopbar},
                 {"MouseWheelRastered", 1, &KvUniClient::MouseWheelRastered},
                 {"RetrigManualClock", 0, &KvUniClient::RetrigManualClock}};
    for (const auto& c : cases)
        writeDword(c.name, c.value);
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    for (const auto& c : cases)
        EXPECT_EQ((client.*c.member).load(), int32_t(c.value)) << c.name;
}

TEST_F(UserSettingsTest, HandEditedMenuSettingsAreHeldToTheirMenus)
{
    // PatternTrig feeds the note window arithmetic on the audio thread.
    writeDword("PatternTrig", 200000000);
    // As a signed 32-bit number this is -1, so it must end at the lower bound 0, while the large
    // positive PatternTrig ends at its upper bound 6.
    writeDword("Random", 0xFFFFFFFFu);
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    EXPECT_EQ(client.PatternTrig, 6);
    EXPECT_EQ(client.Random, 0);
}

TEST_F(UserSettingsTest, MissingContentPathSetsUpThePresetFolders)
{
    KvRegistryKey* key = regOpenKey("Parvatone2");
    ASSERT_NE(key, nullptr);
    regWriteString(key, "installpath", home.root + "/install");
    regCloseKey(key);
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    const std::string content = readString("contentpath");
    ASSERT_FALSE(content.empty());
    // The stored content path may or may not end in a slash; the folders below it are expected
    // with exactly one.
    std::string withSlash = content.back() == '/' ? content : content + "/";
    EXPECT_EQ(readString("presetpath"), withSlash + "Presets/");
    EXPECT_EQ(readString("presetsavepath"), withSlash + "Presets/User/");
    EXPECT_EQ(readString("samplePath", "Host"),
              home.root + "/install/Demo Sounds/Straight Beat.wav");
}

TEST_F(UserSettingsTest, AStartWritesOnlyTheValuesThatChanged)
{
    // The content folder is missing, so every start sets up the paths again.
    KvRegistryKey* key = regOpenKey("Parvatone2");
    ASSERT_NE(key, nullptr);
    regWriteString(key, "installpath", home.root + "/install");
    regCloseKey(key);
    {
        // The inner scope destroys the client before the file time is read, so writes from its
        // destruction count as part of the first start.
        KvUniClient first(KvFakeHost::callback, ptMakeLaneUnit);
    }
    const std::string file = kvRegistryFilePath("Parvatone2");
    ASSERT_FALSE(std::filesystem::exists(readString("contentpath")));
    const auto modified = std::filesystem::last_write_time(file);
    KvFileWrites writes(file);
    ASSERT_TRUE(writes.watching());
    for (int start = 0; start < 3; ++start)
    {
        KvUniClient again(KvFakeHost::callback, ptMakeLaneUnit);
    }
    EXPECT_EQ(writes.take(), 0);
    EXPECT_EQ(std::filesystem::last_write_time(file), modified);

    // One value differs from what a start stores: one write puts it back.
    writeDword("updatePathes", 1);
    // Taking the count here removes the test's own write from it, so the next count holds only
    // what the start wrote.
    ASSERT_EQ(writes.take(), 1);
    {
        KvUniClient again(KvFakeHost::callback, ptMakeLaneUnit);
    }
    EXPECT_EQ(writes.take(), 1);
    key = regOpenKey("Parvatone2");
    // Starts at 1 so that a read that leaves it untouched cannot pass for the expected 0.
    uint32_t update = 1;
    EXPECT_TRUE(regReadDword(key, "updatePathes", update));
    EXPECT_EQ(update, 0u);
    regCloseKey(key);
}
} // namespace
