/*
 * Checks the process-wide services of the base library: the shared random sequence, host detection
 * by vendor string, the content path in the registry, and product identity. Much of this is global
 * state, so the random tests set the state before drawing, the registry tests run in a temporary
 * home, and the message sink is detached again after use.
 */
#include "core/base/KvBaseLibrary.h"
#include "platform/KvMessages.h"
#include "platform/KvRegistry.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
TEST(KvBaseLibraryRandom, FollowsTheMinimalStandardSequence)
{
    // Each draw multiplies the state by 16807, so from 1 it goes to 16807 and then to 282475249.
    setRandomState(1);
    EXPECT_EQ(randomUnitFloat(0), 0.50000393f);
    EXPECT_EQ(randomUnitFloat(0), float(16807.0 * 16807.0 / 4294967296.0 + 0.5));
    EXPECT_EQ(randomState(), 282475249);

    struct Case
    {
        std::int32_t start;
        std::int32_t offset;
        std::int32_t next;
    };
    const Case cases[] = {
        {1, 0, 16807},
        {16807, 0, 282475249},
        {123456, 0, 2074924992},
        {2074924992, 0, -1870102976}, // the product wraps in 32 bits
        {100, 123356, 2074924992},    // the offset is added first
        {-1870102976, 0, -250045504},
    };
    for (const Case& c : cases)
    {
        setRandomState(c.start);
        float r = randomUnitFloat(c.offset);
        EXPECT_EQ(randomState(), c.next) << c.start;
        // The state counts as signed, so dividing by 2^32 gives -0.5 to 0.5 and the added half
        // shifts it to 0 to 1: -1870102976 gives about 0.065. Rounding to float can reach 1.0
        // itself, hence the inclusive bound.
        EXPECT_EQ(r, float(c.next) * (1.0f / 4294967296.0f) + 0.5f);
        EXPECT_GE(r, 0.0f);
        EXPECT_LE(r, 1.0f);
    }
}

TEST(KvBaseLibraryRandom, NeverFreezesAtZero)
{
    // A zero seed is stored as 1, since zero times the multiplier stays zero.
    setRandomState(0);
    EXPECT_EQ(randomState(), 1);
    setRandomState(5);
    EXPECT_EQ(randomUnitFloat(-5), 0.5f); // s + offset = 0 would stay 0 for ever
    EXPECT_NE(randomState(), 0);
    float a = randomUnitFloat(0);
    float b = randomUnitFloat(0);
    EXPECT_NE(a, b);
    EXPECT_NE(a, 0.5f);
}

TEST(KvBaseLibraryRandom, ThreadsShareOneSequenceWithoutLosingDraws)
{
    const int draws = 20000;
    setRandomState(42);
    for (int i = 0; i < 2 * draws; ++i)
        randomUnitFloat(0);
    // Every draw applies the same step, so the end state depends on the number of draws and not on
    // which thread made them. One lost update among the 40000 would leave the threaded run behind
    // this value.
    const std::int32_t expected = randomState();

    setRandomState(42);
    auto drawMany = []
    {
        for (int i = 0; i < draws; ++i)
            randomUnitFloat(0);
    };
    std::thread ui(drawMany);
    std::thread audio(drawMany);
    ui.join();
    audio.join();
    EXPECT_EQ(randomState(), expected);
}

TEST(KvBaseLibrary, DetectsHostKinds)
{
    // The vendor text is matched in part and without regard to case; a hyphen for the space is
    // accepted too. An empty or unknown vendor gives 0.
    const std::pair<const char*, int> cases[] = {
        {"Steinberg Media Technologies", 6},
        {"NATIVE-INSTRUMENTS", 2},
        {"Native Instruments GmbH", 2},
        {"Avid Technology", 9},
        {"Korvane", 1},
        {"FXpansion", 4},
        {"Atomix Productions", 5},
        {"PreSonus Studio One", 7},
        {"Ableton Live", 8},
        {"Korvane for Avid", 1}, // the first row that matches wins
        {"", 0},
        {"Bitwig", 0},
        {"Reaper", 0},
    };
    for (const auto& [vendor, kind] : cases)
        EXPECT_EQ(detectHostKind(vendor), kind) << vendor;
}

TEST(KvBaseLibrary, ContentPathFollowsTheDocumentsFolder)
{
    KvTempHome home;
    home.set("XDG_DOCUMENTS_DIR", "/home/a/Documents");
    // Asks for a path update; setup clears the flag again once the path is stored.
    ASSERT_TRUE(writeRegistryInt("updatePathes", 1));
    ASSERT_TRUE(setupContentPaths("Parvatone2"));
    std::string path;
    EXPECT_TRUE(readRegistryString("contentpath", path));
    EXPECT_EQ(path, "/home/a/Documents/Korvane/Parvatone2/");
    std::int32_t update = -1;
    EXPECT_TRUE(readRegistryInt("updatePathes", update));
    EXPECT_EQ(update, 0);
}

TEST(KvBaseLibrary, UnknownDocumentsFolderRegistersNothing)
{
    KvTempHome home;
    const std::string config = home.root + "/.config";
    // A relative home gives no usable documents folder. The config folder is set on its own, so
    // the registry does not depend on that home.
    home.set("HOME", "not/absolute");
    home.set("XDG_CONFIG_HOME", config);
    EXPECT_FALSE(setupContentPaths("Parvatone2"));
    std::string path = "keep";
    EXPECT_FALSE(readRegistryString("contentpath", path));
    // A failed read leaves the caller's string as it was.
    EXPECT_EQ(path, "keep");
}

TEST(KvBaseLibrary, InitStoresIdentityAndReportsMismatches)
{
    KvRecordingMessageSink sink;
    setMessageSink(&sink);
    KvProductInfo info;
    initBaseLibrary(info);
    EXPECT_TRUE(sink.entries().empty());
    EXPECT_STREQ(productName(), "Parvatone2");
    EXPECT_EQ(formatVersion(), 24);
    EXPECT_EQ(versionString(), "2.000.000");
    EXPECT_NE(randomState(), 0);

    // The first call passed with its defaults; this one differs in both version and flag, and each
    // difference gets a message of its own.
    initBaseLibrary(info, 2, false);
    auto seen = sink.entries();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].text, "compiled lib version does not match!");
    EXPECT_EQ(seen[1].text, "vstgui mismatch compiled 1 , init 0  ");
    EXPECT_EQ(seen[1].caption, "Parvatone2");
    // The sink lives on this test's stack, so it must be detached before the test returns.
    setMessageSink(nullptr);

    markBaseLibraryInitialised();
    EXPECT_TRUE(isBaseLibraryInitialised());
}
} // namespace
