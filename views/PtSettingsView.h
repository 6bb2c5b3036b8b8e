#pragma once
// The settings panel: six on/off options that are both plug-in settings and stored
// settings, the MIDI pattern trigger, the randomizer strength and the window zoom,
// and two maintenance commands behind right clicks. Every change takes effect at
// once. UI thread only.

#include "core/base/KvHandOver.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CControl.h"

#include <cstdint>
#include <map>
#include <string>

class KvOptionMenu;
class KvUniClient;
class KvGuiEditor;
class PtEditorServices;
class PtLooks;

class PtSettingsView : public KvViewContainer, public CControlListener
{
public:
    /// @name Tags of the children
    enum Tag : int32_t
    {
        kTagTitle = 1,
        kTagClose = 3,
        kTagDivider = 4,
        kTagRecallLock = 5,
        kTagLinkLoopbar = 9,
        kTagMidiPerStep = 11,
        kTagPrioritize = 13,
        kTagIgnoreProgram = 15,
        kTagWheelRastered = 17,
        kTagClearMidiMenu = 19,
        kTagResetAutomationMenu = 20,
        kTagPatternMenu = 25,
        kTagRandomMenu = 30,
        kTagZoomMenu = 35,
    };
    static constexpr int32_t kRowStep = 84;

    /// One option row: the plug-in's setting and the stored value of the same meaning.
    struct CheckRow
    {
        KvRelaxed<int32_t>* setting = nullptr;
        std::string registryName;
    };

    /// plugin: whose settings; looks: what it draws with; window: the editor whose zoom
    /// the zoom row shows and sets (null: no zoom rows).
    PtSettingsView(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                   KvUniClient* plugin, PtLooks& looks, KvGuiEditor* window);
    ~PtSettingsView() override;

    /// One option row at (x, y), its caption tagged checkTag + 1; y advances by one row.
    void addCheckRow(int32_t checkTag, const char* caption, const char* registryName, int32_t x,
                     int32_t& y, KvRelaxed<int32_t>* setting);
    /// A caption, a highlight and a menu on it, at rowY of the left column.
    KvOptionMenu* addMenuRow(int32_t rowY, const char* caption, int32_t captionTag,
                             int32_t highlightTag, int32_t menuTag);
    /// The controls take the plug-in's values; called each time the panel is shown.
    void syncFromModel();
    /// Opens as a popup showing the values of now; a failed settings write is reported
    /// once per opening.
    void bringToFront(int32_t mode) override;
    /// Closes: the shade goes, the panel leaves the front.
    void looseFocus() override;
    void valueChanged(CControl* control) override;
    using KvControl::valueChanged;

    /// The zoom menu's row for a user factor index, or -1 when the screen has no room
    /// for it.
    int32_t zoomRowOfFactor(int32_t factorIndex) const;

    PtEditorServices* editor = nullptr;
    KvGuiEditor* zoomOwner = nullptr;
    PtLooks& looks;
    KvUniClient* plugin = nullptr;
    KvOptionMenu* patternMenu = nullptr;
    KvOptionMenu* randomMenu = nullptr;
    KvOptionMenu* zoomMenu = nullptr;
    KvOptionMenu* clearMidiMenu = nullptr;
    KvOptionMenu* resetAutomationMenu = nullptr;
    std::map<int32_t, CheckRow> checkRows;

private:
    /// Writes a stored value; the first failure of an opening is told to the user.
    void store(const std::string& name, int32_t value);
    void pushAndClearMidiAssignments();

    bool writeFailureShown = false;
};
