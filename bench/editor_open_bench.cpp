// Opening the editor as a musician meets it: the host's attach (the editor's open on the
// host's window) to the first frame on screen, and the resident memory the open editor
// adds. Each figure comes from a child process of its own, forked before any editor of the
// process has opened, so the first open pays what a host's first open pays (images, fonts)
// and no earlier figure leaves pages behind.
//
// BM_EditorOpenToFirstFrame/window/zoom: window 0 draws into the headless window (the
// back buffer and, at a zoom, the scaled image), 1 opens a real X11 child window on Xvfb
// and ends with a round trip after the frame was put. The time is the child's open to
// its first frame; `again_ms` is a second open and first frame in the same process (the
// editor closed and reopened, as when a host hides and shows its plug-in window);
// `cpu_ms` the child's CPU time over the first open (every thread of ours, not the X
// server's): on a shared machine the wall time waits for a core, the CPU time does not.
// BM_EditorOpenResidentMemory/window/zoom: the resident size the open adds once its
// first frame is shown and a second of ticks has run (`open_MiB`), and the peak on the
// way (`peak_MiB`), both above the size before the open; `closed_MiB` is what stays
// once it is closed again; `images_MiB` the decoded images the process keeps for every
// editor (part of both).
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvImageStore.h"
#include "gui/base/KvX11Window.h"
#include "views/KvUniClientEditor.h"

#include "support/KvFakeHost.h"
#include "support/KvFakeRunLoop.h"
#include "support/KvGuiHarness.h"
#include "support/KvXvfb.h"
#include "tools/KvEditorHost.h"

#include "KvBenchSupport.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace
{
using Figures = std::array<double, 4>;

// Runs body in a forked child; its figures come back through a pipe.
bool inChild(const std::function<bool(Figures&)>& body, Figures& figures)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0)
    {
        close(fds[0]);
        Figures out{};
        const bool ok = body(out);
        const bool written = write(fds[1], out.data(), sizeof(out)) == ssize_t(sizeof(out));
        _exit(ok && written ? 0 : 1);
    }
    close(fds[1]);
    const bool read = ::read(fds[0], figures.data(), sizeof(figures)) == ssize_t(sizeof(figures));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The plug-in with its editor made (as a host has it before attaching the view), and the
// window the editor opens on.
struct OpenScene
{
    explicit OpenScene(bool x11, float zoom) : onX(x11)
    {
        kvUseBundleFonts();
        previous = setEditorFactory(kvMakeUniClientEditor);
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        if (editor) editor->setZoom(zoom, true);
        if (onX && editor)
        {
            std::string error;
            if (!parent.open(error))
                editor = nullptr;
            else
                editor->setRunLoop(&loop);
        }
    }
    ~OpenScene()
    {
        if (editor)
        {
            editor->close();
            editor->setRunLoop(nullptr);
        }
        client.reset();
        setEditorFactory(previous);
    }
    /// The open and its first frame: on X the frame is on the server once the round
    /// trip after the open returns (the open puts what it drew).
    bool openToFirstFrame()
    {
        if (!editor) return false;
        if (!onX) return editor->openOn(std::make_unique<KvHeadlessWindow>());
        if (!editor->open(reinterpret_cast<void*>(parent.parentWindow()))) return false;
        auto* window = dynamic_cast<KvX11Window*>(editor->getFrame()->getPlatformWindow());
        window->getMouseButtons();
        return window->imagesPut() > 0;
    }
    /// A second of the editor's ticks with nothing changed.
    void tickSecond()
    {
        for (int i = 0; i < 40; ++i)
        {
            loop.advance(25);
            editor->idle();
        }
    }

    bool onX;
    KvFakeHost host;
    KvEditorFactory previous;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;
    KvEditorHost parent;
    KvFakeRunLoop loop;
};

bool startServer(benchmark::State& state, KvXvfb& xvfb, bool x11)
{
    if (!x11) return true;
    std::string error;
    if (xvfb.start(error, "4200x3000x24")) return true;
    state.SkipWithError(error.c_str());
    return false;
}

void windowAndZoom(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"x11", "zoom"});
    for (int x11 : {0, 1})
        for (int zoom : {100, 200})
            b->Args({x11, zoom});
}

void BM_EditorOpenToFirstFrame(benchmark::State& state)
{
    const bool x11 = state.range(0) != 0;
    const float zoom = float(state.range(1)) / 100.0f;
    KvXvfb xvfb;
    if (!startServer(state, xvfb, x11)) return;
    double again = 0.0, cpu = 0.0;
    for (auto _ : state)
    {
        Figures figures{};
        const bool ok = inChild(
            [&](Figures& out)
            {
                OpenScene scene(x11, zoom);
                const double cpu0 = cpuMs();
                auto t0 = std::chrono::steady_clock::now();
                if (!scene.openToFirstFrame()) return false;
                out[0] = msSince(t0);
                out[2] = cpuMs() - cpu0;
                scene.editor->close();
                t0 = std::chrono::steady_clock::now();
                if (!scene.openToFirstFrame()) return false;
                out[1] = msSince(t0);
                return true;
            },
            figures);
        if (!ok)
        {
            state.SkipWithError("the child could not open the editor");
            return;
        }
        state.SetIterationTime(figures[0] / 1000.0);
        again += figures[1];
        cpu += figures[2];
    }
    state.counters["again_ms"] = again / double(state.iterations());
    state.counters["cpu_ms"] = cpu / double(state.iterations());
}
BENCHMARK(BM_EditorOpenToFirstFrame)
    ->Apply(windowAndZoom)
    ->UseManualTime()
    ->Iterations(7)
    ->Unit(benchmark::kMillisecond);

void BM_EditorOpenResidentMemory(benchmark::State& state)
{
    const bool x11 = state.range(0) != 0;
    const float zoom = float(state.range(1)) / 100.0f;
    KvXvfb xvfb;
    if (!startServer(state, xvfb, x11)) return;
    Figures figures{};
    for (auto _ : state)
    {
        const bool ok = inChild(
            [&](Figures& out)
            {
                OpenScene scene(x11, zoom);
                malloc_trim(0);
                std::ofstream("/proc/self/clear_refs") << "5";
                const double base = kvStatusMiB("VmRSS");
                if (!scene.openToFirstFrame()) return false;
                scene.tickSecond();
                out[0] = kvStatusMiB("VmRSS") - base;
                out[1] = kvStatusMiB("VmHWM") - base;
                scene.editor->close();
                malloc_trim(0);
                out[2] = kvStatusMiB("VmRSS") - base;
                out[3] = double(kvStoredImageBytes()) / double(1 << 20);
                return true;
            },
            figures);
        if (!ok)
        {
            state.SkipWithError("the child could not open the editor");
            return;
        }
    }
    state.counters["open_MiB"] = figures[0];
    state.counters["peak_MiB"] = figures[1];
    state.counters["closed_MiB"] = figures[2];
    state.counters["images_MiB"] = figures[3];
}
BENCHMARK(BM_EditorOpenResidentMemory)
    ->Apply(windowAndZoom)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace
