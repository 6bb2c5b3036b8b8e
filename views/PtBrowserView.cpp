/*
 * Fills two list views from the preset library and turns row choices into loads, copies and
 * deletions. Choices from the children arrive in valueChanged, which switches folders, loads a
 * preset or runs the context menu's entry. loadedFolder and loadedPreset are the panel's record of
 * the plugin's bank and program; followCore compares them on idle and moves the selections when
 * they differ. Whatever rescans the library first notes the current bank and preset by name,
 * rescans, then looks the names up again, because indices may shift. Copies over an existing file
 * and deletions wait for a yes or no answer before touching the disk.
 */
#include "views/PtBrowserView.h"

#include "core/chunk/KvFiles.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvValueCommands.h"
#include "core/edit/PtEditorServices.h"
#include "core/edit/PtGuiHelper.h"
#include "core/presets/KvPresetLibrary.h"
#include "gui/KvDrawing.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvListView.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "platform/KvMessages.h"
#include "views/PtButton.h"
#include "views/PtLooks.h"
#include "views/PtMenuLook.h"
#include "views/PtStrips.h"

#include <filesystem>
#include <system_error>

namespace
{
constexpr CColor kListFill{36, 32, 40, 255};
/// A row's selection bar and text end this far before the list's right edge.
constexpr int32_t kRowRightGap = 14;
constexpr CColor kSelectionBar{31, 26, 34, 255};
constexpr CColor kTitleColour{114, 108, 118, 255};

// Keeps the extension, so a copied file has the same full name as its source: "/a/Bass.ext" gives
// "Bass.ext".
std::string fileNameOf(const std::string& path)
{
    return std::filesystem::path(path).filename().string();
}

// Builds both lists alike, so they differ only in tag and row painter. The panel is the listener
// and also drawRowData, which the static row painters cast back to PtBrowserView; another pointer
// there would break them. At 672 high and 56 per row, 12 rows fit.
KvListView* makeList(PtBrowserView* panel, PtLooks& looks, KvFrame* frame, int32_t tag,
                     KvListViewDetail::DrawRow drawRow)
{
    auto* list = new KvListView(CRect(0, 0, 493, 672), panel, tag, frame, false, 8);
    list->styleFlags = kStyleFill;
    list->fillColor = kListFill;
    styleListView(list, &looks);
    KvListViewDetail* detail = list->getDetail();
    detail->setRowHeight(PtBrowserView::kRowHeight);
    // Added with |= so that flags already set on the detail survive. These settings come after
    // styleListView, so they stand whatever the shared style chose.
    detail->listFlags |= kListHover | kListDragScroll | kListFling | kListExtraRow;
    detail->setFont(looks.font(PtFont::Regular));
    detail->fontSize = 28;
    detail->textColor = ptColour(PtGuiHelper::brightTextColour());
    detail->drawRow = drawRow;
    detail->drawRowData = panel;
    return list;
}

// The loaded program is found again by name: a rescan may move it to another row.
void keepLoadedProgram(KvUniClient& plugin, KvPresetLibrary& library, const std::string& bankName,
                       const std::string& presetName)
{
    // Looks up the bank first, since a program number only means something within its bank. An
    // unknown bank changes nothing; a known bank without the preset sets the bank and leaves the
    // program number as it was.
    const int32_t bank = library.findBank(bankName);
    if (bank < 0) return;
    plugin.setCurrentBank(bank);
    const int32_t program = library.findPreset(bank, presetName);
    if (program >= 0) plugin.storeProgram(program);
}
} // namespace

// The plugin may be null, and so may its edit context: editor and engine are then null, and the
// lists are built empty. Code that uses editor or plugin on its own has to check for that.
PtBrowserView::PtBrowserView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                             KvUniClient* p, PtLooks& looksToUse)
    : KvViewContainer(r, l, t, f), looks(looksToUse),
      editor(p && p->editContext ? p->editContext->editor : nullptr), plugin(p),
      engine(p ? p->getPatternEngine() : nullptr)
{
    setVisible(false);
    styleFlags = kStyleBitmap;
    setBackground(looks.image(PtArt::BrowserBackground));
    font = looks.font(PtFont::Medium);
    folderIcon = looks.image(PtArt::BrowserFolderIcons);
    const int32_t width = r.width();

    // Ends 100 before the right edge to keep off the close button, which with the fallback size of
    // 32 starts at width - 56.
    mover = new KvContainerMover(CRect(0, 0, width - 100, 100), this, kTagMover, f);
    mover->container = this;
    addChild(mover, 0, 0);
    title =
        new KvLabel(CRect(0, 0, 300, 50), this, kTagTitle, f, "Presets", font, 28, kTitleColour);
    addChild(title, 24, 22);
    CBitmap* close = looks.image(PtArt::PanelClose);
    const int32_t closeWidth = close ? close->getWidth() : 32;
    // The button is a quarter of the picture's height, as the picture stacks its states
    // vertically. Without a picture the button still gets 32 by 32.
    const int32_t closeHeight = close ? close->getHeight() / 4 : 32;
    const int32_t margins[4] = {2, 2, 2, 2};
    closeButton = new PtButton(CRect(0, 0, closeWidth, closeHeight), this, kTagClose, f, close,
                               margins, true);
    addChild(closeButton, width - closeWidth - 24, 24);
    folderList = makeList(this, looks, f, kTagFolders, drawFolderRow);
    addChild(folderList, 33, 110);
    presetList = makeList(this, looks, f, kTagPresets, drawPresetRow);
    addChild(presetList, 596, 110);

    // Has no width of its own; it appears only when presetRowChosen opens it at the pointer.
    contextMenu = new KvOptionMenu(CRect(0, 0, 0, 1), this, kTagContextMenu, f, "", 1);
    styleOptionMenu(contextMenu, &looks, true, false);
    contextMenu->margins[0] = 8, contextMenu->margins[1] = 16;
    contextMenu->margins[2] = 8, contextMenu->margins[3] = 16;
    addChild(contextMenu, 1208, 32);

    // Folders come first, then the selection, then that folder's presets. With no banks the
    // selection is still 0 over an empty list, which is why readers of the selection check it
    // against the row count. The panel starts at folder 0 and row 0, and followCore moves it to
    // the plugin's real position once it is visible.
    fillFolders();
    folderList->selection = loadedFolder;
    fillPresets(loadedFolder);
    presetList->scrollToSelection();
}

PtBrowserView::~PtBrowserView() = default;

// ---- lists ----------------------------------------------------------------------

void PtBrowserView::fillList(int32_t bank)
{
    // Any negative number other than kFolders reaches fillPresets and just empties the preset
    // list.
    if (bank == kFolders)
        fillFolders();
    else
        fillPresets(bank);
}

bool PtBrowserView::folderPath(std::string& out, int32_t index) const
{
    KvPresetLibrary* library = plugin ? plugin->presetLibrary : nullptr;
    if (!library || index < 0 || index >= library->bankCount()) return false;
    // The root is joined without a separator, so rootFolder() has to end in one. When the result
    // is false, out is left untouched.
    out = library->rootFolder() + library->bankName(index) + "/";
    return true;
}

void PtBrowserView::fillFolders()
{
    // The selection is kept by number, not by name: 3 stays 3 while there are at least four rows
    // and becomes -1 with three.
    const int32_t kept = folderList->selection;
    std::vector<std::string>& rows = folderList->getDetail()->rows;
    rows.clear();
    if (KvPresetLibrary* library = plugin ? plugin->presetLibrary : nullptr)
        for (int32_t b = 0, n = library->bankCount(); b < n; ++b)
            rows.push_back(library->bankName(b));
    folderList->selection = kept >= 0 && kept < int32_t(rows.size()) ? kept : -1;
    folderList->updateScrollbar();
    folderList->contentDidChange();
    setDirty(true);
}

// Starts from no selection and the top of the list, then selects a row only if bank is the loaded
// folder. An invalid bank or a missing library leaves the list empty. Callers that change
// loadedFolder or loadedPreset must mind the order, because both are read here.
void PtBrowserView::fillPresets(int32_t bank)
{
    KvListViewDetail* detail = presetList->getDetail();
    detail->rows.clear();
    detail->scrollPosition = 0.0f;
    presetList->selection = -1;
    KvPresetLibrary* library = plugin ? plugin->presetLibrary : nullptr;
    if (library && bank >= 0 && bank < library->bankCount())
        for (int32_t i = 0, n = library->entryCount(bank); i < n; ++i)
            if (KvPresetEntryRef entry = library->entryAt(bank, i))
                detail->rows.push_back(entry->name);
    // The range check covers a bank that has shrunk: loadedPreset 12 in a bank of 10 rows selects
    // nothing.
    if (bank == loadedFolder && loadedPreset >= 0 && loadedPreset < int32_t(detail->rows.size()))
        presetList->selection = loadedPreset;
    presetList->updateScrollbar();
    presetList->contentDidChange();
    setDirty(true);
}

bool PtBrowserView::presetPath(std::string& out, int32_t index) const
{
    KvPresetLibrary* library = plugin ? plugin->presetLibrary : nullptr;
    const int32_t bank = folderList->selection;
    if (!library || bank < 0 || bank >= library->bankCount()) return false;
    // The selection can itself be -1, for example while the context menu is open, so the range is
    // tested after this fallback.
    if (index < 0) index = presetList->selection;
    const std::vector<std::string>& rows = presetList->getDetail()->rows;
    if (index < 0 || index >= int32_t(rows.size())) return false;
    KvPresetEntryRef entry = library->entryAt(bank, index);
    // A row shows what the library listed when the list was filled; should the library
    // have been rescanned since, only the same preset at the same place counts.
    if (!entry || entry->path.empty() || entry->name != rows[std::size_t(index)]) return false;
    out = entry->path;
    return true;
}

std::string PtBrowserView::selectedBankName() const
{
    const std::vector<std::string>& rows = folderList->getDetail()->rows;
    const int32_t s = folderList->selection;
    return s >= 0 && s < int32_t(rows.size()) ? rows[std::size_t(s)] : std::string();
}

// Asked once to label the context menu's entry and again when the entry is chosen, so label and
// action follow the same rule. Bank names are compared exactly.
bool PtBrowserView::deletesInBank() const
{
    const std::string bank = selectedBankName();
    return bank == kUser || bank == kMidiPrograms;
}

void PtBrowserView::refresh()
{
    KvPresetLibrary* library = plugin ? plugin->presetLibrary : nullptr;
    if (library && !library->rootFolder().empty())
    {
        // Both names must be read before the scan, while currentBank still fits the old order. If
        // "User" was bank 2 and a new folder comes before it, the old number would name the wrong
        // bank afterwards, whereas the name finds bank 3.
        const std::string bankName = library->bankName(plugin->currentBank);
        const std::string presetName = plugin->presets ? plugin->presets->programName() : "";
        library->scanLibrary(library->rootFolder(), true);
        keepLoadedProgram(*plugin, *library, bankName, presetName);
        plugin->requestHostRefresh();
    }
    // Runs even without a library or root folder, so the lists then show what is already known.
    // loadedFolder is not changed here; if the bank number moved, followCore picks it up on a
    // later idle.
    fillFolders();
    if (folderList->selection >= 0) fillPresets(folderList->selection);
    presetList->scrollToSelection();
    setDirty(true);
}

bool PtBrowserView::loadSelected()
{
    std::string path;
    if (!plugin || !plugin->presets || !presetPath(path, -1)) return false;
    const int32_t previous = presetList->previousSelection;
    // Must come before the load, while the state that undo should bring back is still in place.
    plugin->undoStack.push(new KvCommandRememberChunk(*plugin));
    if (!plugin->presets->loadPresetFile(path, false))
    {
        presetList->selection = previous;
        presetList->contentDidChange();
        return false;
    }
    // The panel's record and the plugin's numbers are set as pairs. If only the plugin's changed,
    // followCore would take this load for a change made elsewhere and move the selection again.
    loadedPreset = presetList->selection;
    plugin->storeProgram(loadedPreset);
    loadedFolder = folderList->selection;
    plugin->setCurrentBank(loadedFolder);
    return true;
}

// ---- choices --------------------------------------------------------------------

void PtBrowserView::valueChanged(CControl* control)
{
    if (!control) return;
    switch (control->getTag())
    {
    case kTagFolders:
        if (folderList->selection >= 0 &&
            folderList->selection < int32_t(folderList->getDetail()->rows.size()))
        {
            // Filled before loadedFolder changes, so no preset looks loaded in a folder that was
            // merely opened. With folder 0 and preset 4 loaded, a click on folder 2 compares 2
            // with 0 and selects nothing; in the other order row 4 of folder 2 would light up.
            fillPresets(folderList->selection);
            loadedFolder = folderList->selection;
            if (plugin) plugin->setCurrentBank(loadedFolder);
        }
        break;
    case kTagPresets:
        presetRowChosen();
        break;
    case kTagClose:
        looseFocus();
        return;
    case kTagContextMenu:
        contextEntryChosen(int32_t(control->getValue()));
        break;
    default:
        break;
    }
    setDirty(true);
}

// A plain press loads the row at once. A right press loads nothing and opens a menu with a single
// entry, either delete or copy depending on the folder.
void PtBrowserView::presetRowChosen()
{
    if (!presetList->getDetail()->rightPress)
    {
        loadSelected();
        return;
    }
    const int32_t row = presetList->selection;
    contextMenu->removeAllEntries();
    contextMenu->addEntry(deletesInBank() ? kDeleteEntry : kCopyEntry);
    CPoint at;
    if (!kvFrame || !kvFrame->getCurrentMouseLocation(at))
        at = CPoint(presetList->getViewSize().left, presetList->getViewSize().top);
    // The row travels as the menu's context tag, because the list's selection is cleared just
    // below. contextEntryChosen and drawPresetRow read it back from there.
    contextMenu->bringToFront(2, &at, row, nullptr, false);
    // While the menu is open the row under it is lit instead.
    presetList->selection = -1;
    presetList->contentDidChange();
}

// The entry's number is ignored since the menu holds only one; the folder decides what it does. A
// successful presetPath also proves that plugin and library exist, which the copy and delete
// functions rely on without checking.
void PtBrowserView::contextEntryChosen(int32_t)
{
    std::string path;
    if (!presetPath(path, contextMenu->getContextTag())) return;
    if (deletesInBank())
        deletePreset(path);
    else
        copyToMidiPrograms(path);
}

void PtBrowserView::copyToMidiPrograms(const std::string& path)
{
    KvPresetLibrary* library = plugin->presetLibrary;
    const std::string folder = library->rootFolder() + kMidiPrograms + "/";
    const std::string target = folder + fileNameOf(path);
    std::error_code error;
    if (!std::filesystem::exists(target, error))
    {
        copyPreset(path, folder, target);
        return;
    }
    // Answered from this editor's idle; its panel goes with the editor, and the view with it.
    const KvMessageScope here(editor ? editor->messageSink() : nullptr);
    // The strings are captured by value because the answer arrives after this function has
    // returned.
    askYesNoThen(
        [this, path, folder, target](bool yes)
        {
            if (yes) copyPreset(path, folder, target);
        },
        "A preset named \"%s\" is already in the %s folder. Replace it?", fileNameOf(path).c_str(),
        kMidiPrograms);
}

void PtBrowserView::copyPreset(const std::string& path, const std::string& folder,
                               const std::string& target)
{
    KvPresetLibrary* library = plugin->presetLibrary;
    // The folder is made first, as the target needs it; if that fails the copy is not tried.
    // Either failure gives the same message and leaves the library as it was.
    if (!makeFolders(folder) || !KvFileio().copyFile(path, target))
    {
        showMessageFormatted("Copying \"%s\" to the %s folder failed.", fileNameOf(path).c_str(),
                             kMidiPrograms);
        return;
    }
    const int32_t bank = library->findBank(kMidiPrograms);
    const std::string bankName = library->bankName(plugin->currentBank);
    const std::string presetName = plugin->presets ? plugin->presets->programName() : "";
    // Rescanning one bank leaves the bank numbers alone, so the full scan is kept for the first
    // copy into a new folder. The names were read above, before either scan.
    if (bank >= 0)
        library->rescanBank(bank);
    else // a new folder: the bank numbers after it move
        library->scanLibrary(library->rootFolder(), true);
    keepLoadedProgram(*plugin, *library, bankName, presetName);
    plugin->requestHostRefresh();
    // Only the folder rows are refilled: copying is offered in folders other than the target, so
    // the new file is not among the presets on show.
    fillFolders();
}

void PtBrowserView::deletePreset(const std::string& path)
{
    const KvMessageScope here(editor ? editor->messageSink() : nullptr);
    askYesNoThen(
        [this, path](bool yes)
        {
            if (yes) removePreset(path);
        },
        "Delete the preset \"%s\"? This cannot be undone.", fileNameOf(path).c_str());
}

void PtBrowserView::removePreset(const std::string& path)
{
    std::error_code error;
    // remove() returns false without setting an error when the file does not exist, which is why
    // the message tells the two cases apart.
    if (!std::filesystem::remove(path, error))
    {
        showMessageFormatted("Deleting \"%s\" failed: %s", fileNameOf(path).c_str(),
                             error ? error.message().c_str() : "the file is gone");
        return;
    }
    KvPresetLibrary* library = plugin->presetLibrary;
    const int32_t bank = folderList->selection;
    const std::string bankName = library->bankName(plugin->currentBank);
    const std::string presetName = plugin->presets ? plugin->presets->programName() : "";
    library->rescanBank(bank);
    keepLoadedProgram(*plugin, *library, bankName, presetName);
    plugin->requestHostRefresh();
    // Deleting a row above the loaded one shifts it: with row 7 loaded and row 3 deleted, the
    // program is found again at 6. Taking that number over here keeps followCore from seeing a
    // change.
    if (bank == loadedFolder) loadedPreset = plugin->getProgram();
    fillPresets(bank);
    // Undoes the selection fillPresets may have made, so no row is lit after a deletion. It stays
    // that way until a row is chosen or the program changes.
    presetList->selection = -1;
}

// ---- view -----------------------------------------------------------------------

int32_t PtBrowserView::onMouseUp(CPoint& where, int32_t buttons, int32_t index)
{
    return KvViewContainer::onMouseUp(where, buttons, index);
}

void PtBrowserView::onMouseCancel(int32_t index)
{
    KvViewContainer::onMouseCancel(index);
    setDirty(true);
}

void PtBrowserView::looseFocus()
{
    if (editor) editor->showShade(false);
    KvViewContainer::looseFocus();
}

// Takes 15 off each side, so a panel of 1000 by 800 gives an area of 970 by 770.
void PtBrowserView::getPopupArea(CRect& out) const
{
    out = size;
    out.left += 15, out.top += 15, out.right -= 15, out.bottom -= 15;
}

// Moves the highlight only; the presets of the new folder have to be filled separately.
void PtBrowserView::selectFolder(int32_t bank)
{
    folderList->selection = bank;
    folderList->contentDidChange();
}

void PtBrowserView::followCore()
{
    if (!plugin) return;
    const int32_t bank = plugin->currentBank;
    const int32_t program = plugin->getProgram();
    // This runs on every idle while the panel is visible, so the usual case of no change must
    // leave before any list is touched.
    if (bank == loadedFolder && program == loadedPreset) return;
    if (bank == loadedFolder)
    {
        if (folderList->selection != loadedFolder)
        {
            selectFolder(loadedFolder);
            fillPresets(loadedFolder);
        }
        loadedPreset = program;
        const std::string name = plugin->presets ? plugin->presets->programName() : "";
        // The number alone is not enough, because the rows may be out of step with the plugin. If
        // program 5 is called "Bass" but row 5 reads "Lead", no row is selected.
        presetList->selection =
            stringAtEquals(presetList->getDetail()->rows, name, loadedPreset) ? loadedPreset : -1;
        presetList->scrollToSelection();
        return;
    }
    loadedFolder = bank;
    selectFolder(bank);
    const int32_t folders = int32_t(folderList->getDetail()->rows.size());
    if (bank >= 0 && bank < folders)
    {
        // Set before fillPresets, which uses it together with the new loadedFolder to select the
        // row. A bank beyond the folder rows leaves the preset list as it is.
        loadedPreset = program;
        fillPresets(bank);
    }
    folderList->scrollToSelection();
    presetList->scrollToSelection();
}

void PtBrowserView::onIdle(int32_t arg)
{
    // A hidden panel does not follow; changes made meanwhile are caught up on the first idle after
    // it is shown.
    if (isVisible()) followCore();
    KvViewContainer::onIdle(arg);
}

bool PtBrowserView::stringAtEquals(const std::vector<std::string>& rows, const std::string& name,
                                   int32_t index)
{
    return index >= 0 && std::size_t(index) < rows.size() && rows[std::size_t(index)] == name;
}

// ---- rows -----------------------------------------------------------------------

namespace
{
// Uses the font already set on the context, so callers set it first. The whole rectangle moves by
// dx, its right edge included.
void drawRowText(CDrawContext* context, const CRect& row, const char* text, int32_t dx,
                 const PtColour* colour)
{
    context->setFontColor(ptColour(colour));
    CRect r = row;
    r.offset(dx, 4);
    context->drawString(text, r, kLeftText);
}

// The bar is 44 high in a row of 56, leaving 12 free beneath it. It must be drawn before icon and
// text, or it would cover them.
void drawSelectionBar(PtLooks& looks, CDrawContext* context, const CRect& row)
{
    drawThreeSliceFilled(context, looks.image(PtArt::RowHighlightLeftCap),
                         looks.image(PtArt::RowHighlightRightCap), kSelectionBar,
                         CRect(row.left, row.top, row.right, row.top + 44));
}
} // namespace

void PtBrowserView::drawFolderRow(CDrawContext* context, const CRect& rowRect, const char* text,
                                  int32_t index, uint32_t* state, void* data)
{
    auto* panel = static_cast<PtBrowserView*>(data);
    // state may be null, which counts as not hovered.
    const bool hovered = state && (*state & kRowHovered);
    context->setFont(panel->font, 28);
    CRect row = rowRect;
    row.right -= kRowRightGap;
    const PtColour* colour;
    int32_t frame;
    if (index == panel->folderList->selection)
    {
        drawSelectionBar(panel->looks, context, row);
        colour = PtGuiHelper::brightTextColour();
        frame = hovered ? 72 : 48;
    }
    else if (hovered)
        colour = PtGuiHelper::whiteColour(), frame = 24;
    else
        colour = PtGuiHelper::dimTextColour(), frame = 0;
    // frame is the vertical offset into a picture of 24-high icons: 0 plain, 24 hovered, 48
    // selected, 72 selected and hovered. The icon spans 16 to 40 from the left, so the text at 52
    // clears it by 12.
    if (panel->folderIcon)
        panel->folderIcon->draw(context,
                                CRect(row.left + 16, row.top + 10, row.left + 40, row.top + 34),
                                CPoint(0, frame));
    drawRowText(context, row, text, 52, colour);
}

void PtBrowserView::drawPresetRow(CDrawContext* context, const CRect& rowRect, const char* text,
                                  int32_t index, uint32_t* state, void* data)
{
    auto* panel = static_cast<PtBrowserView*>(data);
    context->setFont(panel->font, 28);
    CRect row = rowRect;
    row.right -= kRowRightGap;
    // An open menu overrides hovering, so the row it acts on stays lit while the pointer moves
    // over others. This affects the text colour only; a selected row keeps its bar and bright text
    // either way.
    const bool highlighted = panel->contextMenu->isPopupOpen()
                                 ? index == panel->contextMenu->getContextTag()
                                 : state && (*state & kRowHovered);
    const PtColour* colour;
    if (index == panel->presetList->selection)
    {
        drawSelectionBar(panel->looks, context, row);
        colour = PtGuiHelper::brightTextColour();
    }
    else
        colour = highlighted ? PtGuiHelper::whiteColour() : PtGuiHelper::dimTextColour();
    drawRowText(context, row, text, 12, colour);
}
