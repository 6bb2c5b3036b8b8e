/*
 * Saves files through kvWriteFileAtomic in a temporary folder and checks what is left on disk:
 * contents, permission bits, links and directory entries. Paths are built by appending a name
 * straight to the fixture's folder string, which therefore has to end in a slash. Apart from the
 * mode test, the tests also compare a sorted listing of the folder, so a leftover temporary file
 * fails them even when the contents are right.
 */
#include "platform/KvAtomicFile.h"
#include "support/KvFileLimit.h"
#include "support/KvTempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{
bool save(const std::string& path, const std::string& text)
{
    return kvWriteFileAtomic(path, text.data(), text.size());
}

// Follows links, so a link gives the mode of its target. A failed stat gives 0, which matches none
// of the modes expected here.
mode_t modeOf(const std::string& path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

/// Every entry of the folder, hidden ones too: a leftover temporary shows here.
std::vector<std::string> entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class KvAtomicFileTest : public ::testing::Test
{
protected:
    // Must stay above dir, whose initialiser calls it: members are set up in the order of
    // declaration.
    KvTempFolder temp;
    std::string dir = temp.folder("saves");
};
} // namespace

TEST_F(KvAtomicFileTest, NamesUpToTheFileSystemsLimitSave)
{
    const long longest = ::pathconf(dir.c_str(), _PC_NAME_MAX);
    // pathconf answers -1 when it has no limit to give; going on would turn a negative length into
    // a huge string size.
    ASSERT_GT(longest, 200);
    for (long length : {longest - 10, longest})
    {
        // The 5 is the length of ".kvpt". With a limit of 255 this makes 250 + 5 = 255 bytes, so a
        // temporary name made by lengthening this one would not fit.
        const std::string path = dir + std::string(std::size_t(length - 5), 'n') + ".kvpt";
        ASSERT_TRUE(save(path, "first"));
        ASSERT_TRUE(save(path, "second")) << "name of " << length << " bytes";
        EXPECT_EQ(KvTempFolder::read(path), "second");
    }
    EXPECT_EQ(entries(dir).size(), 2u) << "a temporary file was left behind";
}

TEST_F(KvAtomicFileTest, ExistingFileKeepsItsMode)
{
    // 0444 is the telling case: an ordinary owner cannot open such a file for writing, yet the
    // save must replace its text and keep it read-only.
    for (mode_t mode : {0600, 0640, 0444, 0755})
    {
        const std::string path = dir + "settings.txt";
        ASSERT_TRUE(save(path, "old"));
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_TRUE(save(path, "new"));
        EXPECT_EQ(modeOf(path), mode) << "expected mode " << std::oct << mode;
        EXPECT_EQ(KvTempFolder::read(path), "new");
    }
    const std::string fresh = dir + "fresh.txt";
    // The mask is pinned so that the mode of a new file does not depend on the environment: 0666
    // without 022 is 0644.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(save(fresh, "x"));
    ::umask(mask);
    EXPECT_EQ(modeOf(fresh), 0644);
}

TEST_F(KvAtomicFileTest, SymlinkIsWrittenThrough)
{
    const std::string elsewhere = temp.folder("library");
    const std::string real = elsewhere + "real.kvpt";
    ASSERT_TRUE(save(real, "old"));
    ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
    struct Case
    {
        const char* name;
        std::string target; // what the link holds
    } cases[] = {
        {"absolute", real},
        {"relative", "../library/real.kvpt"},
    };
    // A relative target counts from the folder of the link, not from the working directory, so
    // both cases reach the same real file.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string link = dir + c.name + ".kvpt";
        fs::create_symlink(c.target, link);
        ASSERT_TRUE(save(link, std::string("through ") + c.name));
        EXPECT_TRUE(fs::is_symlink(link)) << "the link was replaced by a file";
        EXPECT_EQ(fs::read_symlink(link).string(), c.target);
        EXPECT_EQ(KvTempFolder::read(real), std::string("through ") + c.name);
        EXPECT_EQ(modeOf(real), 0600u);
    }
    // A link to a link, and a link whose file does not exist yet.
    const std::string chained = dir + "chained.kvpt";
    fs::create_symlink(dir + "absolute.kvpt", chained);
    ASSERT_TRUE(save(chained, "chained"));
    EXPECT_EQ(KvTempFolder::read(real), "chained");
    const std::string dangling = dir + "dangling.kvpt";
    fs::create_symlink(elsewhere + "new.kvpt", dangling);
    ASSERT_TRUE(save(dangling, "made"));
    EXPECT_TRUE(fs::is_symlink(dangling));
    EXPECT_EQ(KvTempFolder::read(elsewhere + "new.kvpt"), "made");
    // The listing is of the targets' folder, where a temporary made beside the real file would
    // show.
    EXPECT_EQ(entries(elsewhere), (std::vector<std::string>{"new.kvpt", "real.kvpt"}));
}

TEST_F(KvAtomicFileTest, SymlinkLoopFailsAndCreatesNothing)
{
    // Each link points at the other, so no real file is ever reached and the save has to give up
    // without replacing a link.
    fs::create_symlink(dir + "b", dir + "a");
    fs::create_symlink(dir + "a", dir + "b");
    EXPECT_FALSE(save(dir + "a", "never"));
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"a", "b"}));
}

// Whatever step fails, the old file stays byte for byte and no temporary is left.
TEST_F(KvAtomicFileTest, FailedSaveLeavesOldFileIntact)
{
    const std::string old(3000, 'o');
    const std::string path = dir + "state.kvpt";
    ASSERT_TRUE(save(path, old));
    // The 3000 old bytes fit under the 8192 limit and the 20000 new ones do not, so the write
    // breaks off partway.
    const std::string big(20000, 'n');

    // The disk fills up while writing.
    EXPECT_FALSE(runWithFileSizeLimit(8192, [&] { return save(path, big); }));
    EXPECT_EQ(KvTempFolder::read(path), old);
    EXPECT_EQ(entries(dir), std::vector<std::string>{"state.kvpt"});

    // The name is taken by a folder: the rename fails.
    const std::string taken = dir + "taken";
    fs::create_directories(taken + "/inside");
    EXPECT_FALSE(save(taken, big));
    EXPECT_TRUE(fs::is_directory(taken + "/inside"));
    // The folder is missing, or the path names no file at all.
    EXPECT_FALSE(save(dir + "missing/state.kvpt", big));
    // Ends in a slash, so no file name is left to write to.
    EXPECT_FALSE(save(dir, big));
    EXPECT_FALSE(save("", big));
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"state.kvpt", "taken"}));
    EXPECT_EQ(KvTempFolder::read(path), old);
}
