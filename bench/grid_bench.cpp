// The sequencer grid: its draw with the static picture cached and rebuilt, the whole
// editor redrawn with a full state (12 patterns x 14 lanes x 32 zones), and one second
// of the editor's own work at 120 BPM with zones playing on every lane.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "views/KvUniClientEditor.h"
#include "views/PtMain.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace
{
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct GridEditor
{
    GridEditor()
    {
        kvUseBundleFonts();
        previous = setEditorFactory(kvMakeUniClientEditor);
        host.logCalls = false;
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        engine = client->getPatternEngine();
    }
    ~GridEditor()
    {
        if (editor) editor->close();
        client.reset();
        setEditorFactory(previous);
    }
    /// Every pattern full: 32 one-step zones on each of the 14 lanes; a mixed order.
    void fill()
    {
        for (auto& pattern : engine->rows)
            for (PtEffectRow& row : pattern)
            {
                row.clearRowZones(true);
                for (int s = 0; s < 32; ++s)
                    row.findOrCreateZone(s);
            }
        for (int i = 0; i < 14; ++i)
            engine->order[i] = (i * 5) % 14;
        for (auto& on : engine->laneOn)
            on = 1.0f;
    }
    bool open(float zoom = 1.0f)
    {
        editor->setZoom(zoom, true);
        return editor->openOn(std::make_unique<KvHeadlessWindow>());
    }

    KvFakeHost host;
    KvEditorFactory previous = nullptr;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;
    PtPatternEngine* engine = nullptr;
};
} // namespace

// Arg 0: the static picture cached (one copy and the markers, then the children);
// arg 1: rebuilt first (background, 14 labels with names, 14 row backgrounds).
void BM_GridDraw(benchmark::State& state)
{
    GridEditor g;
    g.fill();
    if (!g.open()) return state.SkipWithError("the editor did not open");
    PtMain* grid = g.editor->mainView;
    COffscreenContext* target = g.editor->getFrame()->getBackBuffer();
    const bool rebuild = state.range(0) != 0;
    grid->draw(target);
    for (auto _ : state)
    {
        if (rebuild) grid->layoutRows();
        grid->draw(target);
        benchmark::DoNotOptimize(target->pixel(400, 300));
    }
}
BENCHMARK(BM_GridDraw)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The whole window redrawn with every pattern full; arg: the zoom in percent.
void BM_EditorFullRedrawFullState(benchmark::State& state)
{
    GridEditor g;
    g.fill();
    if (!g.open(float(state.range(0)) / 100.0f)) return state.SkipWithError("no editor");
    KvFrame* frame = g.editor->getFrame();
    g.editor->idle();
    for (auto _ : state)
    {
        frame->invalid();
        frame->getPlatformWindow()->update();
        benchmark::DoNotOptimize(frame->getBackBuffer()->pixel(100, 100));
    }
}
BENCHMARK(BM_EditorFullRedrawFullState)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// One second at 120 BPM with zones playing on every lane: 40 ticks of 25 ms and eight
// sixteenth steps, each step moving the play marker and the loop bar's mark.
// core_pct: that second's CPU time as a share of one core.
void BM_EditorSecondAt120BpmZonesPlaying(benchmark::State& state)
{
    GridEditor g;
    g.fill();
    if (!g.open()) return state.SkipWithError("the editor did not open");
    g.engine->currentStep = 0;
    for (int i = 0; i < 4; ++i)
        g.editor->idle();
    int32_t step = 0;
    double cpu = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadSeconds();
        for (int tick = 0; tick < 40; ++tick)
        {
            if (tick % 5 == 0)
            {
                step = (step + 1) % 8;
                g.engine->currentStep = step;
                for (int lane = 0; lane < 14; ++lane)
                    g.engine->playingZone[lane] = &g.engine->rows[0][lane].zones[step];
            }
            g.editor->idle();
        }
        cpu += threadSeconds() - t0;
    }
    state.counters["core_pct"] = 100.0 * cpu / double(state.iterations());
}
BENCHMARK(BM_EditorSecondAt120BpmZonesPlaying)->Unit(benchmark::kMillisecond);
