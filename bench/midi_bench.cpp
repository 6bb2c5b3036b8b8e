// MIDI input at 48 kHz in 64-sample blocks: each block carries 256 events, "cc" of them
// controllers whose lists hold 8 every-pattern assignments each (12 patterns x every
// zone, the heaviest kind; every row holds 8 zones), the rest notes. cc 1 is a 750 Hz
// controller stream, cc 64 a 48 kHz one. Compared with the same blocks without MIDI.
// midiBlocksPassThrough: the same with units that pass audio through (Looper A sounds),
// so the figures show the MIDI and learn machinery rather than the units' sound.
#include "bench/PtPassThroughUnits.h"
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "tests/support/KvFakeHost.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
constexpr int32_t kFrames = 64;

struct MidiRig
{
    KvFakeHost host;
    KvUniClient client;
    std::vector<VstMidiEvent> records;
    std::vector<VstEvent*> slots;
    std::unique_ptr<VstEventBlock> list; // the adapter's block: 256 events at most
    std::vector<float> inL, inR, outL, outR;

    MidiRig(bool withMidi, int32_t controllers, PtUnitMaker maker = ptMakeLaneUnit)
        : client(KvFakeHost::callback, maker), inL(kFrames), inR(kFrames), outL(kFrames),
          outR(kFrames)
    {
        host.logCalls = false;
        host.timeInfo.flags = timeInfoPlaying;
        client.setSampleRate(48000.0f);
        client.setBlockSize(kFrames);
        client.resume();
        client.PatternTrig = 0;
        uint32_t seed = 12345;
        for (int32_t i = 0; i < kFrames; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            inL[i] = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
            inR[i] = -inL[i];
        }
        PtPatternEngine* engine = client.getPatternEngine();
        for (int p = 0; p < PtPatternEngine::patternCount && engine != nullptr; ++p)
            for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
                for (int step = 0; step < 32; step += 4)
                    engine->rows[p][lane].findOrCreateZone(step);
        std::vector<KvMidiAssignmentEntry> table;
        for (int32_t c = 0; c < 64; ++c)
            for (int32_t k = 0; k < 8; ++k)
                table.push_back({c, {-1, (c + k) % 14, -1, 1 + k % 5, k % 3 == 0 ? 0 : -1}});
        client.replaceMidiAssignments(table);
        if (withMidi) buildEvents(controllers);
    }

    void buildEvents(int32_t controllers)
    {
        for (int32_t i = 0; i < 256; ++i)
        {
            VstMidiEvent e{};
            e.type = kVstMidiType;
            e.byteSize = sizeof(VstMidiEvent);
            e.deltaFrames = i / 4; // in time order, as hosts send them
            const bool controller = i % 4 == 0 && i / 4 < controllers;
            e.midiData[0] = controller ? 0xB0 : (i % 8 == 1 ? 0x80 : 0x90);
            e.midiData[1] = static_cast<uint8_t>(controller ? i / 4 : i % 128);
            e.midiData[2] = static_cast<uint8_t>(i % 127 + 1);
            records.push_back(e);
        }
        list = std::make_unique<VstEventBlock>();
        list->numEvents = static_cast<int32_t>(records.size());
        for (std::size_t i = 0; i < records.size(); ++i)
            list->events[i] = reinterpret_cast<VstEvent*>(&records[i]);
    }

    void block()
    {
        if (list) client.processEvents(list->list());
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        client.processReplacing(inputs, outputs, kFrames);
        host.timeInfo.ppqPos += kFrames / 24000.0;
    }
};

void runBlocks(benchmark::State& state, PtUnitMaker maker)
{
    MidiRig rig(state.range(0) != 0, static_cast<int32_t>(state.range(1)), maker);
    for (auto _ : state)
    {
        rig.block();
        benchmark::DoNotOptimize(rig.outL.data());
    }
    const double audioSeconds = static_cast<double>(state.iterations()) * kFrames / 48000.0;
    state.counters["x_realtime"] = benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}

void midiBlocks(benchmark::State& state)
{
    runBlocks(state, ptMakeLaneUnit);
}

void midiBlocksPassThrough(benchmark::State& state)
{
    runBlocks(state, ptMakePassThroughButLooperA);
}
} // namespace

BENCHMARK(midiBlocks)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 64})
    ->ArgNames({"midi", "cc"});
BENCHMARK(midiBlocksPassThrough)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({1, 64})
    ->ArgNames({"midi", "cc"});

namespace
{
/// One controller message through its learn list of 8 assignments, outside the block
/// loop: "zones" 0 moves one zone record each (8 zone parameters), 1 every used zone of
/// the lane in all 12 patterns (8 zones per row, 768 records) as in the blocks above.
void midiControllerMessage(benchmark::State& state)
{
    const bool everyPattern = state.range(0) != 0;
    MidiRig rig(false, 0);
    PtPatternEngine* engine = rig.client.getPatternEngine();
    std::vector<KvMidiAssignmentEntry> table;
    for (int32_t k = 0; k < 8; ++k)
    {
        const int32_t lane = (3 * k) % PtPatternEngine::laneCount;
        const auto id = static_cast<int32_t>(engine->rows[2][lane].zones[k % 8].liveId());
        const int32_t kind = k % 3 == 0 ? 0 : -1;
        if (everyPattern)
            table.push_back({7, {-1, lane, -1, 1 + k % 5, kind}});
        else
            table.push_back({7, {2, lane, id, 1 + k % 5, kind}});
    }
    rig.client.replaceMidiAssignments(table);
    int32_t value = 0;
    for (auto _ : state)
    {
        KvMidiLearn::applyController(rig.client, 7, value);
        value = (value + 37) & 127;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
} // namespace

BENCHMARK(midiControllerMessage)->Arg(0)->Arg(1)->ArgName("everyPattern");
