// The plug-in as a host runs it: the built bundle loaded through our test host, 48 kHz,
// 120 BPM, noise in host blocks of BLOCK frames, the transport running, and a state in
// which all fourteen lanes play over the whole loop, each zone's first parameter on a
// sine LFO and its second on the envelope follower (as EngineAllLanesPlaying). Only the
// process calls are timed: the plug-in's share of a core, adapter included. The same
// figure comes from `pthost --offline` for any state and input. BM_BundleAllLanesMoving
// plays the same zones with three parameters of every lane on sine LFOs of their own
// speeds (KvAllLanesArguments.h).
#include "bench/KvBenchSupport.h"
#include "bench/KvBundleBench.h"
#include "tools/KvPluginModule.h"
#include "tools/KvTestHost.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
constexpr double kRate = 48000.0;

void playAllLanes(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    const auto block = int32_t(state.range(0));
    KvPluginModule module;
    std::string error;
    if (bytes.size() <= 10 || !module.load(kvBuildDir() + "/Parvatone2.vst3", error))
    {
        state.SkipWithError("no bundle or no state from ptdemo");
        return;
    }
    KvTestHost host(module);
    if (!host.create(error) || !host.setup(kRate, block, Steinberg::Vst::kOffline) ||
        !host.setActive(true) || host.setState(bytes) != Steinberg::kResultOk)
    {
        state.SkipWithError("the bundle refused the set-up or the state");
        return;
    }
    host.transport.tempo = 120.0;
    host.transport.playing = true;
    // The input is read in place from a long stretch of noise, so nothing but the
    // process call lies inside the timed loop.
    constexpr size_t kNoise = size_t(1) << 16;
    std::vector<float> noiseL(kNoise), noiseR(kNoise);
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    KvBenchNoise noise;
    noise.fill(noiseL.data(), noiseR.data(), int(kNoise));
    float* out[2] = {outL.data(), outR.data()};
    size_t read = 0;
    for (auto _ : state)
    {
        const float* in[2] = {noiseL.data() + read, noiseR.data() + read};
        host.process(in, out, block);
        benchmark::DoNotOptimize(outL.data());
        read = (read + size_t(block)) % (kNoise - size_t(block));
    }
    kvReportCost(state, block, kRate);
    host.setActive(false);
}

void BM_BundleAllLanesPlaying(benchmark::State& state)
{
    playAllLanes(state, kvAllLanesState(true));
}

void BM_BundleAllLanesMoving(benchmark::State& state)
{
    playAllLanes(state, kvAllLanesMovingState());
}
} // namespace

BENCHMARK(BM_BundleAllLanesPlaying)->Arg(64)->Arg(512);
BENCHMARK(BM_BundleAllLanesMoving)->Arg(64)->Arg(512);
