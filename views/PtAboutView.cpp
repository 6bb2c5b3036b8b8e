/*
 * Shows one colour bar per effect lane, lets the user recolour the lanes, and offers credits,
 * manual, web page and update check. updateMode lays out both modes: mode 0 has the credits and
 * buttons, with bar heights taken from the current pattern; mode 1 has the palette and theme
 * chooser for the bar in selectedStripe. Child controls report to valueChanged, which sorts them
 * by tag, changes mode or colours and calls updateMode again. The edit context holds the lane
 * colours: they are written there, read back for painting and stored by saveColors. Bars stand at
 * screen positions, colours and themes go by lane; laneAt translates.
 */
#include "views/PtAboutView.h"

#include "core/edit/PtEditorServices.h"
#include "core/model/PtEffectRow.h"
#include "core/model/PtZone.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "platform/KvMessages.h"
#include "platform/KvProductName.h"
#include "platform/KvRegistry.h"
#include "platform/KvSpawn.h"
#include "platform/KvUpdateChecker.h"
#include "views/PtButton.h"
#include "views/PtHead.h"
#include "views/PtLooks.h"
#include "views/PtMenuLook.h"
#include "views/PtStrips.h"

#include "core/presets/KvManualFolder.h"

#include <algorithm>

// Indexed like the rows of themes, and added to the theme menu in this order, so a menu value is
// also a theme index. Keep names and rows in step.
const char* const PtAboutView::themeNames[kThemeCount] = {"Parvatone 2", "Parvatone 1", "Zoo",
                                                          "Earth", "Custom"};
// Each row holds palette indices by lane, not by screen position. The table is static and
// writable: pickColour rewrites the custom row, and all panels in the process share it. Until the
// first pick that row equals the first scheme.
int32_t PtAboutView::themes[kThemeCount][PtGuiHelper::kLanes] = {
    {32, 35, 3, 4, 6, 7, 8, 15, 17, 18, 24, 25, 26, 27},
    {38, 39, 41, 42, 9, 10, 11, 13, 16, 22, 28, 30, 33, 0},
    {18, 22, 23, 29, 34, 33, 4, 2, 5, 40, 7, 42, 8, 11},
    {8, 15, 17, 18, 24, 25, 28, 37, 38, 39, 40, 5, 6, 7},
    {32, 35, 3, 4, 6, 7, 8, 15, 17, 18, 24, 25, 26, 27}};

namespace
{
// The label is what the user reads, while kReleaseVersion is what the update checker is given.
// Change both together.
constexpr const char* kVersionLabel = "Version: 2.0.4";
constexpr const char* kReleaseVersion = "2.0.4";
constexpr const char* kCredits = "Parvatone2 by Korvane\n"
                                 "A step sequencer of fourteen effects.\n"
                                 "\n"
                                 "Click a colour bar to give its effect another colour.";
/// The small buttons' mouse areas reach this far above and below them.
constexpr int32_t kButtonReachY = 14;

CColor toColor(const PtColour& c)
{
    // The colour's own alpha is ignored; bars are painted opaque.
    return CColor{c.r, c.g, c.b, 255};
}

// Whether the frame's pointer lies in area.
bool pointerIn(CFrame* frame, const CRect& area)
{
    CPoint p;
    // Without a frame, or when the pointer's place can't be had, this is false, so hover marks go
    // out.
    return frame && frame->getCurrentMouseLocation(p) && kvPointInside(area, p);
}

// Gives the lane shown at a screen position, from the engine's play order. Without an engine, or
// when the order holds a value outside the lanes, the position itself serves as the lane, so the
// result stays a valid index for any valid position.
int32_t laneAt(const PtGuiHelper* context, int32_t position)
{
    const PtPatternEngine* engine = context ? context->engine : nullptr;
    const int32_t lane = engine ? engine->order[position].load() : position;
    return lane >= 0 && lane < PtGuiHelper::kLanes ? lane : position;
}
} // namespace

// ---- colour bar -----------------------------------------------------------------

PtColStripe::PtColStripe(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f)
{
}

// Narrows only the hover test; onMouseDown still checks the whole bar. With lowHover, a bar whose
// top is at 0 lights up from 64 downwards.
CRect PtColStripe::hoverArea() const
{
    CRect area = size;
    if (lowHover) area.top += 64;
    return area;
}

void PtColStripe::draw(CDrawContext* context)
{
    // Cleared before the visibility test, so that a hidden bar does not stay marked for
    // repainting.
    setDirty(false);
    if (!visible) return;
    context->setFillColor(toColor(colour));
    context->drawRect(size, KvDrawStyle::Filled);
    if (leftCorner)
        leftCorner->draw(context, CRect(size.left, size.bottom - 8, size.left + 8, size.bottom));
    if (rightCorner)
        rightCorner->draw(context, CRect(size.right - 8, size.bottom - 8, size.right, size.bottom));
    // Painted after the fill and corners so that the gloss lies over them, and before the icon so
    // that the icon stays on top.
    if (overlay) overlay->draw(context, size, CPoint(0, 142));
    if (hovered && icon)
    {
        // The icon is 24 by 16, centred and 16 above the bar's bottom edge: a bar from x 0 to 80
        // has its centre at 40 and the icon from 28 to 52.
        const int32_t centre = (size.left + size.right) / 2;
        icon->draw(context, CRect(centre - 12, size.bottom - 32, centre + 12, size.bottom - 16),
                   CPoint(0, 16));
    }
}

int32_t PtColStripe::onMouseDown(CPoint& where, int32_t, int32_t)
{
    if (!visible || !kvPointInside(size, where)) return kMouseNotHandled;
    // The bar changes nothing itself. The listener finds the bar by its tag and decides whether it
    // opens or closes colour mode.
    if (listener) listener->valueChanged(this);
    return kMouseHandledNoMore;
}

void PtColStripe::onIdle(int32_t arg)
{
    if (visible)
    {
        // Hover is polled on the idle tick, and the bar is marked dirty only when the state flips,
        // so a resting pointer causes no repaints.
        const bool now = pointerIn(frame, hoverArea());
        if (now != hovered) hovered = now, setDirty(true);
    }
    KvControl::onIdle(arg);
}

// ---- palette cell ---------------------------------------------------------------

PtColBox::PtColBox(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f)
{
}

// Picks the row of the marks image, or -1 for no mark. The order matters: updateMode sets used on
// a chosen cell as well, so chosen has to be tested first or its own mark would never show.
int32_t PtColBox::markFrame() const
{
    return chosen ? 2 : used ? 0 : hovered ? 1 : -1;
}

// Draws just the mark; the colours themselves come from the palette image lying beneath the cells.
void PtColBox::draw(CDrawContext* context)
{
    setDirty(false);
    const int32_t markIndex = markFrame();
    if (!visible || !marks || markIndex < 0) return;
    const int32_t h = size.height();
    // The marks are stacked one cell height apart: in a 48 high cell, the chosen mark (2) starts
    // at 96.
    marks->draw(context, CRect(size.left, size.top, size.left + marks->getWidth(), size.top + 48),
                CPoint(0, h * markIndex));
}

int32_t PtColBox::onMouseDown(CPoint& where, int32_t, int32_t)
{
    // A colour some lane has is not offered again.
    if (!visible || used || !kvPointInside(size, where)) return kMouseNotHandled;
    if (listener) listener->valueChanged(this);
    return kMouseHandledNoMore;
}

void PtColBox::onIdle(int32_t arg)
{
    if (visible)
    {
        const bool now = pointerIn(frame, size);
        if (now != hovered) hovered = now, setDirty(true);
    }
    KvControl::onIdle(arg);
}

// ---- the panel ------------------------------------------------------------------

PtAboutView::PtAboutView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                         PtGuiHelper* context, PtLooks& looksToUse)
    : KvViewContainer(r, l, t, f), openAddress(kvOpenWithDesktop), openManual(kvOpenManualFolder),
      updateEndpoint(kvDefaultUpdateEndpoint()), downloadPage(kvUpdateDownloadPage()),
      editContext(context), editor(context ? context->editor : nullptr), looks(looksToUse)
{
    // Added before the cells, so that their marks are drawn over it.
    paletteImage = new KvImage(CRect(0, 0, 1028, 188), nullptr, kTagPalette, f,
                               looks.image(PtArt::ColourPalette));
    addChild(paletteImage, 46, 470);

    for (int32_t i = 0; i < PtGuiHelper::kLanes; ++i)
    {
        // The bars are 80 wide and stand side by side. The height given here is provisional, as
        // updateMode sets it by tag.
        auto* bar = new PtColStripe(CRect(0, 0, 80, 300), this, kTagFirstStripe + i, f);
        bar->icon = looks.image(PtArt::AboutBarIcon);
        bar->leftCorner = looks.image(PtArt::CornerBottomLeft);
        bar->rightCorner = looks.image(PtArt::CornerBottomRight);
        // The last bar's top lies under the close button.
        bar->lowHover = i == PtGuiHelper::kLanes - 1;
        stripes[i] = bar;
        addChild(bar, 80 * i, 0);
    }
    for (int32_t k = 0; k < kPaletteSize; ++k)
    {
        // Fifteen cells to a row, 70 apart both ways: cell 17 falls in column 2 of row 1, at x 45
        // + 140 = 185 and y 470 + 70 = 540. The grid has to match the squares of the palette image
        // at 46, 470.
        auto* cell = new PtColBox(CRect(0, 0, 48, 48), this, kTagFirstCell + k, f);
        cell->colour = *PtGuiHelper::paletteColour(k);
        cell->marks = looks.image(PtArt::ColourCellMarks);
        cell->outline = looks.image(PtArt::ColourCellOutline);
        cells[k] = cell;
        addChild(cell, 45 + 70 * (k % 15), 470 + 70 * (k / 15));
    }

    buildThemeChooser();
    addChild(new KvImage(CRect(0, 0, 676, 75), nullptr, kTagLogo, f, looks.image(PtArt::AboutLogo)),
             216, 56);
    const int32_t closeMargins[4] = {16, kButtonReachY, 12, kButtonReachY};
    addChild(new PtButton(CRect(0, 0, 32, 32), this, kTagClose, f, looks.image(PtArt::AboutClose),
                          closeMargins, true),
             1064, 24);
    // The credits and the buttons below them share their area with the palette and theme chooser.
    // updateMode shows one set and hides the other.
    creditsLabel = new KvLabel(CRect(0, 0, 606, 200), nullptr, kTagCredits, f, kCredits,
                               looks.font(PtFont::DemiBold), 20,
                               ptColour(PtGuiHelper::dimTextColour()), 24, kLeftText);
    addChild(creditsLabel, 50, 466);

    auto opener = [&](int32_t tag, const char* text, int32_t x, int32_t y)
    {
        const int32_t none[4] = {0, 0, 0, 0};
        auto* button = new PtMenuOpener(CRect(0, 0, 286, 48), this, tag, f, none, true);
        button->setFont(looks.font(PtFont::DemiBold));
        button->fontSize = 24;
        button->textColor = ptColour(PtGuiHelper::brightTextColour());
        button->leftCap = looks.image(PtArt::OpenerLeftCap);
        button->middle = looks.image(PtArt::OpenerMiddle);
        button->rightCap = looks.image(PtArt::OpenerRightCap);
        button->textAlignment = kCenterText;
        button->label = text;
        addChild(button, x, y);
        return button;
    };
    manualButton = opener(kTagManual, "Manual", 50, 632);
    linkButton = opener(kTagLink, "korvane.com", 50, 706);
    versionButton = opener(kTagVersion, kVersionLabel, 784, 706);
    // Has to come last: it uses the bars, cells, palette, credits and buttons without null checks,
    // so all of them must exist by now.
    updateMode();
}

PtAboutView::~PtAboutView() = default;

void PtAboutView::buildThemeChooser()
{
    KvFrame* f = kvFrame;
    themeHighlight = new PtSimpleHighlight(CRect(0, 0, 328, 48), nullptr, kTagThemeHighlight, f);
    themeHighlight->leftCap = looks.image(PtArt::OpenerLeftCap);
    themeHighlight->middle = looks.image(PtArt::OpenerMiddle);
    themeHighlight->rightCap = looks.image(PtArt::OpenerRightCap);
    addChild(themeHighlight, 396, 706);
    themeMenu = new KvOptionMenu(CRect(0, 0, 200, 32), this, kTagThemeMenu, f, "",
                                 kMenuLeftCaption | kMenuFixedCaption);
    styleOptionMenu(themeMenu, &looks, true, false);
    // The caption is taken from themeName's buffer. Wherever themeName is assigned, the caption is
    // set again right after; otherwise it could show the old name or, if the menu keeps the
    // pointer, refer to a buffer the string has given up.
    themeMenu->captionText = themeName.c_str();
    themeMenu->fontSize = 28;
    themeMenu->topPadding = 10;
    themeMenu->bottomPadding = 10;
    themeMenu->leftMargin = 24;
    themeMenu->rightMargin = 28;
    themeMenu->scrollbarWidth = 11;
    themeMenu->popupOffsetX = 320;
    themeMenu->popupOffsetY = -214;
    for (const char* name : themeNames)
        themeMenu->addEntry(name);
    addChild(themeMenu, 418, 714);

    // The arrows lie on the highlight's right end: drawn after it.
    const int32_t previousMargins[4] = {16, kButtonReachY, 12, kButtonReachY};
    addChild(new PtButton(CRect(0, 0, 16, 32), this, kTagPreviousTheme, f,
                          looks.image(PtArt::PreviousButton), previousMargins, true),
             636, 715);
    const int32_t nextMargins[4] = {16, kButtonReachY, 20, kButtonReachY};
    addChild(new PtButton(CRect(0, 0, 16, 32), this, kTagNextTheme, f,
                          looks.image(PtArt::NextButton), nextMargins, true),
             684, 715);
}

void PtAboutView::bringToFront(int32_t m)
{
    // Each opening starts in mode 0 with no bar selected, and a failed save may be reported again.
    // detectTheme then names the scheme afresh, since the lane colours may have changed while the
    // panel was closed.
    mode = 0;
    writeFailureShown = false;
    updateMode();
    detectTheme();
    KvViewContainer::bringToFront(m);
    // The opener shows the shade next; a partial repaint before the tick would leave
    // the shade drawn only under the panel.
    if (editor) editor->requestRedraw();
}

void PtAboutView::looseFocus()
{
    // Closing takes the shade away and has the header fetch its lane colours again, so colours
    // picked here appear there once the panel closes.
    if (editor)
    {
        editor->showShade(false);
        editor->laneColoursChanged();
    }
    KvViewContainer::looseFocus();
}

int32_t PtAboutView::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    if (!visible) return kMouseNotHandled;
    // A press outside the panel closes it and is consumed, so it does not also work the control
    // beneath.
    if (!kvPointInside(size, where))
    {
        looseFocus();
        return kMouseHandledNoMore;
    }
    return KvViewContainer::onMouseDown(where, buttons, index);
}

void PtAboutView::onIdle(int32_t arg)
{
    KvViewContainer::onIdle(arg);
}

// Brings all children in line with mode, selectedStripe and the lane colours. Call it after
// changing any of these. The panel's children are shown, hidden and resized here, not by the
// callers.
void PtAboutView::updateMode()
{
    const bool colourMode = mode == 1;
    paletteImage->setVisible(colourMode);
    for (int32_t tag : {int32_t(kTagThemeMenu), int32_t(kTagThemeHighlight), int32_t(kTagNextTheme),
                        int32_t(kTagPreviousTheme)})
        if (KvControl* c = findChildByTag(tag)) c->setVisible(colourMode);
    for (KvControl* c :
         {static_cast<KvControl*>(creditsLabel), static_cast<KvControl*>(manualButton),
          static_cast<KvControl*>(linkButton), static_cast<KvControl*>(versionButton)})
        c->setVisible(!colourMode);

    if (colourMode)
    {
        // The bars get their colours first because the cell loop below compares against them. The
        // chosen bar is 384 high and the others 200, so both end above the palette at 470.
        for (int32_t i = 0; i < PtGuiHelper::kLanes; ++i)
        {
            PtColStripe* bar = stripes[i];
            const bool chosen = i == selectedStripe;
            bar->colour = editContext ? editContext->laneColour(laneAt(editContext, i))
                                      : PtColour{0, 0, 0, 255};
            resizeChild(kTagFirstStripe + i, 80, chosen ? 384 : 200);
            bar->icon = looks.image(chosen ? PtArt::AboutBarIconChosen : PtArt::AboutBarIcon);
            bar->overlay = chosen ? looks.image(PtArt::AboutBarGloss) : nullptr;
            bar->setDirty(true);
        }
        for (PtColBox* cell : cells)
        {
            // The owner is the first bar from the left with this cell's colour. Any owner makes
            // the cell used, and if it is the selected bar the cell is chosen too.
            int32_t owner = -1;
            for (int32_t j = 0; j < PtGuiHelper::kLanes && owner < 0; ++j)
                if (stripes[j]->colour == cell->colour) owner = j;
            cell->setVisible(true);
            cell->used = owner >= 0;
            cell->chosen = owner >= 0 && owner == selectedStripe;
            cell->setDirty(true);
        }
    }
    else
    {
        // Mode 0 makes a bar's height show how much of the current pattern its lane fills. Without
        // an engine, or with a pattern number out of range, the coverage is 0 and the bar keeps
        // its minimum height.
        const PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
        const int32_t pattern = engine ? engine->currentPattern.load() : 0;
        for (int32_t lane = 0; lane < PtGuiHelper::kLanes; ++lane)
        {
            // Zone ends are inclusive, hence the + 1, and 0.03125 is 1/32. Zones 0 to 7 and 16 to
            // 19 cover 8 + 4 = 12 steps, or 0.375. The cap at 1 limits the bar's height however
            // many zones add up.
            int32_t covered = 0;
            if (engine && pattern >= 0 && pattern < PtPatternEngine::patternCount)
                for (const PtZone& z : engine->rows[pattern][lane].zones)
                    if (z.isUsed() && z.hasValidRange())
                        covered += int32_t(z.end.load() - z.start.load()) + 1;
            coverage[lane] = std::min(float(covered) * 0.03125f, 1.0f);
        }
        // A separate loop, because a bar may show a lane with a higher number than its position,
        // so all coverage must be known first. Coverage 0.375 gives 0.375 * 250 + 200 = 293.75,
        // cut to 293; full coverage gives 450, still above the credits at 466.
        for (int32_t i = 0; i < PtGuiHelper::kLanes; ++i)
        {
            PtColStripe* bar = stripes[i];
            const int32_t lane = laneAt(editContext, i);
            bar->colour = editContext ? editContext->laneColour(lane) : PtColour{0, 0, 0, 255};
            bar->icon = looks.image(PtArt::AboutBarIcon);
            bar->overlay = nullptr;
            resizeChild(kTagFirstStripe + i, 80, int32_t(coverage[lane] * 250.0f + 200.0f));
            bar->setDirty(true);
        }
        for (PtColBox* cell : cells)
            cell->setVisible(false);
        // With no bar selected, pickColour does nothing, and the next press on any bar opens
        // colour mode.
        selectedStripe = -1;
    }
    setDirty(true);
    if (kvFrame) kvFrame->setDirty(true);
}

// Names the first built-in scheme whose colours equal those of all lanes. One differing lane rules
// a scheme out; if none fits, or there is no edit context, the name is the custom one.
void PtAboutView::detectTheme()
{
    int32_t found = kCustomTheme;
    for (int32_t t = 0; t < kCustomTheme && editContext && found == kCustomTheme; ++t)
    {
        bool all = true;
        for (int32_t lane = 0; lane < PtGuiHelper::kLanes && all; ++lane)
            all = *PtGuiHelper::paletteColour(themes[t][lane]) == editContext->laneColour(lane);
        if (all) found = t;
    }
    themeName = themeNames[found];
    themeMenu->captionText = themeName.c_str();
    // The arrows step from the scheme shown.
    themeMenu->setValue(float(found));
}

// Sets the lane colours and the caption, but neither saves nor repaints the bars: valueChanged
// calls saveColors and updateMode afterwards.
void PtAboutView::applyTheme(int32_t t)
{
    if (t < 0 || t >= kThemeCount) return;
    if (editContext)
        for (int32_t lane = 0; lane < PtGuiHelper::kLanes; ++lane)
            if (themes[t][lane] >= 0 && themes[t][lane] < kPaletteSize)
                editContext->setLaneColour(lane, *PtGuiHelper::paletteColour(themes[t][lane]));
    themeName = themeNames[t];
    themeMenu->captionText = themeName.c_str();
    themeMenu->setDirty(true);
}

// Writes each lane's palette index under "col" and the lane number, "col0" for the first. A colour
// outside the palette has no index: its lane is skipped, its stored value stays, and this is no
// failure. Without an edit context there is nothing to save, which counts as success.
bool PtAboutView::saveColors()
{
    if (!editContext) return true;
    KvRegistryKey* key = regOpenKey(std::string(kvProductName()));
    bool ok = key != nullptr;
    for (int32_t lane = 0; lane < PtGuiHelper::kLanes && key; ++lane)
    {
        const int32_t index = PtGuiHelper::paletteIndexOf(editContext->laneColour(lane));
        if (index >= 0 &&
            !regWriteDword(key, "col" + std::to_string(lane), static_cast<uint32_t>(index)))
            ok = false;
    }
    regCloseKey(key);
    if (!ok && !writeFailureShown)
    {
        // Once per opening: the next pick would fail the same way.
        writeFailureShown = true;
        showMessageFormatted("The colours could not be saved; they apply until the plug-in is "
                             "closed.");
    }
    return ok;
}

void PtAboutView::pollUpdateCheck()
{
    if (!checkRunning || !editor) return;
    UpdateCheckResult result;
    if (!editor->updateChecker().poll(result)) return;
    // The running state and the label are reset before the result is shown, so the version button
    // is ready for another check by the time the message appears.
    checkRunning = false;
    versionButton->label = kVersionLabel;
    versionButton->setDirty(true);
    showUpdateResult(result);
}

void PtAboutView::startUpdateCheck()
{
    if (!editor || checkRunning) return;
    // The checker belongs to the editor and can refuse to start. checkRunning is set only once it
    // has accepted, so a refusal leaves the button as it was. A press while this panel's own check
    // runs is ignored without a message.
    if (!editor->updateChecker().start(kvProductName(), kReleaseVersion, updateEndpoint))
    {
        showMessageFormatted("%s", "An update check is already running.");
        return;
    }
    checkRunning = true;
    versionButton->label = "Checking...";
    versionButton->setDirty(true);
}

void PtAboutView::showUpdateResult(const UpdateCheckResult& result)
{
    // Status 1 is the one result that asks a question, and a yes opens the download page. The
    // message is passed as an argument to "%s", not as the format, so percent signs in it are not
    // read as format codes.
    if (result.status == 1)
    {
        // The answer calls this view: only its own editor's panel may hold it.
        const KvMessageScope here(editor ? editor->messageSink() : nullptr);
        askYesNoThen(
            [this](bool yes)
            {
                if (yes) openPage();
            },
            "%s", result.message.c_str());
    }
    else
        showMessageFormatted("%s", result.message.c_str());
}

void PtAboutView::openPage()
{
    // Used by the link button and by a yes to the update question. An empty address, no opener and
    // an opener that reports failure all end in the same message.
    if (downloadPage.empty() || !openAddress || !openAddress(downloadPage))
        showMessageFormatted("The web page %s could not be opened.", downloadPage.c_str());
}

void PtAboutView::valueChanged(CControl* control)
{
    if (!control) return;
    const int32_t tag = control->getTag();
    if (tag >= kTagFirstStripe && tag < kTagFirstStripe + PtGuiHelper::kLanes)
    {
        const int32_t position = tag - kTagFirstStripe;
        // Pressing the selected bar again leaves colour mode; pressing another moves the selection
        // and stays in it.
        if (position == selectedStripe)
            mode = 0;
        else
        {
            mode = 1;
            selectedStripe = position;
        }
        updateMode();
    }
    else if (tag >= kTagFirstCell && tag < kTagFirstCell + kPaletteSize)
        pickColour(tag - kTagFirstCell);
    else if (tag == kTagThemeMenu)
    {
        applyTheme(int32_t(control->getValue()));
        saveColors();
        updateMode();
    }
    else if (tag == kTagNextTheme || tag == kTagPreviousTheme)
    {
        // The arrows wrap round and include the custom scheme: with five themes, next from 4 gives
        // 0 and previous from 0 gives 4. The menu's value is set first, as the next press steps
        // from it.
        const int32_t current = int32_t(themeMenu->getValue());
        int32_t t = tag == kTagNextTheme ? current + 1 : current - 1;
        if (t >= kThemeCount) t = 0;
        if (t < 0) t = kThemeCount - 1;
        themeMenu->setValue(float(t));
        applyTheme(t);
        saveColors();
        updateMode();
    }
    else if (tag == kTagManual)
    {
        if (!openManual || openManual() == 0)
            showMessageFormatted("%s", "The manual could not be opened: its folder is not known "
                                       "(the \"installpath\" setting is missing).");
    }
    else if (tag == kTagLink)
        openPage();
    else if (tag == kTagVersion)
        startUpdateCheck();
    else if (tag == kTagClose)
        looseFocus();
    else
        showMessageFormatted("unhandled valueChanged in PtAboutView");
    setDirty(true);
}

void PtAboutView::pickColour(int32_t k)
{
    if (!editContext || selectedStripe < 0 || k < 0 || k >= kPaletteSize) return;
    // The selection is a screen position, while colours are stored by lane.
    const int32_t lane = laneAt(editContext, selectedStripe);
    editContext->setLaneColour(lane, cells[k]->colour);
    themes[kCustomTheme][lane] = k;
    updateMode();
    themeName = themeNames[kCustomTheme];
    themeMenu->captionText = themeName.c_str();
    // Brings the rest of the custom row up to the colours now in use, so that choosing the custom
    // scheme later restores this exact set. If lane 1 holds the colour of entry 22 but the row
    // still says 35, it becomes 22. An entry whose colour already matches is kept.
    for (int32_t l = 0; l < PtGuiHelper::kLanes; ++l)
    {
        const PtColour now = editContext->laneColour(l);
        const int32_t entry = themes[kCustomTheme][l];
        if (entry < 0 || entry >= kPaletteSize || *PtGuiHelper::paletteColour(entry) != now)
            themes[kCustomTheme][l] = PtGuiHelper::paletteIndexOf(now);
    }
    saveColors();
}
