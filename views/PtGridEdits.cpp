/*
 * Turns the grid's menu choices and clicks into changes of the pattern engine's rows, lane order,
 * switches and rate. Row edits map the display row to a lane, keep a template zone, clear the row
 * and fill it again; clear and paste work on the current loop in all lanes. Copy stores zones and
 * loop bounds in one static clipboard, and paste first runs without writing to learn whether it
 * would place anything. Selection, lane order and lane switches go through a PtEditFacade made for
 * each call.
 */
#include "views/PtGridEdits.h"

#include "core/base/KvBaseLibrary.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvValueCommands.h"
#include "core/edit/KvZoneCommands.h"
#include "core/edit/PtEditFacade.h"
#include "core/edit/PtGuiHelper.h"
#include "core/midi/KvMidiAssignment.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <array>
#include <vector>

namespace
{
constexpr int32_t kSteps = PtEffectRow::stepCount;
constexpr int32_t kLanes = PtPatternEngine::laneCount;

// Shared by every grid of the module; all users run on the UI thread.
struct ZoneClipboard
{
    std::array<std::vector<PtZone>, kLanes> lanes;
    // The copied loop runs from start up to, but not including, end; a negative start marks the
    // clipboard as empty.
    int32_t start = -1;
    int32_t end = -1;
};

ZoneClipboard& clipboard()
{
    static ZoneClipboard board;
    return board;
}

/// The stored part of a zone (range, records, options, id): a zone the audio thread
/// plays changes its records' run-time fields meanwhile.
PtZone storedCopy(const PtZone& zone)
{
    PtZone copy;
    copy.assignContentFrom(zone);
    copy.id = zone.liveId();
    return copy;
}

// Caps before narrowing: 2 to the power 40 becomes kSteps, one past the last step, where a bare
// cast would give step 0.
int32_t stepOf(uint64_t v)
{
    return int32_t(std::min<uint64_t>(v, uint64_t(kSteps)));
}
} // namespace

// Both ends of both ranges count as covered: a zone on 4 to 7 blocks 7 to 9 but not 8 to 9.
// Passing a zone as except lets it be tested for growth without blocking itself.
bool ptRangeFree(const PtEffectRow& row, int32_t first, int32_t last, const PtZone* except)
{
    for (const PtZone& z : row.zones)
    {
        if (&z == except || !z.isUsed()) continue;
        if (stepOf(z.start) <= last && stepOf(z.end) >= first) return false;
    }
    return true;
}

PtGridEdits::PtGridEdits(KvUniClient& plugin, PtGuiHelper& editContext)
    : client(plugin), context(editContext)
{
}

PtPatternEngine& PtGridEdits::engine() const
{
    return *client.patternEngine;
}

int32_t PtGridEdits::currentPattern() const
{
    return std::clamp<int32_t>(engine().currentPattern, 0, PtPatternEngine::patternCount - 1);
}

PtEffectRow& PtGridEdits::currentRow(int32_t lane) const
{
    return engine().rows[currentPattern()][std::clamp<int32_t>(lane, 0, kLanes - 1)];
}

PtEditFacade PtGridEdits::rules() const
{
    return PtEditFacade(context, &client);
}

void PtGridEdits::select(int32_t lane, PtZone* zone, int32_t code)
{
    rules().select(lane, zone, code);
}

void PtGridEdits::selectFirstZone(int32_t lane)
{
    PtZone* first = nullptr;
    for (PtZone& z : currentRow(lane).zones)
        if (z.isUsed())
        {
            first = &z;
            break;
        }
    select(lane, first, PtGuiHelper::SelectionChanged);
}

// last is exclusive. With the loop linked, the clamps keep at least one step: a start and end of 8
// give 8 to 9, and a start of 40 gives 31 to 32 in a row of 32 steps.
void PtGridEdits::fillRange(int32_t& first, int32_t& last) const
{
    first = 0;
    last = kSteps;
    if (client.LinkLoopbar == 0) return;
    const int32_t p = currentPattern();
    first = std::clamp<int32_t>(engine().loopStart[p], 0, kSteps - 1);
    last = std::clamp<int32_t>(engine().loopEnd[p], first + 1, kSteps);
}

// Places a zone every size steps and cuts the last one at the range end. For 0 to 10 and size 4
// the zones cover 0 to 3, 4 to 7 and 8 to 9. An occupied start step is skipped, and a zone that
// cannot be had ends the fill.
void PtGridEdits::fillRow(PtEffectRow& row, const PtZone& source, int32_t size)
{
    int32_t first = 0, last = 0;
    fillRange(first, last);
    for (int32_t s = first; s < last; s += size)
    {
        if (row.findZone(s)) continue;
        PtZone* zone = row.findOrCreateZone(s, &source);
        if (!zone) return;
        const int32_t end = std::min(s + size - 1, last - 1);
        if (end > s && ptRangeFree(row, s, end, zone)) zone->end = uint64_t(end);
    }
}

void PtGridEdits::randomRow(PtEffectRow& row, const PtZone& source)
{
    int32_t first = 0, last = 0;
    fillRange(first, last);
    int32_t s = first;
    while (s < last)
    {
        if (row.findZone(s))
        {
            ++s;
            continue;
        }
        PtZone* zone = row.findOrCreateZone(s, &source);
        if (!zone) return;
        // A random value of 0.5 gives k = 3, so a zone from step 4 ends on 7. The same value gives
        // a gap of 2 below, and the next try is at step 10.
        const int32_t k = int32_t(randomUnitFloat() * 7.0f);
        const int32_t end = s + k < last ? s + k : last - 1;
        if (end > s && ptRangeFree(row, s, end, zone)) zone->end = uint64_t(end);
        const int32_t gap = int32_t(randomUnitFloat() * 5.0f);
        s = end + gap + 1;
    }
}

bool PtGridEdits::clearFrees(const PtEffectRow& row) const
{
    int32_t first = 0, last = 0;
    fillRange(first, last);
    for (const PtZone& z : row.zones)
        if (z.isUsed() && stepOf(z.start) >= first && stepOf(z.start) < last) return true;
    return false;
}

void PtGridEdits::rowEdit(int32_t displayRow, int32_t item)
{
    if (displayRow < 0 || displayRow >= kLanes) return;
    const int32_t lane = std::clamp<int32_t>(engine().order[displayRow], 0, kLanes - 1);
    PtEffectRow& row = currentRow(lane);
    if (item < kRowClear || item > kRowFill8 || (item == kRowClear && !clearFrees(row)))
    {
        // Nothing to change: no undo entry.
        selectFirstZone(lane);
        return;
    }
    // The template may be one of the zones the clear frees: its content is kept apart.
    const PtZone* chosen = context.laneZoneOrDefault(lane);
    const PtZone source = storedCopy(chosen ? *chosen : row.zones[PtEffectRow::defaultSlot]);
    // The backup must be taken while the row is still untouched, or undo would bring back the
    // cleared row.
    client.undoStack.push(new KvCommandZoneContainerBackup(context, row));
    switch (item)
    {
    case kRowClear:
        row.clearRowZones(false);
        break;
    case kRowRandom:
        row.clearRowZones(false);
        randomRow(row, source);
        break;
    case kRowFill1:
    case kRowFill2:
    case kRowFill4:
    case kRowFill8:
        row.clearRowZones(false);
        // The item gives the length as a power of two: kRowFill4 is 4 and kRowFill1 is 2, so
        // shifting 1 by 2 makes 4 steps.
        fillRow(row, source, 1 << (item - kRowFill1));
        break;
    default:
        break;
    }
    selectFirstZone(lane);
    context.inform(PtGuiHelper::ZoneLayoutChanged);
}

bool PtGridEdits::loopHasZones() const
{
    const int32_t p = currentPattern();
    const int32_t first = engine().loopStart[p];
    const int32_t last = engine().loopEnd[p];
    for (const PtEffectRow& row : engine().rows[p])
        for (const PtZone& z : row.zones)
            if (z.isUsed() && stepOf(z.start) >= first && stepOf(z.start) < last) return true;
    return false;
}

// Frees the same set loopHasZones looks for: used zones whose start lies in the loop, in all rows.
// A loop of 8 to 16 includes a start on 15 but not one on 16.
void PtGridEdits::clearLoopZones()
{
    const int32_t p = currentPattern();
    const int32_t first = engine().loopStart[p];
    const int32_t last = engine().loopEnd[p];
    for (PtEffectRow& row : engine().rows[p])
        for (PtZone& z : row.zones)
        {
            const int32_t start = stepOf(z.start);
            if (z.isUsed() && start >= first && start < last) row.freeZone(z);
        }
}

void PtGridEdits::patternEdit(int32_t item)
{
    switch (item)
    {
    case kRandomize:
        client.undoStack.push(new KvCommandPtPatternContent(context, currentPattern()));
        engine().randomizePattern();
        context.inform(PtGuiHelper::ZoneLayoutChanged);
        break;
    case kClear:
        if (!loopHasZones()) break;
        client.undoStack.push(new KvCommandPtPatternContent(context, currentPattern()));
        clearLoopZones();
        context.inform(PtGuiHelper::ZoneLayoutChanged);
        break;
    case kCopy:
        copyZones();
        break;
    case kPaste:
    {
        pasteZones();
        const int32_t lane = context.selectedLane;
        // If the default zone is still selected after the paste, the selection moves to a used
        // zone when there is one.
        if (context.selectedZone == context.currentDefaultZone())
            if (PtZone* used = context.firstUsedZone()) select(lane, used, 1);
        context.inform(PtGuiHelper::ZoneLayoutChanged);
        break;
    }
    case kResetOrder:
        resetOrder();
        break;
    default:
        break;
    }
}

// Takes the pattern's used zones whether or not they start in the loop; the loop bounds are kept
// beside them and choose the part that pasteInto uses.
void PtGridEdits::copyZones()
{
    ZoneClipboard& board = clipboard();
    const int32_t p = currentPattern();
    for (int32_t lane = 0; lane < kLanes; ++lane)
    {
        std::vector<PtZone>& zones = board.lanes[lane];
        zones.clear();
        PtEffectRow& row = engine().rows[p][lane];
        for (const PtZone& z : row.zones)
            if (z.isUsed()) zones.push_back(storedCopy(z));
        zones.push_back(storedCopy(row.zones[PtEffectRow::defaultSlot]));
    }
    board.start = engine().loopStart[p];
    board.end = engine().loopEnd[p];
}

bool PtGridEdits::clipboardEmpty()
{
    return clipboard().start < 0;
}

void PtGridEdits::clearClipboard()
{
    ZoneClipboard& board = clipboard();
    for (auto& zones : board.lanes)
        zones.clear();
    board.start = board.end = -1;
}

void PtGridEdits::pasteZones()
{
    // A paste that would place nothing leaves no undo entry.
    if (clipboard().start < 0 || !pasteInto(false))
    {
        context.inform(PtGuiHelper::ParameterContentChanged);
        return;
    }
    const ZoneClipboard& board = clipboard();
    const int32_t p = currentPattern();
    client.undoStack.push(new KvCommandPtPatternContent(context, p));
    pasteInto(true);
    const int32_t S = engine().loopStart[p];
    if (PtZone* selected = context.selectedZone; selected && selected->isUsed())
    {
        const int32_t start = stepOf(selected->start);
        // The selection moves to the pasted counterpart: with the copied loop at 8 and the target
        // loop at 16, a selected zone on step 10 leads to the one covering 18.
        if (start >= board.start && start < board.end)
        {
            const int32_t lane = context.selectedLane;
            if (PtZone* z = currentRow(lane).findZone(start - board.start + S)) select(lane, z, 1);
        }
    }
    context.inform(PtGuiHelper::ParameterContentChanged);
}

// Walks the copied loop and maps offset k to the same offset in the target loop. With loops 8 to
// 16 and 16 to 24, a copied zone on 10 to 13 is found at k = 2, has d = 3 and lands on 18 to 21 if
// those steps are free; k then goes on at 6.
bool PtGridEdits::pasteInto(bool write)
{
    const ZoneClipboard& board = clipboard();
    const int32_t p = currentPattern();
    const int32_t S = engine().loopStart[p];
    const int32_t E = engine().loopEnd[p];
    const int32_t count = std::min(board.end - board.start, E - S);
    bool placed = false;
    for (int32_t lane = 0; lane < kLanes && count > 0; ++lane)
    {
        PtEffectRow& row = engine().rows[p][lane];
        const std::vector<PtZone>& zones = board.lanes[lane];
        for (int32_t k = 0; k < count;)
        {
            const int32_t src = board.start + k;
            const PtZone* from = nullptr;
            for (const PtZone& z : zones)
                if (z.id != 0 && stepOf(z.start) <= src && src <= stepOf(z.end))
                {
                    from = &z;
                    break;
                }
            if (!from)
            {
                ++k;
                continue;
            }
            // A zone that began before the copied loop counts from the loop's start: 6 to 9 with a
            // start of 8 gives d = 1.
            const int32_t d = stepOf(from->end) - std::max(stepOf(from->start), board.start);
            for (int32_t j = 0; j <= d; ++j)
            {
                const int32_t t = S + k + j;
                if (t > kSteps - 1 || k + j >= count) break;
                // Occupied target steps eat into the front of the zone; the end worked out below
                // stays the same, as j cancels out.
                if (row.findZone(t)) continue;
                // Until the first zone is placed the rows are as they were: a dry run
                // answers exactly whether a paste places anything.
                if (!write) return true;
                PtZone* zone = row.findOrCreateZone(t, from);
                if (!zone) break;
                placed = true;
                int32_t end = std::min({t + d - j, kSteps - 1, E - 1});
                while (end > t && !ptRangeFree(row, t, end, zone))
                    --end;
                if (end > t) zone->end = uint64_t(end);
                break;
            }
            k += d + 1;
        }
    }
    return placed;
}

bool PtGridEdits::moveOrder(int32_t from, int32_t dropTarget)
{
    if (from < 0 || from >= kLanes) return false;
    // Gaps are counted with the moved row still in place, so those after it shift by one. Row 2
    // dropped in gap 5 goes to row 4, while gaps 2 and 3 both leave it where it was.
    const int32_t to = std::clamp(dropTarget > from ? dropTarget - 1 : dropTarget, 0, kLanes - 1);
    if (to == from) return false;
    PtPatternEngine& e = engine();
    client.undoStack.push(new KvCommandFXOrder(e));
    KvStateWriteGuard guard(client.handOver);
    rules().moveLane(from, to);
    return true;
}

void PtGridEdits::resetOrder()
{
    PtPatternEngine& e = engine();
    client.undoStack.push(new KvCommandFXOrder(e));
    KvStateWriteGuard guard(client.handOver);
    rules().resetLaneOrder();
}

void PtGridEdits::laneSwitch(int32_t lane, float value, bool solo)
{
    if (lane < 0 || lane >= kLanes) return;
    PtPatternEngine& e = engine();
    if (solo && e.laneOn[lane] != 0.0f)
    {
        auto* command = new KvCommandRemoteFloatCollection(&client);
        for (auto& on : e.laneOn)
            command->addTarget(&on);
        // Solo may change several switches, so one command records them all; the targets must be
        // added before their values are captured.
        command->captureBefore();
        client.undoStack.push(command);
        rules().soloLane(lane);
        // Written behind the host's back: the host reads the switches again.
        kvHostValuesChanged(&client);
        return;
    }
    client.undoStack.push(new KvCommandRemoteFloat(&e.laneOn[lane], &client));
    rules().switchLane(lane, value, client.laneParamBase[lane]);
}

float PtGridEdits::stepRateValue(int32_t item)
{
    // Gives the middle of the item's eleventh of 0 to 1, away from the borders to its neighbours:
    // item 3 gives about 0.318, between 0.273 and 0.364.
    return item <= 0 ? 0.0f : float(item) * 0.09090909f + 0.045454547f;
}

bool PtGridEdits::setStepRate(int32_t item)
{
    if (item < 0 || item >= PtPatternEngine::rateCount) return false;
    if (item == int32_t(engine().rateIndex[currentPattern()])) return false;
    client.undoStack.push(new KvCommandTempoChange(context));
    engine().setPatternResolution(stepRateValue(item));
    return true;
}

void PtGridEdits::startStop(float value)
{
    // With host sync on, the local start and stop are ignored.
    if (client.hostSync != 0.0f) return;
    rules().setHostValue(0, value);
}

void PtGridEdits::setHostSync(float value)
{
    client.undoStack.push(new KvCommandRemoteFloat(&client.hostSync, &client));
    client.setHostSync(value);
}

// Looking up, arming and removing share this record, so they address the same assignment.
KvMidiAssignment PtGridEdits::onOffRecord(int32_t lane)
{
    KvMidiAssignment record;
    record.lane = lane;
    record.param = 0;
    return record;
}

std::string PtGridEdits::onOffLearnLabel(int32_t lane, int32_t row) const
{
    if (row == 0) return "Midi Learn " + engine().laneName(lane) + " On/Off";
    const int32_t controller = client.findMidiAssignment(onOffRecord(lane));
    return controller >= 0 ? "Clear Midi (CC:" + std::to_string(controller) + ")" : "Clear Midi";
}

void PtGridEdits::onOffLearn(int32_t lane, int32_t row)
{
    if (lane < 0 || lane >= kLanes) return;
    if (row == 0)
        client.armMidiLearn(onOffRecord(lane), 0);
    else if (row == 1)
        client.removeMidiAssignment(onOffRecord(lane));
}
