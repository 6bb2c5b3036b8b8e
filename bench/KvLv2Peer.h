#pragma once
// A small LV2 host for timing the open-source peers of our units the way our own
// benchmarks run: a chosen sample rate, working control settings (every control starts
// at its default, then the caller sets some by symbol) and real input. lv2bench feeds
// silence at default settings, which hides the real cost.

#include "KvBenchSupport.h"

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class KvLv2Peer
{
public:
    KvLv2Peer();
    ~KvLv2Peer();
    KvLv2Peer(const KvLv2Peer&) = delete;
    KvLv2Peer& operator=(const KvLv2Peer&) = delete;

    /// Instantiates and activates the plug-in; false (with a reason) when it is missing.
    bool open(const std::string& uri, double sampleRate, int maxBlock, std::string& error);
    /// Sets an input control by its port symbol; false when there is none.
    bool set(const std::string& symbol, float value);
    /// Runs one block of stereo audio (out of place).
    void run(const float* inLeft, const float* inRight, float* outLeft, float* outRight,
             int frames);

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

/// Control settings by port symbol, applied after the defaults.
using KvLv2Settings = std::vector<std::pair<std::string, float>>;

/// Times a peer at 48 kHz on noise, in host blocks of state.range(0), reporting the cost as
/// our units do; skipped (with the reason) when the plug-in or a control is missing.
inline void kvTimeLv2Peer(benchmark::State& state, const char* uri, const KvLv2Settings& settings)
{
    const int block = int(state.range(0));
    KvLv2Peer peer;
    std::string error;
    if (!peer.open(uri, 48000.0, block, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    for (const auto& [symbol, value] : settings)
        if (!peer.set(symbol, value))
        {
            state.SkipWithError(("no control " + symbol).c_str());
            return;
        }
    KvBenchNoise noise;
    const auto n = static_cast<std::size_t>(block);
    std::vector<float> inL(n), inR(n), outL(n), outR(n);
    for (auto _ : state)
    {
        noise.fill(inL.data(), inR.data(), block);
        peer.run(inL.data(), inR.data(), outL.data(), outR.data(), block);
        benchmark::DoNotOptimize(outL.data());
    }
    kvReportCost(state, block, 48000.0);
}
