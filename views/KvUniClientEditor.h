#pragma once
// The product's editor: made by the core through the editor factory, opened by the
// adapter's view in the host's window. It owns what every view shares: the fonts,
// the popup looks and the learn menu; the 135 images are shared by every open editor
// of the module, their pixels decoded once per process when a view first draws them. Its idle keeps the window in step with the core, its keys step
// presets and the zoom. UI thread only, apart from the core's redraw byte and the
// engine's step, which other threads write and idle reads.

#include "core/edit/PtEditorServices.h"
#include "gui/KvDrawing.h"
#include "gui/KvGuiEditor.h"
#include "gui/base/CControl.h"
#include "views/PtLooks.h"

#include <cstdint>
#include <memory>
#include <string>

class CFontDesc;
class KvControl;
class KvImage;
class KvLabel;
class KvMessagePanel;
class KvOptionMenu;
class CDrawContext;
class KvPlatformWindow;
class KvUniClient;
class KvViewContainer;
class PtAboutView;
class PtBrowserView;
class PtGenericFXView;
class PtHead;
class PtMain;
class PtModulationView;
class PtOptionMenuSpecial;
class PtSettingsView;
struct KvMidiAssignment;

/// Frame children and panels, by tag.
enum KvEditorTag : int32_t
{
    kTagHead = 1001,
    kTagPlayMarker = 1002,
    kTagMain = 1003,
    kTagModulation = 1004,
    kTagEffectPanel = 1005,
    kTagLearnMenu = 1008,
    kTagAbout = 1012,
    kTagSettings = 1014,
    kTagBrowser = 1015,
    kTagChooser = 1016,
    kTagValuePopup = 1017,
    kTagShade = 1020,
};

class KvUniClientEditor : public KvGuiEditor,
                          public CControlListener,
                          public PtEditorServices,
                          public PtLooks
{
public:
    static constexpr int32_t kBaseWidth = 2048;
    static constexpr int32_t kBaseHeight = 1440;
    static constexpr int32_t kFirstBitmap = 1000;
    static constexpr int32_t kBitmapCount = 135;
    static constexpr int32_t kStepWidth = 52;

    explicit KvUniClientEditor(KvUniClient* client);
    ~KvUniClientEditor() override;

    /// @name AEffEditor
    /// Makes the shared images first (their headers read, pixels decoded when first
    /// drawn): a missing one, or one that is no PNG, opens nothing.
    bool open(void* parent) override;
    void close() override;
    void idle() override;
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;
    bool onWheel(float) override { return false; }
    void showAboutView() override;
    int32_t openManualFolder() override;

    /// Opens on a window the caller made (tests: a headless one); false, with
    /// nothing left open, when an image is missing.
    bool openOn(std::unique_ptr<KvPlatformWindow> window);

    /// The shared image with this id while an editor of the module is open, else null.
    static CBitmap* getBitmap(int32_t id);
    static int32_t openEditorCount();
    /// Raises the frame's full redraw request; UI thread.
    void requestRedraw() override;

    /// @name Learn menu (the shared right-click menu of the header and the grid)
    /// The text of row 0 and 1 for a control whose core parameter is contextTag.
    std::string learnMenuRow(int32_t row, int32_t contextTag);
    /// Row 0 arms learning for the parameter, row 1 clears its assignment.
    void learnMenuChosen(int32_t row, int32_t contextTag);
    /// Row 1 reading exactly "Clear Midi" has nothing to clear: drawn dim.
    static bool learnRowBright(int32_t row, const std::string& text, bool highlighted);
    void valueChanged(CControl* control) override;
    /// Before every open: both rows rewritten for the menu's context tag.
    void prepareLearnMenu(KvOptionMenu* menu);
    void drawLearnMenuRow(CDrawContext* context, const CRect& row, const std::string& text,
                          bool hovered, int32_t index) override;

    /// @name Looks the views share
    static void fillFrameStyle(KvFrameStyle& style, const CColor& fill, CBitmap* const pieces[8],
                               int64_t userValue, int32_t flags);
    static void releaseFrameStyle(KvFrameStyle& style);
    KvFrameStyle popupStyle;
    KvFrameStyle panelStyle;
    KvFrameStyle valuePopupStyle;
    CBitmap* panelStyleCorners[4] = {};
    CBitmap* valuePopupCorners[4] = {};

    /// printf into a string of any length.
    static std::string formatString(const char* format, ...) __attribute__((format(printf, 1, 2)));

    /// @name What the views reach
    KvUniClient* getClient() const { return plugin; }
    CFontDesc* fontRegular = nullptr;
    CFontDesc* fontMedium = nullptr;
    CFontDesc* fontDemiBold = nullptr;
    CFontDesc* fontBold = nullptr;
    PtHead* head = nullptr;
    PtMain* mainView = nullptr;
    PtModulationView* modulationView = nullptr;
    PtGenericFXView* effectView = nullptr;
    PtAboutView* aboutView = nullptr;
    PtSettingsView* settingsView = nullptr;
    PtBrowserView* browserView = nullptr;
    PtOptionMenuSpecial* modulationChooser = nullptr;
    KvViewContainer* valuePopup = nullptr;
    KvLabel* valuePopupLabel = nullptr;
    KvOptionMenu* learnMenu = nullptr;
    KvImage* shadeOverlay = nullptr;
    /// Shows or hides the shade over the whole window at once: the window may paint
    /// before the next tick, and a paint of only the opened panel's rectangle must not
    /// leave the rest of the window unshaded (or shaded) for good.
    void showShade(bool shown) override;
    KvImage* playMarker = nullptr;
    float playMarkerX = 0.0f;
    KvMessagePanel* messagePanel() const { return messages.get(); }
    KvMessageSink* messageSink() override;

    /// @name The panels' services (KvUniClientEditorServices.cpp)
    void openPanel(PtFloatingPanel panel) override;
    bool closePanelsUnderShade() override;
    bool isShade(const void* sender) const override;
    void laneColoursChanged() override;
    void gridChanged() override;
    void undoStepApplied() override;
    KvUpdateChecker& updateChecker() override { return AEffEditor::updateChecker(); }

    /// @name The panels' looks (KvUniClientEditorServices.cpp)
    CBitmap* image(PtArt art) override;
    CFontDesc* font(PtFont weight) override;
    const KvFrameStyle* menuFrame() override;
    const KvFrameStyle* panelFrame() override;
    KvOptionMenu* learnPopup() override { return learnMenu; }
    KvViewContainer* valuePopupBox() override { return valuePopup; }
    KvLabel* valuePopupText() override { return valuePopupLabel; }

    /// Holds (or releases) the tick while a modal loop runs; answers the previous hold.
    bool holdTick(bool hold)
    {
        const bool was = ticking;
        ticking = hold;
        return was;
    }

    /// The tick's work failed once since the editor opened; it is skipped from then on.
    bool idleFailed = false;

protected:
    void buildFrame(KvFrame* frame) override;
    /// One tick's work; may throw (a view's fault), which idle reports once.
    virtual void idleWork();

private:
    bool acquireBitmaps();
    void releaseBitmaps();
    void makeTintedCorners();
    void buildLooks();
    void buildLearnMenu(KvFrame* frame);
    void buildPanels(KvFrame* frame);
    void buildOverlays(KvFrame* frame);
    KvViewContainer* addPanel(KvFrame* frame, int32_t tag, const CRect& rect, bool visible,
                              bool child);
    void stepPreset(int32_t delta);
    bool zoomKey(VstKeyCode& key);
    KvMidiAssignment learnRecord(int32_t contextTag) const;

    KvUniClient* plugin;
    std::unique_ptr<KvMessagePanel> messages;
    bool holdsBitmaps = false;
    /// The page key last pressed with Shift held, until its release.
    uint8_t shiftedPage = 0;
};

/// The factory the module entry installs.
AEffEditor* kvMakeUniClientEditor(KvUniClient* client);
