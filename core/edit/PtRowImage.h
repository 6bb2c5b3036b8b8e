#pragma once
// Rows as undo commands keep them: in memory, slot by slot (slot 31 included), with
// their id counter. A restore puts every zone back into the slot it came from, so zone
// refs taken before stay valid.

#include "core/model/PtEffectRow.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class PtPatternEngine;
struct KvHandOver;

struct PtRowImage
{
    struct Slot
    {
        int32_t slot = 0;
        PtZone zone; ///< content, with the id it had
    };
    std::vector<Slot> slots; ///< used slots and slot 31, ascending
    uint64_t nextZoneId = 1;

    void capture(const PtEffectRow& row);
    std::size_t bytes() const { return sizeof(*this) + slots.capacity() * sizeof(Slot); }
};

/// The engine's writer hand-over, null when it has none (tests of the engine alone).
KvHandOver* ptHandOverOf(PtPatternEngine& engine);

/// Puts images[lane] back into the rows of pattern for each lane in [firstLane,
/// firstLane + count), holding the audio thread out meanwhile. A lane of the current
/// pattern that plays a slot whose zone changed restarts its zone at the next step.
void ptRestoreRows(PtPatternEngine& engine, int pattern, int firstLane, const PtRowImage* images,
                   int count);

/// Writes a loop (or any [first, last) pair the step clock reads) so that a reader
/// never sees it empty or inverted: moving right the end goes first, moving left the
/// start; a loop apart from the old one is reached in overlapping hops of the old
/// length. The pair must itself be valid. version, when given, is odd while it writes
/// (the engine's loopVersion of the pattern).
void ptWriteLoop(KvRelaxed<int32_t>& start, KvRelaxed<int32_t>& end, int32_t first, int32_t last,
                 KvRelaxed<uint32_t>* version = nullptr);
