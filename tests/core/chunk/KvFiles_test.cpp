/*
 * Checks path-text helpers, folder scans, whole-file reads and writes, and the save and open
 * dialogs by their visible results. The path tests compare plain strings, while the file tests
 * work on real entries in a temporary folder. The chooser tests put a recording fake in place of
 * the platform dialog: a scripted answer goes in, and the resulting path, stored settings and
 * logged requests come out. The fake dialog and the message sink are installed globally, so each
 * must be in place before the chooser runs and be reset to null before it is destroyed.
 */
#include "core/chunk/KvFileChooser.h"
#include "core/chunk/KvFiles.h"
#include "platform/KvAtomicFile.h"
#include "platform/KvMessages.h"
#include "support/KvFileLimit.h"
#include "support/KvRecordingFileDialog.h"
#include "support/KvTempFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include <map>

TEST(KvPathText, AppendSeparator)
{
    // An empty path must stay empty, since adding a separator would turn "no folder" into the root
    // folder.
    std::string p;
    EXPECT_FALSE(appendBackslash(p));
    EXPECT_EQ(p, "");
    p = "a";
    EXPECT_TRUE(appendBackslash(p));
    EXPECT_EQ(p, "a/");
    // The result tells whether a separator was added, so a second call returns false and leaves a
    // single slash.
    EXPECT_FALSE(appendBackslash(p));
    EXPECT_EQ(p, "a/");
}

TEST(KvPathText, EndsWithComparesTheWholeSuffix)
{
    EXPECT_TRUE(endsWith("song.kvpt", "kvpt"));
    // Only the first letter of the suffix differs here, so a comparison that skipped it would
    // wrongly match. The next case has a text shorter than the suffix, which must give false.
    EXPECT_FALSE(endsWith("song.avpt", "kvpt"));
    EXPECT_FALSE(endsWith("pt", "kvpt"));
    EXPECT_TRUE(endsWith("x", ""));
}

TEST(KvPathText, EnsureExtensionKeepsTheWholeName)
{
    struct Case
    {
        std::string in, ext, out;
        bool appended;
    };
    // The extension may be given with or without its dot, and an empty one changes nothing. A dot
    // inside a name is not taken for an extension, so "Mr. Bass" keeps its full text and gains
    // ".kvpt". "songkvpt" ends in the right letters but has no dot before them, so it is extended
    // too.
    for (const Case& c : std::vector<Case>{{"song", "kvpt", "song.kvpt", true},
                                           {"song.kvpt", "kvpt", "song.kvpt", false},
                                           {"x", "", "x", false},
                                           {"Mr. Bass", "kvpt", "Mr. Bass.kvpt", true},
                                           {"Pad v1.5", "kvpt", "Pad v1.5.kvpt", true},
                                           {"song.avpt", "kvpt", "song.avpt.kvpt", true},
                                           {"songkvpt", "kvpt", "songkvpt.kvpt", true},
                                           {"a/b", ".kves", "a/b.kves", true}})
    {
        std::string p = c.in;
        EXPECT_EQ(ensureExtension(p, c.ext), c.appended) << c.in;
        EXPECT_EQ(p, c.out) << c.in;
    }
}

TEST(KvPathText, NamesOfPaths)
{
    EXPECT_EQ(fileNameOfPath("a/b/c.kvpt"), "c.kvpt");
    EXPECT_EQ(fileNameOfPath("a/b/"), "");
    EXPECT_EQ(fileNameOfPath("c.kvpt"), "c.kvpt");
    // '\' is an ordinary character in Linux file names.
    EXPECT_EQ(fileNameOfPath("a/b\\c.kvpt"), "b\\c.kvpt");
    EXPECT_EQ(fileNameWithoutExtension("a/b.c.kvpt"), "b.c");
    // A name that is nothing but an extension leaves an empty stem. Two lines down, the dot
    // belongs to the folder "a.b" and must not cut the name.
    EXPECT_EQ(fileNameWithoutExtension("a/.kvpt"), "");
    EXPECT_EQ(fileNameWithoutExtension("a/Mr. Bass.kvpt"), "Mr. Bass");
    EXPECT_EQ(fileNameWithoutExtension("a.b/noext"), "noext");
    EXPECT_EQ(parentFolderName("/p/Bank 1/song.kvpt"), "Bank 1");
    // The result is the text between the last two slashes, so a trailing slash makes the last
    // folder itself the answer. With fewer than two slashes, as in the next two cases, the input
    // comes back whole.
    EXPECT_EQ(parentFolderName("/p/Bank 1/"), "Bank 1");
    EXPECT_EQ(parentFolderName("a/song.kvpt"), "a/song.kvpt");
    EXPECT_EQ(parentFolderName("song.kvpt"), "song.kvpt");
    EXPECT_EQ(folderOfPath("/u/User/x.kvpt"), "/u/User/");
    EXPECT_EQ(folderOfPath("x.kvpt"), "");
}

TEST(KvPathText, SetExtension)
{
    // Each key pairs a path with an extension. Unlike ensureExtension, setExtension replaces what
    // is there: "name.old.txt" loses everything from its first dot and becomes "name.kvpt". Dots
    // in folder names and a leading dot do not start an extension, so "my.sets/Bass" and ".hidden"
    // are only appended to.
    std::map<std::pair<std::string, std::string>, std::string> cases{
        {{"x/name.old.txt", "kvpt"}, "x/name.kvpt"},
        {{"x/name", ".kvpt"}, "x/name.kvpt"},
        {{"x/my.sets/Bass", "kvpt"}, "x/my.sets/Bass.kvpt"},
        {{"x/.hidden", "kvpt"}, "x/.hidden.kvpt"},
        {{"name.kvpt", "kvpt"}, "name.kvpt"},
    };
    for (const auto& [in, out] : cases)
    {
        std::string p = in.first;
        setExtension(p, in.second);
        EXPECT_EQ(p, out) << in.first;
    }
}

TEST(KvPathText, HasExtension)
{
    EXPECT_TRUE(hasExtension("a/b.kvpt", ".kvpt"));
    EXPECT_FALSE(hasExtension("a/b.avpt", ".kvpt"));
    EXPECT_FALSE(hasExtension("a/.kvpt", ".kvpt"));
    EXPECT_FALSE(hasExtension("a.kvpt/b", ".kvpt"));
    // An empty extension matches nothing, whereas a null pointer asks whether the name has any
    // extension at all.
    EXPECT_FALSE(hasExtension("a/b.kvpt", ""));
    EXPECT_TRUE(hasExtension("a/b.x", nullptr));
    EXPECT_FALSE(hasExtension("a.d/b", nullptr));
}

class KvFolderTest : public ::testing::Test
{
protected:
    KvTempFolder tmp;
};

TEST_F(KvFolderTest, ScanFolderModesAndOrder)
{
    // Entries are created in reverse order, so the sorted results below cannot come from creation
    // order.
    tmp.write("f2", "x");
    tmp.write("f1", "x");
    tmp.folder("d");
    tmp.folder("c");
    std::vector<std::string> files, folders, both;
    // Mode 1 lists files, 2 lists folders and 0 lists both, with folders ahead of files and each
    // group sorted by name.
    scanFolder(tmp.path(), files, 1);
    scanFolder(tmp.path(), folders, 2);
    scanFolder(tmp.path(), both, 0);
    EXPECT_EQ(files, (std::vector<std::string>{"f1", "f2"}));
    EXPECT_EQ(folders, (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(both, (std::vector<std::string>{"c", "d", "f1", "f2"}));

    // A missing folder or an empty path must neither add entries nor clear what the caller's list
    // already holds.
    std::vector<std::string> none{"kept"};
    scanFolder(tmp.path() + "missing", none, 0);
    scanFolder("", none, 0);
    EXPECT_EQ(none, (std::vector<std::string>{"kept"}));

    std::vector<KvDirHelper> tree;
    scanFolderTree(tmp.path(), tree, 0);
    ASSERT_EQ(tree.size(), 4u);
    // The order matches the flat scan (c, d, f1, f2), so index 2 is the first file.
    EXPECT_TRUE(tree[0].isFolder);
    EXPECT_FALSE(tree[2].isFolder);
    EXPECT_EQ(tree[2].folder, tmp.path());
}

TEST_F(KvFolderTest, WholeFileReadReportsTheBytesRead)
{
    KvFileio io;
    std::string path = tmp.write("ten", "0123456789");
    char buf[20] = {};
    EXPECT_EQ(io.readWholeFile(path, buf, sizeof buf), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    // A buffer smaller than the file is not an error: the read stops at 4 of the 10 bytes and
    // reports 4. Failure is -1, which keeps it distinct from a count.
    EXPECT_EQ(io.readWholeFile(path, buf, 4), 4);
    EXPECT_EQ(io.readWholeFile(tmp.path() + "missing", buf, 4), -1);
    EXPECT_EQ(io.readWholeFile(tmp.path(), buf, 4), -1);
    EXPECT_EQ(io.readWholeFile("x", buf, 4), -1);
}

// A pipe named like a preset must not stall a scan: readers skip it at once. Should a
// read block, a writer end is opened to free it and the case fails.
TEST_F(KvFolderTest, PipesAreSkippedWithoutWaitingForAWriter)
{
    const std::string pipe = tmp.path() + "pipe.kvpt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    // Opening a pipe for reading normally blocks until a writer appears, so the reads run on
    // another thread and this one can time out.
    auto answers = std::async(std::launch::async,
                              [&]
                              {
                                  KvFileio io;
                                  char buf[20] = {};
                                  std::vector<std::uint8_t> bytes;
                                  return std::pair(io.readWholeFile(pipe, buf, sizeof buf),
                                                   kvReadWholeFile(pipe, bytes, 100));
                              });
    if (answers.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    {
        ADD_FAILURE() << "a read waited for a writer";
        // The future from std::async waits for its task when destroyed, so a stuck reader must be
        // freed or the whole test run would hang. The loop repeats because either of the two reads
        // may block.
        while (answers.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        {
            // With O_NONBLOCK this open fails at once when no reader is waiting, so the rescue
            // cannot block either. Closing the descriptor gives the reader end of file.
            const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) ::close(fd);
        }
    }
    const auto [copied, whole] = answers.get();
    EXPECT_EQ(copied, -1);
    EXPECT_FALSE(whole);
}

TEST_F(KvFolderTest, WriteAndCopy)
{
    KvFileio io;
    std::string a = tmp.path() + "a";
    ASSERT_TRUE(io.writeWholeFile(a, "hello", 5));
    EXPECT_EQ(KvTempFolder::read(a), "hello");
    ASSERT_TRUE(io.copyFile(a, tmp.path() + "b"));
    EXPECT_EQ(KvTempFolder::read(tmp.path() + "b"), "hello");
    std::string empty = tmp.write("empty", "");
    // Copying an empty source counts as a failure, just like copying a missing one.
    EXPECT_FALSE(io.copyFile(empty, tmp.path() + "c"));
    EXPECT_FALSE(io.copyFile(tmp.path() + "missing", tmp.path() + "c"));
    EXPECT_FALSE(io.writeWholeFile(tmp.path() + "no/such/folder/x", "x", 1));
}

TEST_F(KvFolderTest, FailedWriteKeepsTheOldFile)
{
    std::string path = tmp.write("old", "old contents");
    std::string big(64 * 1024, 'n');
    // The 64 KiB write exceeds the 1024-byte limit, so it must fail after the target already
    // exists. The old contents survive only if the target is not overwritten before the new data
    // is complete.
    bool written = runWithFileSizeLimit(1024,
                                        [&]
                                        {
                                            KvFileio io;
                                            return io.writeWholeFile(path, big.data(), big.size());
                                        });
    EXPECT_FALSE(written);
    EXPECT_EQ(KvTempFolder::read(path), "old contents");
    std::vector<std::string> left;
    scanFolder(tmp.path(), left, 0);
    EXPECT_EQ(left, (std::vector<std::string>{"old"})); // no temporary left behind
}

TEST_F(KvFolderTest, MakeFolders)
{
    EXPECT_TRUE(makeFolders(tmp.path() + "a/b c/d/"));
    // Folders that already exist count as success, with or without the trailing slash. A regular
    // file in the middle of the path, as below, is a failure.
    EXPECT_TRUE(makeFolders(tmp.path() + "a/b c/d"));
    tmp.write("file", "x");
    EXPECT_FALSE(makeFolders(tmp.path() + "file/sub"));
}

namespace
{
using FakeDialog = KvRecordingFileDialog;

class KvChooserTest : public ::testing::Test
{
protected:
    void SetUp() override { KvFileDialog::install(&dialog); }
    // The dialog is a member of the fixture, so the global pointer must be cleared before the
    // fixture goes away.
    void TearDown() override { KvFileDialog::install(nullptr); }

    // Builds a chooser whose callbacks use the fixture's map and list in place of real settings
    // and text-editing state. The callbacks capture this, so the chooser must not outlive the
    // fixture.
    KvFileChooser recordingChooser()
    {
        KvFileChooser c("Parvatone2 Preset", "kvpt");
        c.readSetting = [this](const std::string& k, std::string& out)
        {
            auto it = settings.find(k);
            if (it == settings.end()) return false;
            out = it->second;
            return true;
        };
        c.writeSetting = [this](const std::string& k, const std::string& v) { settings[k] = v; };
        c.setTextEditing = [this](bool on) { editing.push_back(on); };
        return c;
    }

    FakeDialog dialog;
    std::map<std::string, std::string> settings;
    // Every setTextEditing call in order; a finished dialog should leave exactly true, then false.
    std::vector<bool> editing;
};
} // namespace

TEST_F(KvChooserTest, SaveWithNotsetStartsInPathAndRemembersNothing)
{
    // The key "notset" turns remembering off: the dialog starts in the folder given by path, and
    // no setting is written.
    auto chooser = recordingChooser();
    dialog.answer = "/u/FX/Mr. Bass";
    std::string path = "/u/FX";
    ASSERT_TRUE(chooser.saveDialog(path, "notset", "Save File"));
    EXPECT_EQ(path, "/u/FX/Mr. Bass.kvpt");
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_TRUE(dialog.requests[0].save);
    EXPECT_EQ(dialog.requests[0].title, "Save File");
    EXPECT_EQ(dialog.requests[0].startFolder, "/u/FX/");
    ASSERT_EQ(dialog.requests[0].types.size(), 1u);
    EXPECT_EQ(dialog.requests[0].types[0].extension, "kvpt");
    EXPECT_TRUE(settings.empty());
    EXPECT_EQ(editing, (std::vector<bool>{true, false}));
}

TEST_F(KvChooserTest, SaveRemembersTheChosenFolder)
{
    auto chooser = recordingChooser();
    // The path is empty here, so the start folder comes from the stored setting, with a separator
    // added. After the save, the setting holds the folder of the chosen file.
    settings["presetsavepath"] = "/u/Presets/User";
    dialog.answer = "/u/User/x.kvpt";
    std::string path;
    ASSERT_TRUE(chooser.saveDialog(path, "presetsavepath", "Save File"));
    EXPECT_EQ(dialog.requests[0].startFolder, "/u/Presets/User/");
    EXPECT_EQ(path, "/u/User/x.kvpt");
    EXPECT_EQ(settings["presetsavepath"], "/u/User/");
}

TEST_F(KvChooserTest, CancelledSaveChangesNothing)
{
    auto chooser = recordingChooser();
    dialog.accept = false;
    std::string path = "keep";
    EXPECT_FALSE(chooser.saveDialog(path, "presetsavepath", "Save File"));
    EXPECT_EQ(path, "keep");
    EXPECT_TRUE(settings.empty());
    // Cancelling must still send the closing false, or text editing would stay switched on.
    EXPECT_EQ(editing, (std::vector<bool>{true, false}));
}

TEST_F(KvChooserTest, OpenKeepsLongPathsWhole)
{
    KvFileChooser chooser;
    // The path is 613 characters long (6 + 600 + 7), so a short fixed-size buffer on the way would
    // cut it.
    std::string longPath = "/home/" + std::string(600, 'd') + "/p.kvpt";
    dialog.answer = longPath;
    std::string path = "/start/";
    ASSERT_TRUE(chooser.openDialog(path, "kvpt"));
    EXPECT_EQ(path, longPath);
    EXPECT_FALSE(dialog.requests[0].save);
    EXPECT_EQ(dialog.requests[0].title, "Choose a file to load");
    EXPECT_EQ(dialog.requests[0].startFolder, "/start/");
    EXPECT_EQ(dialog.requests[0].types[0].name, "Preset file");
    dialog.accept = false;
    path = "/start/";
    EXPECT_FALSE(chooser.openDialog(path, "kvpt"));
    EXPECT_EQ(path, "/start/");
}

TEST_F(KvChooserTest, AppendedExtensionAsksBeforeReplacingAFile)
{
    KvTempFolder tmp;
    KvRecordingMessageSink sink;
    setMessageSink(&sink);
    std::string existing = tmp.write("Lead.kvpt", "old");
    auto chooser = recordingChooser();
    // The dialog returns "Lead", a name that does not exist, so it had no reason to ask about
    // "Lead.kvpt". The chooser has to ask once it has added the extension; with the sink's initial
    // answer the save is refused and path stays as it was.
    dialog.answer = tmp.path() + "Lead";
    std::string path = "keep";
    EXPECT_FALSE(chooser.saveDialog(path, "notset", "Save File"));
    EXPECT_EQ(path, "keep");
    sink.answer = true;
    EXPECT_TRUE(chooser.saveDialog(path, "notset", "Save File"));
    EXPECT_EQ(path, existing);
    dialog.answer = existing; // confirmed by the dialog itself: no second question
    EXPECT_TRUE(chooser.saveDialog(path, "notset", "Save File"));
    // The sink is a local variable, so it is detached before the ASSERT below, which can leave the
    // function early.
    setMessageSink(nullptr);
    auto asked = sink.entries();
    // Three saves give two questions: one refused, one accepted, and none for the full name.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(asked[0].question);
    EXPECT_EQ(asked[0].text, "Lead.kvpt already exists.\nDo you want to replace it?");
}
