/*
 * Keeps the effect panel's preset caption, learn label and shown zone in step with the edits its
 * menus and buttons make. The two menu builders get the view as an untyped pointer and fill the
 * menu they are given. Previous and next work out an index and hand it to the loader, which asks
 * the edits object to load the file, shows the resulting effect and informs the context. Loading,
 * stepping and saving share presetName, and lastPresetLane records which lane's folder the menu
 * holds.
 */
#include "views/PtGenericFXView.h"
// The effect panel's menus and buttons: the learn menus' labels, the effect presets
// (menu, previous, next, save), reset and randomise.

#include "core/client/KvUniClient.h"
#include "core/effect/KvEffect.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFileMenu.h"
#include "gui/KvOptionMenu.h"

#include <string>

// The menu's tag minus kTagFxLearnMenu gives the knob whose assignment is looked up. Controller 74
// makes entry 1 read "Clear Midi (CC:74)"; a negative result leaves the number out.
bool PtGenericFXView::buildKnobLearnMenuLabel(KvOptionMenu* menu, void* data)
{
    auto* self = static_cast<PtGenericFXView*>(data);
    if (!self || !menu) return true;
    const int32_t p = menu->getTag() - kTagFxLearnMenu;
    KvUniClient* c = self->client();
    const int32_t cc = c ? c->findMidiAssignment(self->learnRecord(p)) : -1;
    const std::string text =
        cc >= 0 ? "Clear Midi (CC:" + std::to_string(cc) + ")" : std::string("Clear Midi");
    menu->setEntryText(1, text.c_str());
    if (KvOptionMenuEntryInfo* entry = menu->getEntry(1))
    {
        entry->enabled = 1;
        entry->checked = 0;
        entry->notSelectable = 0;
        entry->userEntry.reset();
    }
    return true;
}

// ---- presets ----------------------------------------------------------------------

bool PtGenericFXView::fillEffectPresetMenu(KvOptionMenu* menu, void* data)
{
    auto* self = static_cast<PtGenericFXView*>(data);
    KvUniClient* c = self ? self->client() : nullptr;
    if (!c || !c->presets || !menu) return true;
    const std::string folder = c->presets->effectPresetFolder(self->lane);
    buildFileMenu(menu, folder.c_str(), "kves");
    return true;
}

void PtGenericFXView::loadEffectPresetItem(int32_t index)
{
    KvUniClient* c = client();
    if (!c || !c->presets || !editContext->currentEffectRow()) return;
    std::string path;
    // The index must be set first, because getSelectedPath below answers for the menu's current
    // choice.
    presetMenu->setValue(float(index));
    // A choice that names no file loads nothing and leaves no entry behind.
    if (!presetMenu->getSelectedPath(path, "kves")) return;
    const std::string name = edits.loadPreset(path);
    PtPatternEngine* engine = editContext->engine;
    // The lane's effect is read again after the load, so the panel shows what the engine holds
    // now.
    setEffect(engine ? engine->laneEffects[lane] : effect, editContext->selectedZone);
    presetName = name;
    presetMenu->captionText = presetName.c_str();
    presetMenu->setDirty(true);
    editContext->inform(PtGuiHelper::ParameterContentChanged);
}

void PtGenericFXView::stepPreset(int32_t delta)
{
    // The entries belong to one lane's folder, so they are refilled before the count and the name
    // search use them.
    if (lastPresetLane != lane)
    {
        fillEffectPresetMenu(presetMenu, this);
        lastPresetLane = lane;
    }
    const int32_t count = presetMenu->getEntryCount();
    if (count <= 0) return;
    int32_t next;
    if (presetName == kLoadPresetCaption)
        next = delta > 0 ? 0 : count - 1;
    else
    {
        // Both ends wrap: of 5 entries, next from 4 gives 0 and previous from 0 gives 4.
        const int32_t i = presetMenu->findEntry(presetName.c_str());
        if (delta > 0)
            next = i + 1 >= count ? 0 : i + 1;
        else
            next = i <= 0 ? count - 1 : i - 1;
    }
    loadEffectPresetItem(next);
}

void PtGenericFXView::savePreset()
{
    KvUniClient* c = client();
    if (!c || !c->presets) return;
    // The dialog runs while the editor goes on; the caption follows when it is saved.
    c->presets->saveEffectPreset(lane, {},
                                 [this, savedLane = lane](const std::string& name)
                                 {
                                     // The panel may have moved to another lane while the dialog
                                     // was open; the name then does not belong in this caption.
                                     if (name.empty() || savedLane != lane) return;
                                     presetName = name;
                                     presetMenu->captionText = presetName.c_str();
                                     fillEffectPresetMenu(presetMenu, this);
                                     lastPresetLane = lane;
                                     setDirty(true);
                                 });
}

// ---- reset and randomise ----------------------------------------------------------

void PtGenericFXView::resetZone()
{
    if (PtZone* reset = edits.reset(applyToAllShown())) setEffect(effect, reset);
}

void PtGenericFXView::randomiseZone()
{
    PtZone* shown = edits.randomise(applyToAllShown());
    if (!shown) return;
    setEffect(editContext->engine->laneEffects[lane], shown);
    editContext->inform(PtGuiHelper::ParameterContentChanged);
    setDirty(true);
}
