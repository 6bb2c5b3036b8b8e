#pragma once
// The preset browser: the preset library's banks on the left, the chosen bank's
// presets on the right. Its folder index is the core's bank and its row index the
// program number, because both lists are the library's own; a row loads (undoably),
// copies or deletes exactly the file the library listed. While shown it follows
// program and bank changes made elsewhere. UI thread only.

#include "gui/KvViewContainer.h"

#include <cstdint>
#include <string>
#include <vector>

class CFontDesc;
class KvLabel;
class KvListView;
class KvOptionMenu;
class KvUniClient;
class PtEditorServices;
class PtLooks;
class PtButton;
class PtPatternEngine;
class KvContainerMover;

class PtBrowserView : public KvViewContainer, public CControlListener
{
public:
    enum Tag : int32_t
    {
        kTagFolders = 0,
        kTagPresets = 1,
        kTagTitle = 2,
        kTagClose = 3,
        kTagMover = 6,
        kTagContextMenu = 7,
    };
    static constexpr int32_t kRowHeight = 56;
    static constexpr const char* kMidiPrograms = "Midi Programs";
    static constexpr const char* kUser = "User";
    static constexpr const char* kCopyEntry = "Copy to Midi Programs folder";
    static constexpr const char* kDeleteEntry = "Delete";

    /// Built hidden; the background (style bit 0x4) is PtArt::BrowserBackground.
    PtBrowserView(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                  KvUniClient* plugin, PtLooks& looks);
    ~PtBrowserView() override;

    /// @name Lists
    /// kFolders: the folder rows (the library's banks) again, keeping the folder
    /// selection where it fits. A bank index: its presets (the library's entries), the
    /// row of the loaded preset selected when bank is the loaded one.
    static constexpr int32_t kFolders = -1;
    void fillList(int32_t bank);
    /// The folder of bank index (ends with '/'); false when there is no such bank.
    bool folderPath(std::string& out, int32_t index) const;
    /// The file the library listed for row index of the selected bank (a negative index:
    /// the selected row); false when there is none.
    bool presetPath(std::string& out, int32_t index) const;
    /// Rescans the library, asks the host to re-read names, refills both lists and
    /// scrolls to the selection: the header calls it when it opens the panel.
    void refresh();
    /// Loads the selected row's file after a whole-state undo command; false (the
    /// previous row selected again) when there is no row or the load failed.
    bool loadSelected();
    /// Bank name of the selected folder, "" when none.
    std::string selectedBankName() const;

    /// @name View
    void valueChanged(CControl* control) override;
    using KvViewContainer::valueChanged;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    /// Hides the editor's shade, then closes as a popup.
    void looseFocus() override;
    void onIdle(int32_t arg) override;
    void getPopupArea(CRect& out) const override;

    /// True when index is a row of rows and that row reads name exactly.
    static bool stringAtEquals(const std::vector<std::string>& rows, const std::string& name,
                               int32_t index);

    /// @name Row drawing (drawRowData: the panel)
    static void drawFolderRow(CDrawContext* context, const CRect& row, const char* text,
                              int32_t index, uint32_t* state, void* panel);
    static void drawPresetRow(CDrawContext* context, const CRect& row, const char* text,
                              int32_t index, uint32_t* state, void* panel);

    /// @name Children and state (tests read them)
    KvContainerMover* mover = nullptr;
    KvLabel* title = nullptr;
    PtButton* closeButton = nullptr;
    KvListView* folderList = nullptr;
    KvListView* presetList = nullptr;
    KvOptionMenu* contextMenu = nullptr;
    CBitmap* folderIcon = nullptr;
    CFontDesc* font = nullptr;
    int32_t loadedFolder = 0;
    int32_t loadedPreset = 0;

private:
    void presetRowChosen();
    void contextEntryChosen(int32_t row);
    void copyToMidiPrograms(const std::string& path);
    void copyPreset(const std::string& path, const std::string& folder, const std::string& target);
    /// Asks first; the file goes when the answer is Yes.
    void deletePreset(const std::string& path);
    void removePreset(const std::string& path);
    void followCore();
    void fillFolders();
    void fillPresets(int32_t bank);
    bool deletesInBank() const;
    void selectFolder(int32_t bank);

    PtLooks& looks;
    PtEditorServices* editor;
    KvUniClient* plugin;
    PtPatternEngine* engine;
};
