// Cost of the core's audio path per second of audio at 48 kHz (empty lanes until the
// sequencer is attached), with noise as input.
#include "core/client/KvUniClient.h"
#include "effects/PtEffectFactory.h"
#include "tests/support/KvFakeHost.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace
{
void coreProcess(benchmark::State& state)
{
    const auto frames = static_cast<int32_t>(state.range(0));
    const bool bypassed = state.range(1) != 0;
    KvFakeHost host;
    host.logCalls = false;
    host.timeInfo.flags = timeInfoPlaying;
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    client.setSampleRate(48000.0f);
    client.setBlockSize(frames);
    client.resume();
    client.setBypass(bypassed);

    std::vector<float> inL(frames), inR(frames), outL(frames), outR(frames);
    uint32_t seed = 12345;
    for (int32_t i = 0; i < frames; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        inL[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
        inR[i] = -inL[i];
    }
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    const double beatsPerBlock = frames / 24000.0;
    for (auto _ : state)
    {
        client.processReplacing(inputs, outputs, frames);
        host.timeInfo.ppqPos += beatsPerBlock;
        benchmark::DoNotOptimize(outL.data());
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * frames / 48000.0;
    // Seconds of audio per second of CPU: 500 means 0.2 % of a core.
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK(coreProcess)->ArgsProduct({{32, 128, 1024}, {0, 1}})->ArgNames({"frames", "bypass"});
