// Looper A playing a zone that restarts every bar, fed with noise in 64-sample
// host blocks (two 32-sample lane pieces each), at 48 kHz and 120 BPM.

#include "core/effect/KvFlushToZero.h"
#include "core/effect/PtSystemInfo.h"
#include "effects/PtLooperX.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

static void LooperAPlaying(benchmark::State& state)
{
    KvResetRegionList regions;
    KvEffectList effects;
    PtSystemInfo host(&regions, &effects, nullptr);
    host.setControlInterval(32);
    host.applySampleRate(48000.0);
    host.applyTempo(120.0);
    PtLooperX looper(0, &host);
    looper.restart();
    looper.setActive(false);
    looper.setOption(1, int32_t(state.range(0))); // play mode
    looper.setOption(2, 2);                       // "Wonky" pitch: the sine path

    std::mt19937 random(42);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> source(1 << 16);
    for (float& v : source)
        v = noise(random);

    constexpr int kBlock = 64;
    constexpr int kBar = 96000;
    float left[kBlock], right[kBlock];
    size_t read = 0;
    int sinceStart = kBar;
    KvFlushToZeroScope flushToZero; // as the audio callback runs
    for (auto _ : state)
    {
        if (sinceStart >= kBar)
        {
            looper.setActive(true);
            looper.startZone(double(kBar), 0);
            sinceStart = 0;
        }
        for (int i = 0; i < kBlock; ++i)
        {
            left[i] = source[(read + size_t(i)) & (source.size() - 1)];
            right[i] = source[(read + size_t(i) + 17) & (source.size() - 1)];
        }
        read += kBlock;
        looper.process(left, right, 32);
        looper.updateTargets();
        looper.process(left + 32, right + 32, 32);
        looper.updateTargets();
        sinceStart += kBlock;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBlock);
    // Seconds of audio per second of processing: 200 means 0.5 % of a core.
    state.counters["x_realtime"] =
        benchmark::Counter(double(kBlock) / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(LooperAPlaying)->Arg(0)->Arg(7);
