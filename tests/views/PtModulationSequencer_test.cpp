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
#include <string>

namespace
{
constexpr int kLevel = 13; // "Volume" (sub-parameter 0) is unipolar
constexpr int kVinyl = 4;
constexpr int32_t kLeft = 307;
constexpr int32_t kTop = 992;

/// A lane unit whose first parameter has four positions.
constexpr float kFour[] = {4.0f};
constexpr KvParameterSpec kFourSpec[] = {{.name = "Four", .defaultValue = 0.0f, .steps = kFour},
                                         {.name = "Free", .defaultValue = 0.5f}};
class FourPositions : public KvTableEffect
{
public:
    explicit FourPositions(KvSystemInfo* context) : KvTableEffect(13, "Four", kFourSpec, context) {}
};

class CurveEditor : public PtModulationScene
{
protected:
    void SetUp() override
    {
        PtModulationScene::SetUp();
        curve = panel->getCurveEditor();
        ASSERT_NE(curve, nullptr);
        select(kLevel, nullptr, 0);
        tick();
    }
    /// The point over step at value v (0 bottom .. 1 top).
    static CPoint at(int step, float v, int dx = 26)
    {
        return CPoint(kLeft + 52 * step + dx, kTop + int32_t(std::lround((1.0f - v) * 188.0f)));
    }
    PtZone* zoneAt(int step) { return row(kLevel).findZone(step); }
    PtParameterData& rec(int step) { return zoneAt(step)->params[0]; }
    COffscreenContext& render()
    {
        frame->invalid();
        window->update();
        return *frame->getBackBuffer();
    }
    void setApplyToAll(bool on)
    {
        client->applyToAllZones = on ? 1.0f : 0.0f;
        tick();
    }
    void drag(CPoint from, CPoint to, int32_t buttons = kLButton)
    {
        press(from, buttons);
        moveTo(to, buttons);
        release(to, buttons);
    }
    void chooseFromMenu(int32_t entry)
    {
        KvOptionMenu* menu = curve->getContextMenu();
        menu->closePopup();
        menu->setValue(float(entry));
        curve->valueChanged(menu);
    }
    const char* topName() const
    {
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
        PtZone* z = addZone(kLevel, step, step + 1, t);
        PtParameterData& r = z->params[0];
        r.value = 0.3f;
        r.amount = 0.5f;
        r.speed = 0.2f;
        r.target = 0.9f;
        r.depth = 0.3f;
        for (int i = 0; i < 32; ++i)
            r.steps[i] =
                t == ModulationType::Steptrain ? 1.7f + float(i % 2) : 0.2f + 0.3f * float(i % 3);
        step += 3;
    }
    select(kLevel, zoneAt(6), 0);
    tick();
    render();
    COffscreenContext shot(2048, 250);
    frame->getBackBuffer()->copyFrom(&shot, CRect(0, 0, 2048, 250), CPoint(0, 930));
    EXPECT_TRUE(shot.writePng(kvArtefactPath("curve-editor-types.png")));
    // Each zone's columns are lane-coloured; the free step between zones is not.
    COffscreenContext& b = *frame->getBackBuffer();
    EXPECT_NE(b.pixel(kLeft + 52 * 2 + 26, kTop + 20), b.pixel(kLeft + 52 * 1 + 26, kTop + 20));
}

TEST_F(CurveEditor, ZoneFramesShowScopeAndHover)
{
    // A point of the frame's left cap that every state covers, the three differently.
    int32_t fx = -1, fy = 94;
    for (int32_t x = 0; x < 8 && fx < 0; ++x)
    {
        const uint32_t a = bitmapPixel(1105, x, fy), b = bitmapPixel(1105, x, fy + 188),
                       c = bitmapPixel(1105, x, fy + 376);
        if (a >> 24 && b >> 24 && c >> 24 == 255 && a != b && b != c) fx = x;
    }
    ASSERT_GE(fx, 0) << "the frame states look alike";
    addZone(kLevel, 2, 3, ModulationType::RawValue);   // in the loop (0..8)
    addZone(kLevel, 10, 11, ModulationType::RawValue); // outside it
    select(kLevel, nullptr, 0);
    pointAt(CPoint(10, 10));
    setApplyToAll(false);
    auto probe = [&](int start) { return render().pixel(kLeft + 52 * start + 1 + fx, kTop + fy); };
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
                const int expected =
                    int((f >> shift) & 0xFF) + int((u >> shift) & 0xFF) * (255 - alpha) / 255;
                match = match && std::abs(expected - int((p >> shift) & 0xFF)) <= 2;
            }
            if (match) return s;
        }
        return -2;
    };
    struct Case
    {
        const char* name;
        bool all, linked;
        int hover; // step under the pointer, -1 none
        int expected2, expected10;
    };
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
    select(kLevel, zoneAt(10), 0);
    tick();
    EXPECT_EQ(state(10), 1);
    EXPECT_EQ(state(2), -1);
}

TEST_F(CurveEditor, CornerMarksRoundEveryStepOfASequenceButOnlyTheEndsOfOtherZones)
{
    const uint32_t corner = bitmapPixel(1103, 0, 0);
    ASSERT_EQ(corner >> 24, 255u) << "the top-left corner's outer pixel is transparent";
    for (ModulationType t : {ModulationType::Stepsequencer, ModulationType::Steptrain})
    {
        row(kLevel).clearRowZones(true);
        PtZone* z = addZone(kLevel, 4, 7, t);
        z->params[0].value = 0.5f;
        for (int i = 0; i < 4; ++i)
            z->params[0].steps[i] = 0.5f;
        select(kLevel, nullptr, 0);
        curve->invalidateCurve();
        render();
        const COffscreenContext* image = curve->getCurveImage();
        ASSERT_NE(image, nullptr);
        auto cornered = [&](int s)
        { return const_cast<COffscreenContext*>(image)->pixel(52 * s + 1, 0) == corner; };
        const bool sequence = t == ModulationType::Stepsequencer;
        EXPECT_TRUE(cornered(4)) << int(t);
        for (int s : {5, 6, 7})
            EXPECT_EQ(cornered(s), sequence) << int(t) << " step " << s;
    }
}

TEST_F(CurveEditor, RawValueBarAndTheAutomatedHalfColour)
{
    PtZone* z = addZone(kLevel, 3, 4, ModulationType::RawValue);
    z->params[0].value = 0.5f;
    select(kLevel, nullptr, 0);
    tick();
    const uint32_t full = render().pixel(kLeft + 52 * 3 + 20, kTop + 150);
    const uint32_t above = frame->getBackBuffer()->pixel(kLeft + 52 * 3 + 20, kTop + 80);
    EXPECT_NE(full, above) << "the bar ends at half height";
    const PtColour lane = context->laneColour(kLevel);
    EXPECT_EQ(full & 0xFFFFFFu, uint32_t(lane.r) << 16 | uint32_t(lane.g) << 8 | lane.b);
    // Automation overrides the value: the bar is drawn in half the colour.
    const int host = context->selectedHostParameter();
    client->prioritizeAutomation = 1;
    client->lastAutomationValues[host] = 0.7f;
    tick();
    const uint32_t half = render().pixel(kLeft + 52 * 3 + 20, kTop + 150);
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
    const uint64_t renders = curve->renderCount();
    for (int i = 0; i < 100; ++i)
        tick();
    render();
    EXPECT_EQ(curve->renderCount(), renders);

    // A watched knob: one render.
    lfo->params[0].speed = 0.9f;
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
        slot->followers[0].level = 0.05 * (i % 20);
        tick();
    }
    EXPECT_EQ(curve->renderCount(), renders + 2);
    EXPECT_GT(curve->levelRenderCount(), 20u);
    // The level drawn is the level heard: value + 2 x amount x envelope.
    slot->followers[0].level = 1.0;
    tick();
    const int32_t top = 188 - int32_t(188.0f * std::min(1.0f, 0.2f + 2.0f * 0.4f * 1.0f));
    COffscreenContext& b = *frame->getBackBuffer();
    const PtColour lane = context->laneColour(kLevel);
    const uint32_t colour = uint32_t(lane.r) << 16 | uint32_t(lane.g) << 8 | lane.b;
    EXPECT_EQ(b.pixel(x, kTop + top + 2) & 0xFFFFFFu, colour);
    EXPECT_NE(b.pixel(x, kTop + top - 3) & 0xFFFFFFu, colour);
    engine->playingZone[kLevel] = nullptr;
}

TEST_F(CurveEditor, AColourChangeRecoloursOnTheNextTickWithOneRender)
{
    PtZone* z = addZone(kLevel, 2, 2, ModulationType::RawValue);
    z->params[0].value = 0.1f;
    select(kLevel, nullptr, 0);
    tick();
    render();
    const uint64_t renders = curve->renderCount();
    const PtColour fresh = *PtGuiHelper::paletteColour(7);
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
    press(at(6, 0.5f));
    tick();
    render();
    EXPECT_TRUE(editor->valuePopup->isVisible());
    EXPECT_EQ(editor->valuePopupLabel->getText(), "50.00%");
    const CRect hint = editor->valuePopup->getViewSize();
    EXPECT_EQ(hint.left, kLeft + 52 * 6 - 32);
    EXPECT_EQ(hint.top, 930);
    EXPECT_EQ(hint.right, kLeft + 52 * 6 + 88);
    EXPECT_EQ(hint.bottom, 978);
    release(at(6, 0.5f));
    tick(100);
    EXPECT_TRUE(editor->valuePopup->isVisible());
    tick(500);
    EXPECT_FALSE(editor->valuePopup->isVisible());
}
