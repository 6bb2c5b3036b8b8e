// The engine section of the stored state, one row (undo) and one zone (effect presets).
// Stored data is untrusted: everything is read into scratch and validated, and only a
// complete read is applied, in one go, with the audio thread held out.

#include "core/chunk/KvChunk.h"
#include "core/effect/PtSystemInfo.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <cmath>
#include <memory>

// Writes, reads and checks the engine's stored section: a version word, the rows pattern by
// pattern, then a tail of settings. Whole-section reads share readSettings, which repairs the tail
// into a Settings; commitSettings then moves that into the live members together with the rows. A
// caller of applyCheckedEngineState must first pass checkEngineState over the same words and put
// the cursor back. Single rows and zones take a shorter path: staged on the heap, then copied over
// under the hand-over.
struct PtPatternEngine::Settings
{
    int32_t order[laneCount];
    float laneOn[laneCount];
    int32_t currentPattern;
    int32_t loopStart[patternCount];
    int32_t loopEnd[patternCount];
    float rateIndex[patternCount];
};

// A stored state holds a row per lane in every pattern, then an order entry and a switch
// per lane: a state written with another lane count would not read.
static_assert(PtPatternEngine::laneCount == 14, "the stored engine section has 14 lanes");

namespace
{
// Runs apply exactly once on either path. The guard lives until the end of its block, so it covers
// the whole call; without a hand-over object the call is made directly.
template <typename Apply> void underHandOver(KvHandOver* handOver, Apply apply)
{
    if (handOver)
    {
        KvStateWriteGuard guard(*handOver);
        apply();
    }
    else
    {
        apply();
    }
}

// With as many entries as lanes, none out of range and none repeated, every lane must appear once.
// The range test has to come first because it protects the seen[lane] lookup. An order starting 0,
// 1, 1 fails at its third entry.
bool isLanePermutation(const int32_t (&order)[PtPatternEngine::laneCount])
{
    bool seen[PtPatternEngine::laneCount] = {};
    for (int32_t lane : order)
    {
        if (lane < 0 || lane >= PtPatternEngine::laneCount || seen[lane]) return false;
        seen[lane] = true;
    }
    return true;
}
} // namespace

PtRowReading PtPatternEngine::readingRules(int lane, int32_t version) const
{
    PtRowReading rules;
    rules.sampleRate = hostContext->sampleRate;
    rules.limits = limits[lane];
    // Only lane 10 of older sections needs this: version 11 sets it, version 12 does not.
    rules.swapMenus12 = version <= 11 && lane == 10;
    return rules;
}

// The order of the words is the format, so a change here needs the same change in readSection and
// readSettings.
void PtPatternEngine::writeEngineState(KvChunk& chunk) const
{
    chunk.writeInt(uint32_t(sectionVersion));
    for (const auto& patternRows : rows)
        for (const auto& laneRow : patternRows)
            laneRow.write(chunk);
    for (int lane = 0; lane < laneCount; ++lane)
    {
        chunk.writeInt(uint32_t(order[lane].load()));
        chunk.writeFloat(laneOn[lane]);
    }
    chunk.writeInt(uint32_t(currentPattern.load()));
    for (int p = 0; p < patternCount; ++p)
    {
        chunk.writeInt(uint32_t(loopStart[p].load()));
        chunk.writeInt(uint32_t(loopEnd[p].load()));
        // The rate is held as a float but stored whole, so 3.7 would be written as 3. It goes
        // through int32_t first because converting a negative float straight to unsigned is
        // undefined.
        chunk.writeInt(uint32_t(int32_t(rateIndex[p])));
    }
}

// Fails only when the chunk reports an error; values that were read but make no sense are replaced
// with usable ones instead.
bool PtPatternEngine::readSettings(KvChunk& chunk, Settings& out) const
{
    for (int lane = 0; lane < laneCount; ++lane)
    {
        out.order[lane] = chunk.readInt();
        const float on = chunk.readFloat();
        // NaN needs its own test, since std::clamp would hand it back unchanged.
        out.laneOn[lane] = std::isnan(on) ? 1.0f : std::clamp(on, 0.0f, 1.0f);
    }
    out.currentPattern = chunk.readInt();
    for (int p = 0; p < patternCount; ++p)
    {
        out.loopStart[p] = chunk.readInt();
        out.loopEnd[p] = chunk.readInt();
        out.rateIndex[p] = float(std::clamp(chunk.readInt(), 0, rateCount));
    }
    if (chunk.hasError()) return false;

    // A repeated lane means another is missing, so the order is replaced as a whole by 0, 1, 2 and
    // so on.
    if (!isLanePermutation(out.order))
        for (int lane = 0; lane < laneCount; ++lane)
            out.order[lane] = lane;
    // readOverview uses this index to find its place in an array, so it must be valid on return.
    if (!validPatternIndex(out.currentPattern)) out.currentPattern = 0;
    for (int p = 0; p < patternCount; ++p)
    {
        // A loop needs at least one step: 4 to 8 passes, 8 to 8 does not. Both ends are replaced
        // together, so a good end is never paired with a bad start.
        const bool loopValid = 0 <= out.loopStart[p] && out.loopStart[p] < out.loopEnd[p] &&
                               out.loopEnd[p] <= PtEffectRow::stepCount;
        if (!loopValid)
        {
            out.loopStart[p] = 0;
            out.loopEnd[p] = defaultLoopEnd;
        }
    }
    return true;
}

void PtPatternEngine::applySettings(const Settings& settings)
{
    for (int lane = 0; lane < laneCount; ++lane)
    {
        order[lane] = settings.order[lane];
        laneOn[lane] = settings.laneOn[lane];
    }
    for (int p = 0; p < patternCount; ++p)
    {
        loopStart[p] = settings.loopStart[p];
        loopEnd[p] = settings.loopEnd[p];
        rateIndex[p] = settings.rateIndex[p];
    }
    // Selected last, when the order, loops and rates of the new state are already in place.
    selectPattern(settings.currentPattern);
}

// The target callback picks the row each record is read into: live, scratch or throw-away. On
// failure the rows before the bad one have already been overwritten, so a caller that may fail
// must not pass live rows.
bool PtPatternEngine::readSection(KvChunk& chunk, const RowTarget& target, Settings& settings)
{
    const int32_t version = chunk.readInt();
    // A newer section layout cannot be read with this one.
    if (chunk.hasError() || version > sectionVersion) return false;
    for (int p = 0; p < patternCount; ++p)
        for (int lane = 0; lane < laneCount; ++lane)
            if (!target(p, lane).read(chunk, readingRules(lane, version))) return false;
    return readSettings(chunk, settings);
}

void PtPatternEngine::commitSettings(const Settings& settings)
{
    applySettings(settings);
    // The pattern was changed by the load, so the host-facing value is brought into line, if the
    // array exists and is long enough.
    if (owner.parameterValues && patternParameter < owner.parameterCount)
        owner.parameterValues[patternParameter] = patternHostValue(currentPattern);
    lastStep = -1;
}

// Decodes straight into the live rows, so the guard is held for the whole read, but no scratch
// rows are allocated.
void PtPatternEngine::applyCheckedEngineState(KvChunk& chunk)
{
    Settings settings{};
    underHandOver(handOver,
                  [&]
                  {
                      readSection(
                          chunk, [&](int p, int lane) -> PtEffectRow& { return rows[p][lane]; },
                          settings);
                      commitSettings(settings);
                  });
}

bool PtPatternEngine::readEngineState(KvChunk& chunk)
{
    Settings settings{};
    if (chunk.sourceKind != kKvSourceFile)
    {
        // Words in memory can be read twice: once into a throw-away row to prove the
        // section complete, then straight into the live rows (which cannot fail then).
        const uint32_t start = chunk.cursor;
        if (!checkEngineState(chunk)) return false;
        // The check moved the cursor past the section; without this the apply would start on the
        // words that follow it.
        chunk.cursor = start;
        applyCheckedEngineState(chunk);
        return !chunk.hasError();
    }

    // A file is read once, into scratch that starts as a copy of the live rows (a record
    // of an old, shorter layout keeps the fields it does not store).
    std::unique_ptr<PtEffectRow[]> scratch(new PtEffectRow[patternCount * laneCount]);
    for (int p = 0; p < patternCount; ++p)
        for (int lane = 0; lane < laneCount; ++lane)
            scratch[p * laneCount + lane].assignFrom(rows[p][lane]);
    // Rows lie flat, pattern after pattern: pattern 2, lane 3 is at 2 * 14 + 3 = 31.
    auto staged = [&](int p, int lane) -> PtEffectRow& { return scratch[p * laneCount + lane]; };
    if (!readSection(chunk, staged, settings)) return false;
    // Decoding is finished by now, so the audio thread is held out only for the copying.
    underHandOver(handOver,
                  [&]
                  {
                      for (int p = 0; p < patternCount; ++p)
                          for (int lane = 0; lane < laneCount; ++lane)
                              rows[p][lane].assignFrom(staged(p, lane));
                      commitSettings(settings);
                  });
    return true;
}

// The current pattern is stored after the rows, so the default values of every pattern are kept
// until it is known which ones to return. Live state is only read.
bool PtPatternEngine::readOverview(KvChunk& chunk, PtEngineOverview& out) const
{
    const int32_t version = chunk.readInt();
    if (chunk.hasError() || version > sectionVersion) return false;
    auto probe = std::make_unique<PtEffectRow>();
    PtZone& probeDefaults = probe->zones[PtEffectRow::defaultSlot];
    auto defaults = std::make_unique<float[]>(patternCount * laneCount * PtZone::parameterSlots);
    float* next = defaults.get();
    for (int p = 0; p < patternCount; ++p)
        for (int lane = 0; lane < laneCount; ++lane)
        {
            // The probe is reused, so it is seeded afresh each time; otherwise fields a record
            // lacks would carry over from the lane before.
            probeDefaults.assignContentFrom(rows[p][lane].zones[PtEffectRow::defaultSlot]);
            if (!probe->read(chunk, readingRules(lane, version))) return false;
            for (const PtParameterData& record : probeDefaults.params)
                *next++ = record.value;
        }
    Settings settings{};
    if (!readSettings(chunk, settings)) return false;
    out.currentPattern = settings.currentPattern;
    // Skips whole patterns: pattern 2 starts after 28 lanes' worth of values.
    const float* current =
        defaults.get() + settings.currentPattern * laneCount * PtZone::parameterSlots;
    for (int lane = 0; lane < laneCount; ++lane)
    {
        out.laneOn[lane] = settings.laneOn[lane];
        for (int i = 0; i < PtZone::parameterSlots; ++i)
            out.defaults[lane][i] = *current++;
    }
    return true;
}

// Leaves the cursor after the section on success, so a caller that goes on to read it must rewind.
bool PtPatternEngine::checkEngineState(KvChunk& chunk)
{
    Settings settings{};
    if (chunk.sourceKind == kKvSourceFile)
    {
        auto probe = std::make_unique<PtEffectRow>();
        return readSection(
            chunk, [&](int, int) -> PtEffectRow& { return *probe; }, settings);
    }
    // Words in memory: rows are only stepped over (a state load checks before it applies).
    const int32_t version = chunk.readInt();
    if (chunk.hasError() || version > sectionVersion) return false;
    for (int row = 0; row < patternCount * laneCount; ++row)
        if (!PtEffectRow::skipStored(chunk)) return false;
    return readSettings(chunk, settings);
}

void PtPatternEngine::writeEffectRow(const PtEffectRow& target, KvChunk& chunk) const
{
    target.write(chunk);
}

bool PtPatternEngine::readEffectRow(int pattern, int lane, KvChunk& chunk)
{
    if (!validPatternIndex(pattern) || lane < 0 || lane >= laneCount) return false;
    auto staged = std::make_unique<PtEffectRow>();
    staged->assignFrom(rows[pattern][lane]);
    // A single row is stored without a version word, so it is read by the current rules.
    if (!staged->read(chunk, readingRules(lane, sectionVersion))) return false;
    underHandOver(handOver, [&] { rows[pattern][lane].assignFrom(*staged); });
    return true;
}

void PtPatternEngine::writeZone(const PtZone& zone, KvChunk& chunk, bool skipRange) const
{
    zone.write(chunk, skipRange);
}

bool PtPatternEngine::readZone(int lane, PtZone& zone, KvChunk& chunk, bool skipRange)
{
    if (lane < 0 || lane >= laneCount) return false;
    // Stored fields only: the audio thread keeps writing the playing zone's run-time ones.
    auto staged = std::make_unique<PtZone>();
    staged->assignContentFrom(zone);
    if (!staged->read(chunk, skipRange, hostContext->sampleRate)) return false;
    // Tested only when the range was read; with skipRange the zone keeps its own position.
    if (!skipRange && !staged->hasValidRange()) return false;
    staged->clampOptions(limits[lane]);
    underHandOver(handOver,
                  [&]
                  {
                      if (skipRange)
                          zone.assignParametersFrom(*staged);
                      else
                          zone.assignContentFrom(*staged);
                  });
    return true;
}
