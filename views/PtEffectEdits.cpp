/*
 * Turns the panel's actions into undo entries, zone writes and updates of the running effect.
 * show() sets the lane, zone and effect the edits use, while the client, the row and the selection
 * are read from the context at each call. A knob edit runs through beginKnob(), knobValue() and
 * endKnob(), which share the current command, its slot and a table of open gestures. Reset,
 * randomise and preset loading back up the whole row in one command first. After an undo,
 * takeLiveValuesAfterUndo() brings the effect back in line with the zones.
 */
#include "views/PtEffectEdits.h"

#include "core/client/KvUniClient.h"
#include "core/edit/KvZoneCommands.h"
#include "core/effect/KvEffect.h"
#include "core/midi/KvMidiAssignment.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>

PtEffectEdits::PtEffectEdits(PtGuiHelper* editContext) : context(editContext) {}

// Only swaps the pointers. An open gesture stays open, and endKnob() can still close it because
// the table keeps the host index and not the lane.
void PtEffectEdits::show(int32_t shownLane, PtZone* shownZone, KvEffect* shownEffect)
{
    lane = shownLane;
    zone = shownZone;
    effect = shownEffect;
}

KvUniClient* PtEffectEdits::client() const
{
    return context ? context->client : nullptr;
}

// Dereferences the context, so a caller must have checked it first; a non-null client or engine
// proves it as well.
PtEditFacade PtEffectEdits::rules() const
{
    return PtEditFacade(*context, client());
}

PtEffectRow* PtEffectEdits::row() const
{
    return context ? context->currentEffectRow() : nullptr;
}

int32_t PtEffectEdits::zoneStart() const
{
    PtEffectRow* r = row();
    // The default zone is known by its address in the row. It answers -1, and so does a zone that
    // is not in use.
    if (!zone || !r || zone == &r->zones[PtEffectRow::defaultSlot]) return -1;
    return zone->isUsed() ? int32_t(zone->start.load()) : -1;
}

void PtEffectEdits::selectSubParameter(int32_t p)
{
    if (context) rules().selectSubParameter(lane, p);
}

// ---- knobs ------------------------------------------------------------------------

PtKnobValueCommand* PtEffectEdits::pushKnobCommand(PtEffectRow& r, int32_t p, bool allZones)
{
    PtKnobValueCommand* command = nullptr;
    if (allZones)
        command = new KvCommandParameterZoneLink(*context, r, p, zone);
    else
        command = new KvCommandParameterZoneNoLink(*context, r, p, zone);
    // When push() answers false the pointer is not used again, and null tells knobValue() to write
    // the zone directly.
    return client()->undoStack.push(command) ? command : nullptr;
}

void PtEffectEdits::beginKnob(int32_t p, bool wheel, bool allZones)
{
    if (!context || !client() || !zone || p < 0 || p >= kKnobs) return;
    KvUniClient& c = *client();
    PtEffectRow* r = row();
    const int32_t h = context->hostParameterIndex(lane, p);
    // Without a row or a host parameter the press only selects: no undo entry and no gesture are
    // opened.
    if (!r || h < 0)
    {
        selectSubParameter(p);
        return;
    }
    knobCommand = nullptr;
    // Only a command of the same mode continues: the scope it restores is its own.
    if (wheel && c.undoStack.getPosition() > 0)
        knobCommand = ptKnobEditToExtend(c.undoStack, *r, p, zoneStart(), allZones);
    // This may leave null when the push fails; knobEditCommand() then tries again at the first
    // value.
    if (!knobCommand) knobCommand = pushKnobCommand(*r, p, allZones);
    knobCommandSlot = p;
    // Selected after the entry took its snapshot: undo gives the selection back too.
    selectSubParameter(p);
    // Every bracket the knob opens is one host gesture, also where the undo entry
    // continues an earlier one: the host sees each begin ended once.
    if (rules().beginKnobGesture(h)) gestureOpen[p] = h;
}

void PtEffectEdits::endKnob(int32_t p)
{
    KvUniClient* c = client();
    if (!c || p < 0 || p >= kKnobs) return;
    // Takes back the entry of a press that changed nothing. The test against the top keeps this
    // from touching an entry pushed since by another action.
    if (knobCommand && knobCommandSlot == p && c->undoStack.top() == knobCommand)
        c->undoStack.dropUnchangedTop(c, knobCommand);
    knobCommand = nullptr;
    knobCommandSlot = -1;
    const int32_t h = gestureOpen[p];
    // No gesture was opened for this knob, so the host must not get an end without a begin.
    if (h < 0) return;
    // Cleared before the call, so a second endKnob() cannot end the same gesture twice.
    gestureOpen[p] = -1;
    rules().endKnobGesture(h);
}

PtKnobValueCommand* PtEffectEdits::knobEditCommand(int32_t p, bool allZones)
{
    KvUniClient& c = *client();
    PtEffectRow* r = row();
    if (!r) return nullptr;
    // The pointer counts only while it is the top of the stack: after an undo or another push the
    // edit opens a new entry. This test has to come first, because allZones() below may be called
    // only on a command known to be current.
    const bool current = knobCommand && knobCommandSlot == p && c.undoStack.top() == knobCommand;
    if (!current || knobCommand->allZones() != allZones)
    {
        // Ctrl pressed or let go within a gesture: the rest of it is an entry of its own,
        // so undo gives back every zone each part wrote.
        knobCommand = pushKnobCommand(*r, p, allZones);
        knobCommandSlot = p;
    }
    return knobCommand;
}

void PtEffectEdits::knobValue(int32_t p, float v, bool pressEcho, bool allZones)
{
    if (!client() || !context || !zone || p < 0 || p >= kKnobs) return;
    selectSubParameter(p);
    PtEditFacade edits = rules();
    const int32_t h = context->hostParameterIndex(lane, p);
    // A real value goes out in any case, an echo only while this knob's gesture is open.
    if (!pressEcho || gestureOpen[p] >= 0) edits.automate(h, v);
    // An echo ends here, before the undo entry and the zone: resting the pointer on a knob edits
    // nothing.
    if (pressEcho) return;
    if (PtKnobValueCommand* command = knobEditCommand(p, allZones))
        command->applyEdit(v);
    else
        zone->params[p].value = v;
    // Comes last, when the zone already holds the new value, and passes on all that the edit rules
    // need for the running effect.
    edits.applyKnobValue({lane, zone, p, h, v, allZones, effect});
}

// ---- options, reset, randomise, presets -------------------------------------------

void PtEffectEdits::option(int32_t p, int32_t v, bool allZones)
{
    KvUniClient* c = client();
    PtEffectRow* r = row();
    if (!c || !r || !zone) return;
    // Pushed before the option is written, so the entry can still see the old state. If the push
    // fails, only the shown zone is written, whatever allZones says.
    auto* command = new KvCommandParameterAttribute(*context, *r, p, zone, allZones);
    if (c->undoStack.push(command))
        command->applyEdit(float(v));
    else
        zone->options[p] = uint8_t(v);
    PtPatternEngine* engine = context->engine;
    // The effect takes the choice at once only if it is playing this very zone. The mix slot is
    // left out, as it is no option of the effect.
    if (engine && engine->isPlayingZone(zone) && p != kMixSlot && effect) effect->setOption(p, v);
}

void PtEffectEdits::resetSlot(PtEffectRow& r, PtZone& z, int32_t i, float d, bool allZones)
{
    const PtEditFacade edits = rules();
    // With allZones the edit rules decide which other zones follow. The given zone is written
    // below in either case, even if the rules do not reach it.
    if (allZones)
        for (PtZone& other : r.zones)
            if (edits.reachedByApplyToAll(other))
            {
                // The type goes back to a plain value too, otherwise a modulated slot would not
                // simply hold its default.
                other.params[i].type = uint8_t(ModulationType::RawValue);
                other.params[i].value = d;
            }
    z.params[i].type = uint8_t(ModulationType::RawValue);
    z.params[i].value = d;
}

PtZone* PtEffectEdits::reset(bool allZones)
{
    KvUniClient* c = client();
    PtEffectRow* r = row();
    PtPatternEngine* engine = context ? context->engine : nullptr;
    if (!c || !r || !engine || !effect) return nullptr;
    // Works on the selection, or on the default zone without one, and not on the zone given to
    // show().
    PtZone* z = context->selectedZone ? context->selectedZone : context->currentDefaultZone();
    if (!z) return nullptr;
    // The backup must be taken before the loop writes, since it covers the values, types and
    // options of the whole row.
    c->undoStack.push(new KvCommandZoneContainerBackup(*context, *r));
    PtEditFacade edits = rules();
    const bool live = edits.zoneSounds(lane, *z);
    const PtZoneLimits& limits = engine->laneLimits(lane);
    // An effect may have more parameters than there are knobs: 5 gives 5 passes, 12 gives 8.
    const int32_t n = int32_t(std::min<uint32_t>(effect->parameterCount, kKnobs));
    for (int32_t i = 0; i < n; ++i)
    {
        const float d = effect->getDefault(i);
        resetSlot(*r, *z, i, d, allZones);
        // A parameter without a menu keeps the byte that says so.
        const uint8_t option = limits.menuSize[i] > 0 ? 0 : PtZone::noMenu;
        // Options go back in this zone only, also when allZones spreads the values.
        z->options[i] = option;
        if (live)
        {
            effect->setParameter(uint32_t(i), d);
            // The byte is read as signed, so one from 128 up arrives negative: 255 becomes -1.
            effect->setOption(i, int32_t(int8_t(option)));
        }
    }
    // In a lane with a mixer, slot 7 is the mix and its default is fully on. This runs after the
    // loop, so 1.0 replaces whatever default an effect with eight parameters put there.
    if (PtPatternEngine::hasLaneMixer(lane))
    {
        resetSlot(*r, *z, kMixSlot, 1.0f, allZones);
        z->options[kMixSlot] = 0;
        edits.setLaneMix(lane, 1.0f);
    }
    context->inform(PtGuiHelper::ParameterContentChanged);
    return z;
}

PtZone* PtEffectEdits::randomise(bool allZones)
{
    KvUniClient* c = client();
    PtEffectRow* r = row();
    PtPatternEngine* engine = context ? context->engine : nullptr;
    if (!c || !r || !engine) return nullptr;
    PtZone* z = context->selectedZone ? context->selectedZone : context->currentDefaultZone();
    PtZone* current = context->currentZoneOrDefault();
    if (!z || !current) return nullptr;
    c->undoStack.push(new KvCommandZoneContainerBackup(*context, *r));
    const PtEditFacade edits = rules();
    if (!allZones)
        engine->randomizeZone(*current, lane);
    else
    {
        // Notes every used zone, reached or not, so the fallback to the current zone runs only for
        // a row that has none in use.
        bool anyUsed = false;
        for (PtZone& other : r->zones)
        {
            if (!other.isUsed()) continue;
            anyUsed = true;
            // The selected zone takes part even when the rules would pass it over.
            if (edits.reachedByApplyToAll(other) || &other == context->selectedZone)
                engine->randomizeZone(other, lane);
        }
        if (!anyUsed) engine->randomizeZone(*current, lane);
    }
    // The zone goes to the effect in one call after all the writes, and only if it is the one
    // being heard.
    if (edits.zoneSounds(lane, *z)) engine->applyZoneToEffect(lane, z);
    return current;
}

std::string PtEffectEdits::loadPreset(const std::string& path)
{
    KvUniClient* c = client();
    PtEffectRow* r = row();
    // An empty name tells the caller that no load was tried.
    if (!c || !c->presets || !r) return {};
    // Pushed before the load overwrites the row, so a single undo step brings back the old zones.
    c->undoStack.push(new KvCommandZoneContainerBackup(*context, *r));
    std::string name = c->presets->loadEffectPreset(lane, path);
    c->requestHostRefresh();
    return name;
}

void PtEffectEdits::takeLiveValuesAfterUndo()
{
    PtPatternEngine* engine = context ? context->engine : nullptr;
    if (!engine || !effect || !zone || !ptValidLaneKind(lane)) return;
    // Undo writes zones only, and a running unit takes a plain value when its zone
    // starts; modulated records are sent every control interval anyway.
    const PtZone* playing = engine->playingZone[lane].load();
    // The playing zone was loaded once above, so values, options and mix all come from the same
    // zone even if playback moves on meanwhile.
    const PtZone& source = playing ? *playing : *zone;
    const int32_t n = int32_t(std::min<uint32_t>(effect->parameterCount, kKnobs));
    for (int32_t i = 0; i < n; ++i)
    {
        const PtParameterData& record = source.params[i];
        if (record.modulation() != ModulationType::RawValue) continue;
        // Here slot 7 belongs to the lane mixer, which gets it at the end, and not to the effect.
        if (i == kMixSlot && PtPatternEngine::hasLaneMixer(lane)) continue;
        const float v = record.value;
        // Only a value that differs is sent, so an undo that did not touch this zone leaves the
        // effect alone.
        if (effect->values[size_t(i)].load(std::memory_order_relaxed) != v)
            effect->setParameter(uint32_t(i), v);
    }
    // Options reach the unit only from the zone it plays, as a menu choice does.
    if (playing)
        for (int32_t i = 0; i < n && i < kMixSlot; ++i)
        {
            const int32_t option = int32_t(int8_t(playing->options[i].load()));
            if (effect->getOption(i) != option) effect->setOption(i, option);
        }
    // Read outside the loop because the loop stops at the parameter count: with 5 parameters it
    // ends at slot 4 and would never reach the mix.
    const PtParameterData& mix = source.params[kMixSlot];
    if (mix.modulation() == ModulationType::RawValue) rules().setLaneMix(lane, mix.value);
}

// ---- MIDI learn -------------------------------------------------------------------

KvMidiAssignment PtEffectEdits::learnRecord(int32_t p) const
{
    KvMidiAssignment record;
    const KvUniClient* c = client();
    PtPatternEngine* engine = context ? context->engine : nullptr;
    const int32_t n = effect ? int32_t(effect->parameterCount) : 0;
    // Parameters count from 1, and the mix follows right after the effect's own. With 5
    // parameters, knob 0 is 1, knob 4 is 5 and the mix is 6; with 8 parameters slot 7 is simply 8.
    record.param = (p == kMixSlot && n < kKnobs - 1) ? n + 1 : p + 1;
    // -1 stands in when assignments are not kept per zone, or when the client or the engine is
    // absent.
    record.pattern =
        c && engine && c->Midiperzone.load() != 0 ? int32_t(engine->currentPattern) : -1;
    record.lane = lane;
    const PtZone* z = context ? context->currentZoneOrDefault() : nullptr;
    record.zoneId = z ? int32_t(z->liveId()) : -1;
    record.kind = -1;
    return record;
}

void PtEffectEdits::learn(int32_t p, int32_t item)
{
    KvUniClient* c = client();
    if (!c) return;
    // Item 0 arms the learning and item 1 removes the assignment; other items do nothing. Both
    // build the record now, so it names the zone and pattern current at the time of the choice.
    if (item == 0)
        c->armMidiLearn(learnRecord(p), 1);
    else if (item == 1)
        c->removeMidiAssignment(learnRecord(p));
}
