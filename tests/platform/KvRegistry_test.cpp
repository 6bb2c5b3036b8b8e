/*
 * Drives the settings store through its key handles and its handle-free shortcuts, and checks what
 * ends up in the settings file of one product. The fixture opens two handles on that product, its
 * top level and its Host sub-key, so a value written through one path can be looked for through
 * another. Some tests replace the file directly to see how damaged or foreign content is read. The
 * last ones write from two processes and from two threads, then look for every value, which holds
 * only if one writer's update never overwrites another's.
 */
#include "platform/KvAtomicFile.h"
#include "platform/KvRegistry.h"
#include "support/KvFileWrites.h"
#include "support/KvTempHome.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
const std::string product = "Parvatone2";

// home is built with the fixture, before SetUp opens the keys, because the settings path depends
// on the environment it provides. TearDown closes both handles while home still exists.
class KvRegistryTest : public ::testing::Test
{
protected:
    explicit KvRegistryTest(std::string base = {}) : home(std::move(base)) {}

    void SetUp() override
    {
        key = regOpenKey(product);
        host = regOpenKey(product, "Host");
        ASSERT_NE(key, nullptr);
        ASSERT_NE(host, nullptr);
    }
    void TearDown() override
    {
        regCloseKey(key);
        regCloseKey(host);
    }
    // Replaces the whole file without going through a key, so the next read has to notice the new
    // content. A failed ASSERT here leaves only this helper; the calling test goes on.
    void writeRawFile(const std::string& text)
    {
        ASSERT_TRUE(kvWriteFileAtomic(kvRegistryFilePath(product), text.data(), text.size()));
    }

    KvTempHome home;
    KvRegistryKey* key = nullptr;
    KvRegistryKey* host = nullptr;
};

TEST_F(KvRegistryTest, StoresUnderXdgConfigHome)
{
    EXPECT_EQ(kvRegistryFilePath(product), home.root + "/.config/Korvane/Parvatone2/settings.conf");
    ASSERT_TRUE(regWriteDword(key, "col3", 7));
    EXPECT_TRUE(std::filesystem::exists(kvRegistryFilePath(product)));
}

TEST_F(KvRegistryTest, RoundTripsBothTypesAndKeepsSubKeysApart)
{
    ASSERT_TRUE(regWriteString(key, "contentpath", "/home/a/Documents/Korvane/Parvatone2/"));
    // The largest 32-bit value, to show that the full unsigned range survives the file.
    ASSERT_TRUE(regWriteDword(key, "col0", 0xFFFFFFFFu));
    ASSERT_TRUE(regWriteString(host, "samplePath", "/samples"));
    // The same name as in the top-level key: the 5 stored here must not replace 0xFFFFFFFF there.
    ASSERT_TRUE(regWriteDword(host, "col0", 5));

    std::string text;
    std::uint32_t v = 0;
    EXPECT_TRUE(regReadString(key, "contentpath", text));
    EXPECT_EQ(text, "/home/a/Documents/Korvane/Parvatone2/");
    EXPECT_TRUE(regReadDword(key, "col0", v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_TRUE(regReadDword(host, "col0", v));
    EXPECT_EQ(v, 5u);
    EXPECT_FALSE(regReadString(key, "samplePath", text));
    EXPECT_TRUE(regReadString(host, "samplePath", text));
    EXPECT_EQ(text, "/samples");
}

TEST_F(KvRegistryTest, AnyTextAndNameSurviveTheFile)
{
    // The names and texts use the file format's own marks. Written unescaped, the second text
    // would add a line of its own that defines the number x.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"quote\"and\\slash", "say \"hi\" \\ bye"},
        {"line breaks", "a\nb\r\nc\t[Host]\n\"x\" = d:1"},
        {"name = with = signs", "= s:\"fake\""},
        {"", "empty name"},
        {"utf8", "Grüße/Документы/音"},
        {"controls", std::string("\x01\x1f\x7f", 3)},
        {"empty", ""},
    };
    for (const auto& [name, text] : cases)
        ASSERT_TRUE(regWriteString(key, name, text)) << name;
    // Reading starts only when all cases are stored, so an entry spoiled by a later write shows up
    // too.
    for (const auto& [name, text] : cases)
    {
        std::string out = "unchanged";
        EXPECT_TRUE(regReadString(key, name, out)) << name;
        EXPECT_EQ(out, text) << name;
    }
    std::uint32_t v = 0;
    // Neither key may have gained the x that is spelled out inside the second text.
    EXPECT_FALSE(regReadDword(key, "x", v));
    EXPECT_FALSE(regReadDword(host, "x", v));
}

TEST_F(KvRegistryTest, OverwriteReplacesTheType)
{
    ASSERT_TRUE(regWriteDword(key, "v", 42));
    // A name holds one value of one type. The text replaces 42, so the number read below fails and
    // leaves 99 in v.
    ASSERT_TRUE(regWriteString(key, "v", "text"));
    std::string text;
    std::uint32_t v = 99;
    EXPECT_TRUE(regReadString(key, "v", text));
    EXPECT_EQ(text, "text");
    EXPECT_FALSE(regReadDword(key, "v", v));
    EXPECT_EQ(v, 99u);

    ASSERT_TRUE(regWriteDword(key, "v", 0x00636261)); // "abc" as little-endian bytes
    EXPECT_TRUE(regReadDword(key, "v", v));
    EXPECT_EQ(v, 0x00636261u);
    // The bytes are 61 62 63 00, and the text ends at the zero byte.
    EXPECT_TRUE(regReadString(key, "v", text)); // the type is not checked on string reads
    EXPECT_EQ(text, "abc");
}

TEST_F(KvRegistryTest, OnlyAChangedValueRewritesTheFile)
{
    // "abc" as a value and as its little-endian bytes read alike, yet differ in type.
    ASSERT_TRUE(regWriteDword(key, "count", 7));
    ASSERT_TRUE(regWriteString(key, "path", "abc"));
    ASSERT_TRUE(regWriteString(host, "path", "abc"));
    // Watching starts after the three stores above, so the count covers only what the cases write.
    KvFileWrites writes(kvRegistryFilePath(product));
    ASSERT_TRUE(writes.watching());
    const struct
    {
        const char* what;
        std::function<bool()> store;
        // Rewrites the store may cause. It must report success even when this is 0.
        int expected;
    } cases[] = {
        {"same number", [&] { return regWriteDword(key, "count", 7); }, 0},
        {"same text", [&] { return regWriteString(key, "path", "abc"); }, 0},
        {"same text in a sub-key", [&] { return regWriteString(host, "path", "abc"); }, 0},
        {"shortcut, same number", [&] { return writeRegistryInt("count", 7); }, 0},
        {"other number", [&] { return regWriteDword(key, "count", 8); }, 1},
        {"other text", [&] { return regWriteString(key, "path", "abd"); }, 1},
        {"same bytes, other type", [&] { return regWriteDword(key, "path", 0x00646261); }, 1},
        {"new name", [&] { return regWriteDword(key, "fresh", 0); }, 1},
        {"empty text, missing name", [&] { return regWriteString(host, "none", ""); }, 1},
    };
    // The cases depend on their order, since each starts from what the earlier ones left. By the
    // time 0x00646261 is stored, path holds "abd", the same bytes 61 62 64, so only the type
    // differs and the file must still be rewritten.
    for (const auto& c : cases)
    {
        EXPECT_TRUE(c.store()) << c.what;
        EXPECT_EQ(writes.take(), c.expected) << c.what;
    }
    std::uint32_t v = 0;
    EXPECT_TRUE(regReadDword(key, "count", v));
    EXPECT_EQ(v, 8u);
}

TEST_F(KvRegistryTest, MissingValuesLeaveOutputsUnchanged)
{
    std::string text = "keep";
    std::uint32_t v = 17;
    EXPECT_FALSE(regReadString(key, "nothing", text));
    EXPECT_FALSE(regReadDword(key, "nothing", v));
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(v, 17u);
    // This shortcut has no way to report a miss: 0 stands for both a missing value and a stored 0.
    // readRegistryInt tells them apart by its result.
    EXPECT_EQ(getRegistryInt("nothing"), 0);
    std::int32_t i = -5;
    EXPECT_FALSE(readRegistryInt("nothing", i));
    EXPECT_EQ(i, -5);
}

TEST_F(KvRegistryTest, ReadsAtMost1024Characters)
{
    const std::string fits(1024, 'a');    // 1025 bytes with the terminator
    const std::string tooLong(1025, 'b'); // 1026 bytes
    ASSERT_TRUE(regWriteString(key, "fits", fits));
    ASSERT_TRUE(regWriteString(key, "long", tooLong));
    std::string out = "unchanged";
    // The longer text was stored without complaint; the limit acts on reading, and there it
    // refuses the whole value instead of cutting it.
    EXPECT_FALSE(regReadString(key, "long", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_FALSE(readRegistryString("long", out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(regReadString(key, "fits", out));
    EXPECT_EQ(out, fits);
}

TEST_F(KvRegistryTest, ReadListClosesGaps)
{
    ASSERT_TRUE(writeRegistryString("p0", "first"));
    ASSERT_TRUE(writeRegistryString("p2", "third"));
    ASSERT_TRUE(writeRegistryString("p3", "beyond count"));
    // p1 is never written, so p0 and p2 end up side by side behind the existing entry. The count
    // of 3 covers the names p0 to p2, which leaves p3 out.
    std::vector<std::string> list{"already there"};
    EXPECT_TRUE(regReadList("p", list, 3));
    EXPECT_EQ(list, (std::vector<std::string>{"already there", "first", "third"}));
}

TEST_F(KvRegistryTest, ShortcutsUseTheProductKey)
{
    ASSERT_TRUE(writeRegistryInt("col13", -2));
    EXPECT_EQ(getRegistryInt("col13"), -2);
    std::uint32_t v = 0;
    EXPECT_TRUE(regReadDword(key, "col13", v));
    // -2 is kept as its two's complement bits, so the signed shortcut and the unsigned key read
    // see the same value.
    EXPECT_EQ(v, 0xFFFFFFFEu);
    ASSERT_TRUE(writeRegistryString("installpath", "/opt/pt"));
    std::string text;
    EXPECT_TRUE(regReadString(key, "installpath", text));
    EXPECT_EQ(text, "/opt/pt");
}

TEST_F(KvRegistryTest, NullKeyFailsEveryOperation)
{
    // The product becomes a folder name and the sub-key a section header. So an empty name, a
    // slash or ".." must not open, nor a sub-key whose bracket or line break would end its header
    // early.
    for (const auto& [name, sub] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"a/b", ""}, {"..", ""}, {product, "bad]sub"}, {product, "new\nline"}})
        EXPECT_EQ(regOpenKey(name, sub), nullptr) << name << "|" << sub;
    std::string text = "keep";
    std::uint32_t v = 3;
    EXPECT_FALSE(regReadString(nullptr, "a", text));
    EXPECT_FALSE(regReadDword(nullptr, "a", v));
    EXPECT_FALSE(regWriteString(nullptr, "a", "b"));
    EXPECT_FALSE(regWriteDword(nullptr, "a", 1));
    EXPECT_EQ(text, "keep");
    EXPECT_EQ(v, 3u);
    // Closing null must do nothing: TearDown and the child writer close their handles without
    // checking them.
    regCloseKey(nullptr);
}

TEST_F(KvRegistryTest, NoConfigFolderMeansNoKey)
{
    // Relative folders are not accepted as a place for settings. The fixture's own keys were
    // opened before this change, so a new one is requested.
    home.set("HOME", "relative/home");
    home.set("XDG_CONFIG_HOME", "also/relative");
    KvRegistryKey* none = regOpenKey(product);
    EXPECT_EQ(none, nullptr);
    EXPECT_FALSE(writeRegistryInt("x", 1));
    EXPECT_EQ(getRegistryInt("x"), 0);
}

TEST_F(KvRegistryTest, DamagedFileReadsAsEmptyAndHeals)
{
    // The first text needs its explicit length because it starts with a zero byte. Among the
    // others, 4294967296 is one more than 32 bits can hold, and the \x escape has a single digit.
    const std::vector<std::string> damaged = {
        std::string("\0\xff\xfe garbage \x01\x02", 15),
        "\"v\" = d:4294967296\n", // beyond 32 bits
        "\"v\" = s:\"unterminated\n",
        "\"v\" = s:\"bad escape \\q\"\n",
        "\"v\" = x:1\n",
        "\"v\" = d:12 trailing\n",
        "v = d:1\n",
        "\"v\" = s:\"\\x4\"\n",
        std::string(9 << 20, 'x'), // larger than any settings file
    };
    for (const std::string& text : damaged)
    {
        writeRawFile(text);
        std::string out = "keep";
        std::uint32_t v = 3;
        EXPECT_FALSE(regReadString(key, "v", out));
        EXPECT_FALSE(regReadDword(key, "v", v));
        EXPECT_EQ(out, "keep");
        EXPECT_EQ(v, 3u);
        // Writing over the damage must work and leave a readable file. Each round starts from a
        // replaced file, so this value cannot come from the round before.
        ASSERT_TRUE(regWriteDword(key, "after", 8));
        EXPECT_EQ(getRegistryInt("after"), 8);
    }
}

TEST_F(KvRegistryTest, DamagedLinesDoNotCostTheGoodOnes)
{
    // The unclosed text must not swallow the [Host] header after it. The line ending in \r\n still
    // counts, and the control bytes at the end are skipped.
    writeRawFile("\"good\" = d:5\n\"bad\" = s:\"oops\n[Host]\n\"h\" = s:\"x\"\r\n\x01\x02\n");
    EXPECT_EQ(getRegistryInt("good"), 5);
    std::string text;
    EXPECT_TRUE(regReadString(host, "h", text));
    EXPECT_EQ(text, "x");
    // This store rewrites the file, which has to carry over the good values of both sections.
    ASSERT_TRUE(regWriteDword(key, "new", 1));
    EXPECT_EQ(getRegistryInt("good"), 5);
    EXPECT_TRUE(regReadString(host, "h", text));
}

TEST_F(KvRegistryTest, SeesReplacementsByOthers)
{
    ASSERT_TRUE(regWriteDword(key, "v", 1));
    EXPECT_EQ(getRegistryInt("v"), 1);
    // Another process replaces the file with one of the same size.
    writeRawFile("\"v\" = d:2\n");
    EXPECT_EQ(getRegistryInt("v"), 2);
    // A second replacement of equal size follows at once, so comparing the size alone would still
    // answer 2.
    writeRawFile("\"v\" = d:3\n");
    EXPECT_EQ(getRegistryInt("v"), 3);
}

// Writes count values name<i> = i in a child process; answers its exit status.
pid_t writeInChild(const std::string& prefix, int count)
{
    pid_t pid = ::fork();
    // The child reports through its exit status, since a failed expectation there would not reach
    // the parent. Leaving by _exit keeps it from returning into the test run or destroying the
    // fixture's home.
    if (pid == 0)
    {
        KvRegistryKey* k = regOpenKey(product);
        bool ok = k != nullptr;
        for (int i = 0; i < count && ok; ++i)
            ok = regWriteDword(k, prefix + std::to_string(i), std::uint32_t(i));
        regCloseKey(k);
        ::_exit(ok ? 0 : 1);
    }
    return pid;
}

// Thousands of locked writes: kept in memory so that the test measures the
// locking, not the disk.
class KvRegistryManyWritesTest : public KvRegistryTest
{
protected:
    KvRegistryManyWritesTest() : KvRegistryTest(KvTempHome::memoryBase()) {}
};

TEST_F(KvRegistryManyWritesTest, TwoProcessesWritingAtOnceLoseNothing)
{
    const int count = 1000;
    pid_t a = writeInChild("a", count);
    pid_t b = writeInChild("b", count);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Both children must have ended before the file is read. One that was killed or had a failed
    // write counts as a failure.
    for (pid_t pid : {a, b})
    {
        int status = -1;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (const char* prefix : {"a", "b"})
    {
        for (int i = 0; i < count; ++i)
        {
            // A value neither child writes, as theirs run from 0 to 999.
            std::uint32_t v = 0xFFFFFFFFu;
            ASSERT_TRUE(regReadDword(key, prefix + std::to_string(i), v)) << prefix << i;
            EXPECT_EQ(v, std::uint32_t(i));
        }
    }
}

TEST_F(KvRegistryManyWritesTest, ThreadsWritingAtOnceLoseNothing)
{
    const int count = 100;
    // Each thread has its own handle on the same sub-key. A lock owned by the process as a whole
    // would not keep them apart, which the test with two processes cannot show. Write results are
    // ignored here because a lost value fails the reads below.
    auto writer = [](std::string prefix)
    {
        KvRegistryKey* k = regOpenKey(product, "Host");
        for (int i = 0; i < count; ++i)
            regWriteString(k, prefix + std::to_string(i), prefix);
        regCloseKey(k);
    };
    std::thread t1(writer, "x");
    std::thread t2(writer, "y");
    t1.join();
    t2.join();
    for (const char* prefix : {"x", "y"})
        for (int i = 0; i < count; ++i)
        {
            std::string text;
            EXPECT_TRUE(regReadString(host, prefix + std::to_string(i), text));
            EXPECT_EQ(text, prefix);
        }
}
} // namespace
