// The editor's window: the frame's children in their order (which is also the
// drawing and hit order), the panels at their places, and the learn menu's rows.
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/midi/KvMidiAssignment.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/CFontDesc.h"
#include "platform/KvProductName.h"
#include "views/KvMessagePanel.h"
#include "views/KvUniClientEditor.h"
#include "views/PtAboutView.h"
#include "views/PtBrowserView.h"
#include "views/PtGenericFXView.h"
#include "views/PtHead.h"
#include "views/PtMain.h"
#include "views/PtMenuLook.h"
#include "views/PtModulationView.h"
#include "views/PtOptionMenuSpecial.h"
#include "views/PtSettingsView.h"

namespace
{
// The base size's centre; the centred panels are placed from it.
constexpr int32_t kCentreX = KvUniClientEditor::kBaseWidth / 2;
constexpr int32_t kCentreY = KvUniClientEditor::kBaseHeight / 2;

CRect centred(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return CRect(kCentreX + left, kCentreY + top, kCentreX + right, kCentreY + bottom);
}

CColor colourOf(const PtColour* c)
{
    return CColor{c->r, c->g, c->b, 255};
}
} // namespace

void KvUniClientEditor::buildFrame(KvFrame* f)
{
    idleFailed = false;
    f->setBackground(image(PtArt::Background));
    f->setDefaultFont(fontRegular);
    buildLooks();
    buildLearnMenu(f);
    buildPanels(f);
    buildOverlays(f);
    f->enterDelay = 2;
    f->exitDelay = 5;
    messages->editorOpened();
    f->messageSink = messages.get();
    // Questions that follow a file dialog (replace a file?) belong to this editor.
    dialogs.ask = [this](const std::string& text, std::function<void(bool)> then)
    { messages->ask(kvProductName(), text, std::move(then)); };
}

void KvUniClientEditor::buildLearnMenu(KvFrame* f)
{
    // Opened by code as the right-click menu of header and grid controls; the closed
    // control draws nothing and lies below everything.
    auto* menu = new KvOptionMenu(CRect(0, 0, 1, 0), this, kTagLearnMenu, f, "", kMenuNoCaption);
    styleOptionMenu(menu, this, true, true);
    // The look's style bit and popup offset are not this menu's: its popup sits just
    // below and right of the click.
    menu->style = kMenuNoCaption;
    menu->popupOffsetX = 2;
    menu->popupOffsetY = 2;
    menu->addEntry("Midi Learn");
    menu->addEntry("Clear");
    menu->setVisible(false);
    menu->itemDrawCallback = [this](KvOptionMenu*, CDrawContext* c, const CRect& row,
                                    KvOptionMenuEntryInfo* entry, bool hovered, int32_t index)
    { drawLearnMenuRow(c, row, entry->text, hovered, index); };
    menu->beforeOpenCallback = [](KvOptionMenu* m, void* self)
    {
        static_cast<KvUniClientEditor*>(self)->prepareLearnMenu(m);
        return true;
    };
    menu->beforeOpenUserData = this;
    f->addView(menu);
    learnMenu = menu;
}

void KvUniClientEditor::prepareLearnMenu(KvOptionMenu* menu)
{
    const int32_t tag = menu->getContextTag();
    for (int32_t row = 0; row < 2; ++row)
    {
        menu->setEntryText(row, learnMenuRow(row, tag).c_str());
        if (KvOptionMenuEntryInfo* entry = menu->getEntry(row))
        {
            entry->enabled = 1;
            entry->checked = 0;
        }
    }
}

void KvUniClientEditor::drawLearnMenuRow(CDrawContext* c, const CRect& row, const std::string& text,
                                         bool hovered, int32_t index)
{
    const PtColour* colour = learnRowBright(index, text, hovered) ? PtGuiHelper::brightTextColour()
                                                                  : PtGuiHelper::dimTextColour();
    c->setFont(fontDemiBold, 24);
    c->setFontColor(colourOf(colour));
    // Centred where the product's menus put their text: in the current row's bar.
    drawFittedLine(c, CRect(row.left, row.top, row.right - 2, row.top + kMenuBarHeight),
                   text.c_str(), kLeftText);
}

KvViewContainer* KvUniClientEditor::addPanel(KvFrame* f, int32_t tag, const CRect& rect,
                                             bool visible, bool child)
{
    auto* panel = new KvViewContainer(rect, this, tag, f);
    panel->setVisible(visible);
    if (child) f->addView(panel);
    return panel;
}

void KvUniClientEditor::buildPanels(KvFrame* f)
{
    // Shown as the frame's front view when opened, never children of the frame; the
    // frame deletes them with itself.
    browserView =
        new PtBrowserView(centred(-560, -530, 560, 270), this, kTagBrowser, f, plugin, *this);
    settingsView = new PtSettingsView(centred(-560, -400, 560, 240), this, kTagSettings, f, plugin,
                                      *this, this);
    settingsView->setVisible(false);
    aboutView = new PtAboutView(CRect(464, 320, 1584, kCentreY + 400), this, kTagAbout, f,
                                plugin ? plugin->editContext.get() : nullptr, *this);
    aboutView->setVisible(false);
    aboutView->styleFlags = kStyleNineSlice;
    aboutView->frameStyle = panelStyle;
    PtGuiHelper* context = plugin ? plugin->editContext.get() : nullptr;
    modulationChooser = new PtOptionMenuSpecial(
        CRect(0, 0, PtOptionMenuSpecial::kWidth, PtOptionMenuSpecial::kHeight), this, kTagChooser,
        f, context, *this);
    modulationChooser->styleFlags = kStyleNineSlice;
    modulationChooser->frameStyle = popupStyle;

    valuePopup = new KvViewContainer(CRect(307, 930, 567, 994), this, kTagValuePopup, f);
    valuePopup->styleFlags = kStyleNineSlice;
    valuePopup->frameStyle = valuePopupStyle;
    valuePopup->setVisible(false);
    const PtColour* bright = PtGuiHelper::brightTextColour();
    valuePopupLabel = new KvLabel(CRect(0, 0, 120, 48), nullptr, 0, f, "", fontDemiBold, 24,
                                  colourOf(bright), 0, kCenterText);
    valuePopup->addChild(valuePopupLabel, 0, 8);

    head = new PtHead(CRect(0, 0, 2048, 95), this, kTagHead, f, context, *this);
    f->addView(head);
    mainView = new PtMain(CRect(0, 95, 2048, 980), this, kTagMain, f, context, *this);
    f->addView(mainView);
    modulationView =
        new PtModulationView(CRect(0, 992, 2048, 1180), this, kTagModulation, f, context, this);
    f->addView(modulationView);
    modulationView->setChooser(modulationChooser);
    modulationChooser->modulationView = modulationView;
    effectView =
        new PtGenericFXView(CRect(0, 1180, 2048, 1440), this, kTagEffectPanel, f, context, *this);
    f->addView(effectView);
    // Only the grid is fitted to its children: the header, modulation and effect panels
    // keep their rectangles, their children placed by offsets and shown by type.
    if (!mainView->getChildren().empty()) mainView->fitToChildren();
    mainView->layoutRows();
    if (plugin && plugin->editContext) plugin->editContext->inform(PtGuiHelper::SelectionChanged);
}

void KvUniClientEditor::buildOverlays(KvFrame* f)
{
    CBitmap* marker = image(PtArt::PlayMarker);
    playMarker = new KvImage(CRect(308, 192, 356, 192 + marker->getHeight()), nullptr,
                             kTagPlayMarker, f, marker);
    playMarker->offsetX = &playMarkerX;
    f->addView(playMarker);
    f->addView(valuePopup);
    f->addView(aboutView);
    shadeOverlay = new KvImage(CRect(0, 0, kBaseWidth, kBaseHeight), nullptr, kTagShade, f,
                               image(PtArt::Shade));
    shadeOverlay->setVisible(false);
    shadeOverlay->clickable = true;
    shadeOverlay->setMouseEnabled(true);
    shadeOverlay->notifyTarget = mainView;
    f->addView(shadeOverlay);
}

KvMidiAssignment KvUniClientEditor::learnRecord(int32_t contextTag) const
{
    KvMidiAssignment record;
    record.param = contextTag;
    return record;
}

std::string KvUniClientEditor::learnMenuRow(int32_t row, int32_t contextTag)
{
    if (row == 0)
        return contextTag == KvMidiAssignment::kRandomizeParameter ? "Midi Learn Randomize"
                                                                   : "Midi Learn";
    const int32_t controller = plugin ? plugin->findMidiAssignment(learnRecord(contextTag)) : -1;
    return controller >= 0 ? formatString("Clear Midi (CC:%d)", controller) : "Clear Midi";
}

void KvUniClientEditor::learnMenuChosen(int32_t row, int32_t contextTag)
{
    if (!plugin) return;
    if (row == 0)
        plugin->armMidiLearn(learnRecord(contextTag), contextTag);
    else if (row == 1)
        plugin->removeMidiAssignment(learnRecord(contextTag));
}

bool KvUniClientEditor::learnRowBright(int32_t row, const std::string& text, bool highlighted)
{
    return highlighted && !(row == 1 && text == "Clear Midi");
}

void KvUniClientEditor::valueChanged(CControl* control)
{
    // Only the learn menu reports here; its value is the chosen row.
    if (!control || control != learnMenu) return;
    learnMenuChosen(int32_t(control->getValue()), learnMenu->getContextTag());
}
