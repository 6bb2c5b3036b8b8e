// The complete editor (headless, every panel built) over a full pattern: zones on every
// lane, the meters moving and the transport running. A tick with nothing changed, and
// one second of the editor's own work at 120 BPM: 40 ticks of 25 ms, the sixteenth
// steps moving 8 times, the peaks changing on every tick, with every redraw that causes.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/base/KvHeadlessWindow.h"
#include "views/KvUniClientEditor.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

namespace
{
struct FullEditor
{
    FullEditor()
    {
        kvUseBundleFonts();
        previous = setEditorFactory(kvMakeUniClientEditor);
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        PtPatternEngine& engine = *client->getPatternEngine();
        // Eight zones of four steps on every lane of the playing pattern.
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        {
            engine.laneOn[lane] = 1.0f;
            for (int first = 0; first < 32; first += 4)
                if (PtZone* z = engine.rows[0][lane].findOrCreateZone(first))
                {
                    z->end = uint64_t(first + 2);
                    z->params[0].value = 0.1f + 0.02f * float(lane);
                }
        }
        client->editContext->inform(PtGuiHelper::ZoneLayoutChanged, nullptr);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        auto w = std::make_unique<KvHeadlessWindow>();
        window = w.get();
        editor->openOn(std::move(w));
        engine.currentStep = 0;
        for (int i = 0; i < 3; ++i)
            editor->idle();
    }
    ~FullEditor()
    {
        editor->close();
        client.reset();
        setEditorFactory(previous);
    }

    KvFakeHost host;
    KvEditorFactory previous = nullptr;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;
    KvHeadlessWindow* window = nullptr;
};

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_CompleteEditorTick(benchmark::State& state)
{
    FullEditor e;
    for (auto _ : state)
        e.editor->idle();
    e.window->painted.clear();
}
BENCHMARK(BM_CompleteEditorTick)->Unit(benchmark::kMicrosecond);

void BM_CompleteEditorSecondAt120Bpm(benchmark::State& state)
{
    FullEditor e;
    PtPatternEngine& engine = *e.client->getPatternEngine();
    const bool metersMove = state.range(0) != 0;
    int32_t step = 0;
    uint32_t noise = 1;
    double cpu = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadSeconds();
        for (int tick = 0; tick < 40; ++tick)
        {
            if (tick % 5 == 0) engine.currentStep = step = (step + 1) % 32;
            // The audio thread's peaks of the last 25 ms.
            if (metersMove) noise = noise * 1664525u + 1013904223u;
            e.client->peakLeft = 0.3f + float(noise >> 24) / 512.0f;
            e.client->peakRight = 0.3f + float((noise >> 16) & 0xFF) / 512.0f;
            e.editor->idle();
        }
        cpu += threadSeconds() - t0;
        // The headless window lists what it painted (for tests); keep the list short.
        e.window->painted.clear();
    }
    state.counters["core_pct"] = 100.0 * cpu / double(state.iterations());
}
// Arg: whether the meters move (0: the peaks stay, as with the transport running silent).
BENCHMARK(BM_CompleteEditorSecondAt120Bpm)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
} // namespace
