// The step-curve editor in the open editor (headless, zoom 1.0): one full render of the
// strip with its 33 curve buffers for 32 one-step LFO zones, and one drag event over a
// 32-step Stepsequencer zone with the redraw that follows it (what 100 events per second
// cost the UI thread), and one tick while an Envelope Follower's level moves.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "views/KvUniClientEditor.h"
#include "views/PtModulationSequencer.h"
#include "views/PtModulationView.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
// Each benchmark builds its own scene, puts zones on one lane of the current pattern, selects a
// zone through the edit context and ticks once before the timed loop. From there the paths differ:
// one calls the curve's render directly, one sends mouse events through the frame, and one writes
// a follower level for the editor's idle to pick up. The render counters are running totals read
// after the loop, so they include renders made during setup.
constexpr int kLevel = 13;

struct CurveScene
{
    CurveScene()
    {
        kvUseBundleFonts();
        previous = setEditorFactory(kvMakeUniClientEditor);
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        // The raw pointer is taken before ownership moves into openOn, so the benchmarks can still
        // set the mouse and force updates.
        auto w = std::make_unique<KvHeadlessWindow>();
        window = w.get();
        opened = editor && editor->openOn(std::move(w));
        // On failure engine and curve stay null, so a benchmark must test opened before it calls
        // row(), select() or tick().
        if (!opened) return;
        engine = client->getPatternEngine();
        curve = editor->modulationView->getCurveEditor();
    }
    ~CurveScene()
    {
        // The editor came from the client, so it is closed while the client still exists; the
        // earlier factory goes back last.
        if (editor) editor->close();
        client.reset();
        setEditorFactory(previous);
    }
    PtEffectRow& row() { return engine->rows[engine->currentPattern][kLevel]; }
    void select(PtZone* zone)
    {
        PtSelectionSnapshot s;
        s.pattern = engine->currentPattern;
        s.lane = kLevel;
        s.zone = PtGuiHelper::refOf(row(), zone);
        client->editContext->applySelection(s);
        client->editContext->inform(PtGuiHelper::SelectionChanged);
    }
    void tick()
    {
        // The fake clock moves only here, one 25 ms tick at a time, and before idle so that the
        // tick sees the new time.
        KvFakeClock::now += 25;
        editor->idle();
    }

    KvFakeHost host;
    KvFakeClock clock;
    KvEditorFactory previous = nullptr;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;
    KvHeadlessWindow* window = nullptr;
    PtPatternEngine* engine = nullptr;
    PtModulationSequencer* curve = nullptr;
    bool opened = false;
};

void BM_CurveRender32LfoZones(benchmark::State& state)
{
    CurveScene s;
    if (!s.opened) return state.SkipWithError("the editor did not open");
    const ModulationType shapes[] = {ModulationType::LfoSine, ModulationType::LfoSquare,
                                     ModulationType::LfoTriangular, ModulationType::LfoSawtooth};
    for (int i = 0; i < 32; ++i)
    {
        PtZone* zone = s.row().findOrCreateZone(i);
        PtParameterData& r = zone->params[0];
        r.type = uint8_t(shapes[i % 4]);
        r.value = 0.3f;
        r.amount = 0.6f;
        // Speed runs from 0 at zone 0 to 1 at zone 31, so no two zones share a speed even where
        // the shape repeats: zones 1 and 5 are both LfoSquare.
        r.speed = float(i) / 31.0f;
    }
    s.select(s.row().findZone(0));
    s.tick();
    COffscreenContext image(PtModulationSequencer::kWidth, PtModulationSequencer::kHeight);
    for (auto _ : state)
        s.curve->renderCurve(&image);
    state.counters["renders"] = double(s.curve->renderCount());
}
BENCHMARK(BM_CurveRender32LfoZones)->Unit(benchmark::kMillisecond);

void BM_CurveDragOverStepsequencer(benchmark::State& state)
{
    CurveScene s;
    if (!s.opened) return state.SkipWithError("the editor did not open");
    PtZone* zone = s.row().findOrCreateZone(0);
    // The end step is inclusive: 0 to 31 makes 32 steps.
    zone->end = 31;
    zone->params[0].type = uint8_t(ModulationType::Stepsequencer);
    zone->params[0].smooth = 0.3f;
    s.select(zone);
    s.tick();
    KvFrame* frame = s.editor->getFrame();
    const CRect strip = s.curve->getViewSize();
    CPoint p(strip.left + 10, strip.top + 94);
    // The button stays down for the whole loop, so every move belongs to one drag.
    frame->onMouseDown(p, kLButton, 0);
    int32_t x = 0;
    int32_t dx = 7;
    for (auto _ : state)
    {
        // One pointer event, then the tick's redraw of what it changed.
        x += dx;
        // Turns the sweep at either edge; x can pass the last column by up to 6 pixels before it
        // comes back.
        if (x <= 0 || x >= strip.width() - 1) dx = -dx;
        // The height jumps between events: x = 7 gives 20 + 91 = 111, x = 14 gives 20 + 182 % 150
        // = 52.
        CPoint at(strip.left + x, strip.top + 20 + (x * 13) % 150);
        s.window->mouse = at;
        frame->onMouseMoved(at, kLButton, 0);
        frame->idle();
    }
    frame->onMouseUp(p, kLButton, 0);
    state.counters["renders"] = double(s.curve->renderCount());
}
BENCHMARK(BM_CurveDragOverStepsequencer)->Unit(benchmark::kMillisecond);

void BM_CurveTickWithMovingEnvelopeLevel(benchmark::State& state)
{
    CurveScene s;
    if (!s.opened) return state.SkipWithError("the editor did not open");
    PtZone* zone = s.row().findOrCreateZone(8);
    zone->end = 15;
    PtParameterData& r = zone->params[0];
    r.type = uint8_t(ModulationType::EnvelopeFollower);
    r.value = 0.2f;
    r.depth = 0.4f;
    s.select(zone);
    // No audio runs here, so the playing mark is set by hand and cleared after the loop.
    s.engine->playingZone[kLevel] = zone;
    s.tick();
    // Draws everything once, so the first timed tick does not pay for redraws left over from
    // setup.
    s.editor->getFrame()->invalid();
    s.window->update();
    PtLaneSlot* slot = s.engine->laneSlots[kLevel];
    int i = 0;
    for (auto _ : state)
    {
        // Climbs from 0.02 to 0.78 in steps of 0.02, then drops to 0, so the level differs on
        // every tick.
        slot->followers[0].level = 0.02 * double(++i % 40);
        s.tick();
    }
    s.engine->playingZone[kLevel] = nullptr;
    state.counters["renders"] = double(s.curve->renderCount());
    // Counted apart from full renders, to show which kind of redraw the ticks caused.
    state.counters["levelRenders"] = double(s.curve->levelRenderCount());
}
BENCHMARK(BM_CurveTickWithMovingEnvelopeLevel)->Unit(benchmark::kMicrosecond);
} // namespace
