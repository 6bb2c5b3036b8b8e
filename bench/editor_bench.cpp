// The product's editor: the first open (every image decoded), a re-open while another
// editor holds the images, one tick and one second of ticks at 120 BPM, a full redraw
// into the back buffer and onto an Xvfb window, the resident memory an open adds, and
// the idle cost of an open editor with the transport running (our UI thread plus the X
// server, over 10 s).
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtLaneSlot.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/base/CBitmap.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvPlatformWindow.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "views/KvUniClientEditor.h"
#include "views/PtModulationSequencer.h"
#include "views/PtModulationView.h"
#include "vst3/KvModule.h"

#include "support/KvFakeHost.h"
#include "support/KvFakeRunLoop.h"
#include "support/KvGuiHarness.h"
#include "support/KvXvfb.h"

#include <benchmark/benchmark.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace
{
struct EditorCore
{
    EditorCore()
    {
        kvUseBundleFonts();
        previous = setEditorFactory(kvMakeUniClientEditor);
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
    }
    ~EditorCore()
    {
        client.reset();
        setEditorFactory(previous);
    }
    bool openHeadless() { return editor->openOn(std::make_unique<KvHeadlessWindow>()); }
    /// Zones of six modulation types on the Level lane, the Envelope Follower zone at
    /// steps 12..15 selected with its record linked to the lane's live level, as the
    /// engine links it when the zone starts: the modulation panel and the curve show them.
    void fillModulation()
    {
        PtPatternEngine* engine = client->getPatternEngine();
        PtEffectRow& row = engine->rows[0][kLane];
        const ModulationType types[] = {ModulationType::LfoSine, ModulationType::Stepsequencer,
                                        ModulationType::Random,  ModulationType::EnvelopeFollower,
                                        ModulationType::FromTo,  ModulationType::Steptrain};
        PtZone* selected = nullptr;
        for (int i = 0; i < 6; ++i)
        {
            PtZone* zone = row.findOrCreateZone(4 * i);
            zone->end = uint64_t(4 * i + 3);
            PtParameterData& record = zone->params[0];
            record.type = uint8_t(types[i]);
            for (int k = 0; k < 32; ++k)
                record.steps[k] = float((k * 7) % 10) / 10.0f;
            if (types[i] == ModulationType::EnvelopeFollower)
            {
                record.envelope = &level();
                // From 0.2 the level moves the value over most of the strip.
                record.value = 0.2f;
                record.depth = 0.4f;
                selected = zone;
            }
        }
        // The audio thread's mark of the zone it plays on the lane.
        engine->playingZone[kLane] = selected;
        PtSelectionSnapshot s;
        s.lane = kLane;
        s.zone = PtGuiHelper::refOf(row, selected);
        client->editContext->applySelection(s);
    }
    KvRelaxed<double>& level()
    {
        return client->getPatternEngine()->laneSlots[kLane]->followers[0].level;
    }

    static constexpr int kLane = 13;

    KvFakeHost host;
    KvEditorFactory previous;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;
};

double residentMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// CPU seconds (user + system) of another process.
double processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i)
        if (i == 14)
            utime = std::stoull(field);
        else if (i == 15)
            stime = std::stoull(field);
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void BM_EditorResidentMemoryAfterOpen(benchmark::State& state)
{
    EditorCore core;
    double before = 0, after = 0;
    for (auto _ : state)
    {
        before = residentMegabytes();
        core.openHeadless();
        core.editor->idle();
        after = residentMegabytes();
        double pixels = 0;
        for (int32_t id = 1000; id < 1135; ++id)
            if (CBitmap* b = KvUniClientEditor::getBitmap(id))
                pixels += double(b->getWidth()) * double(b->getHeight()) * 4.0;
        state.counters["image_MB"] = pixels / (1024.0 * 1024.0);
        core.editor->close();
    }
    state.counters["rss_before_MB"] = before;
    state.counters["rss_after_open_MB"] = after;
    state.counters["added_MB"] = after - before;
}
BENCHMARK(BM_EditorResidentMemoryAfterOpen)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_EditorFirstOpen(benchmark::State& state)
{
    EditorCore core;
    for (auto _ : state)
    {
        if (!core.openHeadless()) state.SkipWithError("the editor did not open");
        core.editor->close();
    }
}
BENCHMARK(BM_EditorFirstOpen)->Unit(benchmark::kMillisecond);

void BM_EditorReopen(benchmark::State& state)
{
    EditorCore holder, core;
    holder.openHeadless(); // keeps the shared images loaded
    for (auto _ : state)
    {
        if (!core.openHeadless()) state.SkipWithError("the editor did not open");
        core.editor->close();
    }
    holder.editor->close();
}
BENCHMARK(BM_EditorReopen)->Unit(benchmark::kMillisecond);

// One 25 ms tick: with nothing changed, and with the play marker moving a step.
void BM_EditorTick(benchmark::State& state)
{
    EditorCore core;
    core.fillModulation();
    core.openHeadless();
    PtPatternEngine* engine = core.client->getPatternEngine();
    const bool moving = state.range(0) != 0;
    engine->currentStep = 0;
    core.editor->idle();
    int32_t step = 0;
    for (auto _ : state)
    {
        if (moving) engine->currentStep = step = (step + 1) % 16;
        core.editor->idle();
    }
    core.editor->close();
}
BENCHMARK(BM_EditorTick)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One second of the editor's own work with the transport running at 120 BPM: 40 ticks of
// 25 ms, and the sequencer's sixteenth steps moving 8 times, with every redraw that
// causes. Arg 1: the selected Envelope Follower zone plays, its live level moving every
// tick as the audio thread moves it. core_pct: that second's CPU time as a share of one
// core.
void BM_EditorSecondAt120Bpm(benchmark::State& state)
{
    EditorCore core;
    core.fillModulation();
    core.openHeadless();
    PtPatternEngine* engine = core.client->getPatternEngine();
    const bool envelope = state.range(0) != 0;
    engine->currentStep = 12;
    core.editor->idle();
    const PtModulationSequencer* shown = core.editor->modulationView->getCurveEditor();
    const uint64_t levelRenders = shown ? shown->levelRenderCount() : 0;
    const uint64_t renders = shown ? shown->renderCount() : 0;
    int32_t step = 12;
    double cpu = 0.0;
    double phase = 0.0;
    for (auto _ : state)
    {
        const double t0 = threadCpuSeconds();
        for (int tick = 0; tick < 40; ++tick)
        {
            if (tick % 5 == 0) engine->currentStep = step = 12 + (step + 1) % 4;
            // A follower's level swells and falls (here twice a second): it moves a
            // little on every tick.
            if (envelope) core.level() = 0.5 + 0.4 * std::sin(phase += 2.0 * M_PI * 2.0 * 0.025);
            core.editor->idle();
        }
        cpu += threadCpuSeconds() - t0;
    }
    state.counters["core_pct"] = 100.0 * cpu / double(state.iterations());
    // The curve's redraws of the live level alone, and its full renders, per second.
    if (const PtModulationSequencer* curve = core.editor->modulationView->getCurveEditor())
    {
        state.counters["level_renders"] =
            double(curve->levelRenderCount() - levelRenders) / double(state.iterations());
        state.counters["curve_renders"] =
            double(curve->renderCount() - renders) / double(state.iterations());
    }
    core.editor->close();
}
BENCHMARK(BM_EditorSecondAt120Bpm)
    ->ArgName("envelope")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

// Arg: the zoom in percent; the window shows the base image scaled.
void BM_EditorFullRedraw(benchmark::State& state)
{
    EditorCore core;
    core.fillModulation();
    core.editor->setZoom(float(state.range(0)) / 100.0f, true);
    core.openHeadless();
    KvFrame* frame = core.editor->getFrame();
    for (auto _ : state)
    {
        frame->invalid();
        frame->getPlatformWindow()->update();
        benchmark::DoNotOptimize(frame->getBackBuffer()->pixel(100, 100));
    }
    core.editor->close();
}
BENCHMARK(BM_EditorFullRedraw)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_EditorFullRedrawOnXvfbWindow(benchmark::State& state)
{
    KvXvfb xvfb;
    std::string error;
    if (!xvfb.start(error)) return state.SkipWithError(error.c_str());
    EditorCore core;
    KvEditorHost host;
    if (!host.open(error)) return state.SkipWithError(error.c_str());
    core.editor->setZoom(float(state.range(0)) / 100.0f, true);
    KvFakeRunLoop loop;
    core.editor->setRunLoop(&loop);
    if (!core.editor->open(reinterpret_cast<void*>(host.parentWindow())))
        return state.SkipWithError("the editor did not open");
    KvFrame* frame = core.editor->getFrame();
    for (auto _ : state)
    {
        frame->invalid();
        frame->getPlatformWindow()->update();
        frame->getPlatformWindow()->getMouseButtons(); // a round trip: the image is put
    }
    core.editor->close();
    core.editor->setRunLoop(nullptr);
}
BENCHMARK(BM_EditorFullRedrawOnXvfbWindow)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// The editor attached through the adapter as a DAW does, audio in real time on its own
// thread; 10 s of the host's loop. CPU in percent of a core.
void BM_EditorIdle(benchmark::State& state)
{
    KvXvfb xvfb;
    std::string error;
    if (!xvfb.start(error)) return state.SkipWithError(error.c_str());
    kvUseBundleFonts();
    KvEditorFactory previous = setEditorFactory(kvMakeUniClientEditor);
    Steinberg::IPluginFactory* factory = kvGetPluginFactory();
    {
        KvTestHost plugin(factory);
        KvEditorHost host;
        if (!plugin.create(error) || !host.open(error) ||
            host.attach(plugin.controller(), error) != Steinberg::kResultOk)
        {
            factory->release();
            setEditorFactory(previous);
            return state.SkipWithError(error.c_str());
        }
        plugin.setup(48000, 512);
        plugin.setActive(true);
        plugin.transport.playing = state.range(0) != 0;
        std::atomic<bool> running{true};
        std::thread audio(
            [&]
            {
                std::vector<float> l(512), r(512);
                float* out[2] = {l.data(), r.data()};
                auto next = std::chrono::steady_clock::now();
                while (running)
                {
                    plugin.process(nullptr, out, 512);
                    next += std::chrono::microseconds(10667);
                    std::this_thread::sleep_until(next);
                }
            });
        host.run(500);
        for (auto _ : state)
        {
            // The test host's own loop with no view attached, to tell its share apart.
            host.remove();
            const double base0 = threadCpuSeconds();
            const double xBase0 = processCpuSeconds(xvfb.processId());
            const auto b0 = std::chrono::steady_clock::now();
            host.run(10000);
            const double baseWall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - b0).count();
            state.counters["host_loop_alone_pct"] = 100.0 * (threadCpuSeconds() - base0) / baseWall;
            state.counters["xserver_alone_pct"] =
                100.0 * (processCpuSeconds(xvfb.processId()) - xBase0) / baseWall;

            // What 40 wake-ups a second cost on this machine with no work at all: the
            // floor under the editor's 25 ms tick, measured in the same run.
            const double bare0 = threadCpuSeconds();
            const auto w0 = std::chrono::steady_clock::now();
            for (int i = 0; i < 400; ++i)
                ::poll(nullptr, 0, 25);
            const double bareWall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
            state.counters["bare_25ms_wakeups_pct"] =
                100.0 * (threadCpuSeconds() - bare0) / bareWall;

            host.attach(plugin.controller(), error);
            host.run(500);

            const double ui0 = threadCpuSeconds();
            const double x0 = processCpuSeconds(xvfb.processId());
            const auto t0 = std::chrono::steady_clock::now();
            host.run(10000);
            const double wall =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            state.counters["ui_thread_pct"] = 100.0 * (threadCpuSeconds() - ui0) / wall;
            state.counters["xserver_pct"] =
                100.0 * (processCpuSeconds(xvfb.processId()) - x0) / wall;
            state.counters["ui_plus_x_pct"] =
                state.counters["ui_thread_pct"] + state.counters["xserver_pct"];
        }
        running = false;
        audio.join();
        host.remove();
        plugin.setActive(false);
    }
    factory->release();
    setEditorFactory(previous);
}
// transport: 1 running (the play marker moves every step), 0 stopped.
BENCHMARK(BM_EditorIdle)
    ->ArgName("transport")
    ->Arg(1)
    ->Arg(0)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
} // namespace
