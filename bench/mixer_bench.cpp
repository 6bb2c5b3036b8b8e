#include "core/effect/KvFlushToZero.h"
#include "core/sequencer/KvDryWetMixer.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{
struct Signals
{
    std::vector<float> dl, dr, wl, wr;
    explicit Signals(size_t n) : dl(n), dr(n), wl(n), wr(n)
    {
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> d(-1.0f, 1.0f);
        for (auto* v : {&dl, &dr, &wl, &wr})
            for (float& x : *v)
                x = d(rng);
    }
};

// args: law, block size, misalignment in floats, ramp (1: a new mix every block)
void BM_DryWetMixer(benchmark::State& state)
{
    const int law = static_cast<int>(state.range(0));
    const int block = static_cast<int>(state.range(1));
    const int skew = static_cast<int>(state.range(2));
    const bool ramp = state.range(3) != 0;
    Signals s(block + 4);
    KvDryWetMixer mixer;
    mixer.setMode(law);
    mixer.setMix(0.4f);
    float mix = 0.4f;
    // As the audio callback runs: the wet buffers are scaled in place block after block
    // and would otherwise sink into denormals.
    KvFlushToZeroScope flushToZero;
    for (auto _ : state)
    {
        if (ramp)
        {
            mix = mix > 0.5f ? 0.3f : 0.7f;
            mixer.setMix(mix);
        }
        mixer.process(s.dl.data() + skew, s.dr.data() + skew, s.wl.data() + skew,
                      s.wr.data() + skew, block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * block); // stereo sample frames
}

void mixerArgs(benchmark::internal::Benchmark* b)
{
    for (int law = 0; law < KvDryWetMixer::kLawCount; ++law)
        for (int skew : {0, 1})
            for (int ramp : {0, 1})
                b->Args({law, 64, skew, ramp});
    b->Args({0, 1024, 0, 0});
    b->Args({6, 1024, 0, 0});
}

// Fully wet: the copy shortcut.
void BM_DryWetMixerWet(benchmark::State& state)
{
    Signals s(1024);
    KvDryWetMixer mixer;
    KvFlushToZeroScope flushToZero;
    for (auto _ : state)
    {
        mixer.process(s.dl.data(), s.dr.data(), s.wl.data(), s.wr.data(), 1024);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}
} // namespace

BENCHMARK(BM_DryWetMixer)->Apply(mixerArgs);
BENCHMARK(BM_DryWetMixerWet);
