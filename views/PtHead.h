#pragma once
// The strip across the top of the editor: logo (about panel), lane colour strip,
// preset name with previous, next and save, the pattern keyboard with its Copy / Paste
// / Clear menu, the Dry/Wet and Swing faders, the mix law, the output meters, undo,
// redo and the settings button. It draws nothing of its own: the editor's background
// shows through. UI thread only.

#include "core/base/KvHandOver.h"
#include "core/edit/PtViewHooks.h"
#include "core/model/PtLaneKinds.h"
#include "gui/KvCondition.h"
#include "gui/KvViewContainer.h"

#include <cstdint>
#include <string>

class CDrawContext;
class KvCommandBase;
class KvOptionMenu;
class KvPatternControl;
class KvUndoStack;
class KvUniClient;
class PtButton;
class PtColorStripe;
class PtFader;
class PtEditorServices;
class PtGuiHelper;
class PtLevelMeter;
class PtLooks;
struct KvOptionMenuEntryInfo;

/// Whether the history can step back (undo side) or forward (redo side); the header's
/// undo and redo buttons take presses only while theirs holds.
class KvUndoCondition : public KvCondition
{
public:
    KvUndoCondition(const KvUndoStack* history, bool undoSide)
        : history(history), undoSide(undoSide)
    {
    }
    bool check() override;
    void reset() override {}

    const KvUndoStack* history;
    bool undoSide;
};

class PtHead : public KvViewContainer, public CControlListener, public PtPatternKeyboardHook
{
public:
    /// @name Child tags
    enum Tag : int32_t
    {
        kTagDryWet = 1,
        kTagSwing = 2,
        kTagKeyboard = 3,
        kTagMixLaw = 125,
        kTagSave = 1002,
        kTagPresetName = 1003,
        kTagNext = 1005,
        kTagPrevious = 1006,
        kTagAbout = 1007,
        kTagSettings = 1008,
        kTagPatternMenu = 1010,
        kTagUndo = 1011,
        kTagRedo = 1012,
        kTagMeterLeft = 1014,
        kTagMeterRight = 1015,
        kTagColours = 1016,
    };

    /// The mix menu's rows and the mixer's seven laws.
    static constexpr int32_t kMixItems = 4;
    static constexpr int32_t kLaws = 7;
    static const int32_t itemToLaw[kMixItems];
    static const int32_t lawToItem[kLaws];
    /// The law a menu value stands for (a value outside the rows: row 0).
    static int32_t lawOfItem(float menuValue);
    /// The row that shows law (laws the menu does not offer show as row 0).
    static int32_t itemOfLaw(int32_t law);

    /// Registers itself as the edit context's pattern-keyboard hook while it lives.
    PtHead(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
           PtGuiHelper* editContext, PtLooks& looks);
    ~PtHead() override;

    /// @name Listener of its children
    void valueChanged(CControl* control) override;
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    using KvViewContainer::valueChanged;

    void onIdle(int32_t arg) override;

    /// The keyboard forgets the pattern it shows (the undo step's refresh).
    void forgetShownPattern() override;

    /// The pattern menu's rows: "KorvaneFont DemiBold" 24, bright while hovered, else
    /// dim, the text 6 px lower.
    void drawHeadMenuItem(KvOptionMenu* menu, CDrawContext* context, const CRect& row,
                          KvOptionMenuEntryInfo* entry, bool hovered, int32_t index);

    /// Paints the colour strip again (lane colours changed).
    void updateColours();

    /// The preset name the button shows; read again after a load, save or step.
    const std::string& shownPresetName() const { return presetName; }

    /// @name Children (owned as a container)
    PtButton* aboutButton = nullptr;
    PtColorStripe* colourStripe = nullptr;
    KvPatternControl* keyboard = nullptr;
    KvOptionMenu* patternMenu = nullptr;
    PtButton* previousButton = nullptr;
    PtButton* nextButton = nullptr;
    PtButton* saveButton = nullptr;
    PtButton* presetButton = nullptr;
    PtFader* dryWet = nullptr;
    KvOptionMenu* mixMenu = nullptr;
    PtLevelMeter* meterLeft = nullptr;
    PtLevelMeter* meterRight = nullptr;
    PtButton* undoButton = nullptr;
    PtButton* redoButton = nullptr;
    PtFader* swing = nullptr;
    PtButton* settingsButton = nullptr;

private:
    void buildChildren();
    /// The mixing law menu beside the dry/wet fader.
    void buildMixMenu();
    PtFader* makeFader(int32_t faderTag, const char* label, KvRelaxed<float>* bound);
    PtLevelMeter* makeMeter(int32_t meterTag, KvRelaxed<float>* peak, int32_t x, int32_t y);
    void scanKeyboard();
    /// Whether the effect order moved since the strip was painted.
    bool orderChanged();
    void mixLawChosen(int32_t item);
    void patternMenuChosen(int32_t row, int32_t pattern);
    void stepPreset(int32_t delta);
    void toggleBrowser();
    /// The open editor's services, null without one.
    PtEditorServices* services() const;
    void refreshAfterUndoStep();
    void readPresetName();

    PtLooks& looks;
    PtGuiHelper* editContext;
    KvUniClient* client;
    std::string presetName;
    int32_t seenLoadCount = -1;
    /// The command each fader's running gesture pushed (Dry/Wet, Swing).
    KvCommandBase* openEdit[2] = {nullptr, nullptr};
    int32_t shownOrder[ptLaneKindCount] = {};
};
