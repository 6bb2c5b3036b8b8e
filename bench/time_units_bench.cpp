// Delay, Modulation and Phaser as their lanes run them (48 kHz, noise, 64-sample host
// blocks as two 32-sample pieces, zone active), and their Calf peers timed the same way
// in the same run: 48 kHz, noise, working settings, blocks of 64 and 512.

#include "KvBenchSupport.h"

#include "core/effect/PtSystemInfo.h"
#include "effects/PtDelay.h"
#include "effects/PtFlanger.h"
#include "effects/PtPhaser.h"

#include <memory>
#include <utility>
#include <vector>

namespace
{
struct Setting
{
    uint32_t index;
    float value;
    int option; // -1: none
};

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
    }
};

void startZone(KvEffect& unit, const std::vector<Setting>& settings)
{
    unit.setActive(true);
    for (const Setting& s : settings)
    {
        unit.setParameter(s.index, s.value);
        if (s.option >= 0) unit.setOption(int32_t(s.index), s.option);
    }
    unit.startZone(48000.0 * 60.0, 0);
}

/// With lfos, their parameters move once per piece, before the control tick.
template <class Unit>
void runUnit(benchmark::State& state, const std::vector<Setting>& settings,
             KvBenchLfos* lfos = nullptr)
{
    Host host;
    Unit unit(0, &host.info);
    notifySampleRateChanged(host.effects);
    notifyTempoChanged(host.effects);
    unit.restart();
    unit.setActive(false);
    startZone(unit, settings);
    KvBenchNoise noise;
    constexpr int kBlock = 64;
    float left[kBlock], right[kBlock];
    for (auto _ : state)
    {
        noise.fill(left, right, kBlock);
        unit.process(left, right, 32);
        if (lfos) lfos->tick(unit);
        unit.updateTargets();
        unit.process(left + 32, right + 32, 32);
        if (lfos) lfos->tick(unit);
        unit.updateTargets();
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    kvReportCost(state, kBlock, 48000.0);
}

const std::vector<Setting> kDelayPingPong = {
    {3, 0.8f, -1}, {4, 0.5f, 3}, {5, 0.75f, 2}, {7, 0.5f, -1}};
} // namespace

static void DelayPingPongPitchComb(benchmark::State& state)
{
    runUnit<PtDelay>(state, kDelayPingPong);
}
BENCHMARK(DelayPingPongPitchComb);

// The tail after a zone, until the unit falls idle; then a short zone refills it.
static void DelayTailUntilIdle(benchmark::State& state)
{
    Host host;
    PtDelay unit(0, &host.info);
    unit.restart();
    unit.setActive(false);
    KvBenchNoise noise;
    constexpr int kBlock = 64;
    float left[kBlock], right[kBlock];
    int64_t tailBlocks = 0;
    for (auto _ : state)
    {
        noise.fill(left, right, kBlock);
        if (unit.isIdle())
        {
            startZone(unit, kDelayPingPong);
            unit.process(left, right, 32);
            unit.process(left + 32, right + 32, 32);
            unit.setActive(false);
            continue;
        }
        ++tailBlocks;
        unit.process(left, right, kBlock);
        benchmark::DoNotOptimize(left);
    }
    kvReportCost(state, kBlock, 48000.0);
    state.counters["tail_share"] = double(tailBlocks) / double(state.iterations());
}
BENCHMARK(DelayTailUntilIdle);

static void ModulationChorus(benchmark::State& state)
{
    runUnit<PtFlanger>(state, {{1, 1.0f, 0}, {2, 0.58f, 1}, {3, 1.0f, 0}, {5, 0.2f, -1}});
}
BENCHMARK(ModulationChorus);

static void ModulationFlanger(benchmark::State& state)
{
    runUnit<PtFlanger>(state, {{2, 0.58f, 0}});
}
BENCHMARK(ModulationFlanger);

static void PhaserSinePolesOne(benchmark::State& state)
{
    runUnit<PtPhaser>(state, {{2, 1.0f, -1}, {3, 0.5f, 0}});
}
BENCHMARK(PhaserSinePolesOne);

static void PhaserBodeUpPolesOneFeedbackOne(benchmark::State& state)
{
    runUnit<PtPhaser>(state, {{1, 1.0f, 0}, {2, 1.0f, -1}, {3, 0.5f, 6}});
}
BENCHMARK(PhaserBodeUpPolesOneFeedbackOne);

// Ten stages, as the Calf peer runs.
static void PhaserBodeUpTenStagesFeedbackOne(benchmark::State& state)
{
    runUnit<PtPhaser>(state, {{1, 1.0f, 0}, {2, 0.5f, -1}, {3, 0.5f, 6}});
}
BENCHMARK(PhaserBodeUpTenStagesFeedbackOne);

// Frequency, feedback, LFO amount and stereo spread swinging on LFOs of their own; the
// pole count held (ten stages, as the peer runs).
static void PhaserMovingTenStages(benchmark::State& state)
{
    KvBenchLfos lfos({{0, 0.5f, 0.4f, 0.3f},
                      {1, 0.6f, 0.35f, 0.7f},
                      {3, 0.5f, 0.4f, 1.1f},
                      {5, 0.6f, 0.35f, 0.45f}},
                     48000.0);
    runUnit<PtPhaser>(state, {{2, 0.5f, -1}, {3, 0.5f, 0}}, &lfos);
}
BENCHMARK(PhaserMovingTenStages);

static void ModulationFlangerMoving(benchmark::State& state)
{
    KvBenchLfos lfos({{1, 0.6f, 0.3f, 0.3f}, {3, 0.6f, 0.3f, 0.7f}, {5, 0.5f, 0.4f, 1.1f}},
                     48000.0);
    runUnit<PtFlanger>(state, {{2, 0.58f, 0}}, &lfos);
}
BENCHMARK(ModulationFlangerMoving);

static void DelayMoving(benchmark::State& state)
{
    KvBenchLfos lfos({{2, 0.5f, 0.3f, 0.3f}, {5, 0.6f, 0.3f, 0.7f}, {6, 0.4f, 0.3f, 1.1f}},
                     48000.0);
    runUnit<PtDelay>(state, kDelayPingPong, &lfos);
}
BENCHMARK(DelayMoving);

// The plain chain at ten stages: the stages past the pole count are not run.
static void PhaserSineTenStages(benchmark::State& state)
{
    runUnit<PtPhaser>(state, {{2, 0.5f, -1}, {3, 0.5f, 0}});
}
BENCHMARK(PhaserSineTenStages);

#if defined(PT_HAVE_LILV)
#include "KvLv2Peer.h"

#include <string>

static void PeerCalfVintageDelay(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/VintageDelay", {{"mix_mode", 2.0f}});
}
BENCHMARK(PeerCalfVintageDelay)->Arg(64)->Arg(512);

static void PeerCalfFlanger(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/Flanger", {{"feedback", 0.7f}});
}
BENCHMARK(PeerCalfFlanger)->Arg(64)->Arg(512);

static void PeerCalfMultiChorus(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/MultiChorus", {});
}
BENCHMARK(PeerCalfMultiChorus)->Arg(64)->Arg(512);

static void PeerCalfPhaserTenStages(benchmark::State& state)
{
    kvTimeLv2Peer(state, "http://calf.sourceforge.net/plugins/Phaser", {{"stages", 10.0f}});
}
BENCHMARK(PeerCalfPhaserTenStages)->Arg(64)->Arg(512);
#endif
