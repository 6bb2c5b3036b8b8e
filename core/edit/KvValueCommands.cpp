/*
 * Each command here swaps a remembered value with the live one: undo reads the live value as the
 * after-state and then writes the before-state, and redo writes the after-state back. Redo
 * therefore has something to write only once undo has run, and whatever was edited between the
 * push and that undo belongs to the same entry. Some commands read the after-state at every undo,
 * others only at the first. Many write through references or pointers taken when they were made,
 * so those targets must outlive the history. The whole-state command reloads a written state and
 * then repairs slots, default sets and selection, in that order.
 */
#include "core/edit/KvValueCommands.h"

#include "core/chunk/KvDynamicWriteChunk.h"
#include "core/edit/KvEditTarget.h"
#include "core/edit/KvUndoStack.h"
#include "core/sequencer/KvDryWetMixer.h"
#include "core/sequencer/PtPatternEngine.h"
#include "platform/KvMessages.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>

void kvHostValuesChanged(KvEditTarget* plugin)
{
    if (plugin != nullptr) plugin->hostValuesChanged();
}

// KvCommandParameter

KvCommandParameter::KvCommandParameter(KvEditTarget& plugin, int32_t index, float before)
    : client(plugin), index(index), before(before)
{
}

void KvCommandParameter::undo(KvEditTarget*)
{
    // Read at every undo and before the write below, so a fader edit that was extended after the
    // push is redone to its last value.
    after = client.getParameter(index);
    client.setParameter(index, before);
    kvHostValuesChanged(&client);
}

void KvCommandParameter::redo(KvEditTarget*)
{
    client.setParameter(index, after);
    kvHostValuesChanged(&client);
}

bool KvCommandParameter::isUnchanged() const
{
    // An exact comparison: a fader moved away and back counts as unchanged only when it returns to
    // the very same float.
    return client.getParameter(index) == before;
}

// KvCommandRememberChunk

namespace
{
// An empty result stands for a failed write. KvCommandRememberChunk::apply refuses empty words, so
// a failed capture ends as a failed undo or redo and not as a load of nothing.
std::vector<uint32_t> stateWords(KvEditTarget& plugin)
{
    KvChunk chunk;
    plugin.writeState(chunk, false, true);
    const uint32_t* words = chunk.words();
    if (words == nullptr || chunk.hasError()) return {};
    return std::vector<uint32_t>(words, words + chunk.cursor);
}
} // namespace

namespace
{
// Rows are numbered pattern by pattern: row i is lane i % laneCount of pattern i / laneCount. The
// nested loops that pack the sets and collect the masks walk in the same order, which is what
// keeps the indices matching.
constexpr int kRows = PtPatternEngine::patternCount * PtPatternEngine::laneCount;

// Writes the default slot of every row into one chunk and compresses the whole. The result is
// empty when there is no engine or a step fails, and unpackDefaultSets takes empty as nothing to
// do.
std::vector<uint8_t> packDefaultSets(KvEditTarget& plugin)
{
    std::vector<uint8_t> packed;
    const PtPatternEngine* engine = plugin.getPatternEngine();
    if (engine == nullptr) return packed;
    KvDynamicWriteChunk chunk;
    for (const auto& patternRows : engine->rows)
        for (const PtEffectRow& row : patternRows)
            row.zones[PtEffectRow::defaultSlot].write(chunk, false);
    // The plain size first, then the stream.
    std::vector<uint8_t> stream;
    if (chunk.hasError() || !compressBuffer(chunk.bytes(), std::size_t(chunk.cursor) * 4, stream))
        return packed;
    // The prefix counts words, not bytes: 1000 words are 4000 plain bytes, and the stream starts
    // after the four bytes of the count.
    const uint32_t words = chunk.cursor;
    packed.resize(sizeof words + stream.size());
    std::memcpy(packed.data(), &words, sizeof words);
    std::memcpy(packed.data() + sizeof words, stream.data(), stream.size());
    return packed;
}

/// Puts the default sets back into the rows whose slot 31 is free.
void unpackDefaultSets(KvEditTarget& plugin, const std::vector<uint8_t>& packed)
{
    PtPatternEngine* engine = plugin.getPatternEngine();
    if (engine == nullptr || packed.empty()) return;
    uint32_t count = 0;
    if (packed.size() <= sizeof count) return;
    std::memcpy(&count, packed.data(), sizeof count);
    std::vector<uint32_t> words(count);
    // The stream must unpack to exactly the size the prefix promised, 4000 bytes for 1000 words.
    // Otherwise the rows stay as they are.
    if (uncompressBuffer(packed.data() + sizeof count, packed.size() - sizeof count, words.data(),
                         words.size() * 4) != int32_t(words.size() * 4))
        return;
    KvChunk chunk;
    chunk.adoptWords(std::move(words));
    chunk.version = KvChunkHeader{}.version;
    // All sets are read into a staging array first. A read that fails halfway returns before any
    // live row has been touched, and the audio thread is held out only for the copying.
    auto staged = std::make_unique<PtZone[]>(kRows);
    for (int i = 0; i < kRows; ++i)
    {
        const PtZone& live =
            engine->rows[i / PtPatternEngine::laneCount][i % PtPatternEngine::laneCount]
                .zones[PtEffectRow::defaultSlot];
        // Starting from the live content means that whatever the read does not set keeps its live
        // value.
        staged[std::size_t(i)].assignContentFrom(live);
        if (!staged[std::size_t(i)].read(chunk, false, plugin.currentSampleRate())) return;
    }
    KvStateWriteGuard guard(plugin.writerHandOver());
    for (int i = 0; i < kRows; ++i)
    {
        PtZone& live = engine->rows[i / PtPatternEngine::laneCount][i % PtPatternEngine::laneCount]
                           .zones[PtEffectRow::defaultSlot];
        // A used slot here holds a real zone, which a default set must not overwrite.
        if (!live.isUsed()) live.assignContentFrom(staged[std::size_t(i)]);
    }
}

// Gives one mask per row, bit n standing for slot n. Without an engine the list is empty, and the
// size test in restoreSlots then makes the restore do nothing.
std::vector<uint32_t> usedSlots(KvEditTarget& plugin)
{
    std::vector<uint32_t> masks;
    if (const PtPatternEngine* engine = plugin.getPatternEngine())
        for (const auto& patternRows : engine->rows)
            for (const PtEffectRow& row : patternRows)
                masks.push_back(row.usedZones());
    return masks;
}

/// Moves every row's zones from the first slots, where a load put them, back into the
/// slots they had when masks was taken.
void restoreSlots(KvEditTarget& plugin, const std::vector<uint32_t>& masks)
{
    PtPatternEngine* engine = plugin.getPatternEngine();
    if (engine == nullptr || masks.size() != std::size_t(kRows)) return;
    // One staging row on the heap serves the whole loop; it is overwritten from the live row at
    // each use.
    auto staged = std::make_unique<PtEffectRow>();
    for (int i = 0; i < kRows; ++i)
    {
        PtEffectRow& live =
            engine->rows[i / PtPatternEngine::laneCount][i % PtPatternEngine::laneCount];
        const uint32_t want = masks[std::size_t(i)];
        // Rows already in place are skipped. So are rows whose number of zones differs from the
        // mask, since the zones could not be paired with the slots one to one.
        if (live.usedZones() == want || std::popcount(live.usedZones()) != std::popcount(want))
            continue;
        staged->assignFrom(live);
        // With the ids cleared in the copy, only the wanted slots filled below carry one
        // afterwards.
        for (PtZone& zone : staged->zones)
            zone.id = 0;
        int from = 0;
        // Pairs the n-th used zone with the n-th set bit, lowest first, so the zones keep their
        // order. For a mask with bits 2 and 5 and zones loaded into slots 0 and 1, the zone in 0
        // goes to 2 and the zone in 1 goes to 5. Each round clears the lowest bit. Equal counts
        // guarantee that from finds a used zone for every bit.
        for (uint32_t bits = want; bits != 0; bits &= bits - 1)
        {
            while (from < PtEffectRow::zoneSlots && !live.zones[from].isUsed())
                ++from;
            const int to = std::countr_zero(bits);
            staged->zones[to].assignContentFrom(live.zones[from]);
            staged->zones[to].id = live.zones[from].liveId();
            ++from;
        }
        // Taken for each row, after the staging work, so the audio thread is held out only while
        // one row is copied.
        KvStateWriteGuard guard(plugin.writerHandOver());
        live.assignFrom(*staged);
    }
}

PtSelectionSection selectionOf(KvEditTarget& plugin)
{
    const PtGuiHelper* context = plugin.currentEditContext();
    return context ? context->selectionSection() : PtSelectionSection{};
}
} // namespace

KvCommandRememberChunk::KvCommandRememberChunk(KvEditTarget& plugin)
    : program(plugin.getProgram()), beforeSelection(selectionOf(plugin)),
      before(stateWords(plugin)), beforeDefaults(packDefaultSets(plugin)),
      beforeSlots(usedSlots(plugin))
{
}

// Only the state words and the program come from the caller. The selection, default sets and slots
// are still read from the live plug-in, so this must be constructed before the change is made.
KvCommandRememberChunk::KvCommandRememberChunk(KvEditTarget& plugin,
                                               std::vector<uint32_t> beforeWords,
                                               int32_t programNumber)
    : program(programNumber), beforeSelection(selectionOf(plugin)), before(std::move(beforeWords)),
      beforeDefaults(packDefaultSets(plugin)), beforeSlots(usedSlots(plugin))
{
    // The footprint is counted by capacity, so slack left by the caller would be charged against
    // the history's limit.
    before.shrink_to_fit();
}

std::size_t KvCommandRememberChunk::memorySize() const
{
    return sizeof(*this) + (before.capacity() + after.capacity()) * sizeof(uint32_t) +
           beforeDefaults.capacity() + afterDefaults.capacity() +
           (beforeSlots.capacity() + afterSlots.capacity()) * sizeof(uint32_t);
}

bool KvCommandRememberChunk::apply(KvEditTarget& plugin, const std::vector<uint32_t>& words,
                                   int32_t programNumber, const PtSelectionSection& selection,
                                   const std::vector<uint8_t>& defaults,
                                   const std::vector<uint32_t>& slots)
{
    KvChunk chunk;
    chunk.adoptWords(words);
    if (words.empty() || !plugin.applyPresetChunk(chunk, false, true, true))
    {
        showMessage("The saved state could not be restored; nothing was changed.");
        return false;
    }
    // The load comes first because it packs the zones anew. The slots follow, so that
    // unpackDefaultSets tests the slots as they were at capture. The selection is applied after
    // both, when the zones are back in the places it refers to.
    restoreSlots(plugin, slots);
    unpackDefaultSets(plugin, defaults);
    plugin.storeProgram(programNumber);
    if (PtGuiHelper* context = plugin.currentEditContext())
        context->applySelectionSection(selection, true);
    kvHostValuesChanged(&plugin);
    return true;
}

void KvCommandRememberChunk::undo(KvEditTarget* plugin)
{
    // Set before anything can return early, so that the early exits also report a failure and the
    // history keeps its position.
    failed = true;
    if (plugin == nullptr) return;
    // Captured at the first undo only, and before apply replaces the state. Later undos reuse it,
    // which spares writing and compressing the whole state again.
    if (!afterCaptured)
    {
        after = stateWords(*plugin);
        after.shrink_to_fit();
        afterProgram = plugin->getProgram();
        afterSelection = selectionOf(*plugin);
        afterDefaults = packDefaultSets(*plugin);
        afterSlots = usedSlots(*plugin);
        afterCaptured = true;
    }
    failed = !apply(*plugin, before, program, beforeSelection, beforeDefaults, beforeSlots);
}

void KvCommandRememberChunk::redo(KvEditTarget* plugin)
{
    failed = true;
    // Before the first undo there is no after-state, so redo reports failure and changes nothing.
    if (plugin == nullptr || !afterCaptured) return;
    failed = !apply(*plugin, after, afterProgram, afterSelection, afterDefaults, afterSlots);
}

// KvCommandPtPatternContent

KvCommandPtPatternContent::KvCommandPtPatternContent(PtGuiHelper& context, int pattern)
    : context(context), engine(*context.engine), pattern(std::clamp(pattern, 0, 11))
{
    capture(before);
    // The selection is taken along with the rows, because undo may bring back zones that the edit
    // removed and that were selected.
    context.getSelection(selection);
}

void KvCommandPtPatternContent::capture(Image& image) const
{
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        image.rows[std::size_t(lane)].capture(engine.rows[pattern][lane]);
    image.loopStart = engine.loopStart[pattern];
    image.loopEnd = engine.loopEnd[pattern];
    image.rateIndex = engine.rateIndex[pattern];
}

void KvCommandPtPatternContent::restore(KvEditTarget* plugin, const Image& image,
                                        const PtSelectionSnapshot& shown)
{
    ptRestoreRows(engine, pattern, 0, image.rows.data(), PtPatternEngine::laneCount);
    ptWriteLoop(engine.loopStart[pattern], engine.loopEnd[pattern], image.loopStart, image.loopEnd);
    engine.rateIndex[pattern] = image.rateIndex;
    // The stored index alone is enough for a pattern that is not current; the current one must
    // also have its resolution set. The same test below keeps the host from being told about a
    // pattern that is not current.
    if (engine.currentPattern == pattern)
        engine.setPatternResolution(KvCommandTempoChange::normalise(int(image.rateIndex)));
    if (PtGridHook* grid = context.views.grid.get()) grid->refreshRows();
    context.applySelection(shown);
    if (engine.currentPattern == pattern) kvHostValuesChanged(plugin);
}

void KvCommandPtPatternContent::undo(KvEditTarget* plugin)
{
    // Both after-images are read afresh at every undo, and must be read before restore overwrites
    // the rows and the selection.
    capture(after);
    // A paste selects a zone of the new content: redo shows it again.
    context.getSelection(afterSelection);
    restore(plugin, before, selection);
}

void KvCommandPtPatternContent::redo(KvEditTarget* plugin)
{
    restore(plugin, after, afterSelection);
}

std::size_t KvCommandPtPatternContent::memorySize() const
{
    // The row objects already lie inside this command and are counted by sizeof(*this), so each
    // row adds only what it holds beyond its own size.
    std::size_t total = sizeof(*this);
    for (const PtRowImage& row : before.rows)
        total += row.bytes() - sizeof(row);
    for (const PtRowImage& row : after.rows)
        total += row.bytes() - sizeof(row);
    return total;
}

// KvCommandTempoChange

float KvCommandTempoChange::normalise(int rateIndex)
{
    // Gives the middle of step r when 0 to 1 is divided into eleven steps. Index 3 gives 3 / 11 +
    // 1 / 22, about 0.318, and write turns that back with int(3.18 + 0.5) = 3. Index 10 gives
    // about 0.955 and returns as 10.
    return rateIndex <= 0 ? 0.0f : float(rateIndex) / 11.0f + 1.0f / 22.0f;
}

KvCommandTempoChange::KvCommandTempoChange(PtGuiHelper& context)
    : context(context), pattern(std::clamp<int>(context.engine->currentPattern, 0, 11)),
      before(normalise(int(context.engine->rateIndex[pattern])))
{
}

void KvCommandTempoChange::write(float x)
{
    PtPatternEngine& engine = *context.engine;
    // The current pattern's rate also sets the step clock; another pattern's waits.
    if (engine.currentPattern == pattern)
        engine.setPatternResolution(x);
    else
        engine.rateIndex[pattern] = float(std::clamp(int(x * 10.0f + 0.5f), 0, 10));
}

void KvCommandTempoChange::undo(KvEditTarget*)
{
    // Goes through the index, so the value kept for redo is a step's middle and not the exact
    // value that was set.
    after = normalise(int(context.engine->rateIndex[pattern]));
    write(before);
}

void KvCommandTempoChange::redo(KvEditTarget*)
{
    write(after);
}

// KvCommandMidiAssignments

KvCommandMidiAssignments::KvCommandMidiAssignments(KvEditTarget& plugin)
    : client(plugin), before(plugin.copyMidiAssignments())
{
}

void KvCommandMidiAssignments::undo(KvEditTarget*)
{
    // A flag and not a test for an empty list, because an empty table is a valid after-state.
    if (!afterCaptured)
    {
        after = client.copyMidiAssignments();
        afterCaptured = true;
    }
    client.replaceMidiAssignments(before);
}

void KvCommandMidiAssignments::redo(KvEditTarget*)
{
    client.replaceMidiAssignments(after);
}

std::size_t KvCommandMidiAssignments::memorySize() const
{
    return sizeof(*this) + (before.capacity() + after.capacity()) * sizeof(KvMidiAssignmentEntry);
}

// KvCommandRemoteFloatCollection

void KvCommandRemoteFloatCollection::captureBefore()
{
    // Values pair with targets by position, so all targets must be added before this call. One
    // added later has no before value, and the bounded loops below pass over it. A second call
    // keeps the first values.
    if (!before.empty()) return;
    for (const KvRelaxed<float>* target : targets)
        before.push_back(target->load());
}

void KvCommandRemoteFloatCollection::undo(KvEditTarget*)
{
    // Filled at the first undo only; a repeated undo keeps the values that redo writes.
    if (after.empty())
        for (const KvRelaxed<float>* target : targets)
            after.push_back(target->load());
    for (std::size_t i = 0; i < targets.size() && i < before.size(); ++i)
        *targets[i] = before[i];
    kvHostValuesChanged(client);
}

void KvCommandRemoteFloatCollection::redo(KvEditTarget*)
{
    for (std::size_t i = 0; i < targets.size() && i < after.size(); ++i)
        *targets[i] = after[i];
    kvHostValuesChanged(client);
}

bool KvCommandRemoteFloatCollection::isUnchanged() const
{
    // With nothing captured the loop does not run and the answer is true.
    for (std::size_t i = 0; i < targets.size() && i < before.size(); ++i)
        if (targets[i]->load() != before[i]) return false;
    return true;
}

std::size_t KvCommandRemoteFloatCollection::memorySize() const
{
    // The sizeof does not evaluate targets[0], so an empty list is no problem here.
    return sizeof(*this) + targets.capacity() * sizeof(targets[0]) +
           (before.capacity() + after.capacity()) * sizeof(float);
}

// KvCommandRemoteFloat, KvCommandRemoteInt

KvCommandRemoteFloat::KvCommandRemoteFloat(KvRelaxed<float>* target, KvEditTarget* plugin)
    : target(target), client(plugin), before(target->load())
{
}

void KvCommandRemoteFloat::undo(KvEditTarget*)
{
    // Must come before the write, which would otherwise replace the value redo needs.
    after = *target;
    *target = before;
    kvHostValuesChanged(client);
}

void KvCommandRemoteFloat::redo(KvEditTarget*)
{
    *target = after;
    kvHostValuesChanged(client);
}

KvCommandRemoteInt::KvCommandRemoteInt(KvRelaxed<int32_t>* target, KvDryWetMixer* mixer)
    : target(target), mixer(mixer), before(target->load())
{
}

void KvCommandRemoteInt::write(int32_t value)
{
    // Compares addresses, not values: a mixer given along with some other int leaves that int to
    // the plain write.
    if (mixer != nullptr && target == &mixer->law)
        mixer->setMode(value);
    else
        *target = value;
}

void KvCommandRemoteInt::undo(KvEditTarget*)
{
    after = *target;
    write(before);
}

void KvCommandRemoteInt::redo(KvEditTarget*)
{
    write(after);
}

// KvCommandLoopSetting

KvCommandLoopSetting::KvCommandLoopSetting(PtPatternEngine& engine)
    : engine(engine), pattern(std::clamp<int>(engine.currentPattern, 0, 11)),
      beforeStart(engine.loopStart[pattern]), beforeEnd(engine.loopEnd[pattern])
{
}

void KvCommandLoopSetting::undo(KvEditTarget*)
{
    // Both ends are read before ptWriteLoop replaces them. The pattern index was fixed at
    // construction, so a later change of the current pattern does not redirect the undo.
    afterStart = engine.loopStart[pattern];
    afterEnd = engine.loopEnd[pattern];
    ptWriteLoop(engine.loopStart[pattern], engine.loopEnd[pattern], beforeStart, beforeEnd,
                &engine.loopVersion[pattern]);
}

void KvCommandLoopSetting::redo(KvEditTarget*)
{
    ptWriteLoop(engine.loopStart[pattern], engine.loopEnd[pattern], afterStart, afterEnd,
                &engine.loopVersion[pattern]);
}

bool KvCommandLoopSetting::isUnchanged() const
{
    return engine.loopStart[pattern] == beforeStart && engine.loopEnd[pattern] == beforeEnd;
}

// KvCommandFXOrder

KvCommandFXOrder::KvCommandFXOrder(PtPatternEngine& engine) : engine(engine)
{
    for (std::size_t i = 0; i < before.size(); ++i)
        before[i] = engine.order[i];
}

void KvCommandFXOrder::write(const std::array<int32_t, ptLaneKindCount>& order)
{
    // Optional, so that the guard can be created under a condition and still last to the end of
    // the function, covering the whole loop. The entries of the order are then replaced as one
    // step for the audio thread.
    std::optional<KvStateWriteGuard> guard;
    if (KvHandOver* handOver = ptHandOverOf(engine)) guard.emplace(*handOver);
    for (std::size_t i = 0; i < order.size(); ++i)
        engine.order[i] = order[i];
}

void KvCommandFXOrder::undo(KvEditTarget*)
{
    // Reads the order the engine has now, before write puts the old one back.
    for (std::size_t i = 0; i < after.size(); ++i)
        after[i] = engine.order[i];
    write(before);
}

void KvCommandFXOrder::redo(KvEditTarget*)
{
    write(after);
}

KvCommandParameter* kvFaderEditToExtend(const KvUndoStack& history, int32_t index)
{
    // Only the top applied command is looked at, so any other edit pushed in between ends the
    // merge. With a change of parameter 3 on top, index 3 returns it, while index 4 gives nullptr
    // and the caller needs a new command.
    auto* top = history.topAs<KvCommandParameter>("Parameter Change");
    return top != nullptr && top->parameterIndex() == index ? top : nullptr;
}
