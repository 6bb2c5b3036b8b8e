// The effect panel: a lane switch (the layout rebuilt and five images re-tinted, two of
// them 127-frame strips), the panel's own per-tick idle, and the editor's tick and one
// second at 120 BPM with the panel built and a zone of the selected lane playing.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvPlatformWindow.h"
#include "views/KvUniClientEditor.h"
#include "views/PtGenericFXView.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{
struct PanelEditor
{
    PanelEditor()
    {
        kvUseBundleFonts();
        previous = setEditorFactory(kvMakeUniClientEditor);
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        editor->openOn(std::make_unique<KvHeadlessWindow>());
        engine = client->getPatternEngine();
        panel = editor->effectView;
    }
    ~PanelEditor()
    {
        editor->close();
        client.reset();
        setEditorFactory(previous);
    }
    /// Selects lane with a zone over its first steps that the sequencer plays.
    PtZone* selectPlaying(int lane)
    {
        PtZone* z = engine->rows[engine->currentPattern][lane].findOrCreateZone(0);
        z->end = 7;
        engine->playingZone[lane] = z;
        PtGuiHelper& c = *client->editContext;
        c.selectedLane = lane;
        c.selectedZone = z;
        c.laneZone[lane] = z;
        c.inform(PtGuiHelper::SelectionChanged);
        editor->idle();
        return z;
    }

    KvFakeHost host;
    KvEditorFactory previous;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;
    PtPatternEngine* engine = nullptr;
    PtGenericFXView* panel = nullptr;
};

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}
} // namespace

// Arg 1: two lanes of different colours (every switch re-tints); 0: the same colour.
void BM_EffectPanelSetEffect(benchmark::State& state)
{
    PanelEditor p;
    PtGuiHelper& c = *p.client->editContext;
    if (state.range(0) == 0) c.setLaneColour(9, c.laneColour(2));
    p.editor->idle();
    int lane = 2;
    for (auto _ : state)
    {
        lane = lane == 2 ? 9 : 2;
        c.selectedLane = lane;
        p.panel->setEffect(p.engine->laneEffects[lane], nullptr);
    }
}
BENCHMARK(BM_EffectPanelSetEffect)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The panel's idle alone (Ctrl and hover polled, 8 menus tested, every child polled).
void BM_EffectPanelIdle(benchmark::State& state)
{
    PanelEditor p;
    p.selectPlaying(4);
    for (auto _ : state)
        p.panel->onIdle(0);
}
BENCHMARK(BM_EffectPanelIdle)->Unit(benchmark::kMicrosecond);

// The editor's tick with nothing changed (0) or the marker moving (1), the panel built
// and a zone of the selected lane playing.
void BM_EditorTickEffectPanelPlaying(benchmark::State& state)
{
    PanelEditor p;
    p.selectPlaying(4);
    const bool moving = state.range(0) != 0;
    p.engine->currentStep = 0;
    p.editor->idle();
    int32_t step = 0;
    for (auto _ : state)
    {
        if (moving) p.engine->currentStep = step = (step + 1) % 8;
        p.editor->idle();
    }
}
BENCHMARK(BM_EditorTickEffectPanelPlaying)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One second at 120 BPM (40 ticks, 8 steps) with the panel built and the zone playing.
void BM_EditorSecondAt120BpmEffectPanelPlaying(benchmark::State& state)
{
    PanelEditor p;
    p.selectPlaying(4);
    p.engine->currentStep = 0;
    p.editor->idle();
    int32_t step = 0;
    double cpu = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadSeconds();
        for (int tick = 0; tick < 40; ++tick)
        {
            if (tick % 5 == 0) p.engine->currentStep = step = (step + 1) % 8;
            p.editor->idle();
        }
        cpu += threadSeconds() - t0;
    }
    state.counters["core_pct"] = 100.0 * cpu / double(state.iterations());
}
BENCHMARK(BM_EditorSecondAt120BpmEffectPanelPlaying)->Unit(benchmark::kMillisecond);

// A full redraw of the editor with the panel filled, at zoom 1.0 and 2.0.
void BM_EditorFullRedrawEffectPanel(benchmark::State& state)
{
    kvUseBundleFonts();
    const KvEditorFactory previous = setEditorFactory(kvMakeUniClientEditor);
    {
        KvFakeHost host;
        auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        auto* editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        editor->setZoom(float(state.range(0)) / 100.0f, true);
        editor->openOn(std::make_unique<KvHeadlessWindow>());
        PtGuiHelper& c = *client->editContext;
        c.selectedLane = 8; // seven knobs, two dividers, two option menus and the mix
        c.inform(PtGuiHelper::SelectionChanged);
        KvFrame* frame = editor->getFrame();
        for (auto _ : state)
        {
            frame->invalid();
            frame->getPlatformWindow()->update();
            benchmark::DoNotOptimize(frame->getBackBuffer()->pixel(100, 1300));
        }
        editor->close();
    }
    setEditorFactory(previous);
}
BENCHMARK(BM_EditorFullRedrawEffectPanel)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
