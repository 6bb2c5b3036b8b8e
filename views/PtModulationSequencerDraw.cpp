// The step-curve editor's drawing: the curve image, zone frames and markers, the value hint.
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

namespace
{
/// A record driven as the lanes drive it: the phase (in steps) is set, not advanced.
class Probe
{
public:
    // Only what the editor owns is copied: the running fields are the audio thread's.
    explicit Probe(const PtParameterData& rec)
    {
        record.copyModulationFrom(rec);
        record.envelope = rec.envelope;
        // The record reads its increment through this pointer into the probe itself, so a probe
        // must not be copied: the copy's record would still point at the original's advance.
        record.increment = &advance;
    }
    // With an increment of zero the record is evaluated at exactly the given phase, so pixels can
    // be asked for independently.
    float at(double phase)
    {
        advance = 0.0;
        record.phase = phase;
        return record.nextValue();
    }
    /// The next value with the phase moved on by step first (the Random walk).
    float next(double step)
    {
        advance = step;
        return record.nextValue();
    }
    PtParameterData record;

private:
    double advance = 0.0;
};
} // namespace

void PtModulationSequencer::draw(CDrawContext* context)
{
    drawRect(context, size);
}

// Brings the cached image up to date, by a full render or by the level band alone, then copies all
// of it and paints the zone frames on top. As the frames are not part of the image, hovering or
// selecting a zone costs no new render.
void PtModulationSequencer::drawRect(CDrawContext* context, const CRect& update)
{
    if (!visible || !context) return;
    if (!curveImage) curveImage = std::make_unique<COffscreenContext>(kWidth, kH, kBlackCColor);
    if (curveDirty)
    {
        renderCurve(curveImage.get());
        curveDirty = false;
        // A full render has already drawn the current level, so a band still waiting is dropped.
        levelBand = CRect();
    }
    else if (!levelBand.isEmpty())
    {
        renderLevelBand();
        levelBand = CRect();
    }
    (void)update;
    curveImage->copyFrom(context, size);
    drawZoneFrames(context);
    showValueHint();
    setDirty(false);
}

// Runs in layers: background, then per zone the lane columns with bars and envelopes, then the
// overlay and glide columns, and the corner marks last so that no curve covers them. Zones that
// draw by samples only fill the overlay buffer in renderZone; it is painted once after the loop.
void PtModulationSequencer::renderCurve(COffscreenContext* offscreen)
{
    ++renders;
    offscreen->resetClipRect();
    offscreen->setOffset(CPoint());
    offscreen->clear(kBlackCColor);
    // The source point is the strip's position in the frame, so the part of the background lying
    // behind the view is copied.
    if (CBitmap* background = kvFrame ? kvFrame->getBackground() : nullptr)
        background->draw(offscreen, CRect(0, 0, kWidth, kH), CPoint(size.left, size.top));
    // Samples and columns from the last render are cleared before the early return below, so zones
    // that were removed or changed type leave no curve behind.
    std::fill(overlayValues.begin(), overlayValues.end(), 0.0f);
    for (KvBufferAlphaView* column : stepColumns)
        column->setHiddenForDrawing(true);
    // No fill is drawn yet. renderEnvelope sets the row if it draws the playing zone, and onIdle
    // compares later levels with it.
    drawnLevelTop = -1;
    if (!row || !editContext) return;

    KvEffect* effect = laneEffect();
    const bool bipolar = effect && effect->isBipolar(sub());
    const PtColour lc = editContext->laneColour(lane());
    const CColor colour{lc.r, lc.g, lc.b, 255};
    for (KvBufferAlphaView* view : stepColumns)
    {
        // Colours and fill mode have to be set before the zone loop, because renderGlide renders
        // its columns at once with whatever is set here.
        view->buffer->setBaseColor(packed(colour));
        view->buffer->setFillColor(packed(colour), 255);
        view->buffer->fillMode = bipolar ? 2 : 1;
    }
    overlayView->buffer->setBaseColor(packed(colour));
    overlayView->buffer->setFillColor(packed(colour), 255);
    overlayView->buffer->fillMode = bipolar ? 2 : 1;
    offscreen->setFillColor(colour);
    offscreen->setFrameColor(colour);

    // A zone adds at most one rectangle, so one place per slot is enough.
    std::array<CRect, PtEffectRow::zoneSlots> overlayRects;
    size_t rects = 0;
    bool halfColour = false;
    for (PtZone& zone : row->zones)
    {
        int32_t first = 0;
        int32_t last = 0;
        if (!zone.isUsed() || !stepRange(zone, first, last)) continue;
        renderZone(offscreen, zone, colour, bipolar, halfColour);
        switch (recordOf(zone).family())
        {
        case PtModulationFamily::Raw:
        case PtModulationFamily::Glide:
        case PtModulationFamily::Follower:
            break;
        default:
            // Ends with the last step's column and not its gap: steps 2 to 3 give 105 to 205.
            overlayRects[rects++] = CRect(kStep * first + 1, 0, kStep * last + 49, kH);
        }
    }
    // The overlay and the columns are views of the frame: draw them through an offset
    // that puts the strip's left edge at the image's.
    offscreen->setOffset(CPoint(-size.left, -size.top));
    if (rects > 0)
    {
        overlayView->setHiddenForDrawing(false);
        // The flag is raised just for this call. All zones have written their samples by now, so
        // one render serves every rectangle copied below.
        overlayRedraw.flag = true;
        overlayView->renderNow();
        overlayRedraw.flag = false;
        for (size_t i = 0; i < rects; ++i)
        {
            CRect r = overlayRects[i];
            r.offset(size.left, size.top);
            overlayView->drawRect(offscreen, r);
        }
        overlayView->setHiddenForDrawing(true);
    }
    for (KvBufferAlphaView* column : stepColumns)
        if (column->isVisible()) column->drawRect(offscreen, size);
    // The corner marks use strip coordinates, so the frame offset set for the child views has to
    // be removed first.
    offscreen->setOffset(CPoint());
    drawZoneMarkers(offscreen);
}

// Draws the lane columns and then the curve in the way the zone's family needs: Raw and Follower
// straight into the image, Glide into the step columns, the others as samples in the overlay
// buffer. These samples come from a Probe, and kPixel converts a pixel index into a phase in
// steps.
void PtModulationSequencer::renderZone(COffscreenContext* offscreen, PtZone& zone,
                                       const CColor& colour, bool bipolar, bool& halfColour)
{
    int32_t first = 0;
    int32_t last = 0;
    if (!stepRange(zone, first, last)) return;
    const int32_t steps = last - first + 1;
    const int32_t x0 = kStep * first + 1;
    const int32_t x1 = kStep * last + 49;
    if (CBitmap* bitmap = laneBitmaps[size_t(lane())])
        for (int32_t s = first; s <= last; ++s)
            bitmap->draw(offscreen, CRect(kStep * s + 1, 0, kStep * s + 49, kH));

    const PtParameterData& rec = recordOf(zone);
    const float v = rec.value;
    float* overlay = overlayValues.data() + kStep * first;
    // Two steps give 104 samples. The second limit keeps a zone that reaches the right edge from
    // writing past the end of the overlay.
    const int32_t pixels = std::min(kStep * steps, kWidth - kStep * first);
    switch (rec.family())
    {
    case PtModulationFamily::None:
        break;
    case PtModulationFamily::Raw:
        renderBar(offscreen, x0, x1, v, colour, bipolar, halfColour);
        break;
    case PtModulationFamily::Ramp:
    {
        Probe probe(rec);
        // The ramp takes the zone's length in steps as its end, so a zone of four steps uses 4.
        // Edges below uses the index of the last step instead, 3 in that case.
        probe.record.to = float(steps);
        for (int32_t k = 0; k < pixels; ++k)
            overlay[k] = probe.at(k * kPixel);
        break;
    }
    case PtModulationFamily::Glide:
        renderGlide(rec, first, steps);
        break;
    case PtModulationFamily::Pulses:
        renderSteptrain(zone, rec);
        break;
    case PtModulationFamily::Follower:
        renderEnvelope(offscreen, zone, rec, colour);
        break;
    case PtModulationFamily::Edges:
    {
        Probe probe(rec);
        probe.record.to = float(steps - 1);
        for (int32_t k = 0; k < pixels; ++k)
            overlay[k] = probe.at(k * kPixel);
        break;
    }
    case PtModulationFamily::Lfo:
    {
        Probe probe(rec);
        for (int32_t k = 0; k < pixels; ++k)
            overlay[k] = probe.at(k * kPixel);
        break;
    }
    case PtModulationFamily::RandomWalk:
    {
        // The walk from the zone-start seed, as the lane starts it.
        Probe probe(rec);
        // The first number drawn from the start seed is both the running seed and the walk's first
        // target, with the knob value as the starting point. The same seed therefore gives the
        // same curve at each render.
        const int32_t x = kvParkMillerNext(rec.startSeed);
        probe.record.seed = x;
        probe.record.to = kvParkMillerUnit(x);
        probe.record.from = v;
        probe.record.phase = 0.0;
        for (int32_t k = 0; k < pixels; ++k)
            overlay[k] = probe.next(k == 0 ? 0.0 : kPixel);
        break;
    }
    }
}

// halfColour is shared by all zones of one render: once automation is found to stand in, the
// remaining bars are dimmed too without asking again. A last automation value below zero counts as
// none received.
void PtModulationSequencer::renderBar(COffscreenContext* offscreen, int32_t x0, int32_t x1, float v,
                                      const CColor& colour, bool bipolar, bool& halfColour)
{
    KvUniClient* client = editContext->client;
    const int host = editContext->selectedHostParameter();
    if (!halfColour && client && host >= 0 && host < KvUniClient::kNumParams &&
        client->prioritizeAutomation.load() != 0 && client->lastAutomationValues[host] >= 0.0f)
        halfColour = true; // the value is overridden by automation
    const CColor fill = halfColour ? CColor{uint8_t(colour.red / 2), uint8_t(colour.green / 2),
                                            uint8_t(colour.blue / 2), colour.alpha}
                                   : colour;
    // With a height of 188 and a value of 0.25 the edge is row 141. A unipolar bar then fills 141
    // to 188 and a bipolar one 94 to 141. A bipolar value above 0.5 puts the edge over the base
    // line, hence the min and max below.
    const int32_t edge = kH - int32_t(float(kH) * unit(v));
    const int32_t y0 = bipolar ? kH - kH / 2 : kH;
    offscreen->setFillColor(fill);
    offscreen->drawRect(CRect(x0, std::min(edge, y0), x1, std::max(edge, y0)), KvDrawStyle::Filled);
    // Restores the lane colour, which renderCurve set once for the whole image.
    offscreen->setFillColor(colour);
}

// Step values are indexed from the zone's start, columns from the pattern's start: in a zone
// beginning at step 8, rec.steps[0] goes to column 8.
void PtModulationSequencer::renderGlide(const PtParameterData& rec, int32_t first, int32_t steps)
{
    const float v = rec.value;
    Probe probe(rec);
    for (int32_t i = 0; i < steps; ++i)
    {
        // The lanes glide from the previous step's value; the first step from the
        // base value (straight to the step without smoothing).
        probe.record.from = i == 0 ? v : float(rec.steps[i - 1]);
        probe.record.to = float(rec.steps[i]);
        auto& column = stepValues[size_t(first + i)];
        // The 48 samples span the whole step, so the phase is px / 48 and not kPixel; the last one
        // lies at 47/48.
        for (int32_t px = 0; px < kColumnWidth; ++px)
            column[size_t(px)] = probe.at(double(px) / kColumnWidth);
        KvBufferAlphaView* view = stepColumns[size_t(first + i)];
        view->setHiddenForDrawing(false);
        // The column renders here, straight after its values were written, and is copied into the
        // image later by renderCurve.
        stepRedraw.flag = true;
        view->renderNow();
        stepRedraw.flag = false;
    }
}

// Plots the values the record itself yields, while steptrainValue runs alongside to find where
// each pulse turns. Without that, narrow pulses would be drawn at uneven heights depending on
// where the pixels fall.
void PtModulationSequencer::renderSteptrain(PtZone& zone, const PtParameterData& rec)
{
    int32_t first = 0;
    int32_t last = 0;
    if (!stepRange(zone, first, last)) return;
    Probe probe(rec);
    float* overlay = overlayValues.data() + kStep * first;
    const int32_t end = std::min(kStep * (last - first + 1), kWidth - kStep * first);
    const float v = rec.value;
    // A step stores pulse count and height in one number: 2.75 means three pulses of height 0.75,
    // and 1.0 means two pulses of height 0. Negative values and NaN fail the comparison and become
    // 0, and the upper limit is 64.
    auto shape = [](float code, float& height)
    {
        code = std::min(code >= 0.0f ? code : 0.0f, 64.0f);
        height = code - std::floor(code);
        return int32_t(code) + 1;
    };
    float height = 0.0f;
    // Called for the height alone, so the first pixel has something to be compared with.
    shape(rec.steps[0], height);
    // The two computed pulse values before the current pixel.
    float previous = height;
    float beforePrevious = height;
    for (int32_t k = 0; k < end; ++k)
    {
        // Pixel 60 is pixel 8 of the zone's second step, as steps are 52 pixels apart.
        const int32_t i = k / kStep;
        const int32_t px = k % kStep;
        const float code = rec.steps[i];
        const int32_t pulses = shape(code, height);
        probe.record.to = code;
        const double phase = px * kPixel;
        const float heard = probe.at(phase);
        const float y = steptrainValue(height, float(phase) * float(pulses), rec.smooth, rec.decay);
        // A pulse's top falls between pixels: mark it where the pulse turned.
        const float top = std::max(v, height);
        // Computed values of 0.6, 0.7 and 0.65 show that the middle pixel was a peak, so the pixel
        // before this one is raised to the top.
        if (k > 0 && y < previous && beforePrevious < previous) overlay[k - 1] = top;
        overlay[k] = y > 1.0f ? 1.0f : heard;
        beforePrevious = previous;
        previous = y;
        if (px == kStep - 1)
        {
            // Still rising at the step's end: the top is the last pixel.
            if (y > 0.0f && y > beforePrevious) overlay[k] = top;
            // Starting the next step from zero keeps its first pixel from being taken as the far
            // side of a peak in this one.
            previous = beforePrevious = 0.0f;
        }
    }
}

// The level is the knob value plus twice the depth times the follower's output. With a height of
// 188, value 0.25, depth 0.25 and output 0.5 it is 0.5, which is row 94. Without a lane slot the
// knob value takes the place of the output.
int32_t PtModulationSequencer::levelTop(PtZone& zone, const PtParameterData& rec) const
{
    PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    if (!engine || !engine->isPlayingZone(&zone)) return -1;
    const PtLaneSlot* slot = engine->laneSlots[lane()];
    const double e = slot ? slot->followers[sub()].level.load() : double(rec.value);
    const float level = unit(float(rec.value + 2.0 * rec.depth * e));
    return kH - int32_t(float(kH) * level);
}

// Draws the live fill if there is one, then two lines of four rows, one at the knob value and one
// where the level would be at a follower output of 1. Both lines are drawn even when the zone is
// not playing.
void PtModulationSequencer::renderEnvelope(CDrawContext* context, PtZone& zone,
                                           const PtParameterData& rec, const CColor& colour,
                                           int32_t knownTop)
{
    int32_t first = 0;
    int32_t last = 0;
    if (!stepRange(zone, first, last)) return;
    const int32_t x0 = kStep * first + 1;
    const int32_t x1 = kStep * last + 49;
    const float v = rec.value;
    context->setFillColor(colour);
    // Scaling by the height less four leaves room for the line above base: at value 1 and height
    // 188, base is row 4 and the line covers rows 0 to 3.
    const int32_t base = kH - int32_t(float(kH - 4) * unit(v));
    // The audio thread moves the level meanwhile: a band draws the top it was made for.
    const int32_t top = knownTop >= -1 ? knownTop : levelTop(zone, rec);
    // -1 means the zone is not playing and has no fill, as opposed to -2, which asked for the
    // level to be read.
    if (top >= 0)
        context->drawRect(CRect(x0, std::min(top, base), x1, std::max(top, base)),
                          KvDrawStyle::Filled);
    // Remembers the row actually painted, so that onIdle measures the next movement from what is
    // on screen.
    drawnLevelTop = top;
    const int32_t reach = kH - int32_t(float(kH - 4) * unit(v + 2.0f * rec.depth));
    context->drawRect(CRect(x0, reach - 4, x1, reach), KvDrawStyle::Filled);
    context->drawRect(CRect(x0, base - 4, x1, base), KvDrawStyle::Filled);
}

// Repeats the layers of renderCurve for the playing zone alone, clipped to the rows that changed.
// If that zone has stopped in the meantime nothing is drawn here; the watch on the playing zone
// leads to a full render instead.
void PtModulationSequencer::renderLevelBand()
{
    PtZone* zone = playingEnvelopeZone();
    int32_t first = 0;
    int32_t last = 0;
    if (!zone || !stepRange(*zone, first, last) || !editContext) return;
    ++levelRenders;
    COffscreenContext* image = curveImage.get();
    image->setOffset(CPoint());
    image->setClipRect(levelBand);
    if (CBitmap* background = kvFrame ? kvFrame->getBackground() : nullptr)
        background->draw(image, CRect(0, 0, kWidth, kH), CPoint(size.left, size.top));
    if (CBitmap* bitmap = laneBitmaps[size_t(lane())])
        for (int32_t s = first; s <= last; ++s)
            bitmap->draw(image, CRect(kStep * s + 1, 0, kStep * s + 49, kH));
    const PtColour lc = editContext->laneColour(lane());
    // Passing bandLevelTop makes the fill end at the row the clip was worked out for. A newer
    // level could lie outside the clip and would then be recorded as drawn without being visible.
    renderEnvelope(image, *zone, recordOf(*zone), CColor{lc.r, lc.g, lc.b, 255}, bandLevelTop);
    drawZoneMarkers(image, int32_t(zone - row->zones));
    // The image is kept between draws, so a clip left in place would cut off later drawing.
    image->resetClipRect();
}

// onlySlot limits the marks to one zone for the level band; -1 draws them for all used zones.
void PtModulationSequencer::drawZoneMarkers(CDrawContext* offscreen, int32_t onlySlot)
{
    if (!row) return;
    for (int32_t k = 0; k < PtEffectRow::zoneSlots; ++k)
    {
        PtZone& zone = row->zones[k];
        int32_t first = 0;
        int32_t last = 0;
        if ((onlySlot >= 0 && k != onlySlot) || !zone.isUsed() || !stepRange(zone, first, last))
            continue;
        const int32_t steps = last - first + 1;
        // Glide zones are marked step by step, since each step has its own column; the other
        // families get one set of corners around the whole zone.
        const int32_t segment = recordOf(zone).family() == PtModulationFamily::Glide ? 1 : steps;
        for (int32_t s = 0; s < steps; s += segment)
        {
            const int32_t left = kStep * (first + s) + 1;
            // The 8 pixel corner ends flush with the last column: for three steps from step 2,
            // right is 249 and the corner ends at 257, which is 52 * 4 + 49.
            const int32_t right = kStep * (first + s) + kStep * segment - 11;
            auto corner = [&](CBitmap* b, int32_t x, int32_t y)
            {
                if (b) b->draw(offscreen, CRect(x, y, x + 8, y + 8));
            };
            corner(cornerTopLeft, left, 0);
            corner(cornerBottomLeft, left, kH - 8);
            corner(cornerTopRight, right, 0);
            corner(cornerBottomRight, right, kH - 8);
        }
    }
}

// Paints a frame around the zones the next edit reaches and around the hovered one. This goes to
// the screen and not into the cached image, so the scope is worked out afresh at each draw.
void PtModulationSequencer::drawZoneFrames(CDrawContext* context)
{
    if (!row || !editContext || !frameLeft || !frameMiddle || !frameRight) return;
    const bool all = applyToAllShown();
    KvUniClient* client = editContext->client;
    const bool linked = client && client->LinkLoopbar.load() != 0;
    int32_t loopFirst = 0;
    // Without an engine the whole pattern counts as the loop.
    int32_t loopEnd = PtEffectRow::stepCount;
    PtPatternEngine* engine = editContext->engine;
    if (engine)
    {
        const int32_t p =
            std::clamp(int32_t(engine->currentPattern), 0, PtPatternEngine::patternCount - 1);
        loopFirst = engine->loopStart[p];
        loopEnd = engine->loopEnd[p];
    }
    for (int32_t k = 0; k < PtEffectRow::zoneSlots; ++k)
    {
        PtZone& zone = row->zones[k];
        int32_t first = 0;
        int32_t last = 0;
        if (!zone.isUsed() || !stepRange(zone, first, last)) continue;
        // The first step decides: a zone that starts before the loop is outside it even if it
        // extends into it.
        const bool inLoop = first >= loopFirst && first < loopEnd;
        // With apply-to-all on, the loop limits the scope only while the loop bar is linked. The
        // selected zone is in scope regardless of both.
        const bool inScope = (all && (!linked || inLoop)) || &zone == editContext->selectedZone;
        // Chooses the part of the frame image: 0 for hovered only, kH for in scope, 2 * kH for
        // both. Neither gives -kH, and the zone gets no frame.
        const int32_t offset = (inScope ? kH : -kH) + (hoveredZone == k + 1 ? kH : 0);
        if (offset < 0) continue;
        const int32_t left = int32_t(size.left);
        drawThreeSliceHeight(
            context,
            CRect(kStep * first + left + 1, size.top, kStep * last + 49 + left, size.bottom),
            frameLeft, frameRight, frameMiddle, kH, offset);
    }
}

// ---- the value hint -------------------------------------------------------------

void PtModulationSequencer::placeValueHint()
{
    KvViewContainer* popup = valuePopup();
    if (!popup) return;
    const int32_t step =
        std::clamp(int32_t((lastMouse.x - size.left) * kSteps / size.width()), 0, kLastStep);
    // The minimum of 32 keeps the popup from starting left of the strip: step 0 places it at the
    // strip's left edge, step 3 at 156 - 32 = 124 pixels in.
    const int32_t w = std::max(32, kStep * step);
    const int32_t left = int32_t(size.left) + w - 32;
    popup->setViewSizeWithMargins(CRect(left, 930, left + 120, 978));
    popup->placeChild(0, 0, 0, 120, 48);
}

void PtModulationSequencer::showValueHint()
{
    KvViewContainer* popup = valuePopup();
    KvLabel* label = looks ? looks->valuePopupText() : nullptr;
    if (!label || !popup) return;
    // The hint is filled while the mouse is held or its countdown runs, and a negative value means
    // there is none to show.
    if (!(mouseHeld || hintDeadline >= 0) || getValue() < 0.0f) return;
    const float x = getValue();
    char text[64] = {};
    KvEffect* effect = laneEffect();
    // Sub-parameter 7 is shown as a percentage without asking the effect, so 0.5 reads 50.00%. For
    // the others the effect formats the text, and without an effect the label is left empty.
    if (sub() == 7)
        std::snprintf(text, sizeof text, "%3.2f%%", double(x) * 100.0);
    else if (effect)
    {
        // editContext needs no test of its own here, because laneEffect returns null without one.
        PtZone* zone = editContext->selectedZone;
        const uint8_t option = zone ? zone->options[sub()].load() : 0;
        effect->getParameterDisplay(sub(), zone ? option : 0, x, text, sizeof text);
    }
    label->setText(text);
    popup->setDirty(true);
}

// Called for each row through the callback set in the constructor. Without looks the font is left
// as the context has it.
void PtModulationSequencer::drawMenuRow(CDrawContext* context, const CRect& rect, const char* text,
                                        bool hovered, int32_t index)
{
    // "Paste" with nothing copied cannot do anything: never bright.
    const bool bright = hovered && !(index == kMenuPaste && clipboard.value == -1.0f);
    const PtColour* c = bright ? PtGuiHelper::brightTextColour() : PtGuiHelper::dimTextColour();
    if (looks) context->setFont(looks->font(PtFont::DemiBold), 24);
    context->setFontColor(ptColour(c));
    CRect r = rect;
    r.offset(0, 6);
    context->drawString(text, r, kLeftText);
}
