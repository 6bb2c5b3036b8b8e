// The step-curve editor: presses, drags, the wheel and the context menu, each gesture
// one undo entry (none when it changed nothing).
#include "views/PtModulationSequencer.h"

#include "core/base/KvBaseLibrary.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvZoneCommands.h"
#include "core/edit/PtEditFacade.h"
#include "core/edit/PtEditorServices.h"
#include "core/edit/PtGuiHelper.h"
#include "core/effect/KvEffect.h"
#include "core/model/PtModulationEdits.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "gui/KvOptionMenu.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int32_t kStep = PtModulationSequencer::kStepWidth;
constexpr int32_t kLastStep = PtModulationSequencer::kSteps - 1;
constexpr int32_t kVinylLane = 4;

float clamp01(float x)
{
    return std::clamp(x, 0.0f, 1.0f);
}

// Counts the zone's steps inside the grid, both ends included: start 3 and end 5 give 3. An end
// past the last step is cut to it, and a zone that starts beyond the grid, or ends before it
// starts, gives 0.
int32_t zoneLength(const PtZone& zone)
{
    const auto start = int64_t(zone.start.load());
    const auto end = std::min<int64_t>(int64_t(zone.end.load()), kLastStep);
    return int32_t(std::clamp<int64_t>(end - start + 1, 0, PtModulationSequencer::kSteps));
}

/// The rastered neighbour of x among count positions, up or down.
float rastered(float x, int32_t count, bool up)
{
    // x is first rounded to the nearest position and then moved by one. With count 5, 0.5 is
    // position 2; up gives position 3 and returns 3.5 / 5 = 0.7, the middle of that position's
    // band. Position 0 returns exactly 0, and the top one stops at 0.9. count has to be at least
    // 1, or the clamp range is empty.
    int32_t j = int32_t(x * float(count - 1) + 0.5f) + (up ? 1 : -1);
    j = std::clamp(j, 0, count - 1);
    return j == 0 ? 0.0f : (float(j) + 0.5f) / float(count);
}
} // namespace

void PtModulationSequencer::selectZone(PtZone* zone)
{
    if (editContext && zone)
        PtEditFacade(*editContext, editContext->client)
            .select(lane(), zone, PtGuiHelper::ZoneContentChanged);
}

// A press on a free step creates a zone and starts a sizing drag. On an existing zone it selects
// the zone, then either opens the menu or lets pressZone write the first value. onMouseMoved
// continues whichever drag began here, and endGesture closes it.
int32_t PtModulationSequencer::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!visible || !kvPointInside(size, where) || !row || !editContext || !editContext->client)
        return kMouseNotHandled;
    // The gesture state is cleared before the branches below, so no record, flag or undo command
    // of an earlier gesture can reach this one.
    setValue(-1.0f);
    pressedZone = nullptr;
    editRecord = nullptr;
    zoneCreated = false;
    modifierDragged = false;
    gestureCommand = nullptr;
    lastMouse = where;
    const int32_t step = stepAt(where.x);
    PtZone* zone = zoneAt(step);
    KvUniClient* client = editContext->client;
    if (!zone)
    {
        PtZone* created = row->findOrCreateZone(step, editContext->laneZoneOrDefault(lane()));
        // When the row gives no zone, the press still counts as handled, but no drag starts and
        // nothing goes into the history.
        if (!created) return kMouseHandled;
        mouseHeld = true;
        zoneCreated = true;
        pressedZone = created;
        // gestureCommand stays null on this path, so endGesture does not test this entry for being
        // unchanged and the creation keeps its place in the history.
        client->undoStack.push(new KvCommandParameterZoneCreate(*editContext, *row, created));
        selectZone(created);
        if (PtEditorServices* editor = services()) editor->requestRedraw();
        invalidateCurve();
        return kMouseHandled;
    }
    pressedZone = zone;
    selectZone(zone);
    if (PtEditorServices* editor = services()) editor->gridChanged();
    // The right button returns before mouseHeld is set, so moving the pointer with the menu open
    // is not taken for a value drag. The zone is already selected and stored in pressedZone, which
    // menuChosen reads later.
    if (buttons & kRButton)
    {
        openMenu(where, *zone, step);
        return kMouseHandledNoMore;
    }
    pressZone(*zone, step, where, buttons);
    mouseHeld = true;
    placeValueHint();
    if (KvViewContainer* popup = valuePopup()) popup->setVisible(true);
    invalidateCurve();
    return kMouseHandled;
}

// Records the undo state, then writes the pressed value in the way the record's family needs. What
// it stores here (editRecord, targetHalf, the drag anchor) steers the moves that follow.
void PtModulationSequencer::pressZone(PtZone& zone, int32_t step, const CPoint& where,
                                      int32_t buttons)
{
    PtParameterData& rec = recordOf(zone);
    editRecord = &rec;
    // Starts from the stored value, so a press that writes nothing still leaves the control
    // showing the record's real value.
    setValue(rec.value);
    // The backup has to be made before the first write below. It is kept in gestureCommand only if
    // the history accepted it, because endGesture later hands that pointer back to the history.
    auto* command = new KvCommandZoneContainerParameterBackup(*editContext, *row, sub());
    if (editContext->client->undoStack.push(command)) gestureCommand = command;
    const bool all = allZones();
    const float v = valueAt(where.y);
    const int32_t j = sub();
    const int32_t start = int32_t(zone.start.load());
    // The index counts from the zone's start, not from the grid's, and is clamped to the step
    // range before it is used on rec.steps.
    const int32_t i = std::clamp(step - start, 0, kLastStep);
    const bool plain = !(buttons & (kShift | kControl));
    switch (rec.family())
    {
    case PtModulationFamily::Raw:
        applyBaseValue(*row, rec, j, v, all);
        setValue(v);
        break;
    case PtModulationFamily::Ramp:
        // The press position picks the end of the ramp once for the whole gesture, so a drag that
        // crosses the middle keeps editing the same end. A zone at step 2 with 4 steps switches to
        // the target beyond 2 * kStep + 104 pixels.
        targetHalf = where.x - int32_t(size.left) > kStep * start + 26 * zoneLength(zone);
        if (targetHalf)
            applyTargetValue(*row, rec, j, v, all);
        else
            applyBaseValue(*row, rec, j, v, all);
        setValue(v);
        break;
    case PtModulationFamily::Glide:
        applyStepValue(*row, rec, j, i, v, all);
        // The pressed step and value are kept as the start of a Shift line in dragStepsequencer,
        // while dragStep remembers the last step visited so that a fast sweep can fill the gap.
        dragStartValue = v;
        dragAnchor = step;
        dragStep = i;
        setValue(v);
        break;
    case PtModulationFamily::Pulses:
    {
        // A pulse step packs two things into one float: the whole part selects the number of
        // pulses, counted from 0, and the fraction is the height. Shift turns 1.4 into 2.4 and 3.4
        // into 0.4; a plain press at height 0.7 turns 1.4 into 1.7. The height is capped at 0.99
        // so that it can't carry into the count. A negative step is read as 0.
        const float old = rec.steps[i];
        const float n = std::floor(std::max(old, 0.0f));
        const float f = std::max(old, 0.0f) - n;
        float written;
        if (buttons & kShift)
        {
            // One pulse more, four back to one; the height stays.
            written = (old < 3.0f ? n + 1.0f : 0.0f) + std::min(f, 0.99f);
            setValue(std::min(f, 0.99f));
        }
        else
        {
            written = n + std::clamp(v, 0.0f, 0.99f);
            setValue(std::clamp(v, 0.0f, 0.99f));
        }
        applyStepValue(*row, rec, j, i, written, all);
        break;
    }
    case PtModulationFamily::Follower:
        if (plain)
        {
            rec.value = v;
            setValue(v);
        }
        break;
    default:
        // With Shift or Control held the press leaves the value alone, so a Shift drag on an LFO
        // or random walk can change the amount without first moving the base value.
        if (plain)
        {
            applyBaseValue(*row, rec, j, v, all);
            setValue(v);
        }
        break;
    }
}

int32_t PtModulationSequencer::onMouseMoved(CPoint& where, int32_t buttons, int32_t)
{
    if (!mouseHeld || !row || !editContext) return kMouseNotHandled;
    const int32_t step = stepAt(where.x);
    PtZone* zone = zoneAt(step);
    const int32_t k = zone ? step - int32_t(zone->start.load()) : 0;
    // False only over a free step or in the first 13 pixels of the zone's first step.
    // dragStepsequencer uses that narrow strip to edit the base value instead of step 0.
    const bool pastEdge = k > 0 || (k == 0 && where.x - int32_t(size.left) - kStep * step >= 13);
    if (zoneCreated)
    {
        // Growth happens only while the pointer is over a free step inside the view. Moving back
        // into the new zone does not shrink it, and hovering over another zone changes nothing.
        if (zone || !kvPointInside(size, where) || !pressedZone) return kMouseHandled;
        const auto start = int32_t(pressedZone->start.load());
        const auto end = int32_t(pressedZone->end.load());
        // The new zone only grows, and stops at other zones: a fast move past one still
        // grows it up to that zone.
        for (int32_t s = start - 1; step < start && s >= step; --s)
            if (!tryMoveZoneEdge(*row, *pressedZone, s, false)) break;
        // Every step between the old end and the pointer is tried in turn: a zone ending at 5 with
        // the pointer at 8 tries 6, 7 and 8, and stops at the first one refused.
        for (int32_t s = end + 1; step > end && s <= step; ++s)
            if (!tryMoveZoneEdge(*row, *pressedZone, s, true)) break;
        if (PtEditorServices* editor = services()) editor->requestRedraw();
        invalidateCurve();
        return kMouseHandled;
    }
    // Over a free step the drag pauses without ending. lastMouse is not updated here, so the next
    // relative drag includes the distance covered in the gap.
    if (!zone) return kMouseHandled;
    // A drag can pass from one zone into the next. dragStep restarts at the entry step, since the
    // old index belonged to the other zone and would make the sweep fill unrelated steps.
    if (zone != pressedZone)
    {
        pressedZone = zone;
        dragStep = k;
    }
    dragZone(*zone, step, k, pastEdge, where, buttons);
    invalidateCurve();
    return kMouseHandled;
}

void PtModulationSequencer::dragZone(PtZone& zone, int32_t step, int32_t k, bool pastEdge,
                                     const CPoint& where, int32_t buttons)
{
    // Screen y grows downwards, so the code below subtracts dy to make an upward move raise a
    // value. lastMouse advances with each call, which makes dy the distance since the last move
    // and not since the press.
    const float dy = float(where.y - lastMouse.y);
    lastMouse = where;
    const float v = valueAt(where.y);
    PtParameterData& rec = recordOf(zone);
    editRecord = &rec;
    const bool all = allZones();
    const int32_t j = sub();
    const int32_t i = std::clamp(k, 0, kLastStep);
    switch (rec.family())
    {
    case PtModulationFamily::None:
        break;
    case PtModulationFamily::Raw:
    {
        // Shift switches from following the pointer to a fine relative change: 10 pixels up add
        // 0.005.
        const float x = (buttons & kShift) ? clamp01(rec.value - 0.0005f * dy) : v;
        applyBaseValue(*row, rec, j, x, all);
        setValue(x);
        liveRawValue(x);
        break;
    }
    case PtModulationFamily::Ramp:
        dragRampEnd(rec, v, dy, (buttons & kShift) != 0);
        break;
    case PtModulationFamily::Glide:
        dragStepsequencer(zone, step, k, pastEdge, v, buttons);
        break;
    case PtModulationFamily::Pulses:
    {
        const float old = std::max(float(rec.steps[i]), 0.0f);
        // At the very top v is 1, and adding that to a whole part of 2 would give 3.0, one pulse
        // more at height 0. The cap keeps the pulse count as it was.
        const float height = std::min(v, 0.99999f);
        applyStepValue(*row, rec, j, i, std::floor(old) + height, all);
        setValue(height);
        break;
    }
    case PtModulationFamily::Follower:
        if (buttons & kShift)
        {
            applyEnvelopeAmount(*row, rec, j, std::clamp(rec.depth - 0.005f * dy, -1.0f, 1.0f),
                                all);
            // Stays set until the next press, so letting go of Shift in mid-drag continues with
            // relative moves.
            modifierDragged = true;
            break;
        }
        // A follower without Shift shares the base value branch below. The family tests there keep
        // it away from the amount and speed edits, which belong to the other two families.
        [[fallthrough]];
    case PtModulationFamily::Lfo:
    case PtModulationFamily::RandomWalk:
        if (rec.family() != PtModulationFamily::Follower && (buttons & kShift))
        {
            // The amount runs from -1 to 1 and moves by 0.005 a pixel: from 0.2, 40 pixels up lead
            // to 0.4.
            applyModAmount(*row, rec, j, std::clamp(rec.amount - 0.005f * dy, -1.0f, 1.0f), all);
            modifierDragged = true;
        }
        else if (rec.family() != PtModulationFamily::Follower && (buttons & kAlt))
        {
            applyModSpeed(*row, rec, j, clamp01(rec.speed - 0.005f * dy), all);
            modifierDragged = true;
        }
        else
        {
            // After a Shift or Alt drag the value moves from where it is: no jump.
            const float x = modifierDragged ? clamp01(rec.value - 0.005f * dy) : v;
            applyBaseValue(*row, rec, j, x, all);
            setValue(x);
        }
        break;
    case PtModulationFamily::Edges:
        applyBaseValue(*row, rec, j, v, all);
        setValue(v);
        break;
    }
}

// Moves the end of the ramp chosen by pressZone. Normally the end follows the pointer; in fine
// mode it moves from its own current value by 0.0005 a pixel.
void PtModulationSequencer::dragRampEnd(PtParameterData& rec, float v, float dy, bool fine)
{
    const bool all = allZones();
    const int32_t j = sub();
    if (targetHalf)
    {
        const float x = fine ? clamp01(rec.target - 0.0005f * dy) : v;
        applyTargetValue(*row, rec, j, x, all);
        setValue(x);
    }
    else
    {
        const float x = fine ? clamp01(rec.value - 0.0005f * dy) : v;
        applyBaseValue(*row, rec, j, x, all);
        setValue(x);
    }
}

void PtModulationSequencer::dragStepsequencer(PtZone& zone, int32_t step, int32_t k, bool pastEdge,
                                              float v, int32_t buttons)
{
    PtParameterData& rec = recordOf(zone);
    const bool all = allZones();
    const int32_t j = sub();
    if ((buttons & kShift) && dragAnchor >= 0 && step != dragAnchor)
    {
        // A straight line from the press to the pointer, across zones, over free steps.
        const int32_t n = std::abs(step - dragAnchor);
        const int32_t d = step > dragAnchor ? 1 : -1;
        const bool flat = (buttons & kAlt) != 0;
        // The division is defined because step differs from dragAnchor, so n is at least 1. From
        // 0.2 at step 2 to 0.6 at step 6, n is 4 and the slope 0.1, which gives 0.2, 0.3, 0.4, 0.5
        // and 0.6. With Alt the line is level at the pointer's value.
        const float slope = flat ? 0.0f : (v - dragStartValue) / float(n);
        float u = flat ? v : dragStartValue;
        // Both ends of the line are written. u advances over free steps too, so a gap between
        // zones does not bend the line.
        for (int32_t s = dragAnchor, c = 0; c <= n; s += d, ++c, u += slope)
            if (PtZone* target = zoneAt(s))
                applyStepValue(*row, recordOf(*target), j, s - int32_t(target->start.load()),
                               clamp01(u), all);
        dragStep = k;
        setValue(v);
        return;
    }
    dragStartValue = v;
    // With pastEdge false, k is 0, so this is the start of the zone's first step. Only a smoothed
    // sequence gets the base value here; otherwise the same spot edits step 0 like any other.
    if (k == dragStep && !pastEdge && rec.smooth >= 0.5f)
        applyBaseValue(*row, rec, j, v, all); // the glide starts from the base value here
    else
    {
        // A fast sweep fills every step it crossed; the step under the pointer is
        // written by the next move inside it.
        const int32_t from = std::clamp(dragStep, 0, zoneLength(zone) - 1);
        const int32_t d = k > from ? 1 : -1;
        // With dragStep 2 and the pointer now in step 5, steps 2, 3 and 4 get v and step 5 waits.
        // If the pointer stayed in one step, only that step is written.
        applyStepValue(*row, rec, j, from, v, all);
        for (int32_t s = from + d; k != from && s != k; s += d)
            applyStepValue(*row, rec, j, s, v, all);
    }
    dragStep = k;
    setValue(v);
}

// Sends a dragged raw value to the lane's unit at once, provided the edit reaches the zone now
// playing. dragZone must have set editRecord first, since the scope test dereferences it.
void PtModulationSequencer::liveRawValue(float x)
{
    PtPatternEngine* engine = editContext->engine;
    if (!engine) return;
    const int32_t l = lane();
    // The engine may be playing a zone that isn't one of this row's slots. The address test
    // filters that out before the zone is compared with the edit's scope.
    PtZone* playing = engine->playingZone[l].load();
    if (!playing || !row || playing < row->zones || playing >= row->zones + PtEffectRow::zoneSlots)
        return;
    KvUniClient* client = editContext->client;
    const bool linked = client && client->LinkLoopbar.load() != 0;
    // The pattern number is clamped because it indexes the loop arrays. The loop's start is
    // inclusive and its end exclusive.
    const int32_t p =
        std::clamp(int32_t(engine->currentPattern), 0, PtPatternEngine::patternCount - 1);
    const auto start = int32_t(playing->start.load());
    const bool inLoop = start >= engine->loopStart[p] && start < engine->loopEnd[p];
    // The zone under the drag always counts as reached. Any other playing zone needs the all-zones
    // scope and a matching type and, while LinkLoopbar is on, must also start inside the pattern's
    // loop.
    const bool reached =
        playing == pressedZone ||
        (allZones() && inSameTypeScope(*row, *playing, sub(), *editRecord) && (!linked || inLoop));
    if (!reached) return;
    PtEditFacade(*editContext, editContext->client)
        .writeToUnit(l, engine->laneEffects[l], sub(), x);
}

int32_t PtModulationSequencer::onMouseUp(CPoint&, int32_t, int32_t)
{
    endGesture();
    return kMouseHandled;
}

void PtModulationSequencer::onMouseCancel(int32_t index)
{
    endGesture();
    KvViewContainer::onMouseCancel(index);
}

// Mouse-up and cancel both end here, so an interrupted drag gets the same undo treatment as a
// finished one.
void PtModulationSequencer::endGesture()
{
    if (kvFrame) hintDeadline = kvFrame->getTick() + 500;
    mouseHeld = false;
    // A press that changed nothing leaves no entry (it stays as a redo entry, as the
    // zone row's presses do, until the next push).
    if (gestureCommand && editContext && editContext->client)
        editContext->client->undoStack.dropUnchangedTop(editContext->client, gestureCommand);
    // Forgotten once it has been checked, so ending the gesture again can't pass an old command to
    // the history.
    gestureCommand = nullptr;
    invalidateCurve();
}

// ---- wheel ----------------------------------------------------------------------

bool PtModulationSequencer::onWheel(const CPoint& where, float distance, int32_t buttons)
{
    // The wheel is reported as consumed on every path, including a hidden view, a pointer outside
    // it and a free step.
    if (!visible || !kvPointInside(size, where) || !row || !editContext || !editContext->client)
        return true;
    const int32_t step = stepAt(where.x);
    PtZone* zone = zoneAt(step);
    if (!zone) return true;
    pressedZone = zone;
    lastMouse = where;
    wheelEdit(*zone, step, distance, buttons);
    return true;
}

void PtModulationSequencer::wheelEdit(PtZone& zone, int32_t step, float distance, int32_t buttons)
{
    PtParameterData& rec = recordOf(zone);
    editRecord = &rec;
    const int32_t j = sub();
    const int32_t i = std::clamp(step - int32_t(zone.start.load()), 0, kLastStep);
    // Only whole notches count in the free movement: a distance of 2.7 gives 2, which moves the
    // value by 0.1, or by 0.01 with Shift. A non-finite distance gives 0.
    const float notches = std::isfinite(distance) ? std::trunc(distance) : 0.0f;
    const float delta = notches * ((buttons & kShift) ? 0.005f : 0.05f);
    const bool all = allZones();
    const bool up = distance > 0.0f;
    KvEffect* effect = laneEffect();
    const uint8_t option = zone.options[j];
    // If the effect reports a positive number of positions for this parameter and option, the
    // wheel moves one position per call and delta is ignored. Without an effect or a position
    // count it moves freely by delta.
    const float positions = effect ? effect->getSteps(j, option) : 0.0f;
    const int32_t count = positions > 0.0f ? int32_t(positions) : 0;

    // One entry per series of wheel steps on one zone and parameter with one scope.
    KvUndoStack& history = editContext->client->undoStack;
    KvCommandBase* command = ptCurveWheelToExtend(history, *row, j, zone.liveId(), all);
    // Only an entry pushed by this call is tested for being unchanged below; one taken over from
    // earlier wheel steps is left in place.
    bool pushed = false;
    if (!command)
    {
        // Built before the record is written, and marked with the same zone id and scope that the
        // lookup above is given, so the next wheel step can find it and extend it.
        auto* backup = new KvCommandZoneContainerParameterBackup(*editContext, *row, j);
        backup->markWheelSeries(zone.liveId(), all);
        pushed = history.push(backup);
        command = pushed ? backup : nullptr;
    }

    float shown = clamp01(rec.value + delta);
    switch (rec.family())
    {
    case PtModulationFamily::Pulses:
    {
        // The wheel changes only the height: 2.35 plus 0.05 becomes 2.4. Neither path can reach 1,
        // as the free one stops at 0.99 and the rastered one at (count - 0.5) / count, so the
        // pulse count stays.
        const float old = std::max(float(rec.steps[i]), 0.0f);
        const float n = std::floor(old);
        const float f = old - n;
        shown = count > 0 ? rastered(f, count, up) : std::clamp(f + delta, 0.0f, 0.99f);
        applyStepValue(*row, rec, j, i, n + shown, all);
        break;
    }
    case PtModulationFamily::Glide:
    {
        const float old = rec.steps[i];
        shown = count > 0 ? rastered(old, count, up) : clamp01(old + delta);
        applyStepValue(*row, rec, j, i, shown, all);
        break;
    }
    default:
        if (count > 0) shown = rastered(rec.value, count, up);
        applyBaseValue(*row, rec, j, shown, all);
        break;
    }
    setValue(shown);
    // A first step that changed nothing (the value already at its end) leaves no entry.
    if (pushed) history.dropUnchangedTop(editContext->client, command);
    invalidateCurve();
    placeValueHint();
    if (KvViewContainer* popup = valuePopup()) popup->setVisible(true);
    if (kvFrame) hintDeadline = kvFrame->getTick() + 500;
}

// ---- context menu ---------------------------------------------------------------

void PtModulationSequencer::openMenu(const CPoint& where, PtZone& zone, int32_t step)
{
    PtParameterData& rec = recordOf(zone);
    // The choice comes back later through valueChanged with nothing but a row index, so the record
    // and the step it applies to are stored here.
    menuRecord = &rec;
    menuStep = std::clamp(step - int32_t(zone.start.load()), 0, kLastStep);
    contextMenu->removeAllEntries();
    // menuChosen switches on the row index, so this order has to match the kMenu constants. Each
    // family gets a leading part of the list: 3 entries in general, 5 for Glide and 9 for Pulses.
    static const char* const entries[] = {
        "Copy",        "Paste",       "Randomize",    "Randomize Sequence", "Init to knobvalue",
        "Single Step", "Double Step", "Tripple Step", "Quadruple Step"};
    int32_t count = 3;
    if (rec.family() == PtModulationFamily::Glide) count = 5;
    if (rec.family() == PtModulationFamily::Pulses) count = 9;
    for (int32_t i = 0; i < count; ++i)
        contextMenu->addEntry(entries[i]);
    CPoint at = where;
    contextMenu->bringToFront(2, &at, 0, nullptr, true);
}

void PtModulationSequencer::valueChanged(CControl* control)
{
    if (control && control->getTag() == kMenuTag && control == contextMenu)
        menuChosen(int32_t(control->getValue()));
    invalidateCurve();
}

// Applies the chosen entry to the record that openMenu stored. The editing cases take their backup
// before the first write, as the undo entry has to hold the old contents.
void PtModulationSequencer::menuChosen(int32_t index)
{
    if (!menuRecord || !row || !editContext || !editContext->client) return;
    KvUndoStack& history = editContext->client->undoStack;
    PtPatternEngine* engine = editContext->engine;
    const bool all = allZones();
    const int32_t j = sub();
    PtParameterData& rec = *menuRecord;
    const int32_t length = pressedZone ? zoneLength(*pressedZone) : 0;
    auto backup = [&] { history.push(new KvCommandZoneContainerBackup(*editContext, *row)); };
    auto inform = [&] { editContext->inform(PtGuiHelper::ParameterContentChanged, this); };
    switch (index)
    {
    case kMenuCopy:
        clipboard.copyModulationFrom(rec);
        break;
    case kMenuPaste:
        // A clipboard value of -1 means there is nothing to paste. Leaving before the backup keeps
        // an empty undo entry out of the history.
        if (clipboard.value == -1.0f) break;
        backup();
        if (all)
        {
            // The pressed zone receives the paste even if the scope test leaves it out.
            for (PtZone& zone : row->zones)
                if (inPasteScope(*row, zone) || &zone == pressedZone)
                    zone.params[j].copyModulationFrom(clipboard);
        }
        else
            rec.copyModulationFrom(clipboard);
        inform();
        break;
    case kMenuRandomize:
    {
        backup();
        auto randomize = [&](PtParameterData& r)
        {
            // The draw gives 0 to 15, and a number past the last type becomes Stepsequencer, which
            // makes that type likelier than the others. The first parameter of the vinyl lane
            // always stays a raw value; PtModulationView locks its type opener for the same pair.
            int type = int(randomUnitFloat() * 15.0f + 0.5f);
            if (type >= modulationTypeCount) type = int(ModulationType::Stepsequencer);
            if (lane() == kVinylLane && j == 0) type = int(ModulationType::RawValue);
            r.type = uint8_t(type);
            if (engine) engine->randomizeModulation(r);
        };
        if (all)
        {
            for (PtZone& zone : row->zones)
                if (zone.isUsed()) randomize(zone.params[j]);
        }
        else
            randomize(rec);
        inform();
        break;
    }
    case kMenuRandomizeSequence:
        backup();
        // The length comes from the pressed zone, so only its own steps are filled; with no
        // pressed zone it is 0 and nothing is written.
        for (int32_t i = 0; i < length; ++i)
            rec.steps[i] = randomUnitFloat();
        break;
    case kMenuInitToKnob:
        initStepsToKnob(rec, length);
        break;
    case kMenuSingleStep:
    case kMenuDoubleStep:
    case kMenuTrippleStep:
    case kMenuQuadrupleStep:
    {
        // The chosen row replaces the pulse count and keeps the height: Double Step turns 2.4 into
        // 1.4, Single Step into 0.4. The constants must be consecutive for this subtraction to
        // work.
        const float old = std::max(float(rec.steps[menuStep]), 0.0f);
        const float written = float(index - kMenuSingleStep) + (old - std::floor(old));
        // Choosing the count the step already has writes nothing and leaves no undo entry.
        if (written != float(rec.steps[menuStep]))
        {
            backup();
            rec.steps[menuStep] = written;
        }
        break;
    }
    default:
        break;
    }
}

// Copies the knob value into the steps of a Glide or Pulses record. In the all-zones scope each
// zone's own length limits the fill; otherwise the caller's length does.
void PtModulationSequencer::initStepsToKnob(PtParameterData& rec, int32_t length)
{
    const bool all = allZones();
    const int32_t j = sub();
    const PtModulationFamily family = rec.family();
    const bool stepped =
        family == PtModulationFamily::Glide || family == PtModulationFamily::Pulses;
    if (family != PtModulationFamily::Raw)
        editContext->client->undoStack.push(new KvCommandZoneContainerBackup(*editContext, *row));
    auto init = [](PtParameterData& r, int32_t steps)
    {
        for (int32_t i = 0; i < steps; ++i)
            r.steps[i] = float(r.value);
    };
    if (stepped && all)
    {
        // Each zone the edit reaches starts its own steps from its own value.
        for (PtZone& zone : row->zones)
            if (&zone.params[j] == &rec || inSameTypeScope(*row, zone, j, rec))
                init(zone.params[j], zoneLength(zone));
    }
    else if (stepped)
        init(rec, length);
    // Tells the context's listeners about the new contents; PtModulationView answers this message
    // by setting up its knobs again.
    editContext->inform(PtGuiHelper::ParameterContentChanged, this);
}
