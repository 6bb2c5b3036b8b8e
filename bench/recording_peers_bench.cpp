// The loose open-source anchors of Looper B, Vinyl and Grain, timed like them: Calf
// Vintage Delay (a ring with interpolated reads) and Calf Multi Chorus (many modulated
// voices), 48 kHz, noise input, working settings, host blocks of 64 and 512.
// Skipped when lilv or the plug-ins are missing.

#include "KvBenchSupport.h"

#if defined(PT_HAVE_LILV)
#include "KvLv2Peer.h"

#include <string>
#include <utility>
#include <vector>

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

void runAnchor(benchmark::State& state, const char* uri, const Settings& settings)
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
            state.SkipWithError((std::string("no control ") + symbol).c_str());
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
} // namespace

static void CalfVintageDelay(benchmark::State& state)
{
    runAnchor(state, "http://calf.sourceforge.net/plugins/VintageDelay",
              {{"bpm", 120.0f}, {"feedback", 0.5f}, {"amount", 0.5f}});
}
BENCHMARK(CalfVintageDelay)->Arg(64)->Arg(512);

static void CalfMultiChorus(benchmark::State& state)
{
    runAnchor(state, "http://calf.sourceforge.net/plugins/MultiChorus",
              {{"voices", 8.0f}, {"amount", 0.5f}});
}
BENCHMARK(CalfMultiChorus)->Arg(64)->Arg(512);
#endif
