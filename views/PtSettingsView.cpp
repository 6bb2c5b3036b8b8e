/*
 * Builds the settings panel and carries each change to its destination: the running plug-in, the
 * stored settings or the editor window's zoom. The constructor lays out the rows and records the
 * check boxes in checkRows by tag, and syncFromModel loads the live values into the controls at
 * each opening. User changes all arrive in valueChanged, which picks the action by the control's
 * tag and, for options and the two mode menus, also calls store. Tags therefore tie the layout,
 * the syncing and the dispatch together and have to stay distinct between controls that report
 * changes. The plug-in and the window may each be null, and the panel is still built.
 */
#include "views/PtSettingsView.h"

#include "core/client/KvUniClient.h"
#include "core/edit/KvValueCommands.h"
#include "core/edit/PtEditorServices.h"
#include "core/edit/PtGuiHelper.h"
#include "gui/KvFrame.h"
#include "gui/KvGuiEditor.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "platform/KvMessages.h"
#include "platform/KvRegistry.h"
#include "views/PtButton.h"
#include "views/PtLooks.h"
#include "views/PtMenuLook.h"
#include "views/PtStrips.h"

#include <algorithm>

namespace
{
constexpr CColor kMenuCaptionColour{149, 141, 154, 255};
constexpr int32_t kFirstRowY = 122;
constexpr int32_t kLeftX = 32;

// Yields null if the plug-in or its edit context is missing, which is why the uses of editor below
// are guarded.
PtEditorServices* servicesOf(KvUniClient* plugin)
{
    return plugin && plugin->editContext ? plugin->editContext->editor : nullptr;
}
} // namespace

// Children are created in an order later steps rely on: the context menus and check boxes exist
// before they are joined at the end, and the zoom entries before the popup offset is computed from
// their count.
PtSettingsView::PtSettingsView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                               KvUniClient* p, PtLooks& looksToUse, KvGuiEditor* window)
    : KvViewContainer(r, l, t, f), editor(servicesOf(p)), zoomOwner(window), looks(looksToUse),
      plugin(p)
{
    setBackground(looks.image(PtArt::SettingsBackground));
    styleFlags = kStyleBitmap;
    const CColor dim = ptColour(PtGuiHelper::dimTextColour());
    const int32_t width = r.width();

    addChild(new KvLabel(CRect(0, 0, 300, 80), nullptr, kTagTitle, f, "Settings",
                         looks.font(PtFont::Medium), 28, dim),
             26, 20);

    CBitmap* closeLook = looks.image(PtArt::PanelClose);
    const int32_t closeW = closeLook ? closeLook->getWidth() : 32;
    // The button takes a quarter of the image's height, as the strip holds four pictures one above
    // the other; without the image it falls back to 32 by 32.
    const int32_t closeH = closeLook ? closeLook->getHeight() / 4 : 32;
    const int32_t closeMargins[4] = {8, 6, 8, 6};
    addChild(new PtButton(CRect(0, 0, closeW, closeH), this, kTagClose, f, closeLook, closeMargins,
                          true),
             width - closeW - 24, 24);
    addChild(new KvImage(CRect(0, 0, 4, 458), nullptr, kTagDivider, f,
                         looks.image(PtArt::SettingsDivider)),
             width / 2 - 2, 134);

    // Clearing the table and resetting automation hide behind right clicks on the two
    // options they belong with.
    auto contextMenu = [&](int32_t tag, const char* entry)
    {
        // These menus have no size and stay hidden, so they are reached just through the check box
        // they are attached to as context menu.
        auto* menu = new KvOptionMenu(CRect(0, 0, 0, 0), this, tag, f, "", kMenuNoCaption);
        styleOptionMenu(menu, &looks, true, false);
        menu->addEntry(entry);
        menu->setVisible(false);
        addChild(menu, 0, 0);
        return menu;
    };
    clearMidiMenu = contextMenu(kTagClearMidiMenu, "Clear All Midi Assignments");
    resetAutomationMenu = contextMenu(kTagResetAutomationMenu, "Reset automation state");

    // addCheckRow moves y on by 84 after each row, so the three left rows stand at 122, 206 and
    // 290, above the menu rows that start at 374.
    int32_t y = kFirstRowY;
    KvUniClient* c = plugin;
    // Without a plug-in the row gets a null setting: the box still works and its value is still
    // stored, but syncFromModel passes over it.
    addCheckRow(kTagMidiPerStep, "Assign Midi per step", "Midiperzone", kLeftX, y,
                c ? &c->Midiperzone : nullptr);
    addCheckRow(kTagRecallLock, "Midi CC Recall Lock", "CCRecallLock", kLeftX, y,
                c ? &c->CCRecallLock : nullptr);
    addCheckRow(kTagIgnoreProgram, "Ignore Midi Program Change", "ignorePrgChange", kLeftX, y,
                c ? &c->ignorePrgChange : nullptr);

    // The menu's value goes unchanged to setPatternTrigger and into the stored settings, so
    // reordering these entries would change what an already stored number selects. The same holds
    // for the random menu.
    patternMenu = addMenuRow(374, "Pattern", 29, 28, kTagPatternMenu);
    for (const char* entry : {"Disable Midi", "Any Octave", "C -2", "C -1", "C 0", "C 1", "C 2"})
        patternMenu->addEntry(entry);
    randomMenu = addMenuRow(458, "Random", 34, 33, kTagRandomMenu);
    for (const char* entry : {"Gentle", "Medium", "Extreme"})
        randomMenu->addEntry(entry);
    zoomMenu = addMenuRow(542, "Zoom", 36, 37, kTagZoomMenu);
    if (zoomOwner)
    {
        // Each row carries its factor's index: a screen may take 100 % but not 90 %, so
        // rows and factors need not line up.
        const KvEditorZoom& zoom = zoomOwner->getZoom();
        const std::vector<std::string>& labels = zoom.zoomMenuEntries();
        for (int32_t i = 0; i < int32_t(labels.size()); ++i)
            if (zoom.zoomFitsScreen(zoom.zoomFactorAt(i)))
                zoomMenu->addEntryWithValue(labels[size_t(i)], -1, i);
    }
    // Replaces the -64 from addMenuRow and needs the final entry count: five zoom entries give
    // -220, moving the popup up by 44 for each.
    zoomMenu->popupOffsetY = -44 * zoomMenu->getEntryCount();

    // The right column starts again at the first row's height, reusing y.
    y = kFirstRowY;
    const int32_t rightX = width / 2 + 32;
    addCheckRow(kTagPrioritize, "Prioritize automation", "prioritizeAutomation", rightX, y,
                c ? &c->prioritizeAutomation : nullptr);
    addCheckRow(kTagLinkLoopbar, "Link related to Loop bar", "LinkLoopbar", rightX, y,
                c ? &c->LinkLoopbar : nullptr);
    addCheckRow(kTagWheelRastered, "Mousewheel rastered", "MouseWheelRastered", rightX, y,
                c ? &c->MouseWheelRastered : nullptr);

    // A box is found by its own tag; its caption carries the tag plus one and so cannot be
    // mistaken for it.
    if (KvControl* box = findChildByTag(kTagRecallLock)) box->setContextMenu(clearMidiMenu);
    if (KvControl* box = findChildByTag(kTagPrioritize)) box->setContextMenu(resetAutomationMenu);
}

PtSettingsView::~PtSettingsView() = default;

// Builds one row from three children that overlap on purpose: the highlight is added before the
// menu, so the menu lies on top of it. The caller adds the entries to the returned menu, which is
// a child of this panel.
KvOptionMenu* PtSettingsView::addMenuRow(int32_t rowY, const char* caption, int32_t captionTag,
                                         int32_t highlightTag, int32_t menuTag)
{
    KvFrame* f = kvFrame;
    const CColor dim = ptColour(PtGuiHelper::dimTextColour());
    // The label starts 6 below rowY, and its text band of 2 * (24 - 6) = 36 has its middle 18
    // further down, at rowY + 24, half of the highlight's 48.
    auto* label = new KvLabel(CRect(0, 0, 150, 80), nullptr, captionTag, f, caption,
                              looks.font(PtFont::Medium), 24, dim);
    // Its line on the middle of the menu's highlight (48 high at rowY).
    label->textBand = 2 * (24 - 6);
    addChild(label, kLeftX, rowY + 6);
    auto* highlight = new PtSimpleHighlight(CRect(0, 0, 278, 48), nullptr, highlightTag, f);
    highlight->leftCap = looks.image(PtArt::OpenerLeftCap);
    highlight->middle = looks.image(PtArt::OpenerMiddle);
    highlight->rightCap = looks.image(PtArt::OpenerRightCap);
    // Turns off the highlight's own pointer polling, so it does not light up by itself under the
    // mouse.
    highlight->tracking = 0;
    addChild(highlight, 182, rowY);
    auto* menu = new KvOptionMenu(CRect(0, 0, 280, 32), this, menuTag, f, "",
                                  kMenuLeftCaption | kMenuCurrentCaption);
    styleOptionMenu(menu, &looks, true, false);
    menu->captionColor = kMenuCaptionColour;
    menu->fontSize = 28;
    menu->scrollbarWidth = 11;
    menu->topPadding = 10;
    menu->bottomPadding = 2;
    menu->leftMargin = 24;
    menu->rightMargin = 28;
    menu->popupOffsetX = 270;
    menu->popupOffsetY = -64;
    addChild(menu, 198, rowY + 8);
    return menu;
}

void PtSettingsView::addCheckRow(int32_t checkTag, const char* caption, const char* registryName,
                                 int32_t x, int32_t& y, KvRelaxed<int32_t>* setting)
{
    // The caption's area toggles the box too: the mouse area reaches over it.
    const int32_t margins[4] = {6, 6, 320, 6};
    // The right margin of 320 carries the mouse area to x + 48 + 320 = x + 368, exactly where the
    // caption ends, as it starts at x + 68 and is 300 wide.
    auto* box = new PtButton(CRect(0, 0, 48, 48), this, checkTag, kvFrame,
                             looks.image(PtArt::SettingsCheckBox), margins, false);
    box->setCheckDraw();
    addChild(box, x, y);
    // The caption's tag is checkTag + 1, so the number after each check tag has to stay free. Its
    // band of 28 starts at y + 10, which puts the middle at y + 24, level with the box.
    auto* label =
        new KvLabel(CRect(0, 0, 300, 80), nullptr, checkTag + 1, kvFrame, caption,
                    looks.font(PtFont::DemiBold), 24, ptColour(PtGuiHelper::dimTextColour()));
    // Its line on the middle of the 48-pixel box at y.
    label->textBand = 2 * (24 - 10);
    addChild(label, x + 68, y + 10);
    // This entry is what makes valueChanged and syncFromModel treat the tag as an option; a box
    // without it would end in the unhandled branch.
    checkRows[checkTag] = CheckRow{setting, registryName};
    y += kRowStep;
}

// Compares the factor index carried by each entry, not the row number: if factor 1 was left out as
// too large for the screen, factor 2 sits in row 1.
int32_t PtSettingsView::zoomRowOfFactor(int32_t factorIndex) const
{
    for (int32_t row = 0; row < zoomMenu->getEntryCount(); ++row)
    {
        KvOptionMenuEntryInfo* entry = zoomMenu->getEntry(row);
        auto* payload =
            entry ? dynamic_cast<KvOptionMenuUserEntryLong*>(entry->userEntry.get()) : nullptr;
        if (payload && payload->value == factorIndex) return row;
    }
    return -1;
}

void PtSettingsView::syncFromModel()
{
    // Zoom belongs to the window and not to the plug-in, so it is synced before the return for a
    // missing plug-in.
    if (zoomOwner) zoomMenu->selectByText(zoomOwner->getZoom().currentLabel);
    if (!plugin) return;
    patternMenu->setValue(float(plugin->PatternTrig.load()));
    randomMenu->setValue(float(plugin->Random.load()));
    // Options without a live setting keep the value their box already has.
    for (const auto& [tag, row] : checkRows)
        if (KvControl* box = findChildByTag(tag); box && row.setting)
        {
            box->setValue(float(row.setting->load()));
            box->setDirty(true);
        }
    setDirty(true);
}

void PtSettingsView::bringToFront(int32_t m)
{
    // Reset here so that each opening can report a failed write again.
    writeFailureShown = false;
    // Whoever opens it, it shows the values of now.
    syncFromModel();
    KvViewContainer::bringToFront(m);
    // The opener shows the shade next; a partial repaint before the tick would leave
    // the shade drawn only under the panel.
    if (editor) editor->requestRedraw();
}

void PtSettingsView::looseFocus()
{
    // The shade is taken away on every close that comes through here, whether from the close
    // button or from elsewhere.
    if (editor) editor->showShade(false);
    KvViewContainer::looseFocus();
}

void PtSettingsView::store(const std::string& name, int32_t v)
{
    // The write is tried each time, even after a failure was reported; the flag silences just the
    // message.
    if (writeRegistryInt(name, v) || writeFailureShown) return;
    // Once per opening: every further change would fail the same way.
    writeFailureShown = true;
    showMessageFormatted("The setting \"%s\" could not be saved; it applies until the "
                         "plug-in is closed.",
                         name.c_str());
}

void PtSettingsView::pushAndClearMidiAssignments()
{
    if (!plugin) return;
    // The command is constructed from the plug-in before the assignments are cleared, while they
    // are still there to be kept for undo. Swapping the two lines would lose them.
    plugin->undoStack.push(new KvCommandMidiAssignments(*plugin));
    plugin->clearMidiAssignments();
}

// Check boxes are looked up first in checkRows, so a new option needs just an addCheckRow call and
// no branch here. The other controls are matched by tag.
void PtSettingsView::valueChanged(CControl* control)
{
    if (!control) return;
    const float v = control->getValue();
    const int32_t tag = control->getTag();
    if (auto row = checkRows.find(tag); row != checkRows.end())
    {
        // The live setting takes the box's value as an integer, while the stored one is reduced to
        // 0 or 1.
        if (row->second.setting) *row->second.setting = int32_t(v);
        store(row->second.registryName, v > 0.0f ? 1 : 0);
        // Switching this option in either direction also clears the MIDI assignments, as an undo
        // entry of their own.
        if (tag == kTagMidiPerStep) pushAndClearMidiAssignments();
    }
    else if (tag == kTagClose)
        looseFocus();
    else if (tag == kTagClearMidiMenu)
        pushAndClearMidiAssignments();
    else if (tag == kTagResetAutomationMenu)
    {
        if (plugin) plugin->forgetRecordedAutomation();
    }
    else if (tag == kTagPatternMenu)
    {
        if (plugin) plugin->setPatternTrigger(int32_t(v));
        store("PatternTrig", int32_t(v));
    }
    else if (tag == kTagRandomMenu)
    {
        if (plugin) plugin->setRandomMode(int32_t(v));
        store("Random", int32_t(v));
    }
    else if (tag == kTagZoomMenu)
    {
        // The chosen row is turned into a factor by way of the index its entry carries, since rows
        // and factors may not line up. No row, no payload or a factor of 0 leaves the zoom as it
        // is.
        const int32_t row = zoomMenu->valueRow();
        KvOptionMenuEntryInfo* entry = row >= 0 ? zoomMenu->getEntry(row) : nullptr;
        auto* payload =
            entry ? dynamic_cast<KvOptionMenuUserEntryLong*>(entry->userEntry.get()) : nullptr;
        if (zoomOwner && payload)
        {
            const float factor = zoomOwner->getZoom().zoomFactorAt(payload->value);
            if (factor != 0.0f) zoomOwner->setZoom(factor, false);
        }
    }
    else
        showMessageFormatted("unhandled valueChanged in SettingsView");
    setDirty(true);
}
