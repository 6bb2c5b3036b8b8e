// Looper B, Grain and Vinyl as their lanes drive them: 48 kHz, noise input, 64-sample
// host blocks as two 32-sample pieces, zone active; the tail units also outside their
// zones in 4096-frame blocks, and Vinyl's zone start at the largest rings.

#include "core/effect/PtSystemInfo.h"
#include "effects/KvGrainChild.h"
#include "effects/PtLooper.h"
#include "effects/PtVinyl.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
struct Host
{
    KvResetRegionList regions;
    KvEffectList effects;
    PtSystemInfo info{&regions, &effects, nullptr};

    explicit Host(double rate = 48000.0, double tempo = 120.0)
    {
        info.setControlInterval(32);
        info.applySampleRate(rate);
        info.applyTempo(tempo);
    }
};

struct Noise
{
    std::vector<float> source = std::vector<float>(1 << 16);
    size_t read = 0;
    Noise()
    {
        std::mt19937 random(42);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (float& v : source)
            v = d(random);
    }
    void fill(float* left, float* right, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            left[i] = source[(read + size_t(i)) & (source.size() - 1)];
            right[i] = source[(read + size_t(i) + 17) & (source.size() - 1)];
        }
        read += size_t(n);
    }
};

/// Seconds of audio per second of processing: 200 means 0.5 % of a core.
void reportRealtime(benchmark::State& state, int block, double rate)
{
    state.SetItemsProcessed(int64_t(state.iterations()) * block);
    state.counters["x_realtime"] =
        benchmark::Counter(double(block) / rate, benchmark::Counter::kIsIterationInvariantRate);
}

/// A zone that restarts every bar, in 64-sample host blocks of two lane pieces.
void playZones(benchmark::State& state, KvEffect& unit)
{
    unit.restart();
    unit.setActive(false);
    Noise noise;
    constexpr int kBlock = 64;
    constexpr int kBar = 96000;
    float left[kBlock], right[kBlock];
    int sinceStart = kBar;
    for (auto _ : state)
    {
        if (sinceStart >= kBar)
        {
            unit.setActive(true);
            unit.startZone(double(kBar), 0);
            sinceStart = 0;
        }
        noise.fill(left, right, kBlock);
        unit.process(left, right, 32);
        unit.updateTargets();
        unit.process(left + 32, right + 32, 32);
        unit.updateTargets();
        sinceStart += kBlock;
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    reportRealtime(state, kBlock, 48000.0);
}
} // namespace

static void LooperBPlaying(benchmark::State& state)
{
    Host host;
    PtLooper unit(1, &host.info); // defaults: 1/4 repeats slowing to a stop
    playZones(state, unit);
}
BENCHMARK(LooperBPlaying);

// Outside its zones Looper B only records and passes the signal through.
static void LooperBTail(benchmark::State& state)
{
    Host host;
    PtLooper unit(1, &host.info);
    unit.restart();
    unit.setActive(false);
    Noise noise;
    constexpr int kBlock = 4096;
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state)
    {
        noise.fill(left.data(), right.data(), kBlock);
        unit.process(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    reportRealtime(state, kBlock, 48000.0);
}
BENCHMARK(LooperBTail);

// Density 1 and 200 ms grains: nine grains overlap; a Density of 2 keeps all 16 busy.
static void GrainPlaying(benchmark::State& state)
{
    Host host;
    KvGrainChild unit(2, &host.info);
    unit.setParameter(KvGrainChild::Grainsize, 1.0f);
    unit.setParameter(KvGrainChild::Density, float(state.range(0)));
    unit.setParameter(KvGrainChild::Pitch, 0.8f);
    unit.setParameter(KvGrainChild::Width, 0.5f);
    unit.setParameter(KvGrainChild::Jitter, 0.5f);
    unit.setOption(KvGrainChild::Density, 2); // "Ping Pong"
    playZones(state, unit);
}
BENCHMARK(GrainPlaying)->Arg(1)->Arg(2);

static void VinylPlaying(benchmark::State& state)
{
    Host host;
    PtVinyl unit(4, &host.info);
    unit.setParameter(PtVinyl::Time, 0.0f); // no stop: the tape keeps running
    unit.setParameter(PtVinyl::Scratch, 1.0f);
    unit.setParameter(PtVinyl::Pattern, 0.5f); // "Front Cut 2"
    unit.setOption(PtVinyl::Pattern, 1);
    playZones(state, unit);
}
BENCHMARK(VinylPlaying);

// A zone start touches nothing in proportion to the 64-beat rings.
static void VinylZoneStart(benchmark::State& state)
{
    Host host(double(state.range(0)), double(state.range(1)));
    PtVinyl unit(4, &host.info);
    unit.restart();
    unit.setActive(false);
    for (auto _ : state)
    {
        unit.setActive(true);
        benchmark::DoNotOptimize(unit.startZone(96000.0, 0));
        unit.setActive(false);
    }
    state.counters["ring_MB"] = double(unit.reservedBytes()) / 1e6;
}
BENCHMARK(VinylZoneStart)->Args({48000, 120})->Args({192000, 45});
