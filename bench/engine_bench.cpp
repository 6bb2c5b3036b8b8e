// The pattern engine with the product's fourteen units at 48 kHz and 120 BPM, fed with
// noise in 64-sample host blocks while the transport runs: no zones, Looper A in every
// step, and all fourteen lanes playing (their first parameters modulated, or three
// parameters per lane moving). "core%" is the percentage of one core the engine
// needs to keep up with real time (printed with an SI prefix: 7.0m is 0.007 %);
// "xRealTime" how many seconds of audio it renders per second of CPU time.
// Also the modulation clock alone: 14 lanes x 8 modulated records per control tick.
// EngineAllLanesPassThrough measures the lane machinery itself: units with the product's
// parameter counts that pass audio through (argument 1: Looper A sounds, as it did when
// the machinery's cost was first measured); EngineLooperAEveryStepOthersPassThrough
// Looper A's lane without the other lanes' recording and tail units.

#include "bench/KvAllLanesArguments.h"
#include "bench/PtPassThroughUnits.h"
#include "core/chunk/KvChunk.h"
#include "core/effect/KvEffect.h"
#include "core/effect/KvFlushToZero.h"
#include "core/effect/PtSystemInfo.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kBlock = 64;
constexpr double kRate = 48000.0;

struct EngineRig
{
    KvResetRegionList regions;
    KvEffectList effects;
    PtSystemInfo host{&regions, &effects, nullptr};
    std::unique_ptr<PtPatternEngine> engine;
    std::vector<float> noise;

    int block;

    explicit EngineRig(int blockSize = kBlock, PtUnitMaker maker = ptMakeLaneUnit)
        : block(blockSize)
    {
        host.setControlInterval(32);
        host.blockSize = block;
        engine = std::make_unique<PtPatternEngine>(&host, PtEngineHost{}, maker);
        host.applySampleRate(kRate);
        host.applyTempo(120.0);
        notifySampleRateChanged(effects);
        notifyTempoChanged(effects);
        notifyBlockSizeChanged(effects);
        engine->updateEnvelopeCoefficients();
        engine->setPatternResolution(3 * 0.09090909f + 0.04545455f); // 1/16
        host.playing = 1.0f;
        std::mt19937 random(7);
        std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
        noise.resize(1 << 16);
        for (float& v : noise)
            v = uniform(random);
    }

    /// A zone over the whole loop on a lane, its first records modulated; moving, three
    /// parameters on sine LFOs of their own speeds instead. Level plays below full volume,
    /// so its LFO moves the volume rather than clamping at 1.
    void playLane(int lane, bool moving = false)
    {
        PtZone* zone = engine->rows[0][lane].findOrCreateZone(0);
        zone->end = 7;
        if (lane == 13) zone->params[0].value = 0.4f;
        if (moving)
        {
            constexpr float kSpeeds[3] = {0.02f, 0.05f, 0.1f};
            for (int k = 0; k < 3; ++k)
            {
                PtParameterData& p = zone->params[kvMovingParameters[lane][k]];
                p.type = uint8_t(ModulationType::LfoSine);
                p.speed = kSpeeds[k];
            }
            return;
        }
        zone->params[0].type = uint8_t(ModulationType::LfoSine);
        zone->params[1].type = uint8_t(ModulationType::EnvelopeFollower);
        zone->params[1].depth = 0.2f;
    }

    void run(benchmark::State& state)
    {
        std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block));
        size_t read = 0;
        long long position = 0;
        KvFlushToZeroScope flushToZero; // as the audio callback runs
        for (auto _ : state)
        {
            for (int i = 0; i < block; ++i)
            {
                left[i] = noise[read];
                right[i] = noise[(read + 7919) & (noise.size() - 1)];
                read = (read + 1) & (noise.size() - 1);
            }
            host.ppqPosition = double(position) / host.samplesPerBeat;
            engine->processPatternBlock(left.data(), right.data(), block);
            benchmark::DoNotOptimize(left.data());
            position += block;
        }
        const double audioSeconds = double(state.iterations()) * block / kRate;
        state.counters["xRealTime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
        state.counters["core%"] = benchmark::Counter(
            audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }
};
} // namespace

static void EngineNoZones(benchmark::State& state)
{
    EngineRig rig;
    rig.run(state);
}
BENCHMARK(EngineNoZones);

static void EngineLooperAEveryStep(benchmark::State& state)
{
    EngineRig rig;
    rig.playLane(0);
    rig.run(state);
}
BENCHMARK(EngineLooperAEveryStep);

// Looper A's lane alone at work: the other lanes' units pass audio through.
static void EngineLooperAEveryStepOthersPassThrough(benchmark::State& state)
{
    EngineRig rig(kBlock, ptMakePassThroughButLooperA);
    rig.playLane(0);
    rig.run(state);
}
BENCHMARK(EngineLooperAEveryStepOthersPassThrough);

// Argument: the host block size (64 and 512 frames).
static void EngineAllLanesPlaying(benchmark::State& state)
{
    EngineRig rig(int(state.range(0)));
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        rig.playLane(lane);
    rig.run(state);
}
BENCHMARK(EngineAllLanesPlaying)->Arg(64)->Arg(512);

// Three parameters of every lane moving (KvAllLanesArguments.h).
static void EngineAllLanesMoving(benchmark::State& state)
{
    EngineRig rig(int(state.range(0)));
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        rig.playLane(lane, true);
    rig.run(state);
}
BENCHMARK(EngineAllLanesMoving)->Arg(64)->Arg(512);

// Argument: 0 every unit passes through, 1 Looper A sounds. 64-frame host blocks.
static void EngineAllLanesPassThrough(benchmark::State& state)
{
    EngineRig rig(kBlock,
                  state.range(0) != 0 ? ptMakePassThroughButLooperA : ptMakePassThroughUnit);
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        rig.playLane(lane);
    rig.run(state);
}
BENCHMARK(EngineAllLanesPassThrough)->Arg(0)->Arg(1);

static void ModulationTick(benchmark::State& state)
{
    // One control tick of a full engine: 14 lanes x 8 records, the types mixed.
    double increment = 32.0 / 6000.0;
    KvRelaxed<double> level{0.3};
    std::vector<PtParameterData> records(14 * 8);
    for (size_t i = 0; i < records.size(); ++i)
    {
        PtParameterData& r = records[i];
        r.increment = &increment;
        r.envelope = &level;
        r.type = uint8_t(1 + i % 10);
        r.to = 4.0f;
        r.smooth = 0.25f;
        r.decay = 0.25f;
        r.offset = 0.25f;
    }
    KvFlushToZeroScope flushToZero;
    for (auto _ : state)
    {
        for (auto& r : records)
        {
            if (r.phase > 3.9) r.phase = 0.0;
            benchmark::DoNotOptimize(r.nextValue());
        }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(records.size()));
}
BENCHMARK(ModulationTick);

namespace
{
/// Every row of every pattern full: 168 rows x 32 zones.
void fillEveryRow(PtPatternEngine& engine)
{
    for (auto& patternRows : engine.rows)
        for (auto& row : patternRows)
            for (int s = 0; s < PtEffectRow::zoneSlots; ++s)
                row.findOrCreateZone(s)->params[s % 8].type = uint8_t(1 + s % 10);
}

std::unique_ptr<KvChunk> writtenState(const PtPatternEngine& engine)
{
    KvChunk counter;
    engine.writeEngineState(counter);
    auto chunk = std::make_unique<KvChunk>();
    chunk->allocateWords(counter.cursor);
    chunk->countOnly = false;
    chunk->cursor = 0;
    engine.writeEngineState(*chunk);
    chunk->version = 24;
    return chunk;
}
} // namespace

static void EngineStateWriteFull(benchmark::State& state)
{
    EngineRig rig;
    fillEveryRow(*rig.engine);
    for (auto _ : state)
        benchmark::DoNotOptimize(writtenState(*rig.engine));
}
BENCHMARK(EngineStateWriteFull)->Unit(benchmark::kMillisecond);

static void EngineStateReadFull(benchmark::State& state)
{
    EngineRig rig;
    fillEveryRow(*rig.engine);
    auto chunk = writtenState(*rig.engine);
    for (auto _ : state)
    {
        chunk->cursor = 0;
        if (!rig.engine->readEngineState(*chunk)) state.SkipWithError("state did not read");
    }
}
BENCHMARK(EngineStateReadFull)->Unit(benchmark::kMillisecond);
