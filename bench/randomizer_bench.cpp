// The pattern randomizer's worst case on the UI thread: the whole 32-step loop, the
// "Random" setting at "Extreme" (three passes), every row with free slots (each call
// clears the loop first). Also a paste of a full pattern, which holds the audio out.

#include "core/base/KvBaseLibrary.h"
#include "core/effect/PtSystemInfo.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
struct RandomizerRig
{
    KvResetRegionList regions;
    KvEffectList effects;
    PtSystemInfo host{&regions, &effects, nullptr};
    KvRelaxed<int32_t> extreme{2};
    std::unique_ptr<PtPatternEngine> engine;

    RandomizerRig()
    {
        host.setControlInterval(32);
        PtEngineHost owner;
        owner.randomSetting = &extreme;
        engine = std::make_unique<PtPatternEngine>(&host, owner, ptMakeLaneUnit);
        host.applySampleRate(48000.0);
        engine->loopStart[0] = 0;
        engine->loopEnd[0] = 32;
    }
};

void BM_RandomizePatternExtreme(benchmark::State& state)
{
    RandomizerRig rig;
    setRandomState(1);
    for (auto _ : state)
        rig.engine->randomizePattern();
    int zones = 0;
    for (auto& row : rig.engine->rows[0])
        zones += row.usedZoneCount();
    state.counters["zones"] = zones;
}
BENCHMARK(BM_RandomizePatternExtreme)->Unit(benchmark::kMicrosecond);

void BM_PastePattern(benchmark::State& state)
{
    RandomizerRig rig;
    setRandomState(1);
    rig.engine->randomizePattern();
    rig.engine->copyPastePattern(0, -1);
    for (auto _ : state)
        rig.engine->copyPastePattern(0, 1);
}
BENCHMARK(BM_PastePattern)->Unit(benchmark::kMicrosecond);
} // namespace
