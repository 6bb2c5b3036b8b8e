// The step-curve editor: its model and refresh. Drawing is in PtModulationSequencerDraw.cpp,
// editing in PtModulationSequencerEdit.cpp.
#include "views/PtModulationSequencer.h"

#include "core/base/KvParkMiller.h"
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/effect/KvEffect.h"
#include "core/model/PtEffectRow.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvAlphaBuffer.h"
#include "gui/KvFrame.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "gui/base/COffscreenContext.h"
#include "views/PtLooks.h"
#include "views/PtMenuLook.h"
#include "views/PtModulationSequencerSteps.h"
#include "views/PtModulationView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace ptcurve;

// The column and overlay views are built first, and the edit context is joined only once they and
// the images exist, since an inform can lead to a render that uses them. The row is set before
// rebuildWatchList, which takes its pointers from it. Without looks the shared art is used;
// without a context row stays null and no curves are drawn.
PtModulationSequencer::PtModulationSequencer(const CRect& rect, CControlListener* listener,
                                             int32_t tag, KvFrame* frame, PtGuiHelper* context,
                                             PtModulationView* owner, PtLooks* editorLooks)
    : KvViewContainer(rect, listener, tag, frame), editContext(context), panel(owner),
      looks(editorLooks), overlayValues(kWidth, 0.0f)
{
    hitChildrenOnly = false;
    setValue(-1.0f);
    // Exactly -1 marks an empty clipboard, and drawMenuRow compares against it to keep the paste
    // entry dim. The view's own value of -1 above works alike: showValueHint shows nothing while
    // the value is negative.
    clipboard.value = -1.0f;
    contextMenu = new KvOptionMenu(CRect(rect.left, rect.top, rect.left + 120, rect.top + 20), this,
                                   kMenuTag, frame, "menu", 1);
    if (looks) styleOptionMenu(contextMenu, looks, true, false);
    contextMenu->itemDrawCallback = [this](KvOptionMenu*, CDrawContext* c, const CRect& r,
                                           KvOptionMenuEntryInfo* entry, bool hovered, int32_t i)
    { drawMenuRow(c, r, entry ? entry->text.c_str() : "", hovered, i); };
    contextMenu->setVisible(false);
    addChild(contextMenu, 0, 0);

    for (int32_t i = 0; i < kSteps; ++i)
    {
        // With steps 52 pixels apart and columns 48 wide, step 2 covers pixels 105 to 152 and step
        // 3 begins at 157, which leaves a gap of four pixels.
        const int32_t x = kStep * i + 1;
        auto* column = new KvBufferAlphaView(
            CRect(rect.left + x, rect.top, rect.left + x + kColumnWidth, rect.top + kH), nullptr,
            i + 1, frame);
        column->setValues(stepValues[size_t(i)].data(), kColumnWidth);
        // The condition's flag stays false except around the renderNow call in renderGlide, so a
        // column renders when its values have just been written.
        column->setRedrawCondition(&stepRedraw, false);
        column->buffer->fillMode = 1;
        column->suppressDirty = true;
        column->setHiddenForDrawing(true);
        addChild(column, x, 0);
        stepColumns[size_t(i)] = column;
    }
    overlayView = new KvBufferAlphaView(
        CRect(rect.left, rect.top, rect.left + kWidth, rect.top + kH), nullptr, kOverlayTag, frame);
    overlayView->setValues(overlayValues.data(), kWidth);
    overlayView->setRedrawCondition(&overlayRedraw, false);
    overlayView->buffer->fillMode = 2;
    overlayView->suppressDirty = true;
    overlayView->setHiddenForDrawing(true);
    addChild(overlayView, 0, 0);

    PtLooks& art = looks ? *looks : ptSharedArt();
    frameLeft = art.image(PtArt::CurveFrameLeft);
    frameMiddle = art.image(PtArt::CurveFrameMiddle);
    frameRight = art.image(PtArt::CurveFrameRight);
    cornerTopLeft = art.image(PtArt::CornerTopLeft);
    cornerTopRight = art.image(PtArt::CornerTopRight);
    cornerBottomLeft = art.image(PtArt::CornerBottomLeft);
    cornerBottomRight = art.image(PtArt::CornerBottomRight);
    for (CBitmap*& b : laneBitmaps)
    {
        // Each lane holds its own bitmap because recolorBitmaps tints it for that lane. One that
        // fails to load is released and left null, and the drawing code tests for null before
        // using it.
        b = new CBitmap(ptArtId(PtArt::CurveStepColumn));
        if (!b->isLoaded()) b->forget(), b = nullptr;
    }
    recolorBitmaps();

    if (editContext)
    {
        row = editContext->currentEffectRow();
        editContext->views.curve.attach(this);
        editContext->addListener(this);
    }
    rebuildWatchList();
    setDirty(true);
}

// Leaves the context in the reverse order of joining it. The lane bitmaps were created here and
// are released here; the frame and corner images belong to the art set and are left alone.
PtModulationSequencer::~PtModulationSequencer()
{
    if (editContext)
    {
        editContext->removeListener(this);
        editContext->views.curve.detach(this);
    }
    for (CBitmap*& b : laneBitmaps)
        if (b) b->forget(), b = nullptr;
}

// ---- what the view reads -------------------------------------------------------

PtEditorServices* PtModulationSequencer::services() const
{
    return editContext ? editContext->editor : nullptr;
}

KvViewContainer* PtModulationSequencer::valuePopup() const
{
    return looks ? looks->valuePopupBox() : nullptr;
}

// The selection is clamped so the result can index the lane arrays directly. Without a context it
// is lane 0.
int32_t PtModulationSequencer::lane() const
{
    const int32_t l = editContext ? int32_t(editContext->selectedLane) : 0;
    return std::clamp(l, 0, PtGuiHelper::kLanes - 1);
}

// The sub-parameter is remembered per lane, so selecting another lane can change this result too.
int32_t PtModulationSequencer::sub() const
{
    const int32_t s = editContext ? int32_t(editContext->laneSubParameter[lane()]) : 0;
    return std::clamp(s, 0, PtGuiHelper::kSubParameters - 1);
}

PtParameterData& PtModulationSequencer::recordOf(PtZone& zone) const
{
    return zone.params[sub()];
}

KvEffect* PtModulationSequencer::laneEffect() const
{
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    return engine ? engine->laneEffects[lane()] : nullptr;
}

// Null stands for no row, a step outside 0 to 31, or whatever findZone reports as null, so callers
// have one test to make.
PtZone* PtModulationSequencer::zoneAt(int32_t step) const
{
    if (!row || step < 0 || step > kLastStep) return nullptr;
    return row->findZone(step);
}

// With 52 pixels per step, 130 pixels from the left edge gives step 2, and 1664 would give 32 but
// is held at 31.
int32_t PtModulationSequencer::stepAt(int32_t x) const
{
    // The right edge column belongs to the view, and to its last step.
    return std::clamp((x - int32_t(size.left)) / kStep, 0, kLastStep);
}

// The top edge gives 1 and the bottom edge 0, so a point a quarter of the way down gives 0.75.
float PtModulationSequencer::valueAt(int32_t y) const
{
    return unit(1.0f - float(y - int32_t(size.top)) / float(kH));
}

bool PtModulationSequencer::applyToAllShown() const
{
    if (panel) return panel->applyToAllShown();
    KvUniClient* client = editContext ? editContext->client : nullptr;
    const bool stored = client && client->applyToAllZones.load() != 0.0f;
    const bool ctrl = kvFrame && (kvFrame->getCurrentMouseButtons() & kControl) != 0;
    // Ctrl inverts the stored switch: on with Ctrl held gives false, off with Ctrl held gives
    // true.
    return stored != ctrl;
}

const float* PtModulationSequencer::stepColumn(int32_t i) const
{
    return stepValues[size_t(std::clamp(i, 0, kLastStep))].data();
}

bool PtModulationSequencer::stepColumnShown(int32_t i) const
{
    return i >= 0 && i < kSteps && stepColumns[size_t(i)]->isVisible();
}

// ---- refresh --------------------------------------------------------------------

void PtModulationSequencer::invalidateCurve()
{
    curveDirty = true;
    setDirty(true);
}

void PtModulationSequencer::recolorBitmaps()
{
    for (int32_t i = 0; i < int32_t(laneBitmaps.size()); ++i)
        if (laneBitmaps[size_t(i)] && editContext)
        {
            const PtColour c = editContext->laneColour(i);
            tintBitmap(laneBitmaps[size_t(i)], CColor{c.r, c.g, c.b, 255});
        }
}

// On another thread this only sets a bit for onIdle to replay. Repeats of a message before the
// next tick merge into one, and the payload pointer is dropped, which loses nothing because it is
// not used here.
void PtModulationSequencer::onInform(int message, void*)
{
    if (std::this_thread::get_id() != uiThread)
    {
        // Message 3 sets bit 8, for example. The range test also keeps the shift within the 32
        // bits of the mask.
        if (message >= 0 && message < 32) pendingInforms.fetch_or(1u << message);
        return;
    }
    if (message == PtGuiHelper::SelectionChanged && editContext)
    {
        // The row must be current before the watch list is rebuilt below, or the watches would
        // point into the previous row.
        row = editContext->currentEffectRow();
        setDirty(true);
    }
    if (message >= PtGuiHelper::SelectionChanged && message <= PtGuiHelper::ParameterContentChanged)
        rebuildWatchList();
    invalidateCurve();
}

// Collects the model values the visible curves depend on, for the selected sub-parameter of each
// used zone. A watch takes its starting value on construction, so changes made before the rebuild
// are not reported; onInform covers them by invalidating the curve as well.
void PtModulationSequencer::rebuildWatchList()
{
    watchList.clear();
    levelWatch.clear();
    // Both lists are emptied before this test, so no pointers into an earlier row survive when
    // there is nothing to show.
    if (!row || !editContext) return;
    const int32_t j = sub();
    bool raw = false;
    bool envelope = false;
    for (PtZone& zone : row->zones)
    {
        if (!zone.isUsed()) continue;
        const PtParameterData& rec = zone.params[j];
        watchList.emplace_back(&rec.value);
        watchList.emplace_back(&rec.type);
        switch (rec.family())
        {
        case PtModulationFamily::None:
            break;
        case PtModulationFamily::Raw:
            raw = true;
            break;
        case PtModulationFamily::Ramp:
            watchList.emplace_back(&rec.target);
            watchList.emplace_back(&rec.slope);
            watchList.emplace_back(&rec.repeats);
            break;
        case PtModulationFamily::Glide:
            watchList.emplace_back(&rec.smooth);
            break;
        case PtModulationFamily::Pulses:
            watchList.emplace_back(&rec.smooth);
            watchList.emplace_back(&rec.decay);
            break;
        case PtModulationFamily::Follower:
            watchList.emplace_back(&rec.depth);
            watchList.emplace_back(&rec.attackKnob);
            watchList.emplace_back(&rec.releaseKnob);
            envelope = true;
            break;
        // The walk depends on its start seed in addition to the three values it shares with the
        // other two families.
        case PtModulationFamily::RandomWalk:
            watchList.emplace_back(&rec.startSeed);
            [[fallthrough]];
        case PtModulationFamily::Edges:
        case PtModulationFamily::Lfo:
            watchList.emplace_back(&rec.amount);
            watchList.emplace_back(&rec.offset);
            watchList.emplace_back(&rec.speed);
            break;
        }
    }
    PtPatternEngine* engine = editContext->engine;
    if (envelope && engine)
    {
        // Which zone plays decides whether the level is drawn at all; the level itself
        // only moves the level's own rows.
        watchList.emplace_back(&engine->playingZone[lane()]);
        if (PtLaneSlot* slot = engine->laneSlots[lane()])
            levelWatch.emplace_back(&slot->followers[j].level);
    }
    KvUniClient* client = editContext->client;
    const int host = editContext->selectedHostParameter();
    // Raw bars turn to half colour under host automation, so these two values matter only when a
    // Raw zone is in use and the selected host parameter has a valid index.
    if (raw && client && host >= 0 && host < KvUniClient::kNumParams)
    {
        watchList.emplace_back(&client->lastAutomationValues[host]);
        watchList.emplace_back(&client->prioritizeAutomation);
    }
}

PtZone* PtModulationSequencer::playingEnvelopeZone() const
{
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    if (!engine || !row) return nullptr;
    // Loaded once, so the checks and the result concern the same zone even if the engine moves on
    // meanwhile. The playing zone may belong to another row, hence the test against this row's
    // array.
    PtZone* playing = engine->playingZone[lane()].load();
    if (!playing || playing < row->zones || playing >= row->zones + PtEffectRow::zoneSlots ||
        !playing->isUsed() || recordOf(*playing).family() != PtModulationFamily::Follower)
        return nullptr;
    return playing;
}

// Informs are replayed even while the view is hidden, in order of message number and not of
// arrival. The remaining work compares the watches, picks a full render or a band, then updates
// the hovered zone and the hint.
void PtModulationSequencer::onIdle(int32_t arg)
{
    if (const uint32_t pending = pendingInforms.exchange(0))
        for (int message = 0; message < 32; ++message)
            if (pending & (1u << message)) onInform(message, nullptr);
    if (!visible) return;
    bool changed = false;
    // The loop has no early exit: changed() also stores the new value, and a watch that was
    // skipped would report its old change at the next tick and cause a second render.
    for (PtCurveWatch& w : watchList)
        changed |= w.changed();
    bool levelMoved = false;
    for (PtCurveWatch& w : levelWatch)
        levelMoved |= w.changed();
    if (changed)
        invalidateCurve();
    else if (levelMoved && !curveDirty && curveImage)
    {
        PtZone* zone = playingEnvelopeZone();
        const int32_t top = zone ? levelTop(*zone, recordOf(*zone)) : -1;
        int32_t first = 0;
        int32_t last = 0;
        if (top != drawnLevelTop)
        {
            // A negative top on either side means the fill appears or disappears, which a band
            // between two rows cannot express, so the whole curve is rendered.
            if (top < 0 || drawnLevelTop < 0 || !zone || !stepRange(*zone, first, last))
                invalidateCurve();
            else
            {
                // Only the rows between the old and the new top change.
                const CRect band(kStep * first, std::min(top, drawnLevelTop), kStep * last + kStep,
                                 std::max(top, drawnLevelTop) + 1);
                // Several ticks may pass before a draw. drawnLevelTop stays at the painted row, so
                // with 50 painted and tops of 60 and then 40, the bands join to cover rows 40 to
                // 60.
                levelBand.unite(band);
                bandLevelTop = top;
                CRect damage = band;
                // The band is relative to the strip, while the damage has to be in frame
                // coordinates.
                damage.offset(size.left, size.top);
                invalidRect(damage);
            }
        }
    }

    CPoint where;
    int32_t hovered = -1;
    if (row && kvFrame && kvFrame->getCurrentMouseLocation(where))
        for (int32_t k = 0; k < PtEffectRow::zoneSlots && hovered < 0; ++k)
        {
            const PtZone& zone = row->zones[k];
            int32_t first = 0;
            int32_t last = 0;
            if (!zone.isUsed() || !stepRange(zone, first, last)) continue;
            // For steps 2 to 3 the area runs from 106 to 206 pixels past the left edge. The first
            // matching slot wins, and its index + 1 is kept so that -1 can mean none.
            const int32_t left = kStep * first + int32_t(size.left) + 2;
            const CRect r(left, size.top, left + kStep * (last - first) + 48, size.bottom);
            if (kvPointInside(r, where)) hovered = k + 1;
        }
    if (hovered != hoveredZone)
    {
        hoveredZone = hovered;
        // The hovered zone only affects the frames, which drawRect paints over the cached image,
        // so the curve itself stays valid.
        setDirty(true);
    }
    // A deadline of -1 means no countdown is running. While the mouse is held the hint stays up
    // even past its deadline.
    if (hintDeadline >= 0 && !mouseHeld && kvFrame && kvFrame->getTick() > hintDeadline)
    {
        hintDeadline = -1;
        if (KvViewContainer* popup = valuePopup()) popup->setVisible(false);
    }
    KvControl::onIdle(arg);
}
