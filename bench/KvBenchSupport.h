#pragma once
// Shared by the unit benchmarks: a fixed noise source and the cost counter, as % of
// one core per second of audio (0.5 means 200 times real time).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <random>
#include <string>
#include <utility>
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
/// A /proc/self/status field (kB there) in MiB; 0 where it is missing.
inline double kvStatusMiB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + key.size()) / 1024.0;
    return 0.0;
}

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

/// Parameters set moving as a musician would: each on a sine LFO of its own rate around
/// its centre, written once per 32-sample control interval (after each lane piece).
/// The values come from tables made beforehand, so the timed loop only reads them.
class KvBenchLfos
{
public:
    struct Lfo
    {
        uint32_t index;
        float centre;
        float depth;
        double hz;
    };

    KvBenchLfos(std::initializer_list<Lfo> list, double sampleRate)
    {
        for (const Lfo& lfo : list)
        {
            const auto ticks = std::size_t(std::max(2.0, sampleRate / 32.0 / lfo.hz));
            Table t{lfo.index, std::vector<float>(ticks)};
            for (std::size_t k = 0; k < ticks; ++k)
                t.values[k] =
                    lfo.centre +
                    lfo.depth * float(std::sin(6.283185307179586 * double(k) / double(ticks)));
            tables.push_back(std::move(t));
        }
    }

    /// One control interval on: every parameter takes its next value.
    template <class Unit> void tick(Unit& unit)
    {
        ++at;
        for (const Table& t : tables)
            unit.setParameter(t.index, t.values[at % t.values.size()]);
    }

private:
    struct Table
    {
        uint32_t index;
        std::vector<float> values;
    };
    std::vector<Table> tables;
    std::size_t at = 0;
};
