// The shared signal blocks alone at their working rate: the three-band EQ, and the direct
// filter per type with a constant cutoff and with one that changes every 32 samples.

#include "KvBenchSupport.h"
#include "support/PtTestHost.h"

#include "core/effect/KvDirectFilter.h"
#include "core/effect/KvEQ.h"

// Low 0.7, Mid 0.3, High 0.6; argument: host block.
static void EqualiserAlone(benchmark::State& state)
{
    PtTestHost host(48000.0);
    KvEQ eq(0, host.info.get());
    eq.setParameter(KvEQ::low, 0.7f);
    eq.setParameter(KvEQ::mid, 0.3f);
    eq.setParameter(KvEQ::high, 0.6f);
    eq.snapToTargets();
    const int block = int(state.range(0));
    KvBenchNoise noise;
    const auto n = static_cast<std::size_t>(block);
    std::vector<float> left(n), right(n);
    for (auto _ : state)
    {
        noise.fill(left.data(), right.data(), block);
        for (int at = 0; at < block; at += 32)
            eq.process(left.data() + at, right.data() + at, 32);
        benchmark::DoNotOptimize(left.data());
    }
    kvReportCost(state, block, 48000.0);
}
BENCHMARK(EqualiserAlone)->Arg(64)->Arg(512);

// Arguments: type (0 high-pass, 1 band-pass, 2 low-pass, 3 comb), rate in kHz, and
// whether the cutoff moves every 32 samples. 512-sample host blocks.
static void DirectFilter(benchmark::State& state)
{
    const double rate = double(state.range(1)) * 1000.0;
    PtTestHost host(rate);
    KvDirectFilter filter(host.info.get());
    const auto type = int32_t(state.range(0));
    const bool moving = state.range(2) != 0;
    filter.setFilter(type, 0.5f, 0.6f);
    constexpr int block = 512;
    KvBenchNoise noise;
    std::vector<float> left(block), right(block);
    float cutoff = 0.5f;
    for (auto _ : state)
    {
        noise.fill(left.data(), right.data(), block);
        for (int at = 0; at < block; at += 32)
        {
            if (moving) cutoff = cutoff > 0.8f ? 0.3f : cutoff + 0.01f;
            filter.process(left.data() + at, right.data() + at, 32, type, cutoff, 0.6f);
        }
        benchmark::DoNotOptimize(left.data());
    }
    kvReportCost(state, block, rate);
}
BENCHMARK(DirectFilter)->ArgsProduct({{0, 1, 2, 3}, {48, 192}, {0, 1}});
