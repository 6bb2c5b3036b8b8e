// File-browser menus built from real folders: which names are listed, their order,
// rebuilds, and the chosen row's path back to the listed file.
#include "gui/KvFileMenu.h"

#include "core/presets/KvPresets.h"
#include "support/KvGuiHarness.h"
#include "support/KvPresetsFakeHost.h"
#include "support/KvTempFolder.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace
{
std::vector<std::string> rows(KvOptionMenu* m)
{
    std::vector<std::string> out;
    for (int i = 0; i < m->getEntryCount(); ++i)
        out.push_back(m->getEntry(i)->text);
    return out;
}

class FileMenuTest : public ::testing::Test
{
protected:
    // The default style carries the file-browser flag. A test passes 0x4040 alone to get a menu
    // that has the same other bits but is no file menu.
    KvOptionMenu* fileMenu(uint64_t style = kMenuFileBrowser | 0x4040)
    {
        return new KvOptionMenu(CRect(0, 0, 200, 30), nullptr, 1, h.frame.get(), nullptr, style);
    }
    KvGuiHarness h;
    KvTempFolder tmp;
};
} // namespace

TEST_F(FileMenuTest, ListsNamesWithTheDottedExtensionInNameOrder)
{
    const std::string folder = tmp.folder("Delay");
    // Several names each break one rule: "kves" and "xkves" lack the dot, ".kves" has nothing
    // before it, "old.kves.bak" ends in something else, and "B2.KVES" differs in case.
    for (const char* name : {"b.kves", "a10.kves", "a9.kves", "notes.txt", "old.kves.bak", "kves",
                             ".kves", "xkves", "Deep Echo.kves", "x.kves.kves", "B2.KVES"})
        tmp.write("Delay/" + std::string(name), "data");
    tmp.folder("Delay/Sub.kves"); // folders are not listed
    KvOptionMenu* m = fileMenu();
    // Passes the folder without its last separator; the menu has to add it, because paths are
    // later formed by appending the row's name.
    buildFileMenu(m, folder.substr(0, folder.size() - 1).c_str(), "kves");
    // Numbers sort by value, so a9 comes before a10, and letter case is ignored, so b comes before
    // Deep Echo. One extension is removed, which leaves "x.kves" of "x.kves.kves".
    EXPECT_EQ(rows(m), (std::vector<std::string>{"a9", "a10", "b", "Deep Echo", "x.kves"}));
    EXPECT_EQ(m->folder, folder) << "one separator after the folder";
    EXPECT_EQ(m->getCurrentIndex(), 0);

    buildFileMenu(m, folder.c_str(), "kves");
    EXPECT_EQ(m->folder, folder);
    EXPECT_EQ(m->getEntryCount(), 5);
    buildFileMenu(m, nullptr, ".kves"); // the folder listed last; a dotted extension too
    EXPECT_EQ(m->getEntryCount(), 5);

    buildFileMenu(m, folder.c_str(), nullptr);
    // Eleven is the number of files written above; the folder Sub.kves is still left out. With no
    // extension to remove, the rows show full names.
    EXPECT_EQ(m->getEntryCount(), 11) << "without an extension every file";
    EXPECT_EQ(m->getEntry(0)->text, ".kves");
}

TEST_F(FileMenuTest, RebuildsFollowTheFolderAndKeepTheValue)
{
    const std::string folder = tmp.folder("Reverb");
    tmp.write("Reverb/Hall.kves", "x");
    tmp.write("Reverb/Room.kves", "x");
    KvOptionMenu* m = fileMenu();
    m->beforeOpenCallback = [](KvOptionMenu* menu, void* f)
    {
        buildFileMenu(menu, static_cast<std::string*>(f)->c_str(), "kves");
        return true;
    };
    std::string where = folder;
    // The menu gets a bare pointer, so where has to outlive each opening of the popup.
    m->beforeOpenUserData = &where;
    m->openPopup(CPoint(10, 10), false);
    EXPECT_EQ(rows(m), (std::vector<std::string>{"Hall", "Room"}));
    m->closePopup();
    m->setValue(1.0f);

    // The folder changes while the popup is closed, and the chosen file, Room, goes away. Plate
    // moves into row 1 and the value stays 1, so the value stands for a row and not for a file.
    tmp.write("Reverb/Plate.kves", "x");
    std::filesystem::remove(folder + "Room.kves");
    m->openPopup(CPoint(10, 10), false);
    EXPECT_EQ(rows(m), (std::vector<std::string>{"Hall", "Plate"}));
    EXPECT_FLOAT_EQ(m->getValue(), 1.0f);
    m->closePopup();

    std::filesystem::remove(folder + "Hall.kves");
    std::filesystem::remove(folder + "Plate.kves");
    buildFileMenu(m, folder.c_str(), "kves");
    EXPECT_EQ(m->getEntryCount(), 0);
    // An empty list has no current row, yet the stored value is left alone. Code that needs a row
    // has to look at the index, not at the value.
    EXPECT_EQ(m->getCurrentIndex(), -1);
    EXPECT_FLOAT_EQ(m->getValue(), 1.0f);
    buildFileMenu(m, (tmp.path() + "missing").c_str(), "kves");
    EXPECT_EQ(m->getEntryCount(), 0);
}

TEST_F(FileMenuTest, TheChosenRowNamesTheListedFile)
{
    const std::string folder = tmp.folder("Delay");
    // The dots inside these names must not be taken for an extension: "Mr. Slap" and "x.kves" both
    // need ".kves" put back to name the real file.
    for (const char* name : {"Deep Echo.kves", "x.kves.kves", "Mr. Slap.kves"})
        tmp.write("Delay/" + std::string(name), "x");
    KvOptionMenu* m = fileMenu();
    buildFileMenu(m, folder.c_str(), "kves");
    ASSERT_EQ(rows(m), (std::vector<std::string>{"Deep Echo", "Mr. Slap", "x.kves"}));
    std::string path;
    const std::pair<float, std::string> cases[] = {
        {0.0f, folder + "Deep Echo.kves"},
        {1.0f, folder + "Mr. Slap.kves"},
        {2.0f, folder + "x.kves.kves"},
    };
    for (const auto& [value, expected] : cases)
    {
        m->setValue(value);
        ASSERT_TRUE(m->getSelectedPath(path, "kves")) << value;
        EXPECT_EQ(path, expected);
        EXPECT_TRUE(std::filesystem::exists(path)) << path;
    }
    // Three rows take the values 0 to 2, so 3 is just past the end. NaN has to be refused before
    // it becomes an index, as converting it to an integer is undefined in C++.
    for (float bad : {3.0f, -1.0f, NAN})
    {
        m->setValue(bad);
        EXPECT_FALSE(m->getSelectedPath(path, "kves")) << bad;
    }
    KvOptionMenu* plain = fileMenu(0x4040);
    plain->addEntry("Deep Echo");
    EXPECT_FALSE(plain->getSelectedPath(path, "kves")) << "not a file menu";

    // Rows given by hand keep an extension they already carry.
    KvOptionMenu* byHand = fileMenu();
    byHand->folder = folder;
    // Both rows lead to the same file, since the extension is added just where it is lacking. In
    // the built menu above, the row "x.kves" does get a second one, because there the listing had
    // removed it.
    byHand->setEntries({"Deep Echo.kves", "Deep Echo"});
    byHand->setValue(0.0f);
    ASSERT_TRUE(byHand->getSelectedPath(path, "kves"));
    EXPECT_EQ(path, folder + "Deep Echo.kves");
    byHand->setValue(1.0f);
    ASSERT_TRUE(byHand->getSelectedPath(path, "kves"));
    EXPECT_EQ(path, folder + "Deep Echo.kves");
}

TEST_F(FileMenuTest, AnEffectPresetChosenInItsMenuLoadsThroughThePresets)
{
    KvTempHome home;
    KvPresetsFakeHost host;
    KvHandOver handOver;
    KvPresetLibrary library("kvpt", 3, 554534);
    KvPresets presets(host, library, handOver);
    presets.setContentPath(tmp.path());
    constexpr int lane = 3;
    const std::string folder = presets.effectPresetFolder(lane);
    // The folder has to exist before the two saves below. They return the name without ".kves",
    // and the dot in "v2.1" survives.
    ASSERT_TRUE(makeFolders(folder));
    ASSERT_EQ(presets.saveEffectPreset(lane, folder + "Slap v2.1.kves"), "Slap v2.1");
    ASSERT_EQ(presets.saveEffectPreset(lane, folder + "Dub.kves"), "Dub");

    KvOptionMenu* m = fileMenu();
    buildFileMenu(m, presets.effectPresetFolder(lane).c_str(), "kves");
    ASSERT_EQ(rows(m), (std::vector<std::string>{"Dub", "Slap v2.1"}));
    m->openPopup(CPoint(10, 10), false);
    m->swallowRelease = 0;
    // Aims one pixel into the second row: below the popup's top, its padding and one full row.
    // That row is "Slap v2.1".
    const int32_t rowY = m->popupRect.top + m->topPadding + m->rowHeight() + 1;
    h.press(m->popupRect.left + 8, rowY);
    std::string path;
    // The path made from the clicked row has to match the one used for saving, or the presets
    // could not load it.
    ASSERT_TRUE(m->getSelectedPath(path, "kves"));
    EXPECT_EQ(presets.loadEffectPreset(lane, path), "Slap v2.1");
}
