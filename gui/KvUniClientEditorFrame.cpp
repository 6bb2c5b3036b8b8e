// The editor's window: the frame's children in their order (which is also the
// drawing and hit order), the panels at their places, and the learn menu's rows.
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/midi/KvMidiAssignment.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvMessagePanel.h"
#include "gui/KvUniClientEditor.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CFontDesc.h"

namespace
{
// The base size's centre; the centred panels are placed from it.
constexpr int32_t kCentreX = KvUniClientEditor::kBaseWidth / 2;
constexpr int32_t kCentreY = KvUniClientEditor::kBaseHeight / 2;

// The four arguments are offsets from the centre, negative to the left and above: -560, -530, 560,
// 270 gives a panel of 1120 by 800 px that reaches further up than down.
CRect centred(int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    return CRect(kCentreX + left, kCentreY + top, kCentreX + right, kCentreY + bottom);
}

// The colour is always opaque, and c must not be null.
CColor colourOf(const PtColour* c)
{
    return CColor{c->r, c->g, c->b, 255};
}
} // namespace

void KvUniClientEditor::buildFrame(KvFrame* f)
{
    idleFailed = false;
    f->setBackground(getBitmap(1004));
    f->setDefaultFont(fontRegular);
    buildLooks();
    // The learn menu comes first once the option menu is there (it lies below all).
    buildPanels(f);
    // Has to follow buildPanels, which makes the value popup, the about view and the main view
    // that the overlays add or point to.
    buildOverlays(f);
    f->enterDelay = 2;
    f->exitDelay = 5;
    messages->editorOpened();
}

// With child false the panel is made but not added to the frame, for panels that are opened later.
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
    browserView = addPanel(f, kTagBrowser, centred(-560, -530, 560, 270), false, false);
    browserView->styleFlags = kStyleBitmap;
    browserView->setBackground(getBitmap(1005));
    settingsView = addPanel(f, kTagSettings, centred(-560, -400, 560, 240), false, false);
    // Not added here: buildOverlays does it after the four fixed panels, so that the about view
    // lies above them. The value popup below is handled the same way.
    aboutView = new KvViewContainer(CRect(464, 320, 1584, kCentreY + 400), this, kTagAbout, f);
    aboutView->setVisible(false);
    aboutView->styleFlags = kStyleNineSlice;
    aboutView->frameStyle = panelStyle;
    modulationChooser = addPanel(f, kTagChooser, CRect(0, 0, 464, 900), false, false);
    modulationChooser->styleFlags = kStyleNineSlice;
    modulationChooser->frameStyle = popupStyle;

    valuePopup = new KvViewContainer(CRect(307, 930, 567, 994), this, kTagValuePopup, f);
    valuePopup->styleFlags = kStyleNineSlice;
    valuePopup->frameStyle = valuePopupStyle;
    valuePopup->setVisible(false);
    const PtColour* bright = PtGuiHelper::brightTextColour();
    // Only the size of this rect counts, as addChild sets the place. The label's 48 px at y 8
    // leave 8 px above and below in the popup's 64 px.
    valuePopupLabel = new KvLabel(CRect(0, 0, 120, 48), nullptr, 0, f, "", fontDemiBold, 24,
                                  colourOf(bright), 0, kCenterText);
    valuePopup->addChild(valuePopupLabel, 0, 8);

    head = addPanel(f, kTagHead, CRect(0, 0, 2048, 95), true, true);
    mainView = addPanel(f, kTagMain, CRect(0, 95, 2048, 980), true, true);
    modulationView = addPanel(f, kTagModulation, CRect(0, 992, 2048, 1180), true, true);
    effectView = addPanel(f, kTagEffectPanel, CRect(0, 1180, 2048, 1440), true, true);
    // An empty panel keeps the rect given above; fitToChildren would replace it with a default
    // one, having no child to measure.
    for (KvViewContainer* panel : {head, mainView, modulationView, effectView})
        if (!panel->getChildren().empty()) panel->fitToChildren();
    if (plugin && plugin->editContext) plugin->editContext->inform(PtGuiHelper::SelectionChanged);
}

void KvUniClientEditor::buildOverlays(KvFrame* f)
{
    CBitmap* marker = getBitmap(1057);
    playMarker = new KvImage(CRect(308, 192, 356, 192 + marker->getHeight()), nullptr,
                             kTagPlayMarker, f, marker);
    // This is the address of the member and not a copy, so a later change of playMarkerX is seen
    // through it.
    playMarker->offsetX = &playMarkerX;
    f->addView(playMarker);
    f->addView(valuePopup);
    f->addView(aboutView);
    // Added last and so above all the others, at the full base size; it stays hidden until
    // something shows it.
    shadeOverlay =
        new KvImage(CRect(0, 0, kBaseWidth, kBaseHeight), nullptr, kTagShade, f, getBitmap(1000));
    shadeOverlay->setVisible(false);
    shadeOverlay->clickable = true;
    shadeOverlay->setMouseEnabled(true);
    shadeOverlay->notifyTarget = mainView;
    f->addView(shadeOverlay);
}

// Only param is filled in. Finding, arming and removing an assignment all build their record here,
// so they name the parameter in the same way.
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
    // Without a plugin this is -1, the same as no assignment. Controller 0 is a valid one, hence
    // the test for 0 or more; controller 74 gives "Clear Midi (CC:74)".
    const int32_t controller = plugin ? plugin->findMidiAssignment(learnRecord(contextTag)) : -1;
    return controller >= 0 ? formatString("Clear Midi (CC:%d)", controller) : "Clear Midi";
}

// Row 0 arms the learning and row 1 removes the assignment, matching the texts of learnMenuRow;
// other rows do nothing.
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
    // The text without a number means there is nothing to clear, so that row does not light up.
    // The comparison relies on the exact wording in learnMenuRow; change both together.
    return highlighted && !(row == 1 && text == "Clear Midi");
}

void KvUniClientEditor::valueChanged(CControl* control)
{
    // Only the learn menu reports here; the option menu wires its rows in.
    (void)control;
}
