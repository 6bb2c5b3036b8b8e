/*
 * Checks how the documents and config folders are worked out from environment variables and a
 * user-dirs.dirs file, and how a trailing slash is added. The folder tests put their settings into
 * a temporary home and compare the answer with a path under home.root or an absolute one. Unusable
 * settings must fall back to the defaults, or to a refusal once HOME itself is not absolute.
 */
#include "platform/KvAtomicFile.h"
#include "platform/KvUserFolders.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

namespace
{
void writeUserDirs(const KvTempHome& home, const std::string& text)
{
    std::filesystem::create_directories(home.root + "/.config");
    ASSERT_TRUE(kvWriteFileAtomic(home.root + "/.config/user-dirs.dirs", text.data(), text.size()));
}

TEST(KvUserFolders, DocumentsFolderFromTheDesktopSettings)
{
    struct Case
    {
        const char* env;      // XDG_DOCUMENTS_DIR, or nullptr
        const char* userDirs; // user-dirs.dirs text, or nullptr
        std::string expected; // relative to HOME when starting with '~'
    };
    // "$HOMEWORK/x" begins with the letters of $HOME but names another variable, so the default
    // applies. Of two entries the last one counts, even without a final newline.
    const Case cases[] = {
        {nullptr, nullptr, "~/Documents"},
        {"/data/docs/", nullptr, "/data/docs"},
        {"relative/docs", nullptr, "~/Documents"},
        {nullptr,
         "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "~/Dokumente"},
        {nullptr, "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/srv/papers"},
        {nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/\"\n", "~"},
        {nullptr, "XDG_DOCUMENTS_DIR=\"$HOMEWORK/x\"\n", "~/Documents"},
        {nullptr, "XDG_DOCUMENTS_DIR=unquoted\n", "~/Documents"},
        {nullptr, "XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"", "~/b"},
        {"/env/wins", "XDG_DOCUMENTS_DIR=\"$HOME/file\"\n", "/env/wins"},
    };
    for (const Case& c : cases)
    {
        KvTempHome home;
        if (c.env != nullptr) home.set("XDG_DOCUMENTS_DIR", c.env);
        if (c.userDirs != nullptr) writeUserDirs(home, c.userDirs);
        std::string expected = c.expected;
        // "~/b" becomes home.root + "/b"; a lone "~" becomes home.root itself.
        if (expected[0] == '~') expected = home.root + expected.substr(1);
        std::string out;
        EXPECT_TRUE(kvDocumentsFolder(out));
        EXPECT_EQ(out, expected) << (c.env ? c.env : "") << " | " << (c.userDirs ? c.userDirs : "");
    }
}

TEST(KvUserFolders, ConfigFolderNeedsAnAbsolutePath)
{
    KvTempHome home;
    EXPECT_EQ(kvConfigFolder(), home.root + "/.config");
    home.set("XDG_CONFIG_HOME", "/etc/xdg-test/");
    EXPECT_EQ(kvConfigFolder(), "/etc/xdg-test");
    home.set("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(kvConfigFolder(), home.root + "/.config");
    // XDG_CONFIG_HOME is still relative here, so no absolute base remains and docs must keep its
    // old text.
    home.set("HOME", "relative");
    EXPECT_EQ(kvConfigFolder(), "");
    std::string docs = "keep";
    EXPECT_FALSE(kvDocumentsFolder(docs));
    EXPECT_EQ(docs, "keep");
}

TEST(KvUserFolders, AppendSlash)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""}, {"/a", "/a/"}, {"/a/", "/a/"}, {"/", "/"}};
    // Copies each pair, so the const table stays intact while in is changed.
    for (auto [in, expected] : cases)
    {
        kvAppendSlash(in);
        EXPECT_EQ(in, expected);
    }
}
} // namespace
