// Looper B, Grain and Vinyl as their lanes drive them: 48 kHz, noise input, host blocks
// of 64 and 512 frames in 32-sample pieces, zone active; the tail units also outside their
// zones in 4096-frame blocks, and Vinyl's zone start at the largest rings.

#include "KvBenchSupport.h"
#include "core/effect/PtSystemInfo.h"
#include "effects/KvGrainChild.h"
#include "effects/PtLooper.h"
#include "effects/PtVinyl.h"

#include <benchmark/benchmark.h>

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

/// A zone that restarts every bar, in host blocks of state.range(0) frames cut into
/// 32-sample lane pieces.
void playZones(benchmark::State& state, KvEffect& unit)
{
    unit.restart();
    unit.setActive(false);
    KvBenchNoise noise;
    const int block = int(state.range(0));
    constexpr int kBar = 96000;
    const auto frames = static_cast<std::size_t>(block);
    std::vector<float> left(frames), right(frames);
    int sinceStart = kBar;
    for (auto _ : state)
    {
        if (sinceStart >= kBar)
        {
            unit.setActive(true);
            unit.startZone(double(kBar), 0);
            sinceStart = 0;
        }
        noise.fill(left.data(), right.data(), block);
        for (int at = 0; at < block; at += 32)
        {
            unit.process(left.data() + at, right.data() + at, 32);
            unit.updateTargets();
        }
        sinceStart += block;
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    kvReportCost(state, block, 48000.0);
}
} // namespace

static void LooperBPlaying(benchmark::State& state)
{
    Host host;
    PtLooper unit(1, &host.info); // defaults: 1/4 repeats slowing to a stop
    playZones(state, unit);
}
BENCHMARK(LooperBPlaying)->Arg(64)->Arg(512);

// Outside its zones Looper B only records and passes the signal through.
static void LooperBTail(benchmark::State& state)
{
    Host host;
    PtLooper unit(1, &host.info);
    unit.restart();
    unit.setActive(false);
    KvBenchNoise noise;
    constexpr int kBlock = 4096;
    std::vector<float> left(kBlock), right(kBlock);
    for (auto _ : state)
    {
        noise.fill(left.data(), right.data(), kBlock);
        unit.process(left.data(), right.data(), kBlock);
        benchmark::DoNotOptimize(left.data());
    }
    kvReportCost(state, kBlock, 48000.0);
}
BENCHMARK(LooperBTail);

// Density 1 and 200 ms grains: nine grains overlap; a Density of 2 keeps all 16 busy.
static void GrainPlaying(benchmark::State& state)
{
    Host host;
    KvGrainChild unit(2, &host.info);
    unit.setParameter(KvGrainChild::Grainsize, 1.0f);
    unit.setParameter(KvGrainChild::Density, float(state.range(1)));
    unit.setParameter(KvGrainChild::Pitch, 0.8f);
    unit.setParameter(KvGrainChild::Width, 0.5f);
    unit.setParameter(KvGrainChild::Jitter, 0.5f);
    unit.setOption(KvGrainChild::Density, 2); // "Ping Pong"
    playZones(state, unit);
}
BENCHMARK(GrainPlaying)->Args({64, 1})->Args({512, 1})->Args({64, 2});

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
BENCHMARK(VinylPlaying)->Arg(64)->Arg(512);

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
