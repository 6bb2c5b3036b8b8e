// The preset browser in the opened editor, headless: opened from the header's preset
// name, its folder and preset order, loads with undo, the right-click menus with their
// copies and deletes, and following program changes made elsewhere.
#include "core/edit/KvValueCommands.h"
#include "core/plugin/KvKeyCodes.h"
#include "core/presets/KvPresetLibrary.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvListView.h"
#include "gui/KvOptionMenu.h"
#include "views/PtButton.h"
#include "views/PtGenericFXView.h"
#include "views/PtMain.h"
#include "views/PtModulationView.h"
#include "views/PtStrips.h"

#include "support/PtEditorScene.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace
{
using Banks = std::vector<std::pair<std::string, std::vector<std::string>>>;

const Banks kLibrary = {
    {"Factory", {"Air", "Bells", "Choir"}},
    {"User", {"Mine 1", "Mine 2"}},
    {"Midi Programs", {"Prog A"}},
};

class Browser : public ::testing::Test
{
protected:
    explicit Browser(const Banks& banks = kLibrary) : s(banks) {}

    /// The header's preset name, as the musician clicks it.
    void openBrowser() { s.clickCentre(s.head->presetButton->getViewSize()); }
    CPoint rowPoint(KvListView* list, int32_t row) const
    {
        const CRect r = list->getViewSize();
        return CPoint(r.left + 100, r.top + PtBrowserView::kRowHeight * row + 28);
    }
    void clickRow(KvListView* list, int32_t row, int32_t buttons = kLButton)
    {
        const CPoint p = rowPoint(list, row);
        s.click(p.x, p.y, buttons);
    }
    /// The open context menu's first (only) entry.
    void chooseContextEntry()
    {
        KvOptionMenu* menu = s.browser->contextMenu;
        ASSERT_TRUE(menu->isPopupOpen());
        const CRect r = menu->popupRect;
        s.click(r.left + 40, r.top + menu->topPadding + menu->rowHeight() / 2);
    }
    std::vector<std::string> rows(KvListView* list) const { return list->getDetail()->rows; }
    std::string presetFile(const std::string& bank, const std::string& name) const
    {
        return s.content.content + "Presets/" + bank + "/" + name + ".kvpt";
    }
    int32_t bankIndex(const std::string& name) const
    {
        return s.client->presetLibrary->findBank(name);
    }

    PtEditorScene s;
};

class BrowserOrder : public Browser
{
protected:
    BrowserOrder()
        : Browser({{"User", {"u"}},
                   {"Factory", {"Pad 10", "Pad 9", "pad_1"}},
                   {"Midi Programs", {"m"}},
                   {"bass", {"b"}}})
    {
    }
};
} // namespace

TEST_F(Browser, OpensFromThePresetNameOverTheShadeAndClosesAgain)
{
    PtBrowserView* b = s.browser;
    EXPECT_EQ(b->getTag(), 1015);
    EXPECT_EQ(b->getViewSize(), CRect(464, 190, 1584, 990));
    EXPECT_FALSE(b->isVisible());
    EXPECT_NE(b->getParentView(), s.frame);
    EXPECT_EQ(b->getBackground(), KvUniClientEditor::getBitmap(1005));
    EXPECT_NE(b->styleFlags & kStyleBitmap, 0u);
    CRect area;
    b->getPopupArea(area);
    EXPECT_EQ(area, CRect(479, 205, 1569, 975));
    struct Place
    {
        KvControl* child;
        int32_t left, top, width, height;
    };
    for (const Place& p :
         {Place{b->folderList, 33, 110, 493, 672}, Place{b->presetList, 596, 110, 493, 672},
          Place{b->title, 24, 22, 300, 50}, Place{b->closeButton, 1064, 24, 32, 32},
          Place{b->mover, 0, 0, 1020, 100}})
    {
        const CRect r = p.child->getViewSize();
        EXPECT_EQ(r.left - 464, p.left) << p.child->getTag();
        EXPECT_EQ(r.top - 190, p.top) << p.child->getTag();
        EXPECT_EQ(r.width(), p.width) << p.child->getTag();
        EXPECT_EQ(r.height(), p.height) << p.child->getTag();
    }
    EXPECT_EQ(b->presetList->getDetail()->rowHeight, 56);
    EXPECT_EQ(b->title->getText(), "Presets");

    // A preset saved meanwhile shows: opening rescans the library.
    s.content.writePreset("Presets/Factory/Drone.kvpt", 0.9f);
    s.content.host.clear();
    openBrowser();
    // ... and the host is asked to read the program names again.
    EXPECT_GE(s.content.host.count(hostOpUpdateDisplay), 1);
    EXPECT_TRUE(b->isVisible());
    EXPECT_EQ(s.frame->getFrontView(), b);
    EXPECT_TRUE(s.editor->shadeOverlay->isVisible());
    b->folderList->selection = bankIndex("Factory");
    b->fillList(bankIndex("Factory"));
    std::string folder;
    ASSERT_TRUE(b->folderPath(folder, bankIndex("Factory")));
    EXPECT_EQ(folder, s.content.content + "Presets/Factory/");
    EXPECT_FALSE(b->folderPath(folder, 99));
    EXPECT_FALSE(b->folderPath(folder, -1));
    EXPECT_EQ(rows(b->presetList), (std::vector<std::string>{"Air", "Bells", "Choir", "Drone"}));

    // The name again closes it, then the close button; the shade goes with it.
    openBrowser();
    EXPECT_FALSE(b->isVisible());
    EXPECT_FALSE(s.editor->shadeOverlay->isVisible());
    openBrowser();
    s.clickCentre(b->closeButton->getViewSize());
    EXPECT_FALSE(b->isVisible());
    s.tick();
    EXPECT_FALSE(s.editor->shadeOverlay->isVisible());
    EXPECT_EQ(s.frame->getFrontView(), nullptr);
}

namespace
{
/// Mean brightness of each editor panel outside the browser, in the window's back
/// buffer as the ticks left it (no full redraw forced).
std::vector<double> panelBrightness(PtEditorScene& s)
{
    COffscreenContext* back = s.frame->getBackBuffer();
    const uint8_t* px = back->pixels();
    const CRect browser = s.browser->getViewSize();
    std::vector<double> out;
    for (CView* panel : std::initializer_list<CView*>{
             s.head, s.editor->mainView, s.editor->modulationView, s.editor->effectView})
    {
        const CRect r = panel->getViewSize();
        double sum = 0;
        int64_t n = 0;
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
            {
                if (x >= browser.left && x < browser.right && y >= browser.top &&
                    y < browser.bottom)
                    continue;
                const uint8_t* p = px + size_t(y) * size_t(back->stride()) + size_t(x) * 4;
                sum += (p[0] + p[1] + p[2]) / 3.0;
                ++n;
            }
        out.push_back(n ? sum / double(n) : 0.0);
    }
    return out;
}
} // namespace

TEST_F(Browser, TheShadeDimsEveryPanelAlikeWhileTheViewsBeneathRedraw)
{
    s.engine->currentStep = 2;
    s.tick();
    s.render();
    const std::vector<double> open = panelBrightness(s);
    auto* window = static_cast<KvHeadlessWindow*>(s.frame->getPlatformWindow());
    // The preset name clicked as an X server delivers it: the window paints what the
    // press damaged (the browser's rectangle) before the editor's next tick.
    const CRect name = s.head->presetButton->getViewSize();
    const int32_t x = (name.left + name.right) / 2, y = (name.top + name.bottom) / 2;
    s.move(x, y);
    s.tick();
    s.press(x, y);
    s.release(x, y);
    window->update();
    ASSERT_TRUE(s.browser->isVisible());
    ASSERT_TRUE(s.editor->shadeOverlay->isVisible());
    // The pointer away from the header, then only ticks draw: the views beneath redraw
    // what changes (the marker with the transport) and the shade stays over them.
    s.move(100, 1300);
    COffscreenContext* back = s.frame->getBackBuffer();
    for (int shot = 0; shot < 2; ++shot)
    {
        SCOPED_TRACE(shot);
        for (int i = 0; i < 20; ++i) // 0.5 s
        {
            s.engine->currentStep = (2 + shot * 20 + i) % 16;
            s.tick();
        }
        const std::vector<double> shaded = panelBrightness(s);
        if (shot == 1) back->writePng(kvArtefactPath("browser-shade.png"));
        const double factor = shaded[0] / open[0];
        EXPECT_LT(factor, 0.5);
        for (size_t i = 0; i < open.size(); ++i)
            EXPECT_NEAR(shaded[i] / open[i], factor, 0.02) << "panel " << i;
    }
    // What the ticks drew is what a whole redraw draws.
    std::vector<uint32_t> ticked;
    for (int32_t py = 0; py < 1440; ++py)
        for (int32_t px = 0; px < 2048; ++px)
            ticked.push_back(back->pixel(px, py));
    s.render();
    int differing = 0;
    for (int32_t py = 0; py < 1440; ++py)
        for (int32_t px = 0; px < 2048; ++px)
            differing += ticked[size_t(py) * 2048 + size_t(px)] != back->pixel(px, py);
    EXPECT_EQ(differing, 0);

    s.clickCentre(s.browser->closeButton->getViewSize());
    s.tick();
    EXPECT_FALSE(s.editor->shadeOverlay->isVisible());
    s.move(100, 1300);
    s.tick();
    s.render();
    const std::vector<double> closed = panelBrightness(s);
    for (size_t i = 0; i < open.size(); ++i)
        EXPECT_GT(closed[i], open[i] * 0.9) << "panel " << i;
}

TEST_F(BrowserOrder, FoldersAndPresetsListInTheLibrarysOrder)
{
    // A file the library refuses (no preset header) and one with another extension.
    std::ofstream(presetFile("Factory", "Broken"), std::ios::binary) << "not a preset at all";
    s.content.writePreset("Presets/Factory/X.KVPT", 0.5f);
    openBrowser();
    PtBrowserView* b = s.browser;
    EXPECT_EQ(rows(b->folderList),
              (std::vector<std::string>{"bass", "Factory", "Midi Programs", "User"}));
    clickRow(b->folderList, 1);
    EXPECT_EQ(b->folderList->selection, 1);
    EXPECT_EQ(rows(b->presetList), (std::vector<std::string>{"Pad 9", "Pad 10", "pad_1"}));
    // Row i is program i of bank 1: the broken file shifts nothing.
    for (int32_t row = 0; row < 3; ++row)
    {
        clickRow(b->presetList, row);
        EXPECT_EQ(s.client->getProgram(), row);
        EXPECT_EQ(s.client->currentBank.load(), 1);
        EXPECT_EQ(s.client->presetLibrary->entryAt(1, row)->name, rows(b->presetList)[row]);
        EXPECT_FLOAT_EQ(s.engine->swing.load(), s.swingOf("Factory/" + rows(b->presetList)[row]));
    }
}

TEST_F(Browser, LoadingARowIsUndoableAndAFailedLoadKeepsTheSelection)
{
    openBrowser();
    PtBrowserView* b = s.browser;
    const auto before = s.state();
    KvUndoStack& history = s.client->undoStack;
    clickRow(b->folderList, bankIndex("Factory"));
    const uint32_t position = history.getPosition();
    clickRow(b->presetList, 1);
    ASSERT_EQ(history.getPosition(), position + 1);
    EXPECT_STREQ(history.top()->name(), "Full Chunk");
    EXPECT_FLOAT_EQ(s.engine->swing.load(), s.swingOf("Factory/Bells"));
    EXPECT_EQ(b->loadedPreset, 1);
    EXPECT_EQ(s.client->getProgram(), 1);
    EXPECT_EQ(s.client->currentBank.load(), bankIndex("Factory"));
    s.tick();
    EXPECT_EQ(s.head->presetButton->label, "Bells");
    const auto loaded = s.state();

    // A press outside the open panel only closes it; then undo through the header gives
    // back the state before, word for word, and redo the load.
    s.click(1682, 48);
    EXPECT_FALSE(b->isVisible());
    EXPECT_EQ(s.state(), loaded);
    s.click(1682, 48);
    EXPECT_EQ(s.state(), before);
    s.click(1746, 48);
    EXPECT_EQ(s.state(), loaded);

    // A file damaged after it was listed: the load fails with a message, the row
    // selection goes back, the command stays and the state is the one before.
    openBrowser();
    ASSERT_EQ(b->folderList->selection, bankIndex("Factory"));
    ASSERT_EQ(b->presetList->selection, 1);
    std::ofstream(presetFile("Factory", "Choir"), std::ios::binary | std::ios::trunc)
        << "damaged: forty bytes of anything but a preset header";
    const std::size_t messages = s.texts().size();
    const uint32_t at = history.getPosition();
    clickRow(b->presetList, 2);
    EXPECT_EQ(b->presetList->selection, 1);
    EXPECT_EQ(history.getPosition(), at + 1);
    EXPECT_EQ(s.texts().size(), messages + 1);
    EXPECT_EQ(s.state(), loaded);
    EXPECT_EQ(s.client->getProgram(), 1);
}

TEST_F(Browser, RightClickMenusOfferWhatTheBankAllows)
{
    openBrowser();
    PtBrowserView* b = s.browser;
    struct Case
    {
        const char* bank;
        const char* entry;
    };
    for (const Case& c : {Case{"Factory", "Copy to Midi Programs folder"}, Case{"User", "Delete"},
                          Case{"Midi Programs", "Delete"}})
    {
        clickRow(b->folderList, bankIndex(c.bank));
        const uint32_t position = s.client->undoStack.getPosition();
        clickRow(b->presetList, 0, kRButton);
        KvOptionMenu* menu = b->contextMenu;
        ASSERT_TRUE(menu->isPopupOpen()) << c.bank;
        ASSERT_EQ(menu->getEntryCount(), 1) << c.bank;
        std::string text;
        menu->getEntryText(0, text);
        EXPECT_EQ(text, c.entry);
        EXPECT_EQ(menu->getContextTag(), 0);
        EXPECT_EQ(b->presetList->selection, -1);
        // A right click loads nothing.
        EXPECT_EQ(s.client->undoStack.getPosition(), position);
        menu->closePopup();
        s.tick();
    }
}

TEST_F(Browser, CopyToMidiProgramsAsksBeforeReplacingAndReportsFailure)
{
    openBrowser();
    PtBrowserView* b = s.browser;
    KvPresetLibrary& library = *s.client->presetLibrary;
    const int32_t midi = bankIndex("Midi Programs");
    clickRow(b->folderList, bankIndex("Factory"));

    // A new name: copied, the bank rescanned (a program change now finds it).
    clickRow(b->presetList, 1, kRButton);
    chooseContextEntry();
    EXPECT_TRUE(std::filesystem::exists(presetFile("Midi Programs", "Bells")));
    EXPECT_EQ(library.entryCount(midi), 2);
    EXPECT_EQ(library.presetName(midi, 0), "Bells");
    EXPECT_TRUE(s.texts().empty());

    // The same name again: asked first; No leaves the file, Yes replaces it.
    const std::string target = presetFile("Midi Programs", "Bells");
    std::ofstream(target, std::ios::binary | std::ios::app) << "x";
    const auto size = std::filesystem::file_size(target);
    for (const bool yes : {false, true})
    {
        s.messages.answer = yes;
        clickRow(b->presetList, 1, kRButton);
        chooseContextEntry();
        ASSERT_FALSE(s.messages.entries().empty());
        EXPECT_TRUE(s.messages.entries().back().question);
        EXPECT_EQ(std::filesystem::file_size(target) == size, !yes);
    }

    // No Midi Programs folder can be made: a message, nothing changed.
    std::filesystem::remove_all(s.content.content + "Presets/Midi Programs");
    std::ofstream(s.content.content + "Presets/Midi Programs") << "a file in the way";
    const std::size_t shown = s.texts().size();
    clickRow(b->presetList, 0, kRButton);
    chooseContextEntry();
    ASSERT_EQ(s.texts().size(), shown + 1);
    EXPECT_NE(s.texts().back().find("failed"), std::string::npos);
}

TEST_F(Browser, DeleteAsksRemovesTheListedFileAndKeepsProgramNumbersInStep)
{
    openBrowser();
    PtBrowserView* b = s.browser;
    KvPresetLibrary& library = *s.client->presetLibrary;
    const int32_t user = bankIndex("User");
    clickRow(b->folderList, user);
    clickRow(b->presetList, 1); // "Mine 2" loaded: program 1
    ASSERT_EQ(s.client->getProgram(), 1);

    s.messages.answer = false;
    clickRow(b->presetList, 0, kRButton);
    chooseContextEntry();
    EXPECT_TRUE(std::filesystem::exists(presetFile("User", "Mine 1")));

    s.messages.answer = true;
    clickRow(b->presetList, 0, kRButton);
    chooseContextEntry();
    EXPECT_FALSE(std::filesystem::exists(presetFile("User", "Mine 1")));
    EXPECT_TRUE(std::filesystem::exists(presetFile("User", "Mine 2")));
    EXPECT_EQ(rows(b->presetList), std::vector<std::string>{"Mine 2"});
    ASSERT_EQ(library.entryCount(user), 1);
    // The loaded preset moved up a row: its program number follows it.
    EXPECT_EQ(s.client->getProgram(), 0);
    EXPECT_EQ(library.presetName(user, s.client->getProgram()), "Mine 2");

    // A file gone behind the browser's back: the delete reports it.
    std::filesystem::remove(presetFile("User", "Mine 2"));
    const std::size_t shown = s.texts().size();
    clickRow(b->presetList, 0, kRButton);
    chooseContextEntry();
    ASSERT_EQ(s.texts().size(), shown + 2); // the question, then the failure
    EXPECT_NE(s.texts().back().find("failed"), std::string::npos);
}

TEST_F(Browser, WhileOpenItFollowsProgramChangesMadeElsewhere)
{
    openBrowser();
    PtBrowserView* b = s.browser;
    const int32_t factory = bankIndex("Factory");
    clickRow(b->folderList, factory);
    clickRow(b->presetList, 0);

    // The editor's arrow key, the host's program change: the row follows.
    VstKeyCode right{0, KvKeyCodes::KEY_RIGHT, 0};
    s.editor->onKeyDown(right);
    s.editor->onKeyUp(right);
    s.tick();
    EXPECT_EQ(b->presetList->selection, 1);
    s.client->setProgram(2);
    s.tick();
    EXPECT_EQ(b->presetList->selection, 2);
    // A program number whose row shows another preset than the one playing: no row.
    s.client->storeProgram(0);
    s.tick();
    EXPECT_EQ(b->presetList->selection, -1);
    // Another bank: the folder follows too.
    s.client->currentBank = bankIndex("User");
    s.client->setProgram(1);
    s.tick();
    EXPECT_EQ(b->folderList->selection, bankIndex("User"));
    EXPECT_EQ(rows(b->presetList), (std::vector<std::string>{"Mine 1", "Mine 2"}));
    EXPECT_EQ(b->presetList->selection, 1);
    // A host program change: the loader worker loads "Midi Programs" entry 0.
    ASSERT_TRUE(s.client->requestProgramLoad(0));
    for (int i = 0; i < 400 && !s.client->programLoadFinished(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(s.client->programLoadFinished());
    s.tick();
    EXPECT_EQ(b->folderList->selection, bankIndex("Midi Programs"));
    EXPECT_EQ(rows(b->presetList), std::vector<std::string>{"Prog A"});
    EXPECT_EQ(b->presetList->selection, 0);
    EXPECT_EQ(s.head->shownPresetName(), "Prog A");
    EXPECT_FLOAT_EQ(s.engine->swing.load(), s.swingOf("Midi Programs/Prog A"));
    EXPECT_TRUE(s.writePng("browser-open.png"));
}
