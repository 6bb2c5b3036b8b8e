#pragma once
// The about panel and colour editor. Info mode: the lane colours as bars of how much
// of the current pattern each lane covers, the logo, credits, the manual, a link and
// the version button that runs the update check. Colour mode (a click on a bar): a
// palette of 45 cells gives the chosen lane a free colour; a theme menu applies one
// of five colour schemes. Colours are stored at once. UI thread only.

#include "core/edit/PtGuiHelper.h"
#include "gui/KvControl.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CControl.h"
#include "platform/KvUpdateCheck.h"

#include <cstdint>
#include <functional>
#include <string>

class KvImage;
class KvLabel;
class KvOptionMenu;
class PtEditorServices;
class PtLooks;
class PtButton;
class PtMenuOpener;
class PtSimpleHighlight;

/// One colour bar: a lane's colour with rounded bottom corners.
class PtColStripe : public KvControl
{
public:
    PtColStripe(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);

    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    void onIdle(int32_t arg) override;
    /// Where the pointer counts as over the bar.
    CRect hoverArea() const;

    PtColour colour{0, 0, 0, 255};
    CBitmap* icon = nullptr;
    CBitmap* leftCorner = nullptr;
    CBitmap* rightCorner = nullptr;
    CBitmap* overlay = nullptr;
    bool hovered = false;
    bool lowHover = false;
};

/// One palette cell; the palette picture behind it shows its colour.
class PtColBox : public KvControl
{
public:
    PtColBox(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);

    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    void onIdle(int32_t arg) override;
    /// The marks frame drawn now: 2 chosen, 0 used, 1 hovered, -1 none.
    int32_t markFrame() const;

    PtColour colour{0, 0, 0, 255};
    CBitmap* marks = nullptr;
    CBitmap* outline = nullptr;
    bool used = false;
    bool chosen = false;
    bool hovered = false;
};

class PtAboutView : public KvViewContainer, public CControlListener
{
public:
    static constexpr int32_t kThemeCount = 5;
    static constexpr int32_t kCustomTheme = 4;
    static const char* const themeNames[kThemeCount];
    /// Palette index per lane; the "Custom" row follows colour picks.
    static int32_t themes[kThemeCount][PtGuiHelper::kLanes];

    /// @name Tags of the children
    enum Tag : int32_t
    {
        kTagManual = 0,
        kTagLink = 1,
        kTagVersion = 3,
        kTagThemeMenu = 5,
        kTagThemeHighlight = 6,
        kTagNextTheme = 7,
        kTagPreviousTheme = 8,
        kTagFirstStripe = 9,
        kTagFirstCell = 24,
        kTagLogo = 70,
        kTagClose = 71,
        kTagCredits = 72,
        kTagPalette = 73,
    };

    PtAboutView(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                PtGuiHelper* editContext, PtLooks& looks);
    ~PtAboutView() override;

    /// Opens in info mode with the theme name detected afresh.
    void bringToFront(int32_t mode) override;
    /// Closes: the shade goes, the header's colour strip repaints.
    void looseFocus() override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    void onIdle(int32_t arg) override;
    void valueChanged(CControl* control) override;
    using KvControl::valueChanged;

    void updateMode();
    void detectTheme();
    void applyTheme(int32_t theme);
    /// Stores "col%d" for every lane whose colour is in the palette; false when a
    /// write failed.
    bool saveColors();
    /// Gives the lane of the chosen bar palette colour k.
    void pickColour(int32_t k);
    /// From the editor's tick: shows a finished update check's answer. Never blocks.
    void pollUpdateCheck();

    /// @name Services, replaceable in tests
    std::function<bool(const std::string&)> openAddress;
    std::function<int32_t()> openManual;
    KvUpdateEndpoint updateEndpoint;
    std::string downloadPage;

    int32_t mode = 0;
    PtGuiHelper* editContext = nullptr;
    PtEditorServices* editor = nullptr;
    PtLooks& looks;
    KvOptionMenu* themeMenu = nullptr;
    KvLabel* creditsLabel = nullptr;
    PtMenuOpener* versionButton = nullptr;
    PtMenuOpener* manualButton = nullptr;
    PtMenuOpener* linkButton = nullptr;
    PtSimpleHighlight* themeHighlight = nullptr;
    KvImage* paletteImage = nullptr;
    std::string themeName = "Custom";
    int32_t selectedStripe = -1;
    float coverage[PtGuiHelper::kLanes] = {};
    PtColStripe* stripes[PtGuiHelper::kLanes] = {};
    PtColBox* cells[kPaletteSize] = {};
    /// A started update check whose answer is still to come.
    bool checkRunning = false;

private:
    /// The theme menu on its highlight, with the previous and next arrows.
    void buildThemeChooser();
    void startUpdateCheck();
    void showUpdateResult(const UpdateCheckResult& result);
    void openPage();

    bool writeFailureShown = false;
};
