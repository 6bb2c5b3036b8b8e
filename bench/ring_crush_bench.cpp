// Ring and Crush playing a zone at 48 kHz over noise, host blocks cut into 32-sample lane
// pieces with a control tick after each, as the lane feeds them. Arguments: host block;
// Ring also its quality (0 "Standard", 1 "High Quality"). The ...Moving ones swing the
// parameters their cost depends on (drive, frequency, waveform; bits and rate) on sine
// LFOs, a new value every control interval.

#include "KvBenchSupport.h"

#include "core/effect/PtSystemInfo.h"
#include "effects/PtOverdrive.h"
#include "effects/PtRing.h"

#include <memory>

namespace
{
struct Host
{
    KvResetRegionList regions;
    KvEffectList effects;
    PtSystemInfo info{&regions, &effects, nullptr};
    Host()
    {
        info.setControlInterval(32);
        info.applySampleRate(48000.0);
        info.applyTempo(120.0);
        notifySampleRateChanged(effects);
    }
};

/// With lfos, their parameters move once per piece, before the control tick.
template <class Unit>
void play(benchmark::State& state, Unit& unit, int block, KvBenchLfos* lfos = nullptr)
{
    KvBenchNoise noise;
    const auto n = static_cast<std::size_t>(block);
    std::vector<float> left(n), right(n);
    for (auto _ : state)
    {
        noise.fill(left.data(), right.data(), block);
        for (int at = 0; at < block; at += 32)
        {
            unit.process(left.data() + at, right.data() + at, 32);
            if (lfos) lfos->tick(unit);
            unit.updateTargets();
        }
        benchmark::DoNotOptimize(left.data());
        benchmark::DoNotOptimize(right.data());
    }
    kvReportCost(state, block, 48000.0);
}

void startZone(KvEffect& unit, const float* values, int count)
{
    unit.restart();
    unit.setActive(false);
    unit.setActive(true);
    for (int i = 0; i < count; ++i)
        unit.setParameter(uint32_t(i), values[i]);
}
} // namespace

// WaveForm 0 (the x^10 path), Drive 0.5, some LFO.
static void RingPlaying(benchmark::State& state)
{
    Host host;
    PtRing ring(3, &host.info);
    const float values[] = {0.3f, 0.2f, 0.4f, 0.3f, 0.5f, 0.0f};
    startZone(ring, values, 6);
    ring.setOption(PtRing::RingFreq, int32_t(state.range(1)));
    ring.startZone(48000.0, 0);
    play(state, ring, int(state.range(0)));
}
BENCHMARK(RingPlaying)->Args({64, 0})->Args({64, 1})->Args({512, 0})->Args({512, 1});

static void RingMoving(benchmark::State& state)
{
    Host host;
    PtRing ring(3, &host.info);
    const float values[] = {0.3f, 0.2f, 0.4f, 0.3f, 0.5f, 0.0f};
    startZone(ring, values, 6);
    ring.setOption(PtRing::RingFreq, int32_t(state.range(1)));
    ring.startZone(48000.0, 0);
    KvBenchLfos lfos({{PtRing::RingFreq, 0.4f, 0.3f, 0.5f},
                      {PtRing::Drive, 0.5f, 0.4f, 1.3f},
                      {PtRing::WaveForm, 0.5f, 0.45f, 0.7f}},
                     48000.0);
    play(state, ring, int(state.range(0)), &lfos);
}
BENCHMARK(RingMoving)->Args({64, 0})->Args({64, 1})->Args({512, 0})->Args({512, 1});

// Drive 1, "Progressive" bits (16 steps, about 4 bits), "Smooth" holds of 4 samples.
static void CrushPlaying(benchmark::State& state)
{
    Host host;
    PtOverdrive crush(7, &host.info);
    const float values[] = {1.0f, 0.6f, 0.4f, 0.55f, 0.25f, 0.14f};
    startZone(crush, values, 6);
    crush.setOption(PtOverdrive::BitDepth, PtOverdrive::bitsProgressive);
    crush.setOption(PtOverdrive::SampleRate, PtOverdrive::rateSmooth);
    crush.startZone(48000.0, 0);
    play(state, crush, int(state.range(0)));
}
BENCHMARK(CrushPlaying)->Arg(64)->Arg(512);

static void CrushMoving(benchmark::State& state)
{
    Host host;
    PtOverdrive crush(7, &host.info);
    const float values[] = {1.0f, 0.6f, 0.4f, 0.55f, 0.25f, 0.14f};
    startZone(crush, values, 6);
    crush.setOption(PtOverdrive::BitDepth, PtOverdrive::bitsProgressive);
    crush.setOption(PtOverdrive::SampleRate, PtOverdrive::rateSmooth);
    crush.startZone(48000.0, 0);
    KvBenchLfos lfos({{PtOverdrive::Drive, 0.6f, 0.4f, 1.1f},
                      {PtOverdrive::BitDepth, 0.4f, 0.3f, 0.7f},
                      {PtOverdrive::SampleRate, 0.3f, 0.25f, 0.45f}},
                     48000.0);
    play(state, crush, int(state.range(0)), &lfos);
}
BENCHMARK(CrushMoving)->Arg(64)->Arg(512);
