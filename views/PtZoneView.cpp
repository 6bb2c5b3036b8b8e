/*
 * Draws the zones of one row and lets the pointer create, move, resize and erase them. A press
 * chooses the mode and pushes an undo command; the moves that follow change the row directly
 * through touchedZone, or erase whatever zone they cross. Release, cancel and a change of row all
 * finish in endGesture, which hands the press's command back to the undo stack in case nothing
 * changed. The selected zone is shared through editContext, which is also told when the layout
 * changes.
 */
#include "views/PtZoneView.h"

#include "core/client/KvUniClient.h"
#include "core/edit/KvZoneCommands.h"
#include "core/edit/PtEditFacade.h"
#include "core/edit/PtGuiHelper.h"
#include "core/model/PtEffectRow.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvDrawing.h"
#include "gui/KvFrame.h"
#include "gui/base/CBitmap.h"
#include "views/KvProductArt.h"
#include "views/PtLooks.h"

#include <algorithm>

namespace
{
// Must match the second dimension of bitmaps and ownsBitmap, and the columns of the table below
// must keep the order of PtZoneView::Look, whose values index them.
constexpr int32_t looksPerFamily = 5;
// Left cap, middle, right cap: plain, selected, selected and hovered, hovered, lane off.
constexpr PtArt zoneLooks[3][looksPerFamily] = {
    {PtArt::ZoneLeftCap, PtArt::ZoneLeftCapSelected, PtArt::ZoneLeftCapSelectedHovered,
     PtArt::ZoneLeftCapHovered, PtArt::ZoneLeftCapLaneOff},
    {PtArt::ZoneMiddle, PtArt::ZoneMiddleSelected, PtArt::ZoneMiddleSelectedHovered,
     PtArt::ZoneMiddleHovered, PtArt::ZoneMiddleLaneOff},
    {PtArt::ZoneRightCap, PtArt::ZoneRightCapSelected, PtArt::ZoneRightCapSelectedHovered,
     PtArt::ZoneRightCapHovered, PtArt::ZoneRightCapLaneOff},
};

// These are the two looks that updateColors tints. They need bitmaps of their own, because tinting
// a shared one would recolour every view that uses it.
bool ownCopy(int32_t look)
{
    return look == PtZoneView::lookBase || look == PtZoneView::lookOff;
}
} // namespace

PtZoneView::PtZoneView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                       PtGuiHelper* context, PtLooks& art)
    : KvControl(r, l, t, f), editContext(context)
{
    kvRegisterProductArt();
    for (int32_t family = 0; family < 3; ++family)
        for (int32_t look = 0; look < looksPerFamily; ++look)
        {
            const PtArt name = zoneLooks[family][look];
            // A look the shared art cannot supply is made here as well, and ownsBitmap records it
            // so that the destructor forgets only the bitmaps this view created.
            CBitmap* shared = ownCopy(look) ? nullptr : art.image(name);
            ownsBitmap[family][look] = shared == nullptr;
            bitmaps[family][look] = shared ? shared : new CBitmap(ptArtId(name));
        }
}

PtZoneView::~PtZoneView()
{
    for (int32_t family = 0; family < 3; ++family)
        for (int32_t look = 0; look < looksPerFamily; ++look)
            if (ownsBitmap[family][look]) bitmaps[family][look]->forget();
}

void PtZoneView::setLane(int32_t l)
{
    // Kept in range because onIdle indexes the engine's laneOn with it.
    lane = std::clamp(l, 0, PtGuiHelper::kLanes - 1);
}

void PtZoneView::setRow(PtEffectRow* r)
{
    // touchedZone points into the old row, so the gesture must end before the row is replaced.
    // Setting the same row again leaves a drag running.
    if (r != row) endGesture();
    row = r;
    hoverZone = nullptr;
    invalid();
}

void PtZoneView::updateColors(const PtColour& colour)
{
    const CColor tint{colour.r, colour.g, colour.b, colour.a};
    for (int32_t family = 0; family < 3; ++family)
    {
        tintBitmap(bitmaps[family][lookBase], tint);
        tintBitmap(bitmaps[family][lookOff], tint);
    }
    invalid();
}

int32_t PtZoneView::pressStep(int32_t x) const
{
    // The hit rule includes the right edge pixel, which would be step 32.
    return std::clamp(int32_t(x - size.left) / stepWidth, 0, steps - 1);
}

// A drag may leave the view, so positions beyond either edge are pinned to the first or last step.
int32_t PtZoneView::dragStep(int32_t x) const
{
    if (x <= size.left) return 0;
    if (x >= size.right) return steps - 1;
    return std::min(int32_t(x - size.left) / stepWidth, steps - 1);
}

// ---- Drawing ---------------------------------------------------------------------

void PtZoneView::draw(CDrawContext* context)
{
    setDirty(false);
    if (!row) return;
    const PtZone* selected = editContext ? editContext->selectedZone : nullptr;
    auto bar = [&](int32_t look, const CRect& rect)
    { drawThreeSlice(context, bitmaps[0][look], bitmaps[1][look], bitmaps[2][look], rect); };
    for (const PtZone& zone : row->zones)
    {
        if (!zone.isUsed()) continue;
        // The minimum is taken in 64 bits, before narrowing, so a huge position becomes step 31
        // instead of wrapping to a wrong or negative one.
        const auto first = int32_t(std::min<uint64_t>(zone.start, steps - 1));
        const auto last = int32_t(std::min<uint64_t>(zone.end, steps - 1));
        // Zone 2..3 spans 2 * 52 + 1 = 105 to 3 * 52 + 49 = 205 from the left edge; a zone
        // starting at step 4 begins at 209, which leaves a gap between neighbours.
        const CRect rect(size.left + stepWidth * first + 1, size.top + 2,
                         size.left + stepWidth * last + 49, size.top + 2 + 48);
        // With the lane on, the tinted base goes down first and the selected or hovered look is
        // drawn over it. With the lane off, a selected zone gets no base at all, while others get
        // the lane-off look beneath any hover.
        const bool isSelected = &zone == selected;
        if (lastLaneOn > 0.0f)
            bar(lookBase, rect);
        else if (!isSelected)
            bar(lookOff, rect);
        if (isSelected)
            bar(&zone == hoverZone ? lookSelectedHovered : lookSelected, rect);
        else if (&zone == hoverZone)
            bar(lookHovered, rect);
    }
}

// ---- Mouse -----------------------------------------------------------------------

int32_t PtZoneView::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!row || !isVisible() || !hitTest(where, buttons)) return kMouseNotHandled;
    // No zone is touched while the frame has a front view.
    if (kvFrame && kvFrame->getFrontView() != nullptr) return kMouseNotHandled;
    const int32_t s = pressStep(where.x);
    PtZone* zone = row->findZone(s);
    const bool erasing = (buttons & (kRButton | kApple)) != 0;
    if (zone == nullptr)
    {
        // An erasing press on an empty step is consumed but starts no gesture, so dragging on from
        // there erases nothing.
        if (erasing || (buttons & kLButton) == 0) return kMouseHandledNoMore;
        createZone(s);
        if (touchedZone == nullptr) return kMouseHandledNoMore;
    }
    else if (erasing)
    {
        // Cleared before the zone is freed, so no later move can work on the freed slot.
        touchedZone = nullptr;
        deleteZone(*zone);
        mode = erase;
        invalid();
        return kMouseHandled;
    }
    else if ((buttons & kLButton) != 0)
        pressZone(*zone, where, s);
    else
        return kMouseHandledNoMore;
    if (kvFrame) kvFrame->setCursor(mode == move ? KvCursor::Hand : KvCursor::HSize);
    valueChanged();
    if (editContext) editContext->inform(PtGuiHelper::ZoneLayoutChanged);
    invalid();
    return kMouseHandled;
}

void PtZoneView::createZone(int32_t step)
{
    // The new zone is published complete, with the lane's template values.
    const PtZone* source = editContext ? editContext->laneZoneOrDefault(lane) : nullptr;
    PtZone* zone = row->findOrCreateZone(step, source);
    if (zone == nullptr) return;
    touchedZone = zone;
    pressCommand = nullptr;
    if (editContext && editContext->client)
    {
        auto* command = new KvCommandParameterZoneCreate(*editContext, *row, zone);
        // Kept only if the stack accepted the command, since endGesture passes this pointer back
        // to the stack.
        if (editContext->client->undoStack.push(command)) pressCommand = command;
    }
    grabOffset = 0;
    // The new zone is held by its end, so dragging on to the right lengthens it at once; dragging
    // left of its start makes dragResize switch edges.
    mode = resizeEnd;
}

void PtZoneView::pressZone(PtZone& zone, const CPoint& where, int32_t step)
{
    touchedZone = &zone;
    const auto first = int32_t(zone.start);
    const auto last = int32_t(zone.end);
    // Zero or negative: zone 4..9 pressed at step 6 gives -2, so a pointer at step 10 asks
    // dragMove for a start of 8 and the zone does not jump under the pointer.
    grabOffset = first - step;
    // From three steps up, the first step resizes the start, the last resizes the end and those
    // between move the zone.
    if (last - first + 1 > 2)
        mode = step == first ? resizeStart : step == last ? resizeEnd : move;
    else
    {
        // Short zones: the grab position decides, in thirds of the bar.
        const double p = double(where.x - (size.left + stepWidth * first)) /
                         double(stepWidth * (last - first + 1));
        // A one-step zone is 52 pixels wide: offsets up to 17 resize the start, 18 to 34 move it,
        // and from 35 on the end is resized.
        mode = p < 0.33 ? resizeStart : p < 0.66 ? move : resizeEnd;
    }
    pressCommand = nullptr;
    if (editContext && editContext->client)
    {
        // Created before any drag step changes the zone's range.
        auto* command = new KvCommandParameterZonePosition(*editContext, *row, &zone);
        if (editContext->client->undoStack.push(command)) pressCommand = command;
    }
}

void PtZoneView::keepLastValues(PtZone& zone)
{
    PtZone& fallback = row->zones[PtEffectRow::defaultSlot];
    // The count includes zone itself, so this has to run before freeZone. The default slot is
    // excluded because it would be copied onto itself.
    if (&zone != &fallback && row->usedZoneCount() == 1) fallback.assignParametersFrom(zone);
}

// The neighbour is looked up and selected while zone is still in use, so selectedZone does not end
// up pointing at a freed slot. Values are saved only if no neighbour remains, or, for an
// unselected zone, if keepLastValues finds it is the last one.
void PtZoneView::freeWithSelection(PtZone& zone)
{
    if (editContext && editContext->selectedZone == &zone)
    {
        PtZone* next = row->findNeighbourZone(zone);
        if (next == nullptr) keepLastValues(zone);
        select(next);
    }
    else
        keepLastValues(zone);
    row->freeZone(zone);
    if (editContext) editContext->inform(PtGuiHelper::ZoneLayoutChanged);
}

void PtZoneView::deleteZone(PtZone& zone)
{
    // The command captures the row (slot 31 included) before anything changes.
    pressCommand = nullptr;
    if (editContext && editContext->client)
    {
        auto* command = new KvCommandParameterZoneDelete(*editContext, *row, &zone);
        if (editContext->client->undoStack.push(command)) pressCommand = command;
    }
    freeWithSelection(zone);
    refreshModulation();
}

void PtZoneView::select(PtZone* zone)
{
    if (editContext)
        PtEditFacade(*editContext, editContext->client)
            .select(lane, zone, PtGuiHelper::SelectionChanged);
}

// Pushes no command: the one deleteZone pushed at the press captured the row before the stroke
// removed anything.
void PtZoneView::eraseAt(int32_t step)
{
    if (PtZone* zone = row->findZone(step)) freeWithSelection(*zone);
}

// A step outside the zone moves the edge it passed, whatever the mode was: zone 4..7 held by its
// end and dragged to step 2 becomes a request for 2..7 in resizeStart mode. A step inside moves
// the held edge, so a never exceeds b.
void PtZoneView::dragResize(int32_t step)
{
    PtZone& zone = *touchedZone;
    const auto first = int32_t(zone.start);
    const auto last = int32_t(zone.end);
    int32_t a = first;
    int32_t b = last;
    if (step > last)
    {
        mode = resizeEnd;
        b = step;
    }
    else if (step < first)
    {
        mode = resizeStart;
        a = step;
    }
    else if (mode == resizeStart)
        a = step;
    else
        b = step;
    row->setZoneRange(zone, uint64_t(a), uint64_t(b));
}

void PtZoneView::dragMove(int32_t step)
{
    PtZone& zone = *touchedZone;
    const auto first = int32_t(zone.start);
    const auto length = int32_t(zone.end) - first;
    const int32_t target = std::clamp(step + grabOffset, 0, steps - 1);
    if (target == first) return;
    // Follow the pointer as far as the zone fits, never past step 31.
    const int32_t direction = target > first ? -1 : 1;
    // Walks from the wanted start back towards the current one and takes the first free place.
    // With zone 4..6 wanted at 10 and another at 10..12, starts 10, 9 and 8 overlap and the zone
    // lands on 7..9. Starts 30 and 31 would be skipped for this length. If nothing fits, the zone
    // stays where it is.
    for (int32_t h = target; h != first; h += direction)
    {
        if (h + length > steps - 1) continue;
        if (!row->overlapsOther(&zone, uint64_t(h), uint64_t(h + length)))
        {
            row->setZoneRange(zone, uint64_t(h), uint64_t(h + length));
            return;
        }
    }
}

void PtZoneView::refreshModulation()
{
    if (!editContext) return;
    if (PtCurveHook* curve = editContext->views.curve.get()) curve->invalidateCurve();
}

int32_t PtZoneView::onMouseMoved(CPoint& where, int32_t buttons, int32_t)
{
    if (!row) return kMouseNotHandled;
    if (hoverTracking)
    {
        // During a drag the highlight stays with the held zone even when the pointer runs ahead of
        // it.
        PtZone* over = touchedZone ? touchedZone : row->findZone(pressStep(where.x));
        if (over != nullptr && over != hoverZone)
        {
            hoverZone = over;
            invalid();
        }
    }
    if (mode == none) return kMouseHandled;
    if ((buttons & kLButton) != 0)
    {
        // Shift freezes the drag without ending it. The isUsed test stops a drag from changing a
        // zone that was freed in the meantime.
        if ((buttons & kShift) == 0 && touchedZone != nullptr && touchedZone->isUsed())
        {
            const int32_t s = dragStep(where.x);
            if (mode == move)
                dragMove(s);
            else if (mode == resizeStart || mode == resizeEnd)
                dragResize(s);
            refreshModulation();
        }
    }
    else if (mode == erase && (buttons & (kRButton | kApple)) != 0)
        eraseAt(pressStep(where.x));
    invalid();
    return kMouseHandled;
}

// Does nothing to the undo stack when no command is pending, so setRow can call it outside a
// gesture too.
void PtZoneView::endGesture()
{
    if (pressCommand && editContext && editContext->client)
        editContext->client->undoStack.dropUnchangedTop(editContext->client, pressCommand);
    pressCommand = nullptr;
    mode = none;
    touchedZone = nullptr;
}

int32_t PtZoneView::onMouseUp(CPoint&, int32_t, int32_t)
{
    if (kvFrame) kvFrame->setCursor(KvCursor::Default);
    endGesture();
    if (editContext) editContext->inform(PtGuiHelper::ZoneLayoutChanged);
    return kMouseHandled;
}

// Nothing is rolled back: changes the drag has already made stay in the row.
void PtZoneView::onMouseCancel(int32_t)
{
    endGesture();
    if (kvFrame) kvFrame->setCursor(KvCursor::Default);
    invalid();
}

int32_t PtZoneView::onMouseEntered(CPoint&, int32_t)
{
    hoverTracking = true;
    invalid();
    return kMouseHandled;
}

int32_t PtZoneView::onMouseExited(CPoint&, int32_t)
{
    hoverTracking = false;
    hoverZone = nullptr;
    invalid();
    return kMouseHandled;
}

void PtZoneView::onIdle(int32_t arg)
{
    KvControl::onIdle(arg);
    const PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    if (!engine) return;
    const float on = engine->laneOn[lane];
    // draw reads lastLaneOn, not the engine, so the lane is drawn as off until an idle call has
    // copied a positive value here.
    if (on != lastLaneOn)
    {
        lastLaneOn = on;
        invalid();
    }
}
