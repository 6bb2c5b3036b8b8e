/*
 * Builds the editor's header and turns its controls into parameter changes, preset steps, pattern
 * edits, panel openings and undo steps. The controls report through valueChanged, which sorts them
 * by tag; the dry/wet and swing faders also bracket a drag with begin and end calls, so that it
 * becomes one undo entry. Client and context may be null, so the handlers check before using them.
 * The idle tick compares the load count, the lane order and the mix law with what was last shown
 * and refreshes what differs.
 */
#include "views/PtHead.h"

#include "core/client/KvUniClient.h"
#include "core/edit/KvUndoStack.h"
#include "core/edit/KvUndoStep.h"
#include "core/edit/KvValueCommands.h"
#include "core/edit/PtEditFacade.h"
#include "core/edit/PtEditorServices.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternClipboard.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "platform/KvMessages.h"
#include "views/KvPatternControl.h"
#include "views/PtButton.h"
#include "views/PtFader.h"
#include "views/PtLooks.h"
#include "views/PtMenuLook.h"
#include "views/PtStrips.h"

#include <mutex>

// Answers for one button, undo or redo as undoSide says; a null history gives false.
bool KvUndoCondition::check()
{
    if (!history) return false;
    return undoSide ? history->canUndo() : history->canRedo();
}

// The index is the menu row, the value the mixer's law number: row 3 is law 4.
const int32_t PtHead::itemToLaw[kMixItems] = {0, 1, 2, 4};
// The way back: laws 3, 5 and 6 have no row of their own and fall to row 0.
const int32_t PtHead::lawToItem[kLaws] = {0, 1, 2, 0, 3, 0, 0};

int32_t PtHead::lawOfItem(float menuValue)
{
    // The range is tested as a float before the cast, so negative, too large and NaN values become
    // row 0; 2.7 becomes row 2.
    const int32_t item = menuValue >= 0.0f && menuValue < float(kMixItems) ? int32_t(menuValue) : 0;
    return itemToLaw[item];
}

int32_t PtHead::itemOfLaw(int32_t law)
{
    return law >= 0 && law < kLaws ? lawToItem[law] : 0;
}

namespace
{
bool clipboardHoldsPattern()
{
    PtPatternClipboard& clipboard = PtPatternClipboard::shared();
    // The lock covers only this test; a paste that follows does its work after it is released.
    std::lock_guard<std::mutex> lock(clipboard.lock);
    return clipboard.holdsPattern(PtPatternEngine::rateCount);
}

bool isPattern(int32_t p)
{
    return p >= 0 && p < PtPatternEngine::patternCount;
}

// The header's controls are all momentary.
PtButton* button(KvFrame* frame, PtHead* head, int32_t tag, int32_t width, int32_t height,
                 CBitmap* bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    const int32_t margins[4] = {left, top, right, bottom};
    return new PtButton(CRect(0, 0, width, height), head, tag, frame, bitmap, margins, true);
}
} // namespace

PtHead::PtHead(const CRect& r, CControlListener* l, int32_t t, KvFrame* f, PtGuiHelper* context,
               PtLooks& looksToUse)
    : KvViewContainer(r, l, t, f), looks(looksToUse), editContext(context),
      client(context ? context->client : nullptr)
{
    buildChildren();
    readPresetName();
    // Called for its side effect: it stores the present order, so the first tick does not report a
    // change.
    orderChanged();
    // The matching detach in the destructor keeps other views from reaching a header that is gone.
    if (editContext) editContext->views.patternKeyboard.attach(this);
}

PtHead::~PtHead()
{
    if (editContext) editContext->views.patternKeyboard.detach(this);
}

void PtHead::buildChildren()
{
    KvFrame* f = kvFrame;
    CBitmap* logo = looks.image(PtArt::HeadLogoHovered);
    // A missing logo gives a button of zero size instead of a null access.
    const int32_t logoWidth = logo ? logo->getWidth() : 0;
    const int32_t logoHeight = logo ? logo->getHeight() : 0;
    aboutButton = button(f, this, kTagAbout, logoWidth, logoHeight, logo, 8, 8, 26, 8);
    aboutButton->hoverOnly = 1;
    addChild(aboutButton, 22, 18);

    colourStripe = new PtColorStripe(CRect(0, 0, 210, 4), this, kTagColours, f, editContext);
    colourStripe->setMouseEnabled(false);
    addChild(colourStripe, 74, logoHeight + 4);

    keyboard = new KvPatternControl(CRect(0, 0, 332, 48), this, kTagKeyboard, f,
                                    KvPatternControl::keyCount, editContext);
    CBitmap* const keys[6] = {looks.image(PtArt::KeyWhiteC), looks.image(PtArt::KeyWhiteBetween),
                              looks.image(PtArt::KeyWhiteE), looks.image(PtArt::KeyWhiteF),
                              looks.image(PtArt::KeyWhiteB), looks.image(PtArt::KeyBlack)};
    keyboard->setKeyShapes(keys);
    addChild(keyboard, 800, 24);
    keyboard->layoutKeys();

    patternMenu = new KvOptionMenu(CRect(0, 0, 0, 0), this, kTagPatternMenu, f, "menu", 1);
    styleOptionMenu(patternMenu, &looks, true, false);
    // patternMenuChosen tells these rows apart by index, 0 to 2, so their order is part of its
    // logic.
    for (const char* row : {"Copy", "Paste", "Clear"})
        patternMenu->addEntry(row);
    patternMenu->itemDrawCallback =
        [this](KvOptionMenu* m, CDrawContext* c, const CRect& row, KvOptionMenuEntryInfo* entry,
               bool hovered, int32_t index) { drawHeadMenuItem(m, c, row, entry, hovered, index); };
    addChild(patternMenu, 150, 3);
    // The menu has no area of its own and is opened from the keyboard; the pattern it is meant for
    // is read later from its context tag.
    keyboard->setContextMenu(patternMenu);

    previousButton =
        button(f, this, kTagPrevious, 16, 32, looks.image(PtArt::PreviousButton), 16, 10, 16, 10);
    addChild(previousButton, 600, 32);
    nextButton = button(f, this, kTagNext, 16, 32, looks.image(PtArt::NextButton), 12, 10, 18, 10);
    addChild(nextButton, 648, 32);
    saveButton = button(f, this, kTagSave, 24, 24, looks.image(PtArt::SavePreset), 12, 16, 16, 16);
    saveButton->setPressDraw();
    addChild(saveButton, 696, 36);

    presetButton = button(f, this, kTagPresetName, 210, 30, nullptr, 16, 10, 16, 10);
    presetButton->setFont(looks.font(PtFont::DemiBold));
    presetButton->fontSize = 24;
    presetButton->textColor = ptColour(PtGuiHelper::dimTextColour());
    presetButton->hoverTextColor = ptColour(PtGuiHelper::brightTextColour());
    presetButton->pressedTextColor = ptColour(PtGuiHelper::brightTextColour());
    // The button is given the address of presetName, so assigning that string is enough to change
    // the text it reads.
    presetButton->boundText = &presetName;
    addChild(presetButton, 362, 32);

    PtPatternEngine* engine = client ? client->getPatternEngine() : nullptr;
    dryWet = makeFader(kTagDryWet, "Dry/Wet", client ? &client->mixer.mix : nullptr);
    addChild(dryWet, 1348, 32);

    buildMixMenu();

    meterLeft = makeMeter(kTagMeterLeft, client ? &client->peakLeft : nullptr, 1500, 38);
    meterRight = makeMeter(kTagMeterRight, client ? &client->peakRight : nullptr, 1500, 54);

    undoButton = button(f, this, kTagUndo, 32, 32, looks.image(PtArt::HeadUndo), 16, 10, 16, 10);
    // Both conditions watch the same stack; the flag makes this one ask for undo and the other for
    // redo.
    undoButton->setCondition(new KvUndoCondition(client ? &client->undoStack : nullptr, true));
    addChild(undoButton, 1666, 32);
    redoButton = button(f, this, kTagRedo, 32, 32, looks.image(PtArt::HeadRedo), 12, 16, 16, 16);
    redoButton->setCondition(new KvUndoCondition(client ? &client->undoStack : nullptr, false));
    addChild(redoButton, 1730, 32);

    swing = makeFader(kTagSwing, "Swing", engine ? &engine->swing : nullptr);
    addChild(swing, 1794, 32);

    settingsButton =
        button(f, this, kTagSettings, 32, 32, looks.image(PtArt::HeadSettings), 16, 12, 12, 8);
    addChild(settingsButton, 1992, 32);
}

void PtHead::buildMixMenu()
{
    KvFrame* f = kvFrame;
    mixMenu = new KvOptionMenu(CRect(0, 0, 112, 32), this, kTagMixLaw, f, "", 0x4004002);
    styleOptionMenu(mixMenu, &looks, true, false);
    // "Mix Linear" whole in 112 px, as in the effect panel; the list rows keep their size.
    mixMenu->fontSize = 24;
    mixMenu->rowFontExtra = 4;
    // Row order must match itemToLaw, which turns the chosen index into a law.
    for (const char* row : {"Mix Linear", "Mix Equal", "Dry + Wet", "Wet Only"})
        mixMenu->addEntry(row);
    mixMenu->margins[0] = 8, mixMenu->margins[1] = 16;
    mixMenu->margins[2] = 8, mixMenu->margins[3] = 16;
    mixMenu->setViewSizeWithMargins(mixMenu->getViewSize());
    mixMenu->popupOffsetX = -24;
    mixMenu->popupOffsetY = 56;
    // Set from the mixer at the start, so the menu shows the law in force; without a client it is
    // row 0.
    mixMenu->setValue(float(itemOfLaw(client ? client->mixer.law.load() : 0)));
    addChild(mixMenu, 1208, 32);
}

// Binds the fader to the model's own value; bound is null when there is no client or engine to
// take it from.
PtFader* PtHead::makeFader(int32_t faderTag, const char* label, KvRelaxed<float>* bound)
{
    auto* fader = new PtFader(CRect(0, 0, 120, 32), this, faderTag, kvFrame);
    fader->label = label;
    fader->boundValue = bound;
    fader->setFont(looks.font(PtFont::DemiBold));
    fader->fontSize = 20;
    fader->textColor = ptColour(PtGuiHelper::brightTextColour());
    fader->leftCap = looks.image(PtArt::FaderLeftCap);
    fader->middle = looks.image(PtArt::FaderMiddle);
    fader->rightCap = looks.image(PtArt::FaderRightCap);
    fader->hoverLeftCap = looks.image(PtArt::FaderLeftCapHovered);
    fader->hoverMiddle = looks.image(PtArt::FaderMiddleHovered);
    fader->hoverRightCap = looks.image(PtArt::FaderRightCapHovered);
    fader->setContextMenu(looks.learnPopup());
    return fader;
}

// x and y are offsets from the header's corner: with the header at left 10, x = 1500 gives a bar
// from 1510 to 1574.
PtLevelMeter* PtHead::makeMeter(int32_t meterTag, KvRelaxed<float>* peak, int32_t x, int32_t y)
{
    // Made in place: the bar and the light take their rectangles from it.
    const int32_t left = size.left + x, top = size.top + y;
    auto* meter = new PtLevelMeter(CRect(left, top, left + 64, top + 4), this, meterTag, kvFrame);
    meter->source = peak;
    meter->barLeftCap = looks.image(PtArt::MeterBarStart);
    meter->barMiddle = looks.image(PtArt::MeterBarMiddle);
    meter->barRightCap = looks.image(PtArt::MeterBarEnd);
    meter->setClipLight(looks.image(PtArt::MeterClipLight));
    addChild(meter, x, y);
    return meter;
}

void PtHead::valueChanged(CControl* control)
{
    if (!control) return;
    const int32_t t = control->getTag();
    const float v = control->getValue();
    switch (t)
    {
    case kTagDryWet:
    case kTagSwing:
        // For these two faders the tag is also the parameter number handed to the client.
        if (client) client->setParameterAutomated(t, v);
        return; // the fader redraws itself
    case kTagMixLaw:
        mixLawChosen(int32_t(v));
        break;
    case kTagSave:
        // Acts on the value 0 only, so a report with any other value starts no dialog.
        if (v == 0.0f && client && client->presets)
        {
            // The dialog runs while the editor goes on; the name follows when it is saved.
            client->presets->savePresetFile("", [this](bool) { readPresetName(); });
        }
        break;
    case kTagPresetName:
        if (v == 0.0f) toggleBrowser();
        break;
    case kTagNext:
    case kTagPrevious:
        stepPreset(t == kTagNext ? 1 : -1);
        break;
    case kTagAbout:
        if (PtEditorServices* editor = services()) editor->openPanel(PtFloatingPanel::About);
        break;
    case kTagSettings:
        if (PtEditorServices* editor = services(); v == 0.0f && editor)
            editor->openPanel(PtFloatingPanel::Settings);
        break;
    case kTagPatternMenu:
        patternMenuChosen(int32_t(v), patternMenu->getContextTag());
        break;
    case kTagUndo:
    case kTagRedo:
        if (client) t == kTagUndo ? kvUndoStep(*client) : kvRedoStep(*client);
        refreshAfterUndoStep();
        break;
    default:
        showMessageFormatted("unhandled valueChanged in HrHead");
        break;
    }
    setDirty(true);
}

void PtHead::controlBeginEdit(CControl* control)
{
    if (!control || !client) return;
    const int32_t t = control->getTag();
    if (t != kTagDryWet && t != kTagSwing) return;
    // The command holds the value from before the drag, so it must be made before the first change
    // arrives.
    auto* command = new KvCommandParameter(*client, t, client->getParameter(t));
    // Each fader has its own slot, at tag minus one. If the stack refuses the command, null is
    // kept and the end of the drag drops nothing.
    openEdit[t - 1] = client->undoStack.push(command) ? command : nullptr;
    client->beginEdit(t);
}

void PtHead::controlEndEdit(CControl* control)
{
    if (!control || !client) return;
    const int32_t t = control->getTag();
    if (t != kTagDryWet && t != kTagSwing) return;
    client->endEdit(t);
    // Only this gesture's own command may go: a press without a move changes nothing.
    if (openEdit[t - 1]) client->undoStack.dropUnchangedTop(client, openEdit[t - 1]);
    openEdit[t - 1] = nullptr;
}

// Choosing the law already in force pushes no undo entry; otherwise the command is pushed before
// setMode changes the value.
void PtHead::mixLawChosen(int32_t item)
{
    if (!client || item < 0 || item >= kMixItems) return;
    const int32_t law = itemToLaw[item];
    if (law == client->mixer.law.load()) return;
    client->undoStack.push(new KvCommandRemoteInt(&client->mixer.law, &client->mixer));
    client->mixer.setMode(law);
}

void PtHead::stepPreset(int32_t delta)
{
    if (!client) return;
    // A program change can replace the whole state, so all of it is remembered beforehand.
    client->undoStack.push(new KvCommandRememberChunk(*client));
    client->setProgram(client->getProgram() + delta);
    readPresetName();
}

void PtHead::patternMenuChosen(int32_t row, int32_t pattern)
{
    PtPatternEngine* engine = client ? client->getPatternEngine() : nullptr;
    // The menu's context tag comes from whoever opened it: only a pattern index counts.
    if (!engine || !editContext || !isPattern(pattern)) return;
    if (row == 0)
    {
        // Copying leaves the patterns as they are, so it needs no undo entry.
        engine->copyPastePattern(pattern, -1);
        return;
    }
    if (row == 1)
    {
        // Nothing to paste yet: no undo entry that would change nothing.
        if (!clipboardHoldsPattern()) return;
        client->undoStack.push(new KvCommandPtPatternContent(*editContext, pattern));
        // The arguments are source and destination; -1 stands for the clipboard, so this is the
        // reverse of the copy above.
        engine->copyPastePattern(-1, pattern);
        scanKeyboard();
        if (PtCurveHook* curve = editContext->views.curve.get()) curve->invalidateCurve();
        // Pasting may have replaced the selected zone's content, so the selection is made again
        // with what firstZoneOrDefault now finds.
        PtEditFacade(*editContext, client)
            .select(editContext->selectedLane, editContext->firstZoneOrDefault(),
                    PtGuiHelper::ZoneContentChanged);
        return;
    }
    if (row == 2)
    {
        client->undoStack.push(new KvCommandPtPatternContent(*editContext, pattern));
        {
            // The block ends the guard before the context is informed, so the hand-over is not
            // held while views react.
            KvStateWriteGuard guard(client->handOver);
            for (PtEffectRow& r : engine->rows[pattern])
                r.clearRowZones(true);
        }
        editContext->inform(PtGuiHelper::ParameterContentChanged, nullptr);
        scanKeyboard();
    }
}

void PtHead::toggleBrowser()
{
    if (PtEditorServices* editor = services()) editor->openPanel(PtFloatingPanel::Browser);
}

PtEditorServices* PtHead::services() const
{
    // Null when there is no context, which is why the callers test the result.
    return editContext ? editContext->editor : nullptr;
}

void PtHead::refreshAfterUndoStep()
{
    // The whole state may have changed under the header too: the keys' content marks.
    if (PtEditorServices* editor = services()) editor->undoStepApplied();
    readPresetName();
    scanKeyboard();
    setChildrenDirty(true);
}

void PtHead::scanKeyboard()
{
    if (keyboard) keyboard->scanContent();
}

void PtHead::forgetShownPattern()
{
    if (keyboard) keyboard->forgetShownPattern();
}

void PtHead::readPresetName()
{
    if (!client) return;
    // The count is taken before the name. A load that lands in between leaves the count different,
    // and the next tick reads the name again.
    seenLoadCount = client->loadCount();
    if (client->presets) presetName = client->presets->programName();
}

void PtHead::onIdle(int32_t arg)
{
    if (client)
    {
        // A state load elsewhere (host, program change, browser) renames the preset;
        // the name is read only then, so a tick never waits for a loader.
        if (client->loadCount() != seenLoadCount) readPresetName();
        // orderChanged stands first so that the stored order is updated even without a stripe.
        if (orderChanged() && colourStripe) colourStripe->updateColors();
        const int32_t item = itemOfLaw(client->mixer.law.load());
        // The law can change outside this menu, for example by undo; comparing first avoids a
        // redraw on each tick.
        if (mixMenu && float(item) != mixMenu->getValue())
        {
            mixMenu->setValue(float(item));
            mixMenu->setDirty(true);
        }
    }
    KvViewContainer::onIdle(arg);
}

bool PtHead::orderChanged()
{
    const PtPatternEngine* engine = client ? client->getPatternEngine() : nullptr;
    if (!engine) return false;
    bool changed = false;
    for (int32_t i = 0; i < PtPatternEngine::laneCount; ++i)
    {
        const int32_t lane = engine->order[i].load();
        // The loop goes on after a difference, because each entry has to be stored; stopping early
        // would report the rest on the next tick.
        changed = changed || lane != shownOrder[i];
        shownOrder[i] = lane;
    }
    return changed;
}

void PtHead::updateColours()
{
    if (colourStripe) colourStripe->updateColors();
}

void PtHead::drawHeadMenuItem(KvOptionMenu*, CDrawContext* context, const CRect& row,
                              KvOptionMenuEntryInfo* entry, bool hovered, int32_t)
{
    if (!entry) return;
    context->setFont(looks.font(PtFont::DemiBold), 24);
    context->setFontColor(
        ptColour(hovered ? PtGuiHelper::brightTextColour() : PtGuiHelper::dimTextColour()));
    // Top and bottom move down together by 6, which shifts the text and keeps the row's height.
    context->drawString(entry->text.c_str(),
                        CRect(row.left, row.top + 6, row.right, row.bottom + 6), kLeftText);
}
