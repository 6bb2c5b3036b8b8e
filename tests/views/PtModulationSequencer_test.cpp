// The step-curve editor in the open editor, driven through the frame as the pointer
// drives it: what it draws (zone frames, corner marks, the automated bar, colours), when
// it draws again, and every editing gesture with its undo entry, undone and redone
// through the views.
#include "views/PtModulationSequencer.h"

#include "core/edit/KvZoneCommands.h"
#include "core/effect/KvTableEffect.h"
#include "core/sequencer/PtLaneSlot.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "gui/base/COffscreenContext.h"

#include "support/PtModulationScene.h"

#include <cmath>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace
{
constexpr int kLevel = 13; // "Volume" (sub-parameter 0) is unipolar
constexpr int kVinyl = 4;
// Top left corner of the curve area in frame pixels. Each step is 52 pixels wide and the area is
// 188 high, so 32 steps span x 307 to 1971 and the bottom edge lies at y 1180.
constexpr int32_t kLeft = 307;
constexpr int32_t kTop = 992;

/// A lane unit whose first parameter has four positions.
constexpr float kFour[] = {4.0f};
// Only the first parameter carries a step table; "Free" has none and so stands for a continuous
// one in the same unit.
constexpr KvParameterSpec kFourSpec[] = {{.name = "Four", .defaultValue = 0.0f, .steps = kFour},
                                         {.name = "Free", .defaultValue = 0.5f}};
class FourPositions : public KvTableEffect
{
public:
    explicit FourPositions(KvSystemInfo* context) : KvTableEffect(13, "Four", kFourSpec, context) {}
};

// Fixture for the gesture tests. Each test starts with the kLevel row selected and no zone chosen,
// and the selection has already been through one tick. Zones and engine state are set directly,
// while edits arrive as mouse and wheel events.
class CurveEditor : public PtModulationScene
{
protected:
    void SetUp() override
    {
        PtModulationScene::SetUp();
        curve = panel->getCurveEditor();
        // A fatal failure in SetUp() keeps the test body from running, so the tests use curve
        // without checking it again.
        ASSERT_NE(curve, nullptr);
        select(kLevel, nullptr, 0);
        tick();
    }
    /// The point over step at value v (0 bottom .. 1 top).
    static CPoint at(int step, float v, int dx = 26)
    {
        // Rounds to a whole pixel row: v 0.5 gives exactly row 94, but v 0.8 gives 37.6, hence row
        // 38, which stands for 150/188 = 0.798. For this reason values set by the pointer are
        // compared with a tolerance of 0.006, a little more than one row (1/188). The default dx
        // is the middle of the 52 pixel column.
        return CPoint(kLeft + 52 * step + dx, kTop + int32_t(std::lround((1.0f - v) * 188.0f)));
    }
    PtZone* zoneAt(int step) { return row(kLevel).findZone(step); }
    /// A zone the test goes on with (a full row ends the test).
    PtZone* zoneOf(int lane, int first, int last, ModulationType type)
    {
        PtZone* z = addZone(lane, first, last, type);
        // ASSERT macros can only be used in functions that return void, so a missing zone is
        // reported by an exception, which ends the test before a null pointer is used.
        if (!z) throw std::runtime_error("no free slot");
        return z;
    }
    // Record of the zone's first parameter. A zone must exist at step, since the pointer is not
    // checked. Indices into steps count from the zone's start: for a zone on 2..4, rec(2).steps[1]
    // belongs to step 3.
    PtParameterData& rec(int step) { return zoneAt(step)->params[0]; }
    COffscreenContext& render()
    {
        // Marks the whole frame and paints it at once, so the returned buffer shows the present
        // state. Its pixels are in frame coordinates, which is why probes add kLeft and kTop.
        frame->invalid();
        window->update();
        return *frame->getBackBuffer();
    }
    void setApplyToAll(bool on)
    {
        // The setting is written to the client behind the editor's back; the tick that follows
        // lets the views take it up before a test probes them.
        client->applyToAllZones = on ? 1.0f : 0.0f;
        tick();
    }
    void drag(CPoint from, CPoint to, int32_t buttons = kLButton)
    {
        // The pointer jumps in a single move with the same buttons and modifiers throughout.
        // Gestures that change modifiers halfway, or need points in between, send their events one
        // by one.
        press(from, buttons);
        moveTo(to, buttons);
        release(to, buttons);
    }
    /// Press and release with no move between.
    void clickWith(CPoint p, int32_t buttons)
    {
        press(p, buttons);
        release(p, buttons);
    }
    void chooseFromMenu(int32_t entry)
    {
        // Stands in for the user's choice: closes the popup, stores the entry number and notifies
        // the editor as the menu's listener. A right press must come first, because it decides
        // which zone and step the entry acts on.
        KvOptionMenu* menu = curve->getContextMenu();
        menu->closePopup();
        menu->setValue(float(entry));
        curve->valueChanged(menu);
    }
    const char* topName() const
    {
        // With an empty stack the name is an empty string, so callers can compare it without a
        // null check.
        const KvCommandBase* top = client->undoStack.top();
        return top ? top->name() : "";
    }

    PtModulationSequencer* curve = nullptr;
};

/// Premultiplied B, G, R, A of a shared image's pixel as 0xAARRGGBB.
uint32_t bitmapPixel(int32_t id, int32_t x, int32_t y)
{
    CBitmap* b = KvUniClientEditor::getBitmap(id);
    int32_t stride = 0;
    const uint8_t* p = b->lockPixels(stride) + y * stride + x * 4;
    // The bytes lie in memory as B, G, R, A. For example 10 20 30 FF (hex) becomes 0xFF302010, the
    // same layout that COffscreenContext::pixel() results are compared in.
    const uint32_t argb = uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    b->unlockPixels();
    return argb;
}
} // namespace

// ---- what is drawn ---------------------------------------------------------------

TEST_F(CurveEditor, PicturesOfEveryType)
{
    const ModulationType types[] = {ModulationType::RawValue,
                                    ModulationType::FromTo,
                                    ModulationType::Stepsequencer,
                                    ModulationType::Steptrain,
                                    ModulationType::EnvelopeFollower,
                                    ModulationType::AttackAndRelease,
                                    ModulationType::LfoSine,
                                    ModulationType::LfoSquare,
                                    ModulationType::LfoTriangular,
                                    ModulationType::LfoSawtooth,
                                    ModulationType::Random};
    int step = 0;
    for (ModulationType t : types)
    {
        // Each zone covers two steps and the next starts three further on, which leaves one free
        // step between them. Eleven types start at 0, 3 and so on up to 30, so the last zone ends
        // at 31 and the row of 32 steps is just filled.
        PtZone* z = addZone(kLevel, step, step + 1, t);
        PtParameterData& r = z->params[0];
        r.value = 0.3f;
        r.amount = 0.5f;
        r.speed = 0.2f;
        r.target = 0.9f;
        r.depth = 0.3f;
        // A Steptrain step holds the pulse count less one in its whole part and the height in its
        // fraction, so 1.7 and 2.7 are two and three pulses at height 0.7. The other types cycle
        // through 0.2, 0.5 and 0.8.
        for (int i = 0; i < 32; ++i)
            r.steps[i] =
                t == ModulationType::Steptrain ? 1.7f + float(i % 2) : 0.2f + 0.3f * float(i % 3);
        step += 3;
    }
    // Step 6 starts the third zone, the Stepsequencer, so the picture also contains a selected
    // zone.
    select(kLevel, zoneAt(6), 0);
    tick();
    render();
    COffscreenContext shot(2048, 250);
    // The strip begins at y 930, where the value hint has its top, and its 250 rows end at 1180,
    // the bottom of the curve area.
    frame->getBackBuffer()->copyFrom(&shot, CRect(0, 0, 2048, 250), CPoint(0, 930));
    EXPECT_TRUE(shot.writePng(kvArtefactPath("curve-editor-types.png")));
    // Each zone's columns are lane-coloured; the free step between zones is not.
    COffscreenContext& b = *frame->getBackBuffer();
    // Step 1 belongs to the RawValue zone and step 2 is free. Row 20 lies well above that zone's
    // bar, whose top at value 0.3 is near row 132, so the column's background is compared and not
    // the bar.
    EXPECT_NE(b.pixel(kLeft + 52 * 2 + 26, kTop + 20), b.pixel(kLeft + 52 * 1 + 26, kTop + 20));
}

// Image 1105 holds three frame states stacked 188 rows apart. The test finds a pixel that tells
// them apart, records what lies beneath it without a frame, and then works out from the blended
// colour which state was drawn.
TEST_F(CurveEditor, ZoneFramesShowScopeAndHover)
{
    // A point of the frame's left cap that every state covers, the three differently.
    int32_t fx = -1, fy = 94;
    for (int32_t x = 0; x < 8 && fx < 0; ++x)
    {
        const uint32_t a = bitmapPixel(1105, x, fy), b = bitmapPixel(1105, x, fy + 188),
                       c = bitmapPixel(1105, x, fy + 376);
        // The shift binds tighter than the comparison, so the first two states only need some
        // opacity here while the third must be fully opaque.
        if (a >> 24 && b >> 24 && c >> 24 == 255 && a != b && b != c) fx = x;
    }
    ASSERT_GE(fx, 0) << "the frame states look alike";
    addZone(kLevel, 2, 3, ModulationType::RawValue);   // in the loop (0..8)
    addZone(kLevel, 10, 11, ModulationType::RawValue); // outside it
    select(kLevel, nullptr, 0);
    // A point far outside the curve area, so that no zone counts as hovered.
    pointAt(CPoint(10, 10));
    setApplyToAll(false);
    // The frame picture starts one pixel right of the step's left edge, hence the extra 1 before
    // fx.
    auto probe = [&](int start) { return render().pixel(kLeft + 52 * start + 1 + fx, kTop + fy); };
    // Must be taken now, while neither zone is selected, in scope or hovered: state() needs the
    // bare pixels, both to recognise a missing frame and to compute the blends.
    const uint32_t under[2] = {probe(2), probe(10)};
    // Which state's pixel, laid over what lies under it, the probe shows (-1: none).
    auto state = [&](int start)
    {
        const uint32_t p = probe(start);
        const uint32_t u = under[start == 2 ? 0 : 1];
        if (p == u) return -1;
        for (int s = 0; s < 3; ++s)
        {
            const uint32_t f = bitmapPixel(1105, fx, fy + 188 * s);
            const int alpha = int(f >> 24);
            bool match = true;
            for (int shift : {0, 8, 16})
            {
                // The picture is premultiplied, so its colour is added as it is and only the
                // ground is weakened. A channel of 100 with alpha 128 over 60 gives 100 + 60 * 127
                // / 255 = 129. A difference of 2 is allowed for rounding.
                const int expected =
                    int((f >> shift) & 0xFF) + int((u >> shift) & 0xFF) * (255 - alpha) / 255;
                match = match && std::abs(expected - int((p >> shift) & 0xFF)) <= 2;
            }
            if (match) return s;
        }
        // The pixel changed but fits no state. No case expects -2, so this result always fails the
        // comparison.
        return -2;
    };
    struct Case
    {
        const char* name;
        bool all, linked;
        int hover; // step under the pointer, -1 none
        // State expected for the zones starting at steps 2 and 10: 0 is hovered only, 1 is in
        // scope, 2 is both, and -1 is no frame.
        int expected2, expected10;
    };
    // With the loop linked, apply-to-all takes in only the zone inside the loop, so the one at
    // step 10 stays bare; without the link both are in scope.
    const Case cases[] = {
        {"nothing in scope, nothing hovered", false, true, -1, -1, -1},
        {"hovered only", false, true, 10, -1, 0},
        {"apply to all, loop linked", true, true, -1, 1, -1},
        {"apply to all, loop linked, hovered", true, true, 2, 2, -1},
        {"apply to all, loop not linked", true, false, 10, 1, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The link flag and the pointer position are set before setApplyToAll(), whose tick then
        // brings all three into the drawing together.
        client->LinkLoopbar = c.linked ? 1 : 0;
        pointAt(c.hover >= 0 ? at(c.hover, 0.5f) : CPoint(10, 10));
        setApplyToAll(c.all);
        EXPECT_EQ(panel->applyToAllShown(), c.all);
        EXPECT_EQ(state(2), c.expected2);
        EXPECT_EQ(state(10), c.expected10);
    }
    // The selected zone is always in scope.
    client->LinkLoopbar = 1;
    setApplyToAll(false);
    pointAt(CPoint(10, 10));
    // The zone at step 10 is outside the linked loop and apply-to-all is off, so selection alone
    // must account for its frame.
    select(kLevel, zoneAt(10), 0);
    tick();
    EXPECT_EQ(state(10), 1);
    EXPECT_EQ(state(2), -1);
}

TEST_F(CurveEditor, CornerMarksRoundEveryStepOfASequenceButOnlyTheEndsOfOtherZones)
{
    const uint32_t corner = bitmapPixel(1103, 0, 0);
    // The probe below tests for an exact colour match, which works only if the mark fully covers
    // whatever is drawn under it.
    ASSERT_EQ(corner >> 24, 255u) << "the top-left corner's outer pixel is transparent";
    for (ModulationType t : {ModulationType::Stepsequencer, ModulationType::Steptrain})
    {
        row(kLevel).clearRowZones(true);
        PtZone* z = addZone(kLevel, 4, 7, t);
        // Half height keeps the drawn values away from row 0, the row probed for corner marks. For
        // a Steptrain 0.5 also means a single pulse.
        z->params[0].value = 0.5f;
        for (int i = 0; i < 4; ++i)
            z->params[0].steps[i] = 0.5f;
        select(kLevel, nullptr, 0);
        // Nothing ticks between the changes here and the drawing, so the image is declared stale
        // by hand.
        curve->invalidateCurve();
        render();
        const COffscreenContext* image = curve->getCurveImage();
        ASSERT_NE(image, nullptr);
        // The curve image has its own origin, so neither kLeft nor kTop is added. The extra pixel
        // is the same inset as for the zone frames.
        auto cornered = [&](int s)
        { return const_cast<COffscreenContext*>(image)->pixel(52 * s + 1, 0) == corner; };
        const bool sequence = t == ModulationType::Stepsequencer;
        EXPECT_TRUE(cornered(4)) << int(t);
        // Step 4 opens the zone and has a top left mark for either type. At steps 5 to 7 that mark
        // appears only if every step has its own corners; the zone's end adds none on the left
        // side of step 7.
        for (int s : {5, 6, 7})
            EXPECT_EQ(cornered(s), sequence) << int(t) << " step " << s;
    }
}

TEST_F(CurveEditor, RawValueBarAndTheAutomatedHalfColour)
{
    PtZone* z = addZone(kLevel, 3, 4, ModulationType::RawValue);
    // Puts the bar's top at row 94, between the two probes: row 150 falls inside the bar and row
    // 80 above it.
    z->params[0].value = 0.5f;
    select(kLevel, nullptr, 0);
    tick();
    const uint32_t full = render().pixel(kLeft + 52 * 3 + 20, kTop + 150);
    const uint32_t above = frame->getBackBuffer()->pixel(kLeft + 52 * 3 + 20, kTop + 80);
    EXPECT_NE(full, above) << "the bar ends at half height";
    const PtColour lane = context->laneColour(kLevel);
    // Alpha is masked off, as the lane colour has only red, green and blue.
    EXPECT_EQ(full & 0xFFFFFFu, uint32_t(lane.r) << 16 | uint32_t(lane.g) << 8 | lane.b);
    // The full-draw entry draws the curves too, never a flat colour.
    COffscreenContext whole(2048, 1440);
    curve->draw(&whole);
    EXPECT_EQ(whole.pixel(kLeft + 52 * 3 + 20, kTop + 150), full);
    EXPECT_EQ(whole.pixel(kLeft + 52 * 3 + 20, kTop + 80), above);
    // Automation overrides the value: the bar is drawn in half the colour.
    const int host = context->selectedHostParameter();
    client->prioritizeAutomation = 1;
    client->lastAutomationValues[host] = 0.7f;
    tick();
    const uint32_t half = render().pixel(kLeft + 52 * 3 + 20, kTop + 150);
    // Each channel is halved with integer division, so 255 becomes 127. Row 150 is in the bar at
    // the zone's 0.5 as well as at the automated 0.7, so only the colour is tested and not the
    // height.
    EXPECT_EQ(half & 0xFFFFFFu,
              uint32_t(lane.r / 2) << 16 | uint32_t(lane.g / 2) << 8 | uint32_t(lane.b / 2));
}

// ---- when it draws again ----------------------------------------------------------

TEST_F(CurveEditor, RendersOnlyWhenSomethingItShowsChanged)
{
    PtZone* lfo = addZone(kLevel, 0, 3, ModulationType::LfoSine);
    addZone(kLevel, 5, 6, ModulationType::Stepsequencer);
    PtZone* env = addZone(kLevel, 8, 11, ModulationType::EnvelopeFollower);
    env->params[0].value = 0.2f;
    env->params[0].depth = 0.4f;
    select(kLevel, lfo, 0);
    tick();
    render();
    // Taken after a tick and a paint, so the renders caused by the setup are already counted and
    // later checks see only new ones.
    const uint64_t renders = curve->renderCount();
    // A hundred idle ticks and then a full repaint: painting the frame must reuse the finished
    // curve image instead of drawing it again.
    for (int i = 0; i < 100; ++i)
        tick();
    render();
    EXPECT_EQ(curve->renderCount(), renders);

    // A watched knob: one render.
    lfo->params[0].speed = 0.9f;
    // The first tick picks up the change and the second must find nothing new, so a watch that
    // kept reporting would show as an extra render.
    tick();
    tick();
    EXPECT_EQ(curve->renderCount(), renders + 1);

    // The Envelope Follower zone plays: its start renders once; then its moving level
    // only redraws the level's rows.
    PtLaneSlot* slot = engine->laneSlots[kLevel];
    engine->playingZone[kLevel] = env;
    tick();
    EXPECT_EQ(curve->renderCount(), renders + 2);
    const int32_t x = kLeft + 52 * 9;
    for (int i = 1; i <= 40; ++i)
    {
        // The level runs from 0 to 0.95 and starts over at i = 20. One step of 0.05 moves the
        // drawn height by 2 * 0.4 * 0.05 = 0.04, about 7 rows, so each pass has something to
        // redraw.
        slot->followers[0].level = 0.05 * (i % 20);
        tick();
    }
    EXPECT_EQ(curve->renderCount(), renders + 2);
    // Only a lower bound, so the test does not demand exactly one level redraw for each of the 40
    // ticks.
    EXPECT_GT(curve->levelRenderCount(), 20u);
    // The level drawn is the level heard: value + 2 x amount x envelope.
    slot->followers[0].level = 1.0;
    tick();
    // Works out as 0.2 + 2 * 0.4 * 1 = 1.0, which fills all 188 rows and makes top 0. The probes
    // below then read row 2 of the area and a row 3 pixels above it.
    const int32_t top = 188 - int32_t(188.0f * std::min(1.0f, 0.2f + 2.0f * 0.4f * 1.0f));
    // render() is not called here, so the pixels are those the tick itself brought up to date,
    // without the help of a full repaint.
    COffscreenContext& b = *frame->getBackBuffer();
    const PtColour lane = context->laneColour(kLevel);
    const uint32_t colour = uint32_t(lane.r) << 16 | uint32_t(lane.g) << 8 | lane.b;
    EXPECT_EQ(b.pixel(x, kTop + top + 2) & 0xFFFFFFu, colour);
    EXPECT_NE(b.pixel(x, kTop + top - 3) & 0xFFFFFFu, colour);
    engine->playingZone[kLevel] = nullptr;
}

TEST(CurveWatch, ComparesTheValueInItsOwnType)
{
    // A change of a double that its float would hide, and a NaN that changes its pattern.
    KvRelaxed<double> level{0.5};
    // The watch takes the present value as its baseline when it is built, so the first query
    // reports no change.
    PtCurveWatch watch(&level);
    EXPECT_FALSE(watch.changed());
    // Neighbouring floats just above 0.5 are about 6e-8 apart, so this step is lost in a float but
    // kept in the double.
    level = 0.5 + 1e-12;
    ASSERT_EQ(float(level.load()), 0.5f);
    EXPECT_TRUE(watch.changed());
    // A reported change becomes the new baseline, so each one is reported once.
    EXPECT_FALSE(watch.changed());
    level = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(watch.changed());
    // Both values are NaN and differ only in the sign bit, a change that shows in the bit pattern
    // and not in a numeric comparison.
    level = -std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(watch.changed());
    KvRelaxed<int32_t> seed{123456};
    PtCurveWatch seedWatch(&seed);
    seed = 123457; // the same float
    EXPECT_TRUE(seedWatch.changed());
}

TEST_F(CurveEditor, AColourChangeRecoloursOnTheNextTickWithOneRender)
{
    PtZone* z = addZone(kLevel, 2, 2, ModulationType::RawValue);
    // A bar of 0.1 begins at row 169.2, so the probe at row 170 below sits just inside it.
    z->params[0].value = 0.1f;
    select(kLevel, nullptr, 0);
    tick();
    render();
    const uint64_t renders = curve->renderCount();
    const PtColour fresh = *PtGuiHelper::paletteColour(7);
    // If the palette colour happened to be the lane's present one, nothing would change and the
    // render count below would prove nothing.
    ASSERT_NE(fresh, context->laneColour(kLevel));
    context->setLaneColour(kLevel, fresh);
    tick();
    render();
    EXPECT_EQ(curve->renderCount(), renders + 1);
    // The bar and the column above it carry the new colour.
    const uint32_t bar = frame->getBackBuffer()->pixel(kLeft + 52 * 2 + 20, kTop + 170);
    EXPECT_EQ(bar & 0xFFFFFFu, uint32_t(fresh.r) << 16 | uint32_t(fresh.g) << 8 | fresh.b);
    tick();
    render();
    EXPECT_EQ(curve->renderCount(), renders + 1);
}

TEST_F(CurveEditor, ValueHintNamesTheValueAboveTheStep)
{
    PtZone* z = addZone(kLevel, 6, 6, ModulationType::RawValue);
    select(kLevel, z, 7);
    tick();
    // Height 0.5 falls exactly on row 94 of 188, so the text can be compared to the last digit.
    press(at(6, 0.5f));
    tick();
    render();
    EXPECT_TRUE(editor->valuePopup->isVisible());
    EXPECT_EQ(editor->valuePopupLabel->getText(), "50.00%");
    const CRect hint = editor->valuePopup->getViewSize();
    // The hint is 120 by 48 pixels and follows the step horizontally: for step 6 it spans x 587 to
    // 707. Its vertical place is fixed, ending 14 pixels above the curve area.
    EXPECT_EQ(hint.left, kLeft + 52 * 6 - 32);
    EXPECT_EQ(hint.top, 930);
    EXPECT_EQ(hint.right, kLeft + 52 * 6 + 88);
    EXPECT_EQ(hint.bottom, 978);
    release(at(6, 0.5f));
    // The hint outlives the release for a while: it is still up after tick(100) and gone once
    // another 500 have passed.
    tick(100);
    EXPECT_TRUE(editor->valuePopup->isVisible());
    tick(500);
    EXPECT_FALSE(editor->valuePopup->isVisible());
}

// ---- editing ---------------------------------------------------------------------

TEST_F(CurveEditor, EveryGestureIsOneUndoEntryUndoneAndRedoneWordForWord)
{
    // One row of the table. act may check values in the middle of a drag; check runs after the
    // following tick and before the undo, so it sees the edited zones.
    struct Gesture
    {
        const char* name;
        std::function<void()> setup; // zones and the selection the press will make
        std::function<void()> act;   // mouse events through the frame
        uint32_t entries;            // 1, or 0 for a gesture that changes nothing
        const char* command;         // the entry's name
        std::function<void()> check; // what the musician sees afterwards
    };
    auto lfoAt = [&](int first, int last)
    {
        // The start values 0.4 and 0.2 are the base of the numbers expected in the LFO drags
        // below.
        PtZone* z = zoneOf(kLevel, first, last, ModulationType::LfoSine);
        z->params[0].value = 0.4f;
        z->params[0].amount = 0.2f;
        return z;
    };
    const Gesture gestures[] = {
        {"press on an empty step, stretch right, back", [&] { select(kLevel, lfoAt(20, 20), 0); },
         [&]
         {
             press(at(3, 0.5f));
             moveTo(at(6, 0.5f));
             moveTo(at(4, 0.5f));
             release(at(4, 0.5f));
         },
         1, "Zone Create",
         [&]
         {
             PtZone* z = zoneAt(3);
             // Inside a lambda ASSERT returns from the lambda only, so the loop still goes on to
             // the undo and redo checks.
             ASSERT_NE(z, nullptr);
             EXPECT_EQ(z->start.load(), 3u);
             EXPECT_EQ(z->end.load(), 6u); // grown, never shrunk
             // The type comes from the zone that was selected before the press, the LFO at step
             // 20.
             EXPECT_EQ(z->params[0].modulation(), ModulationType::LfoSine);
             EXPECT_EQ(context->selectedZone, z);
         }},
        {"a new zone stops at the next one", [&] { select(kLevel, lfoAt(8, 9), 0); },
         [&] { drag(at(5, 0.5f), at(12, 0.5f)); }, 1, "Zone Create",
         [&] { EXPECT_EQ(zoneAt(5)->end.load(), 7u); }},
        {"a press on the right edge column makes a zone at step 31",
         [&] { select(kLevel, lfoAt(0, 0), 0); },
         [&] { clickWith(CPoint(kLeft + 1664, kTop + 90), kLButton); }, 1, "Zone Create",
         [&] { ASSERT_NE(zoneAt(31), nullptr); }},
        {"From To, right half: the target",
         [&]
         {
             // The zone is 104 pixels wide, so its halves meet at the left edge of step 5. The
             // click at the centre of step 5 is 78 pixels in and falls in the right half.
             PtZone* z = zoneOf(kLevel, 4, 5, ModulationType::FromTo);
             z->params[0].value = 0.1f;
             select(kLevel, z, 0);
         },
         [&] { clickWith(at(5, 0.8f), kLButton); }, 1, "ZoneContainerParam",
         [&]
         {
             EXPECT_NEAR(rec(4).target, 0.8f, 0.006f);
             EXPECT_FLOAT_EQ(rec(4).value, 0.1f);
         }},
        {"From To, left half: the value",
         [&]
         {
             // The click lies 30 pixels in: right of the middle of step 4, yet in the left half of
             // the zone. So it is the zone that is split in two, not the step.
             PtZone* z = zoneOf(kLevel, 4, 5, ModulationType::FromTo);
             z->params[0].target = 0.3f;
             select(kLevel, z, 0);
         },
         [&] { clickWith(at(4, 0.8f, 30), kLButton); }, 1, "ZoneContainerParam",
         [&]
         {
             EXPECT_NEAR(rec(4).value, 0.8f, 0.006f);
             EXPECT_FLOAT_EQ(rec(4).target, 0.3f);
         }},
        {"Steptrain, Shift: one pulse more",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 2, 3, ModulationType::Steptrain);
             // Three pulses at height 0.4. Shift adds 1 to the whole part and ignores the
             // pointer's height of 0.9, giving 3.4.
             z->params[0].steps[1] = 2.4f;
             select(kLevel, z, 0);
         },
         [&] { clickWith(at(3, 0.9f), kLButton | kShift); }, 1, "ZoneContainerParam",
         [&] { EXPECT_NEAR(rec(2).steps[1], 3.4f, 1e-5f); }},
        {"Steptrain, Shift on four pulses: back to one",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 2, 3, ModulationType::Steptrain);
             // Four pulses is the most a step can have, so the whole part wraps from 3 to 0 and
             // the height of 0.4 stays.
             z->params[0].steps[1] = 3.4f;
             select(kLevel, z, 0);
         },
         [&] { clickWith(at(3, 0.9f), kLButton | kShift); }, 1, "ZoneContainerParam",
         [&] { EXPECT_NEAR(rec(2).steps[1], 0.4f, 1e-5f); }},
        {"Steptrain, plain press: the height",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 2, 3, ModulationType::Steptrain);
             // A plain press replaces the fraction and leaves the whole part alone: 2.4 becomes
             // 2.7, still three pulses.
             z->params[0].steps[1] = 2.4f;
             select(kLevel, z, 0);
         },
         [&] { clickWith(at(3, 0.7f), kLButton); }, 1, "ZoneContainerParam",
         [&] { EXPECT_NEAR(rec(2).steps[1], 2.7f, 0.006f); }},
        {"Stepsequencer, Shift: a line",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 0, 7, ModulationType::Stepsequencer);
             select(kLevel, z, 0);
         },
         [&]
         {
             // The press sets the line's starting point at step 2 without Shift; the Shift move
             // then interpolates to the pointer, giving 0.2, 0.3, 0.4, 0.5 and 0.6.
             press(at(2, 0.2f));
             moveTo(at(6, 0.6f), kLButton | kShift);
             release(at(6, 0.6f), kLButton | kShift);
         },
         1, "ZoneContainerParam",
         [&]
         {
             for (int s = 2; s <= 6; ++s)
                 EXPECT_NEAR(rec(0).steps[s], 0.2f + 0.1f * float(s - 2), 0.006f) << s;
             EXPECT_FLOAT_EQ(rec(0).steps[7], 0.0f);
         }},
        {"Stepsequencer, Shift and Alt: a flat line",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 0, 7, ModulationType::Stepsequencer);
             select(kLevel, z, 0);
         },
         [&]
         {
             press(at(2, 0.2f));
             moveTo(at(6, 0.6f), kLButton | kShift | kAlt);
             release(at(6, 0.6f), kLButton | kShift | kAlt);
         },
         1, "ZoneContainerParam",
         [&]
         {
             // The pointer's height goes to all steps of the line, including step 2, which the
             // press had first set to 0.2.
             for (int s = 2; s <= 6; ++s)
                 EXPECT_NEAR(rec(0).steps[s], 0.6f, 0.006f) << s;
         }},
        {"Stepsequencer, a fast sweep fills the steps it crossed",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 0, 7, ModulationType::Stepsequencer);
             select(kLevel, z, 0);
         },
         [&]
         {
             press(at(1, 0.5f));
             // One jump over several steps writes the new height to the steps left behind, 1 to 4,
             // so step 1 loses the 0.5 of its press. Step 5, just entered, keeps its old value
             // until the next move within it.
             moveTo(at(5, 0.9f));
             for (int s = 1; s <= 4; ++s)
                 EXPECT_NEAR(rec(0).steps[s], 0.9f, 0.006f) << s;
             EXPECT_FLOAT_EQ(rec(0).steps[5], 0.0f);
             moveTo(at(5, 0.7f, 30));
             release(at(5, 0.7f, 30));
         },
         1, "ZoneContainerParam", [&] { EXPECT_NEAR(rec(0).steps[5], 0.7f, 0.006f); }},
        {"LFO, Shift up 100 px: more amount; then the value moves without a jump",
         [&] { select(kLevel, lfoAt(10, 12), 0); },
         [&]
         {
             const CPoint p = at(11, 0.5f);
             press(p, kLButton | kShift);
             // A travel of 200 pixels counts as 1.0, so 100 pixels up raise the amount from 0.2 to
             // 0.7.
             moveTo(CPoint(p.x, p.y - 100), kLButton | kShift);
             EXPECT_NEAR(rec(10).amount, 0.7f, 1e-5f);
             EXPECT_FLOAT_EQ(rec(10).value, 0.4f);
             // Once Shift is let go, only the travel since the last move counts: 20 pixels add 0.1
             // and give 0.5. Measured from the press it would have been 120 pixels, or 0.6 more.
             moveTo(CPoint(p.x, p.y - 120));
             release(CPoint(p.x, p.y - 120));
         },
         1, "ZoneContainerParam", [&] { EXPECT_NEAR(rec(10).value, 0.5f, 1e-5f); }},
        {"LFO, Alt drag: the speed", [&] { select(kLevel, lfoAt(10, 12), 0); },
         [&]
         {
             const CPoint p = at(11, 0.5f);
             press(p, kLButton | kAlt);
             // lfoAt() does not set the speed, so the expected 0.2 rests on a new zone's default
             // speed as well as on these 20 pixels.
             moveTo(CPoint(p.x, p.y + 20), kLButton | kAlt);
             release(CPoint(p.x, p.y + 20), kLButton | kAlt);
         },
         1, "ZoneContainerParam", [&] { EXPECT_NEAR(rec(10).speed, 0.2f, 1e-5f); }},
        {"a Shift press on an LFO that is not dragged changes nothing: no entry",
         [&] { select(kLevel, lfoAt(10, 12), 0); },
         [&] { clickWith(at(11, 0.9f), kLButton | kShift); }, 0, "", [] {}},
        {"a press at the value the step already has: no entry",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 2, 2, ModulationType::RawValue);
             // The click is at the top row of step 2 (130 = 2 * 52 + 26), which means exactly 1.0,
             // so no pixel rounding can turn it into a small change.
             z->params[0].value = 1.0f;
             select(kLevel, z, 0);
         },
         [&] { clickWith(CPoint(kLeft + 130, kTop), kLButton); }, 0, "", [] {}},
        {"wheel: ten notches, one entry",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 6, 6, ModulationType::RawValue);
             z->params[0].value = 0.2f;
             select(kLevel, z, 0);
         },
         [&]
         {
             // Each notch adds 0.05, so ten take the value from 0.2 to 0.7, and the series is kept
             // as one entry.
             for (int i = 0; i < 10; ++i)
                 wheel(at(6, 0.5f), 1.0f);
         },
         1, "ZoneContainerParam", [&] { EXPECT_NEAR(rec(6).value, 0.7f, 1e-5f); }},
        {"wheel with Shift: fine steps",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 6, 6, ModulationType::Stepsequencer);
             z->params[0].steps[0] = 0.5f;
             select(kLevel, z, 0);
         },
         [&]
         {
             // With Shift a notch is 0.005, a tenth of the normal step, so two of them lead from
             // 0.5 to 0.49.
             wheel(at(6, 0.5f), -1.0f, kShift);
             wheel(at(6, 0.5f), -1.0f, kShift);
         },
         1, "ZoneContainerParam", [&] { EXPECT_NEAR(rec(6).steps[0], 0.49f, 1e-5f); }},
        {"menu: a single step keeps the height",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 2, 4, ModulationType::Steptrain);
             z->params[0].steps[1] = 2.4f;
             select(kLevel, z, 0);
         },
         [&]
         {
             EXPECT_EQ(press(at(3, 0.5f), kRButton), kMouseHandledNoMore);
             release(at(3, 0.5f), kRButton);
             // Acts on step 3, where the right press was, and so on steps[1] of the zone. The
             // whole part is cleared and the fraction of 0.4 stays.
             chooseFromMenu(PtModulationSequencer::kMenuSingleStep);
         },
         1, "Zone Backup", [&] { EXPECT_NEAR(rec(2).steps[1], 0.4f, 1e-5f); }},
        {"menu: randomize on the Vinyl lane's first parameter stays a raw value",
         [&]
         {
             // Starts as an LFO on purpose, so finding RawValue afterwards shows that randomizing
             // really set the type.
             PtZone* z = zoneOf(kVinyl, 2, 4, ModulationType::LfoSine);
             select(kVinyl, z, 0);
         },
         [&]
         {
             press(at(3, 0.5f), kRButton);
             release(at(3, 0.5f), kRButton);
             chooseFromMenu(PtModulationSequencer::kMenuRandomize);
         },
         1, "Zone Backup",
         [&]
         { EXPECT_EQ(row(kVinyl).findZone(2)->params[0].modulation(), ModulationType::RawValue); }},
        {"menu: randomize the sequence of the zone's steps",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 2, 4, ModulationType::Stepsequencer);
             select(kLevel, z, 0);
         },
         [&]
         {
             press(at(3, 0.5f), kRButton);
             chooseFromMenu(PtModulationSequencer::kMenuRandomizeSequence);
         },
         1, "Zone Backup",
         [&]
         {
             EXPECT_NE(rec(2).steps[0], 0.0f);
             EXPECT_NE(rec(2).steps[2], 0.0f);
             EXPECT_FLOAT_EQ(rec(2).steps[3], 0.0f); // past the zone's three steps
         }},
        {"menu: init to knobvalue, apply to all: each zone from its own value",
         [&]
         {
             PtZone* a = zoneOf(kLevel, 1, 2, ModulationType::Stepsequencer);
             PtZone* b = zoneOf(kLevel, 4, 6, ModulationType::Stepsequencer);
             zoneOf(kLevel, 7, 7, ModulationType::LfoSine)->params[0].steps[0] = 0.9f;
             a->params[0].value = 0.25f;
             b->params[0].value = 0.75f;
             select(kLevel, a, 0);
             // Written directly, since the loop ticks after every setup and clears the flag before
             // the next one.
             client->applyToAllZones = 1.0f;
         },
         [&]
         {
             press(at(1, 0.5f), kRButton);
             chooseFromMenu(PtModulationSequencer::kMenuInitToKnob);
         },
         1, "Zone Backup",
         [&]
         {
             EXPECT_FLOAT_EQ(rec(1).steps[1], 0.25f);
             // Zone a has only two steps, so its third entry must stay untouched.
             EXPECT_FLOAT_EQ(rec(1).steps[2], 0.0f);
             EXPECT_FLOAT_EQ(rec(4).steps[2], 0.75f);
             EXPECT_FLOAT_EQ(rec(7).steps[0], 0.9f) << "another type keeps its steps";
         }},
        {"menu: the pulse count the step already has changes nothing",
         [&]
         {
             PtZone* z = zoneOf(kLevel, 2, 4, ModulationType::Steptrain);
             // The whole part 1 already means two pulses, which is just what the Double Step entry
             // would set.
             z->params[0].steps[1] = 1.4f;
             select(kLevel, z, 0);
         },
         [&]
         {
             press(at(3, 0.5f), kRButton);
             chooseFromMenu(PtModulationSequencer::kMenuDoubleStep);
         },
         0, "", [] {}},
    };
    uint64_t ids = 100;
    for (const Gesture& g : gestures)
    {
        SCOPED_TRACE(g.name);
        for (int lane : {kLevel, kVinyl})
        {
            row(lane).clearRowZones(true);
            // The counter moves on for each row and gesture: the first gesture starts at 200 and
            // 300, the second at 400 and 500.
            row(lane).nextZoneId = ids += 100; // no zone takes an earlier gesture's id
        }
        client->applyToAllZones = 0.0f;
        g.setup();
        tick();
        // Snapshot after the setup has settled, the reference that the undo must restore in full.
        const std::vector<uint32_t> before = state();
        const uint32_t depth = undoDepth();
        g.act();
        tick();
        g.check();
        const std::vector<uint32_t> after = state();
        EXPECT_EQ(undoDepth(), depth + g.entries);
        if (g.entries == 0)
        {
            EXPECT_EQ(after, before);
            // With no entry of its own, an undo here would take back an earlier gesture's edit.
            continue;
        }
        // Without a real difference the undo and redo comparisons below would pass even if neither
        // did anything.
        EXPECT_NE(after, before);
        EXPECT_STREQ(topName(), g.command);
        kvUndoStep(*client);
        tick();
        EXPECT_EQ(state(), before) << "undo";
        kvRedoStep(*client);
        tick();
        EXPECT_EQ(state(), after) << "redo";
    }
}

// The values by step: a goes from 0.5 to 0.4 in one entry, b to 0.55, both to 0.6 with
// apply-to-all, then b alone to 0.3 by the press and on to 0.35.
TEST_F(CurveEditor, WheelSeriesMergeOnlyOnOneZoneParameterAndScope)
{
    PtZone* a = zoneOf(kLevel, 2, 2, ModulationType::RawValue);
    PtZone* b = zoneOf(kLevel, 5, 5, ModulationType::RawValue);
    a->params[0].value = b->params[0].value = 0.5f;
    select(kLevel, a, 0);
    setApplyToAll(false);
    const uint32_t depth = undoDepth();
    wheel(at(2, 0.5f), -1.0f);
    wheel(at(2, 0.5f), -1.0f);
    EXPECT_EQ(undoDepth(), depth + 1);
    wheel(at(5, 0.5f), 1.0f); // another zone
    EXPECT_EQ(undoDepth(), depth + 2);
    holdCtrl(true); // apply-to-all now on: a new series
    EXPECT_TRUE(panel->applyToAllShown());
    wheel(at(5, 0.5f), 1.0f);
    EXPECT_EQ(undoDepth(), depth + 3);
    // The all-zone step gives the other zone the resulting value, 0.6, and does not add 0.05 to
    // its own 0.4, which would give 0.45.
    EXPECT_NEAR(a->params[0].value, 0.6f, 1e-5f) << "the all-zone step reached it";
    holdCtrl(false);
    // A press between wheel steps ends the series.
    press(at(5, 0.3f));
    release(at(5, 0.3f));
    wheel(at(5, 0.5f), 1.0f);
    // Two more entries, one for the press and one for the wheel step after it, which may not join
    // the series from before the press.
    EXPECT_EQ(undoDepth(), depth + 5);
    // Undo of the all-zone step gives both zones back.
    for (int i = 0; i < 3; ++i)
        kvUndoStep(*client);
    EXPECT_NEAR(a->params[0].value, 0.4f, 1e-5f);
    EXPECT_NEAR(b->params[0].value, 0.55f, 1e-5f);
}

TEST_F(CurveEditor, WheelOnASteppedParameterMovesBetweenItsPositions)
{
    KvEffect* real = engine->laneEffects[kLevel];
    FourPositions four(engine->hostContext);
    // The test unit lives on the stack, so the engine must get its own unit back before the
    // function ends.
    engine->laneEffects[kLevel] = &four;
    PtZone* z = addZone(kLevel, 3, 3, ModulationType::Stepsequencer);
    select(kLevel, z, 0);
    tick();
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i)
    {
        seen.push_back(z->params[0].steps[0]);
        wheel(at(3, 0.5f), 1.0f);
    }
    // Each value is read before its notch. A notch lands on the middle of a position, (n + 0.5) /
    // 4, hence 0.375, 0.625 and 0.875; the first 0.0 is the step's untouched value, which lies in
    // position 0.
    EXPECT_EQ(seen, (std::vector<float>{0.0f, 0.375f, 0.625f, 0.875f}));
    // The loop's fourth notch came at the last position and must have stayed there, as one notch
    // down now leads to 0.625.
    wheel(at(3, 0.5f), -1.0f);
    EXPECT_FLOAT_EQ(z->params[0].steps[0], 0.625f);
    // The checks above are EXPECTs, which carry on after a failure, so this line is reached even
    // then.
    engine->laneEffects[kLevel] = real;
}

TEST_F(CurveEditor, MenuEntriesByTypeAndPasteOnlyAfterCopy)
{
    struct Case
    {
        ModulationType type;
        std::vector<std::string> entries;
    };
    const Case cases[] = {
        {ModulationType::Stepsequencer,
         {"Copy", "Paste", "Randomize", "Randomize Sequence", "Init to knobvalue"}},
        {ModulationType::Steptrain,
         {"Copy", "Paste", "Randomize", "Randomize Sequence", "Init to knobvalue", "Single Step",
          "Double Step", "Tripple Step", "Quadruple Step"}},
        {ModulationType::LfoSquare, {"Copy", "Paste", "Randomize"}},
    };
    for (const Case& c : cases)
    {
        row(kLevel).clearRowZones(true);
        addZone(kLevel, 4, 5, c.type);
        // No zone is selected beforehand; the entries follow from the type of the zone under the
        // right press.
        press(at(4, 0.5f), kRButton);
        release(at(4, 0.5f), kRButton);
        KvOptionMenu* menu = curve->getContextMenu();
        EXPECT_TRUE(menu->isPopupOpen());
        std::vector<std::string> texts;
        for (int32_t i = 0; i < menu->getEntryCount(); ++i)
        {
            std::string t;
            menu->getEntryText(i, t);
            texts.push_back(t);
        }
        EXPECT_EQ(texts, c.entries) << int(c.type);
        menu->closePopup();
    }
    // Paste does nothing until something was copied; Copy leaves no entry.
    row(kLevel).clearRowZones(true);
    PtZone* from = addZone(kLevel, 1, 1, ModulationType::LfoSquare);
    from->params[0].amount = -0.25f;
    PtZone* to = addZone(kLevel, 6, 6, ModulationType::RawValue);
    // Limits the paste to the zone that was clicked; otherwise the source could be written too.
    client->applyToAllZones = 0.0f;
    tick();
    const uint32_t depth = undoDepth();
    // This paste has to come before the copy, as it tests the state in which nothing has been
    // copied yet.
    press(at(6, 0.5f), kRButton);
    chooseFromMenu(PtModulationSequencer::kMenuPaste);
    EXPECT_EQ(undoDepth(), depth);
    EXPECT_EQ(to->params[0].modulation(), ModulationType::RawValue);
    press(at(1, 0.5f), kRButton);
    chooseFromMenu(PtModulationSequencer::kMenuCopy);
    EXPECT_EQ(undoDepth(), depth);
    press(at(6, 0.5f), kRButton);
    chooseFromMenu(PtModulationSequencer::kMenuPaste);
    EXPECT_EQ(undoDepth(), depth + 1);
    EXPECT_EQ(to->params[0].modulation(), ModulationType::LfoSquare);
    EXPECT_FLOAT_EQ(to->params[0].amount, -0.25f);
    // A copy draws as its source: the seeds travel with it.
    EXPECT_EQ(to->params[0].startSeed.load(), from->params[0].startSeed.load());
}

TEST_F(CurveEditor, ANewZoneDrawsTheRandomWalkOfTheZoneItCopies)
{
    PtZone* source = addZone(kLevel, 20, 20, ModulationType::Random);
    source->params[0].startSeed = 987654;
    source->params[0].speed = 0.7f;
    select(kLevel, source, 0);
    tick();
    // Start and end are the same point, so the press on the empty step makes a zone of one step,
    // as wide as the source at step 20.
    drag(at(3, 0.5f), at(3, 0.5f));
    PtZone* copy = zoneAt(3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->params[0].startSeed.load(), 987654);
    render();
    // Value and scale as the source: the same walk, pixel for pixel.
    copy->params[0].value = source->params[0].value.load();
    curve->invalidateCurve();
    render();
    for (int k = 0; k < 52; ++k)
        ASSERT_EQ(curve->overlay()[52 * 3 + k], curve->overlay()[52 * 20 + k]) << k;
}

TEST_F(CurveEditor, DraggingARawValueOfThePlayingZoneIsHeardAtOnce)
{
    PtZone* playing = zoneOf(kLevel, 0, 3, ModulationType::RawValue);
    PtZone* other = zoneOf(kLevel, 6, 7, ModulationType::RawValue);
    select(kLevel, playing, 0);
    setApplyToAll(false);
    engine->playingZone[kLevel] = playing;
    KvEffect* unit = engine->laneEffects[kLevel];
    press(at(1, 0.5f));
    moveTo(at(1, 0.8f));
    // Read while the button is still down: the lane's unit follows the drag itself and does not
    // wait for the release.
    EXPECT_NEAR(unit->value(0), 0.8f, 0.006f);
    release(at(1, 0.8f));
    // Another zone's value waits for that zone to start.
    drag(at(6, 0.5f), at(6, 0.2f));
    EXPECT_NEAR(other->params[0].value, 0.2f, 0.006f);
    // The edit of the zone that is not playing is stored in its record, while the unit keeps the
    // 0.8 of the playing one.
    EXPECT_NEAR(unit->value(0), 0.8f, 0.006f);
    engine->playingZone[kLevel] = nullptr;
}
