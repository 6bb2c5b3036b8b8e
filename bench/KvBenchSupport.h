#pragma once
// Shared by the unit benchmarks: a fixed noise source and the cost counter, as % of
// one core per second of audio (0.5 means 200 times real time).

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

class KvBenchNoise
{
public:
    explicit KvBenchNoise(unsigned seed = 42) : samples(1 << 16)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> d(-0.5f, 0.5f);
        for (float& v : samples)
            v = d(random);
    }
    /// The next frames of both channels.
    void fill(float* left, float* right, int frames)
    {
        for (int i = 0; i < frames; ++i)
        {
            left[i] = samples[(read + std::size_t(i)) & (samples.size() - 1)];
            right[i] = samples[(read + std::size_t(i) + 17) & (samples.size() - 1)];
        }
        read += std::size_t(frames);
    }

private:
    std::vector<float> samples;
    std::size_t read = 0;
};

/// Sets the counters "core_pct" and "x_realtime" for blocks of the given length.
inline void kvReportCost(benchmark::State& state, int block, double sampleRate)
{
    const double seconds = double(block) / sampleRate;
    state.SetItemsProcessed(int64_t(state.iterations()) * block);
    state.counters["x_realtime"] =
        benchmark::Counter(seconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["core_pct"] =
        benchmark::Counter(seconds / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                                benchmark::Counter::kInvert);
}
