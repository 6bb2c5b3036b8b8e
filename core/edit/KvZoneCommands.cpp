/*
 * Gives edits to one effect row their undo and redo, on a shared base that knows the row, its
 * place in the engine and the selection. Value commands record what each zone in scope holds at
 * construction, let applyEdit write new values, and read the results back at undo time. Range and
 * backup commands work the same way with a range or stored records, so all but the creation
 * command must be built before the edit, and redo relies on an earlier undo. Free functions at the
 * end decide whether a further wheel step may extend the top command of the history.
 */
#include "core/edit/KvZoneCommands.h"

#include "core/edit/KvValueCommands.h"
#include "core/effect/PtSystemInfo.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <cstring>

namespace
{
// Both ends of a range are inclusive: a zone on 0..15 leaves 16..31 free, because 15 >= 16 fails,
// but it blocks 15..31. With self null, no zone is exempt from the test.
bool overlapsOther(const PtEffectRow& row, const PtZone* self, uint64_t first, uint64_t last)
{
    for (const PtZone& other : row.zones)
        if (&other != self && other.isUsed() && other.start <= last && other.end >= first)
            return true;
    return false;
}

/// The loop an apply-to-all edit keeps to; false when it reaches the whole row.
bool loopRestriction(const PtEffectRow& row, int32_t& first, int32_t& last)
{
    if (row.link == nullptr) return false;
    const KvRelaxed<int32_t>* setting = row.link->linkLoopbar.load();
    // The bounds mean something only when this returns true; with the setting absent or 0,
    // currentLoop is not called and the caller's values stay as they were.
    return setting != nullptr && *setting != 0 && row.link->currentLoop(first, last);
}
} // namespace

// PtRowCommand

PtRowCommand::PtRowCommand(PtGuiHelper& context, PtEffectRow& row)
    : context(context), engine(*context.engine), row(row)
{
    // The engine's rows are taken as one flat block, pattern by pattern, so the offset gives both
    // coordinates: with 8 lanes, index 19 would be pattern 2, lane 3. A row outside that block
    // leaves both at 0.
    const std::ptrdiff_t index = &row - &engine.rows[0][0];
    if (index >= 0 && index < PtPatternEngine::patternCount * PtPatternEngine::laneCount)
    {
        pattern = int(index / PtPatternEngine::laneCount);
        lane = int(index % PtPatternEngine::laneCount);
    }
    context.getSelection(selection);
}

// Works on the lane selected at the time of the call, not on the command's own lane. Out-of-range
// indices and a parameter that is already selected return early, so listeners are not informed
// without a change.
void PtRowCommand::selectParameter(int parameter)
{
    const int selected = context.selectedLane;
    if (selected < 0 || selected >= PtGuiHelper::kLanes || parameter < 0 ||
        parameter >= PtGuiHelper::kSubParameters || context.laneSubParameter[selected] == parameter)
        return;
    context.laneSubParameter[selected] = parameter;
    if (PtZone* zone = context.currentZoneOrDefault())
        context.selectedRecord = &zone->params[parameter];
    context.inform(PtGuiHelper::SubParameterChanged, nullptr);
}

void PtRowCommand::finish(KvEditTarget* plugin, const PtSelectionSnapshot& snapshot)
{
    context.applySelection(snapshot);
    // Host values are refreshed only for the pattern being shown. The test comes after
    // applySelection, so a pattern switch made there would be taken into account.
    if (engine.currentPattern == pattern) kvHostValuesChanged(plugin);
}

float PtRowCommand::sampleRate() const
{
    return engine.hostContext ? float(engine.hostContext->sampleRate) : 44100.0f;
}

// PtZoneValuesCommand

PtZoneValuesCommand::PtZoneValuesCommand(PtGuiHelper& context, PtEffectRow& row, int parameter)
    : PtRowCommand(context, row), parameter(std::clamp(parameter, 0, PtZone::parameterSlots - 1))
{
}

// Calls the virtual read, so it has to run from the constructor of the class that overrides read,
// or later; in this base's constructor the override would not be reachable yet. The edited zone
// goes in first, without the loop or type test.
void PtZoneValuesCommand::takeScope(PtZone* edited, bool others, bool sameTypeOnly)
{
    if (edited == nullptr) edited = &row.zones[PtEffectRow::defaultSlot];
    const PtZoneRef target = PtGuiHelper::refOf(row, edited);
    values.push_back({target, read(*edited), 0.0f});
    // Id 0 marks the default zone, whose edit stays with itself even when apply-to-all is on.
    if (!others || target.id == 0) return;
    int32_t first = 0;
    int32_t last = 0;
    const bool limited = loopRestriction(row, first, last);
    const uint8_t type = edited->params[parameter].type;
    for (PtZone& zone : row.zones)
    {
        if (&zone == edited || !zone.isUsed()) continue;
        const auto zoneStart = int32_t(zone.start.load());
        // A zone counts by its start step, with the loop's end excluded: for a loop of 16 to 32, a
        // zone starting at 16 is in, while one starting at 32, or at 8 and reaching into the loop,
        // is left out.
        if (limited && (zoneStart < first || zoneStart >= last)) continue;
        if (sameTypeOnly && zone.params[parameter].type != type) continue;
        values.push_back({PtGuiHelper::refOf(row, &zone), read(zone), 0.0f});
    }
}

void PtZoneValuesCommand::applyEdit(float value)
{
    for (const PtZoneValue& v : values)
        if (PtZone* zone = PtGuiHelper::resolve(row, v.zone)) write(*zone, value);
    afterWrite();
}

void PtZoneValuesCommand::undo(KvEditTarget* plugin)
{
    selectParameter(parameter);
    for (PtZoneValue& v : values)
    {
        PtZone* zone = PtGuiHelper::resolve(row, v.zone);
        if (zone == nullptr) continue;
        // The value is picked up here rather than in applyEdit, so redo brings back whatever the
        // last of several merged edits left. It must be read before the next line overwrites it.
        v.after = read(*zone);
        write(*zone, v.before);
    }
    afterWrite();
    finish(plugin, selection);
}

void PtZoneValuesCommand::redo(KvEditTarget* plugin)
{
    selectParameter(parameter);
    for (const PtZoneValue& v : values)
        if (PtZone* zone = PtGuiHelper::resolve(row, v.zone)) write(*zone, v.after);
    afterWrite();
    finish(plugin, selection);
}

std::size_t PtZoneValuesCommand::memorySize() const
{
    // Capacity rather than size, since the vector's spare room is held in memory too.
    return sizeof(*this) + values.capacity() * sizeof(PtZoneValue);
}

// KvCommandParameterAttribute

KvCommandParameterAttribute::KvCommandParameterAttribute(PtGuiHelper& context, PtEffectRow& row,
                                                         int parameter, PtZone* zone, bool allZones)
    : PtZoneValuesCommand(context, row, parameter)
{
    takeScope(zone, allZones, false);
}

float KvCommandParameterAttribute::read(const PtZone& zone) const
{
    return float(zone.options[parameter].load());
}

void KvCommandParameterAttribute::write(PtZone& zone, float value)
{
    // The fraction is dropped before clamping to what a byte holds: 2.9 is stored as 2, and 300 as
    // 255.
    zone.options[parameter] = uint8_t(std::clamp(int(value), 0, 255));
}

// PtKnobValueCommand (KvCommandParameterZoneLink, KvCommandParameterZoneNoLink)

namespace
{
// Gives merge checks a key for the edited zone. A null zone and an unused default slot both yield
// -1, which keeps them apart from a zone that starts at step 0.
int startOf(const PtEffectRow& row, const PtZone* zone)
{
    if (zone == nullptr || (zone == &row.zones[PtEffectRow::defaultSlot] && !zone->isUsed()))
        return -1;
    return int(zone->start.load());
}
} // namespace

PtKnobValueCommand::PtKnobValueCommand(PtGuiHelper& context, PtEffectRow& row, int parameter,
                                       PtZone* zone, bool allZones)
    : PtZoneValuesCommand(context, row, parameter), start(startOf(row, zone)), linked(allZones)
{
    // The switch serves twice: with apply-to-all on, the edit reaches other zones but only those
    // of the same type; with it off, the type test is never reached.
    takeScope(zone, allZones, allZones);
}

float PtKnobValueCommand::read(const PtZone& zone) const
{
    return zone.params[parameter].value;
}

void PtKnobValueCommand::write(PtZone& zone, float value)
{
    zone.params[parameter].value = value;
}

bool PtKnobValueCommand::isUnchanged() const
{
    for (const PtZoneValue& v : values)
    {
        const PtZone* zone = PtGuiHelper::resolve(row, v.zone);
        // The comparison is exact, so the smallest difference counts as a change. Zones that are
        // gone are ignored, and a scope with none left reports unchanged.
        if (zone != nullptr && read(*zone) != v.before) return false;
    }
    return true;
}

// KvCommandSubParameterZone

KvCommandSubParameterZone::KvCommandSubParameterZone(PtGuiHelper& context, PtEffectRow& row,
                                                     int parameter, PtZone* zone, int attribute,
                                                     bool allZones)
    : PtZoneValuesCommand(context, row, parameter), attribute(std::clamp(attribute, 0, 11)),
      zoneIdValue(zone ? zone->liveId() : 0), allZonesFlag(allZones)
{
    // A type choice reaches every zone in scope: it is how differing zones are made
    // alike. Other fields only reach zones that already share the type.
    takeScope(zone, allZones, this->attribute != 0);
}

// The case numbers must match those setAttribute takes, because read goes through here while write
// goes through setAttribute; a mismatch would make undo put one field's value into another. The
// type travels as a float like the rest.
float KvCommandSubParameterZone::attributeValue(const PtParameterData& r, int attribute)
{
    switch (attribute)
    {
    case 0:
        return float(r.type.load());
    case 1:
        return r.attackKnob;
    case 2:
        return r.releaseKnob;
    case 3:
        return r.depth;
    case 4:
        return r.smooth;
    case 5:
        return r.repeats;
    case 6:
        return r.decay;
    case 7:
        return r.amount;
    case 8:
        return r.offset;
    case 9:
        return r.speed;
    case 10:
        return r.target;
    case 11:
        return r.slope;
    default:
        return 0.0f;
    }
}

float KvCommandSubParameterZone::read(const PtZone& zone) const
{
    return attributeValue(zone.params[parameter], attribute);
}

void KvCommandSubParameterZone::write(PtZone& zone, float value)
{
    zone.params[parameter].setAttribute(attribute, value, sampleRate());
}

void KvCommandSubParameterZone::afterWrite()
{
    // A new type needs the modulation panel set up again; the other fields do not. This runs after
    // the zones are written, so the panel meets the new type.
    if (attribute != 0) return;
    if (PtModulationHook* panel = context.views.modulation.get()) panel->setupForType();
}

// KvCommandParameterZoneCreate

KvCommandParameterZoneCreate::KvCommandParameterZoneCreate(PtGuiHelper& context, PtEffectRow& row,
                                                           PtZone* created)
    : PtRowCommand(context, row), zone(PtGuiHelper::refOf(row, created))
{
    // Undo returns to the selection found at construction, while redo selects the created zone, so
    // the two are kept apart from the start.
    redoSelection = selection;
    redoSelection.pattern = pattern;
    redoSelection.lane = lane;
    redoSelection.zone = zone;
}

void KvCommandParameterZoneCreate::undo(KvEditTarget* plugin)
{
    failed = false;
    if (PtZone* live = PtGuiHelper::resolve(row, zone); live != nullptr && zone.id != 0)
    {
        // The copy has to be taken before the slot is freed. Taking it now rather than at creation
        // also keeps changes made to the zone since then. The default zone, id 0, is not freed.
        copy.assignContentFrom(*live);
        row.freeZone(*live);
    }
    finish(plugin, selection);
}

void KvCommandParameterZoneCreate::redo(KvEditTarget* plugin)
{
    // Set up front so that each early return below reports failure; it is cleared once the zone
    // has been placed.
    failed = true;
    if (zone.id == 0 || overlapsOther(row, nullptr, copy.start, copy.end)) return;
    int slot = zone.slot;
    // If the old slot has been taken in the meantime, the first free one is used, and with none
    // free the redo fails.
    if (row.zones[slot].isUsed())
    {
        slot = -1;
        for (int k = 0; k < PtEffectRow::zoneSlots && slot < 0; ++k)
            if (!row.zones[k].isUsed()) slot = k;
        if (slot < 0) return;
    }
    uint64_t id = zone.id;
    // Ids must stay unique among the row's used zones, since references are matched by slot and
    // id; if another zone now carries the old id, a fresh one is drawn.
    for (const PtZone& other : row.zones)
        if (other.isUsed() && other.liveId() == id) id = row.takeFreshId();
    if (!row.placeZone(slot, copy, id)) return;
    failed = false;
    // Slot and id may both have changed, so the reference is renewed; otherwise the next undo
    // would look for the zone in its old place.
    zone = {slot, id};
    redoSelection.zone = zone;
    finish(plugin, redoSelection);
}

// PtRowBackupCommand and its two kinds

PtRowBackupCommand::PtRowBackupCommand(PtGuiHelper& context, PtEffectRow& row)
    : PtRowCommand(context, row)
{
    // The image is taken at construction, so the command must exist before the row is changed.
    before.capture(row);
}

void PtRowBackupCommand::restore(KvEditTarget* plugin, const PtRowImage& image)
{
    // The grid is refreshed after the row is back and before the selection is applied. Both undo
    // and redo come through here and end with the same selection.
    ptRestoreRows(engine, pattern, lane, &image, 1);
    if (PtGridHook* grid = context.views.grid.get()) grid->refreshRows();
    finish(plugin, selection);
}

void PtRowBackupCommand::undo(KvEditTarget* plugin)
{
    // Must precede the restore, which overwrites the state redo will need.
    after.capture(row);
    restore(plugin, before);
}

void PtRowBackupCommand::redo(KvEditTarget* plugin)
{
    restore(plugin, after);
}

std::size_t PtRowBackupCommand::memorySize() const
{
    // The object's own size already includes the two image members, so their fixed part is taken
    // off the byte counts to avoid adding it twice.
    return sizeof(*this) + before.bytes() + after.bytes() - 2 * sizeof(PtRowImage);
}

KvCommandParameterZoneDelete::KvCommandParameterZoneDelete(PtGuiHelper& context, PtEffectRow& row,
                                                           PtZone* zone)
    : PtRowBackupCommand(context, row)
{
    // Points the stored selection at the zone about to go, so that undo selects it again whatever
    // was selected before.
    selection.pattern = pattern;
    selection.lane = lane;
    selection.zone = PtGuiHelper::refOf(row, zone);
}

KvCommandZoneContainerBackup::KvCommandZoneContainerBackup(PtGuiHelper& context, PtEffectRow& row)
    : PtRowBackupCommand(context, row)
{
}

// KvCommandParameterZonePosition

KvCommandParameterZonePosition::KvCommandParameterZonePosition(PtGuiHelper& context,
                                                               PtEffectRow& row, PtZone* moved)
    : PtRowCommand(context, row), zone(PtGuiHelper::refOf(row, moved))
{
    if (moved != nullptr)
    {
        beforeStart = afterStart = moved->start;
        beforeEnd = afterEnd = moved->end;
    }
    // A stand-by value until isUnchanged finds a moved zone and takes the selection of that
    // moment.
    afterSelection = selection;
}

bool KvCommandParameterZonePosition::isUnchanged() const
{
    const PtZone* live = PtGuiHelper::resolve(row, zone);
    if (live == nullptr || (live->start == beforeStart && live->end == beforeEnd))
    {
        // With no move to show for it, a later undo still sets the range but leaves the selection
        // and host values alone. The flag and the selection are mutable because this const query
        // records them.
        selectOnUndo = false;
        return true;
    }
    context.getSelection(afterSelection);
    return false;
}

bool KvCommandParameterZonePosition::setRange(PtZone& target, uint64_t first, uint64_t last)
{
    return row.setZoneRange(target, first, last);
}

void KvCommandParameterZonePosition::undo(KvEditTarget* plugin)
{
    failed = false;
    PtZone* live = PtGuiHelper::resolve(row, zone);
    if (live == nullptr || zone.id == 0) return;
    // The current range is read before it is replaced, so redo returns to where the zone stood at
    // undo. If the row refuses the old range, failed is set and the selection is not touched.
    afterStart = live->start;
    afterEnd = live->end;
    if (!setRange(*live, beforeStart, beforeEnd))
    {
        failed = true;
        return;
    }
    if (selectOnUndo) finish(plugin, selection);
}

void KvCommandParameterZonePosition::redo(KvEditTarget* plugin)
{
    failed = false;
    PtZone* live = PtGuiHelper::resolve(row, zone);
    if (live == nullptr || zone.id == 0) return;
    if (!setRange(*live, afterStart, afterEnd))
    {
        failed = true;
        return;
    }
    finish(plugin, afterSelection);
}

// KvCommandZoneContainerParameterBackup

KvCommandZoneContainerParameterBackup::KvCommandZoneContainerParameterBackup(PtGuiHelper& context,
                                                                             PtEffectRow& row,
                                                                             int parameter)
    : PtRowCommand(context, row), parameter(std::clamp(parameter, 0, PtZone::parameterSlots - 1))
{
    capture(before);
}

void KvCommandZoneContainerParameterBackup::capture(std::vector<Record>& records) const
{
    records.clear();
    for (int k = 0; k < PtEffectRow::zoneSlots; ++k)
    {
        const PtZone& zone = row.zones[k];
        // Records follow slot order and include the default zone even when it is unused.
        // isUnchanged walks the row by the same rule, so the two must be changed together.
        if (!zone.isUsed() && k != PtEffectRow::defaultSlot) continue;
        Record& r = records.emplace_back();
        r.zone = {k, zone.liveId()};
        r.data.copyModulationFrom(zone.params[parameter]);
    }
    // memorySize counts capacity, so dropping the spare room lowers the reported size as well as
    // the real one.
    records.shrink_to_fit();
}

void KvCommandZoneContainerParameterBackup::restore(KvEditTarget* plugin,
                                                    const std::vector<Record>& records)
{
    for (const Record& r : records)
    {
        PtZone* zone = PtGuiHelper::resolve(row, r.zone);
        // Restoring neither creates nor removes zones; a record whose zone is gone is passed over.
        if (zone == nullptr) continue;
        // Stored fields only: the running state and the random seeds stay.
        PtParameterData& live = zone->params[parameter];
        const int32_t seed = live.seed;
        const int32_t startSeed = live.startSeed;
        live.copyModulationFrom(r.data);
        live.seed = seed;
        live.startSeed = startSeed;
    }
    // The curve view is told after the records are written, so that it redraws from the restored
    // data.
    if (PtCurveHook* curve = context.views.curve.get()) curve->invalidateCurve();
    finish(plugin, selection);
}

void KvCommandZoneContainerParameterBackup::undo(KvEditTarget* plugin)
{
    capture(after);
    restore(plugin, before);
}

void KvCommandZoneContainerParameterBackup::redo(KvEditTarget* plugin)
{
    restore(plugin, after);
}

std::size_t KvCommandZoneContainerParameterBackup::memorySize() const
{
    return sizeof(*this) + (before.capacity() + after.capacity()) * sizeof(Record);
}

namespace
{
// Comparing bits instead of values lets a NaN equal an identical NaN, and tells 0.0 from -0.0. The
// values are loaded into locals first because memcmp needs plain objects.
template <class T> bool sameBits(const KvRelaxed<T>& a, const KvRelaxed<T>& b)
{
    const T x = a.load();
    const T y = b.load();
    return std::memcmp(&x, &y, sizeof(T)) == 0;
}

/// The fields a restore writes back, compared bit for bit.
bool sameStoredFields(const PtParameterData& a, const PtParameterData& b)
{
    for (int i = 0; i < 32; ++i)
        if (!sameBits(a.steps[i], b.steps[i])) return false;
    return sameBits(a.value, b.value) && sameBits(a.type, b.type) && sameBits(a.depth, b.depth) &&
           sameBits(a.attackKnob, b.attackKnob) && sameBits(a.releaseKnob, b.releaseKnob) &&
           sameBits(a.attackCoef, b.attackCoef) && sameBits(a.releaseCoef, b.releaseCoef) &&
           sameBits(a.smooth, b.smooth) && sameBits(a.decay, b.decay) &&
           sameBits(a.repeats, b.repeats) && sameBits(a.amount, b.amount) &&
           sameBits(a.offset, b.offset) && sameBits(a.speed, b.speed) &&
           sameBits(a.target, b.target) && sameBits(a.slope, b.slope);
}
} // namespace

bool KvCommandZoneContainerParameterBackup::isUnchanged() const
{
    std::size_t i = 0;
    for (int k = 0; k < PtEffectRow::zoneSlots; ++k)
    {
        const PtZone& zone = row.zones[k];
        if (!zone.isUsed() && k != PtEffectRow::defaultSlot) continue;
        // The size test comes first to keep the index in range. If slots 3 and 5 were captured and
        // slot 4 is now used, the record for slot 5 meets slot 4 and the references differ.
        if (i == before.size() || before[i].zone != PtZoneRef{k, zone.liveId()} ||
            !sameStoredFields(before[i].data, zone.params[parameter]))
            return false;
        ++i;
    }
    // Catches zones removed from the end of the row, which leave records unvisited.
    return i == before.size();
}

// Zone id 0 amounts to no mark, since continuesWheelSeries rejects it; steps on such a zone do not
// merge.
void KvCommandZoneContainerParameterBackup::markWheelSeries(uint64_t zoneId, bool allZones)
{
    wheelZone = zoneId;
    wheelAllZones = allZones;
}

// Merge rules

PtKnobValueCommand* ptKnobEditToExtend(const KvUndoStack& history, const PtEffectRow& row,
                                       int parameter, int zoneStart)
{
    // Asks for the base class, so linked and single-zone knob edits both qualify; the overload
    // with allZones tells them apart.
    auto* top = history.topOf<PtKnobValueCommand>();
    if (top == nullptr || !top->sameRow(row) || top->parameterIndex() != parameter ||
        top->zoneStart() != zoneStart)
        return nullptr;
    return top;
}

PtKnobValueCommand* ptKnobEditToExtend(const KvUndoStack& history, const PtEffectRow& row,
                                       int parameter, int zoneStart, bool allZones)
{
    PtKnobValueCommand* top = ptKnobEditToExtend(history, row, parameter, zoneStart);
    // Extending a single-zone edit with an all-zones step would write only to the scope fixed at
    // construction, so a changed switch calls for a new command.
    return top != nullptr && top->allZones() == allZones ? top : nullptr;
}

KvCommandSubParameterZone* ptModulationEditToExtend(const KvUndoStack& history,
                                                    const PtEffectRow& row, int parameter,
                                                    uint64_t zoneId, int attribute)
{
    // The string repeats what the class's name() returns; keep the two the same.
    auto* top = history.topAs<KvCommandSubParameterZone>("KvCommandSubParameterZone");
    if (top == nullptr || !top->sameRow(row) || top->parameterIndex() != parameter ||
        top->zoneId() != zoneId || top->attributeIndex() != attribute)
        return nullptr;
    return top;
}

KvCommandZoneContainerParameterBackup* ptCurveWheelToExtend(const KvUndoStack& history,
                                                            const PtEffectRow& row, int parameter,
                                                            uint64_t zoneId, bool allZones)
{
    // A series continues only while it is the newest entry: with a redo tail, the
    // next step starts a new command (its push drops the tail).
    if (history.canRedo()) return nullptr;
    auto* top = history.topAs<KvCommandZoneContainerParameterBackup>("ZoneContainerParam");
    if (top == nullptr || !top->sameRow(row) || top->parameterIndex() != parameter ||
        !top->continuesWheelSeries(zoneId, allZones))
        return nullptr;
    return top;
}

KvCommandSubParameterZone* ptModulationEditToExtend(const KvUndoStack& history,
                                                    const PtEffectRow& row, int parameter,
                                                    uint64_t zoneId, int attribute, bool allZones)
{
    KvCommandSubParameterZone* top =
        ptModulationEditToExtend(history, row, parameter, zoneId, attribute);
    return top && top->allZonesRequested() == allZones ? top : nullptr;
}
