// Feeds arbitrary words to the row, zone and engine-state readers. After any read the
// model must be in range; after a successful one, writing and reading again must give
// the same words. One engine serves every input and is put back to its first state
// after each, so no input sees another's traces.

#include "core/chunk/KvChunk.h"
#include "core/effect/PtSystemInfo.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
void require(bool condition)
{
    if (!condition) std::abort();
}

void checkZone(const PtZone& zone, const PtZoneLimits& limits)
{
    for (int k = 0; k < PtZone::parameterSlots; ++k)
    {
        const uint8_t option = zone.options[k];
        require(option == PtZone::noMenu || option < limits.menuSize[k]);
        const PtParameterData& record = zone.params[k];
        require(record.type < modulationTypeCount);
        require(record.value >= 0.0f && record.value <= 1.0f);
        for (const auto& step : record.steps)
            require(step >= 0.0f && step <= 4.0f);
    }
}

// The zones a row plays or copies from: the used ones and the default set. A free
// zone's leftovers are overwritten before it is used again.
void checkRow(const PtPatternEngine& engine, const PtEffectRow& row, int lane)
{
    const PtZoneLimits& limits = engine.laneLimits(lane);
    checkZone(row.zones[PtEffectRow::defaultSlot], limits);
    for (const PtZone& zone : row.zones)
    {
        if (!zone.isUsed()) continue;
        checkZone(zone, limits);
        require(zone.hasValidRange());
        require(zone.id <= 0x7FFFFFFFu);
    }
}

void checkEngine(const PtPatternEngine& engine)
{
    bool seen[PtPatternEngine::laneCount] = {};
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
    {
        const int32_t position = engine.order[lane];
        require(position >= 0 && position < PtPatternEngine::laneCount && !seen[position]);
        seen[position] = true;
        require(engine.laneOn[lane] >= 0.0f && engine.laneOn[lane] <= 1.0f);
    }
    require(PtPatternEngine::validPatternIndex(engine.currentPattern));
    for (int p = 0; p < PtPatternEngine::patternCount; ++p)
    {
        require(0 <= engine.loopStart[p] && engine.loopStart[p] < engine.loopEnd[p] &&
                engine.loopEnd[p] <= 32);
        require(engine.rateIndex[p] >= 0.0f && engine.rateIndex[p] <= 11.0f);
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
            checkRow(engine, engine.rows[p][lane], lane);
    }
}

std::vector<uint32_t> wordsOf(const std::function<void(KvChunk&)>& writer, float tempo,
                              uint32_t version)
{
    KvChunk counter;
    counter.tempo = tempo;
    counter.version = version;
    writer(counter);
    KvChunk chunk;
    chunk.tempo = tempo;
    chunk.version = version;
    chunk.allocateWords(counter.cursor);
    chunk.countOnly = false;
    chunk.cursor = 0;
    writer(chunk);
    std::vector<uint32_t> words(counter.cursor);
    for (uint32_t i = 0; i < counter.cursor; ++i)
        words[i] = chunk.wordAt(i);
    return words;
}

std::unique_ptr<KvChunk> readerOf(std::vector<uint32_t> words, float tempo, uint32_t version)
{
    auto chunk = std::make_unique<KvChunk>();
    chunk->adoptWords(std::move(words));
    chunk->cursor = 0;
    chunk->tempo = tempo;
    chunk->version = version;
    return chunk;
}

// Building an engine makes every lane's unit: one is made, and after each input what
// the input could change is put back. An engine state stored at tempo 0 (no default
// sets) resets settings and zones; default sets and the zone the zone reader fills are
// copied back from the first engine's.
struct Harness
{
    static constexpr int zonePattern = 1;
    static constexpr int zoneSlot = 3;
    static constexpr int lanes = PtPatternEngine::laneCount;

    KvResetRegionList resetRegions;
    KvEffectList effects;
    PtSystemInfo context{&resetRegions, &effects, nullptr};
    std::unique_ptr<PtPatternEngine> engine;
    std::vector<uint32_t> firstState;
    std::vector<PtZone> firstDefaults; // [pattern * lanes + lane]
    std::vector<PtZone> firstZones;    // [lane]

    Harness()
    {
        context.setControlInterval(32);
        engine = std::make_unique<PtPatternEngine>(&context, PtEngineHost{}, ptMakeLaneUnit);
        firstState = wordsOf([&](KvChunk& c) { engine->writeEngineState(c); }, 0.0f, 24);
        for (auto& patternRows : engine->rows)
            for (auto& row : patternRows)
                firstDefaults.push_back(row.zones[PtEffectRow::defaultSlot]);
        for (auto& row : engine->rows[zonePattern])
            firstZones.push_back(row.zones[zoneSlot]);
    }

    void restoreDefaults(int pattern, int lane)
    {
        engine->rows[pattern][lane].zones[PtEffectRow::defaultSlot].assignContentFrom(
            firstDefaults[std::size_t(pattern * lanes + lane)]);
    }

    void restoreEngine()
    {
        require(engine->readEngineState(*readerOf(firstState, 0.0f, 24)));
        for (int p = 0; p < PtPatternEngine::patternCount; ++p)
            for (int lane = 0; lane < lanes; ++lane)
                restoreDefaults(p, lane);
    }

    void restoreRow(int pattern, int lane)
    {
        const std::vector<uint32_t> noZones{uint32_t(-1)};
        require(engine->readEffectRow(pattern, lane, *readerOf(noZones, 0.0f, 24)));
        restoreDefaults(pattern, lane);
    }

    void restoreZone(int lane)
    {
        engine->rows[zonePattern][lane].zones[zoneSlot].assignContentFrom(
            firstZones[std::size_t(lane)]);
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Harness h;
    if (size < 2) return 0;
    const uint8_t mode = data[0] % 3;
    const uint32_t version = (data[1] & 1) ? 24 : 17;
    const float tempo = (data[1] & 2) ? 120.0f : 0.0f;
    const int lane = (data[1] >> 2) % PtPatternEngine::laneCount;
    std::vector<uint32_t> words((size - 2) / 4);
    if (!words.empty()) std::memcpy(words.data(), data + 2, words.size() * 4);

    PtPatternEngine& engine = *h.engine;
    auto reader = readerOf(words, tempo, version);
    if (mode == 0)
    {
        // The quick check of words in memory must answer as a full read does.
        auto quick = readerOf(words, tempo, version);
        auto full = readerOf(words, tempo, version);
        full->sourceKind = kKvSourceFile;
        const bool quickOk = engine.checkEngineState(*quick);
        require(quickOk == engine.checkEngineState(*full));
        require(!quickOk || quick->cursor == full->cursor);
        const bool ok = engine.readEngineState(*reader);
        require(ok == quickOk);
        checkEngine(engine);
        if (ok)
        {
            auto writer = [&](KvChunk& c) { engine.writeEngineState(c); };
            // Writers always store the full record layout.
            const auto first = wordsOf(writer, tempo, 24);
            auto again = readerOf(first, tempo, 24);
            require(engine.readEngineState(*again));
            require(wordsOf(writer, tempo, 24) == first);
            h.restoreEngine(); // a refused state changed nothing
        }
    }
    else if (mode == 1)
    {
        const bool ok = engine.readEffectRow(0, lane, *reader);
        checkRow(engine, engine.rows[0][lane], lane);
        if (ok)
        {
            auto writer = [&](KvChunk& c) { engine.writeEffectRow(engine.rows[0][lane], c); };
            const auto first = wordsOf(writer, tempo, 24);
            auto again = readerOf(first, tempo, 24);
            require(engine.readEffectRow(0, lane, *again));
            require(wordsOf(writer, tempo, 24) == first);
        }
        h.restoreRow(0, lane); // a row cut short is left partly read
    }
    else
    {
        PtZone& zone = engine.rows[Harness::zonePattern][lane].zones[Harness::zoneSlot];
        engine.readZone(lane, zone, *reader, (data[1] & 0x80) != 0);
        checkZone(zone, engine.laneLimits(lane));
        checkRow(engine, engine.rows[Harness::zonePattern][lane], lane);
        h.restoreZone(lane);
    }
    return 0;
}
