// Resident memory of the plug-in, as a host sees it: each figure is measured in a child
// process of its own (forked, freed heap given back first, peak reset), so neither the
// benchmark binary nor an earlier figure leaves pages behind.
//
// BM_PluginResidentMemory/RATE/BPM: the built bundle loaded through our test host, set up
// at RATE with 512-sample blocks, activated, given a state in which all fourteen lanes play
// over the whole loop, and run for 25 seconds of noise at BPM (120 BPM, and the slowest
// accepted, 45 BPM, where every tail unit's ring goes round once). Counters in MiB, and
// peak_MB the peak in decimal megabytes (10^6 bytes), the unit of the memory budget:
//   inactive    the size above the process's size before the module was loaded, of an
//               instance made and set up but not yet activated (a host's scan or a
//               switched-off track): its rings are address space only;
//   setup_peak  the peak above the same base by the end of activation (the start-up
//               peak: activation makes every ring resident);
//   peak        the peak by the end of the render (the plug-in's share of a host's
//               maximum resident size);
//   steady      the size at the end of the render, above the same base;
//   faults_per_s  minor page faults per second of audio during the render (pages of
//               rings and lines met for the first time; the process's own stay out).
// BM_UnitResidentMemory/KIND/RATE: one unit on its own host context, sized for RATE at
// 120 BPM and made resident as activation does, then a zone of 10 seconds of noise;
// `peak` and `steady` as above, and `reserved`: the address space it took (resident or
// not).
#include "bench/KvBundleBench.h"
#include "core/effect/KvEffect.h"
#include "core/effect/KvEffectList.h"
#include "core/effect/KvFlushToZero.h"
#include "core/effect/KvResetRegion.h"
#include "core/effect/PtSystemInfo.h"
#include "core/model/PtLaneKinds.h"
#include "effects/PtEffectFactory.h"
#include "tools/KvPluginModule.h"
#include "tools/KvTestHost.h"

#include "KvBenchSupport.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr int kRates[] = {44100, 48000, 96000, 192000};

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The child starts from its parent's pages less the freed heap, with the peak at the
// current size.
void startClean()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs body in a forked child; body fills up to 6 figures, which come back through a pipe.
using Figures = std::array<double, 6>;
bool inChild(const std::function<void(Figures&)>& body, Figures& figures)
{
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0)
    {
        close(fds[0]);
        Figures out{};
        body(out);
        const bool written = write(fds[1], out.data(), sizeof(out)) == ssize_t(sizeof(out));
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    const bool read = ::read(fds[0], figures.data(), sizeof(figures)) == ssize_t(sizeof(figures));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return read && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<float> noise(size_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> v(frames);
    for (float& x : v)
        x = uniform(random);
    return v;
}

void BM_PluginResidentMemory(benchmark::State& state)
{
    const double rate = double(state.range(0));
    const double tempo = double(state.range(1));
    constexpr double seconds = 25.0;
    const std::vector<uint8_t>& bytes = kvAllLanesState();
    if (bytes.size() <= 10)
    {
        state.SkipWithError("ptdemo wrote no state");
        return;
    }
    Figures figures{};
    for (auto _ : state)
    {
        const bool ok = inChild(
            [&](Figures& out)
            {
                constexpr int block = 512;
                const std::vector<float> left = noise(block, 1), right = noise(block, 2);
                std::vector<float> outLeft(block), outRight(block);
                startClean();
                const double base = kvStatusMiB("VmRSS");
                KvPluginModule module;
                std::string error;
                if (!module.load(kvBuildDir() + "/Parvatone2.vst3", error)) return;
                {
                    KvTestHost host(module);
                    if (!host.create(error) || !host.setup(rate, block)) return;
                    out[5] = kvStatusMiB("VmRSS") - base;
                    if (!host.setActive(true) || host.setState(bytes) != Steinberg::kResultOk)
                        return;
                    out[0] = kvStatusMiB("VmHWM") - base;
                    host.transport.tempo = tempo;
                    host.transport.playing = true;
                    const float* in[2] = {left.data(), right.data()};
                    float* outs[2] = {outLeft.data(), outRight.data()};
                    const long faults = minorFaults();
                    for (int64_t done = 0; done < int64_t(seconds * rate); done += block)
                        host.process(in, outs, block);
                    out[4] = double(minorFaults() - faults) / seconds;
                    out[1] = kvStatusMiB("VmHWM") - base;
                    out[2] = kvStatusMiB("VmRSS") - base;
                    out[3] = 1.0;
                    host.setActive(false);
                }
            },
            figures);
        if (!ok || figures[3] != 1.0)
        {
            state.SkipWithError("the child could not load, set up or run the bundle");
            return;
        }
    }
    state.counters["inactive_MiB"] = figures[5];
    state.counters["setup_peak_MiB"] = figures[0];
    state.counters["peak_MiB"] = figures[1];
    state.counters["peak_MB"] = figures[1] * 1.048576;
    state.counters["steady_MiB"] = figures[2];
    state.counters["faults_per_s"] = figures[4];
}
void pluginArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"rate", "bpm"});
    for (int tempo : {120, 45})
        for (int rate : kRates)
            b->Args({rate, tempo});
}
BENCHMARK(BM_PluginResidentMemory)
    ->Apply(pluginArguments)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_UnitResidentMemory(benchmark::State& state)
{
    const auto kind = int32_t(state.range(0));
    const double rate = double(state.range(1));
    state.SetLabel(ptLaneKinds[kind].name);
    Figures figures{};
    for (auto _ : state)
    {
        const bool ok = inChild(
            [&](Figures& out)
            {
                constexpr int piece = 32;
                const std::vector<float> left = noise(piece, 1), right = noise(piece, 2);
                std::vector<float> l(piece), r(piece);
                startClean();
                const double base = kvStatusMiB("VmRSS"), baseSize = kvStatusMiB("VmSize");
                KvResetRegionList regions;
                KvEffectList effects;
                PtSystemInfo host(&regions, &effects, nullptr);
                host.setControlInterval(32);
                host.blockSize = 512;
                std::unique_ptr<KvEffect> unit = ptCreateLaneEffect(kind, &host);
                if (!unit) return;
                host.applySampleRate(rate);
                host.applyTempo(120.0);
                notifySampleRateChanged(effects);
                notifyTempoChanged(effects);
                notifyBlockSizeChanged(effects);
                notifyMakeResident(effects); // as activation does
                unit->restart();
                unit->setActive(false);
                host.playing = 1.0f;
                KvFlushToZeroScope flushToZero;
                const int64_t frames = int64_t(10.0 * rate);
                unit->setActive(true);
                unit->startZone(double(frames), 0);
                for (int64_t done = 0; done < frames; done += piece)
                {
                    std::copy(left.begin(), left.end(), l.begin());
                    std::copy(right.begin(), right.end(), r.begin());
                    unit->process(l.data(), r.data(), piece);
                    unit->updateTargets();
                }
                out[0] = kvStatusMiB("VmSize") - baseSize;
                out[1] = kvStatusMiB("VmHWM") - base;
                out[2] = kvStatusMiB("VmRSS") - base;
                out[3] = 1.0;
            },
            figures);
        if (!ok || figures[3] != 1.0)
        {
            state.SkipWithError("the child could not make or run the unit");
            return;
        }
    }
    state.counters["reserved_MiB"] = figures[0];
    state.counters["peak_MiB"] = figures[1];
    state.counters["steady_MiB"] = figures[2];
}

void unitArguments(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"kind", "rate"});
    for (int kind = 0; kind < ptLaneKindCount; ++kind)
        for (int rate : kRates)
            b->Args({kind, rate});
}
BENCHMARK(BM_UnitResidentMemory)
    ->Apply(unitArguments)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
} // namespace
