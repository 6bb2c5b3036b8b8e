// State save and load through the core. Goals: the default state written and
// compressed under 5 ms; a full state (12 patterns x 14 lanes x 32 zones) under
// 200 ms either way. Loads run with the core suspended (no fade to wait for).

#include "effects/PtEffectFactory.h"
#include "support/KvPluginStateTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace
{
VstIntPtr silentHost(AEffect*, int32_t, int32_t, VstIntPtr, void*, float)
{
    return 0;
}

std::unique_ptr<KvUniClient> makeCore(bool full)
{
    // The core reads the settings store: keep it away from the user's.
    static const bool isolated = []
    {
        char folder[] = "/tmp/pt-state-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr) return false;
        ::setenv("HOME", folder, 1);
        ::setenv("XDG_CONFIG_HOME", (std::string(folder) + "/.config").c_str(), 1);
        return true;
    }();
    (void)isolated;
    auto core = std::make_unique<KvUniClient>(silentHost, ptMakeLaneUnit);
    if (full)
    {
        kvstate::fillPatterns(*core->patternEngine, 32);
        kvstate::fillSettings(*core);
    }
    return core;
}

void writeState(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    const bool compressed = state.range(1) != 0;
    auto core = makeCore(full);
    KvChunk chunk;
    for (auto _ : state)
    {
        core->writeState(chunk, true, compressed);
        benchmark::DoNotOptimize(chunk.bytes());
    }
    state.counters["words"] = double(chunk.cursor);
}

void readState(benchmark::State& state)
{
    const bool full = state.range(0) != 0;
    const bool compressed = state.range(1) != 0;
    auto source = makeCore(full);
    const std::vector<uint32_t> words = kvstate::writeWords(*source, true, compressed);
    auto core = makeCore(false);
    for (auto _ : state)
        if (!kvstate::applyWords(*core, words)) state.SkipWithError("state refused");
    state.counters["words"] = double(words.size());
}
} // namespace

// Arguments: {full, compressed}.
BENCHMARK(writeState)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(readState)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond);
