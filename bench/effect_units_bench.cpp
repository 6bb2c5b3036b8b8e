// Spectrum, Tonalizer, Reverb and Level as their lanes play them: 48 kHz, noise input, 64-sample
// host blocks as two 32-sample lane pieces, zone active; their open-source peers timed
// the same way (48 kHz, noise, working settings, blocks 64 and 512). The ...Moving ones
// set the parameters their cost depends on swinging on sine LFOs (0.3 to 3 Hz), a new
// value every control interval, as a modulated zone plays them.

#include "KvBenchSupport.h"

#include "core/effect/KvFlushToZero.h"
#include "core/effect/KvVectorPath.h"
#include "core/effect/PtSystemInfo.h"
#include "effects/KvReverb3LO.h"
#include "effects/PtLevel.h"
#include "effects/PtSpectralDelay.h"
#include "effects/PtTonalizer.h"

#include <initializer_list>
#include <memory>
#include <utility>

namespace
{
struct BenchHost
{
    KvResetRegionList regions;
    KvEffectList effects;
    PtSystemInfo info{&regions, &effects, nullptr};

    explicit BenchHost(double rate)
    {
        info.setControlInterval(32);
        info.applySampleRate(rate);
        info.applyTempo(120.0);
        info.blockSize = 64;
    }
};

template <class Unit>
std::unique_ptr<Unit> startUnit(BenchHost& host, int kind,
                                std::initializer_list<std::pair<uint32_t, float>> values)
{
    auto unit = std::make_unique<Unit>(kind, &host.info);
    unit->sampleRateChanged();
    unit->blockSizeChanged();
    unit->restart();
    unit->setActive(false);
    unit->setActive(true);
    for (auto [index, v] : values)
        unit->setParameter(index, v);
    unit->startZone(1e9, 0);
    return unit;
}

/// With lfos, their parameters move once per piece, before the control tick.
void playBlocks(benchmark::State& state, KvEffect& unit, double rate, KvBenchLfos* lfos = nullptr)
{
    KvBenchNoise noise;
    float left[64], right[64];
    for (auto _ : state)
    {
        noise.fill(left, right, 64);
        unit.process(left, right, 32);
        if (lfos) lfos->tick(unit);
        unit.updateTargets();
        unit.process(left + 32, right + 32, 32);
        if (lfos) lfos->tick(unit);
        unit.updateTargets();
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    kvReportCost(state, 64, rate);
}
} // namespace

static void LevelPlaying(benchmark::State& state)
{
    BenchHost host(48000.0);
    auto unit = startUnit<PtLevel>(host, 13, {{PtLevel::gain, 1.0f}, {PtLevel::limiter, 1.0f}});
    playBlocks(state, *unit, 48000.0);
}
BENCHMARK(LevelPlaying);

static void LevelMoving(benchmark::State& state)
{
    BenchHost host(48000.0);
    auto unit = startUnit<PtLevel>(host, 13, {{PtLevel::gain, 1.0f}, {PtLevel::limiter, 1.0f}});
    KvBenchLfos lfos({{PtLevel::volume, 0.6f, 0.3f, 1.1f},
                      {PtLevel::pan, 0.5f, 0.4f, 0.7f},
                      {PtLevel::stereo, 0.5f, 0.4f, 0.45f}},
                     48000.0);
    playBlocks(state, *unit, 48000.0, &lfos);
}
BENCHMARK(LevelMoving);

static void ReverbPlaying(benchmark::State& state)
{
    const auto rate = double(state.range(0));
    BenchHost host(rate);
    auto unit =
        startUnit<KvReverb3LO>(host, 12, {{KvReverb3LO::size, 1.0f}, {KvReverb3LO::wet, 0.5f}});
    playBlocks(state, *unit, rate);
}
BENCHMARK(ReverbPlaying)->Arg(48000)->Arg(96000);

static void ReverbMoving(benchmark::State& state)
{
    const auto rate = double(state.range(0));
    BenchHost host(rate);
    auto unit =
        startUnit<KvReverb3LO>(host, 12, {{KvReverb3LO::size, 1.0f}, {KvReverb3LO::wet, 0.5f}});
    KvBenchLfos lfos({{KvReverb3LO::size, 0.75f, 0.25f, 0.3f},
                      {KvReverb3LO::damp, 0.5f, 0.4f, 0.9f},
                      {KvReverb3LO::width, 0.5f, 0.4f, 1.3f},
                      {KvReverb3LO::highCut, 0.6f, 0.3f, 0.7f}},
                     rate);
    playBlocks(state, *unit, rate, &lfos);
}
BENCHMARK(ReverbMoving)->Arg(48000);

// The tail after a zone of noise, block by block until the unit falls idle, with the
// audio callback's flush-to-zero (a denormal soak); the zone that fills it again is not
// timed.
static void ReverbTailUntilIdle(benchmark::State& state)
{
    const KvFlushToZeroScope flushToZero;
    BenchHost host(48000.0);
    auto unit =
        startUnit<KvReverb3LO>(host, 12, {{KvReverb3LO::size, 1.0f}, {KvReverb3LO::wet, 0.5f}});
    KvBenchNoise noise;
    float left[64], right[64];
    auto refill = [&]
    {
        unit->setActive(true);
        unit->startZone(48000.0, 0);
        for (int i = 0; i < 48000 / 64; ++i)
        {
            noise.fill(left, right, 64);
            unit->process(left, right, 64);
        }
        unit->setActive(false);
    };
    refill();
    for (auto _ : state)
    {
        if (unit->isIdle())
        {
            state.PauseTiming();
            refill();
            state.ResumeTiming();
        }
        std::fill_n(left, 64, 0.0f);
        std::fill_n(right, 64, 0.0f);
        unit->process(left, right, 32);
        unit->process(left + 32, right + 32, 32);
        benchmark::DoNotOptimize(left);
    }
    kvReportCost(state, 64, 48000.0);
}
BENCHMARK(ReverbTailUntilIdle);

// 32 bands, "Normal" layout, Resonance 1.
static void SpectrumPlaying(benchmark::State& state)
{
    const auto rate = double(state.range(0));
    BenchHost host(rate);
    auto unit = startUnit<PtSpectralDelay>(
        host, 5, {{PtSpectralDelay::bands, 1.0f}, {PtSpectralDelay::resonance, 1.0f}});
    playBlocks(state, *unit, rate);
}
BENCHMARK(SpectrumPlaying)->Arg(48000)->Arg(96000);

// All seven parameters on LFOs of their own rates, the 32 bands held.
static void SpectrumMoving(benchmark::State& state)
{
    const auto rate = double(state.range(0));
    BenchHost host(rate);
    auto unit = startUnit<PtSpectralDelay>(
        host, 5, {{PtSpectralDelay::bands, 1.0f}, {PtSpectralDelay::resonance, 1.0f}});
    KvBenchLfos lfos({{PtSpectralDelay::delay, 0.5f, 0.3f, 0.3f},
                      {PtSpectralDelay::diffusion, 0.5f, 0.4f, 0.7f},
                      {PtSpectralDelay::input, 0.6f, 0.3f, 1.1f},
                      {PtSpectralDelay::frequency, 0.5f, 0.4f, 0.5f},
                      {PtSpectralDelay::resonance, 0.6f, 0.4f, 1.7f},
                      {PtSpectralDelay::bands, 0.9f, 0.1f, 0.35f},
                      {PtSpectralDelay::pan, 0.5f, 0.4f, 2.3f}},
                     rate);
    playBlocks(state, *unit, rate, &lfos);
}
BENCHMARK(SpectrumMoving)->Arg(48000);

// The units with vector loops on the SSE2 path, beside the path this processor takes.
template <void (*Bench)(benchmark::State&)> void onSse2(benchmark::State& state)
{
    const KvVectorPath saved = kvForceVectorPath(KvVectorPath::sse2);
    Bench(state);
    kvForceVectorPath(saved);
}
BENCHMARK(onSse2<SpectrumPlaying>)->Name("SpectrumPlayingSse2")->Arg(48000);
BENCHMARK(onSse2<ReverbPlaying>)->Name("ReverbPlayingSse2")->Arg(48000);

static void TonalizerPlaying(benchmark::State& state)
{
    BenchHost host(48000.0);
    auto unit = startUnit<PtTonalizer>(host, 6, {{PtTonalizer::spread, 1.0f}});
    playBlocks(state, *unit, 48000.0);
}
BENCHMARK(TonalizerPlaying);

// All seven parameters on LFOs, the note included (the voices retune as it moves).
static void TonalizerMoving(benchmark::State& state)
{
    BenchHost host(48000.0);
    auto unit = startUnit<PtTonalizer>(host, 6, {{PtTonalizer::spread, 1.0f}});
    KvBenchLfos lfos({{PtTonalizer::note, 0.5f, 0.3f, 0.3f},
                      {PtTonalizer::spread, 0.7f, 0.3f, 0.7f},
                      {PtTonalizer::feedback, 0.6f, 0.3f, 1.1f},
                      {PtTonalizer::stereo, 0.5f, 0.4f, 0.5f},
                      {PtTonalizer::input, 0.6f, 0.3f, 1.7f},
                      {PtTonalizer::cutoff, 0.5f, 0.4f, 0.9f},
                      {PtTonalizer::resonance, 0.5f, 0.4f, 2.3f}},
                     48000.0);
    playBlocks(state, *unit, 48000.0, &lfos);
}
BENCHMARK(TonalizerMoving);

// A zone start after a gap: the full restart that clears what the voices can read.
static void TonalizerFullRestart(benchmark::State& state)
{
    BenchHost host(48000.0);
    auto unit = startUnit<PtTonalizer>(host, 6, {});
    for (auto _ : state)
    {
        unit->setActive(false);
        unit->setActive(true);
        unit->startZone(48000.0, 0);
    }
}
BENCHMARK(TonalizerFullRestart);

#if defined(PT_HAVE_LILV)
#include "KvLv2Peer.h"

#include <string>
#include <vector>

static void CalfReverb(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/Reverb",
                  {{"room_size", 2.0f}, {"decay_time", 4.0f}, {"amount", 0.5f}});
}
BENCHMARK(CalfReverb)->Arg(64)->Arg(512);

// Calf Multi Chorus, the Tonalizer's peer, is timed with the recording units' peers.

static void CalfStereoTools(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/StereoTools",
                  {{"stereo_base", 0.5f}, {"balance_out", -0.5f}, {"softclip", 1.0f}});
}
BENCHMARK(CalfStereoTools)->Arg(64)->Arg(512);

// Every band away from 0 dB, so none is skipped.
static void LspGraphicEqualizerX32Stereo(benchmark::State& state)
{
    KvLv2Settings gains;
    for (int band = 0; band < 32; ++band)
        gains.emplace_back("g_" + std::to_string(band), band % 2 ? 2.0f : 0.5f);
    kvTimeLv2Peer(state, "http://lsp-plug.in/plugins/lv2/graph_equalizer_x32_stereo", gains);
}
BENCHMARK(LspGraphicEqualizerX32Stereo)->Arg(64)->Arg(512);
#endif
