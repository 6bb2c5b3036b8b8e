#pragma once
// One lane in one pattern: up to 32 zones on a loop of up to 32 steps. Slot 31 is also
// the lane's default parameter set while it is free.

#include "core/base/KvHandOver.h"
#include "core/model/PtZone.h"

#include <cstdint>

class KvChunk;

/// How a stored row is read: the rate for the envelope coefficients, the lane's menus,
/// and whether menus 1 and 2 trade places (Modulation rows of section version 11 and older).
struct PtRowReading
{
    float sampleRate = 44100.0f;
    PtZoneLimits limits;
    bool swapMenus12 = false;
};

/// The loop the rows share: the "LinkLoopbar" setting and the current pattern's loop.
/// The audio thread switches patterns (MIDI notes, the "Pattern" parameter) while the
/// editor reads the loop: the link reads the current pattern once, then both ends of
/// that pattern's loop, so it never pairs one pattern's start with another's end.
struct PtLoopLink
{
    KvRelaxed<const KvRelaxed<int32_t>*> linkLoopbar{nullptr};
    const KvRelaxed<int32_t>* pattern = nullptr;
    const KvRelaxed<int32_t>* loopStarts = nullptr;
    const KvRelaxed<int32_t>* loopEnds = nullptr;
    int32_t patternCount = 0;

    /// False while unset or when the current pattern is out of range.
    bool currentLoop(int32_t& first, int32_t& last) const
    {
        if (!pattern || !loopStarts || !loopEnds) return false;
        const int32_t p = pattern->load();
        if (p < 0 || p >= patternCount) return false;
        first = loopStarts[p];
        last = loopEnds[p];
        return true;
    }
};

class PtEffectRow
{
public:
    static constexpr int zoneSlots = 32;
    static constexpr int defaultSlot = 31;
    static constexpr int stepCount = 32;

    /// A fresh row: ids 1.., every zone free with fresh records, no link.
    void init();

    /// First used zone (slot order) covering step, or nullptr.
    PtZone* findZone(int step);
    /// The zone under step, or a new one-step zone there. A new zone takes its records
    /// and options from source (the lane's default set when none is given) before it is
    /// published. nullptr when step is outside 0..31 or every slot is taken.
    PtZone* findOrCreateZone(int step, const PtZone* source = nullptr);
    /// Frees every zone when all is set or the loop bar is not linked; otherwise only
    /// the zones that start inside the current loop.
    void clearRowZones(bool all);
    /// The nearest used zone left of zone, else the nearest right of it, else nullptr.
    PtZone* findNeighbourZone(const PtZone& zone);
    int usedZoneCount() const;
    /// Frees one zone of this row.
    void freeZone(PtZone& zone);
    /// True when a used zone other than self covers a step of [first, last].
    bool overlapsOther(const PtZone* self, uint64_t first, uint64_t last) const;
    /// Moves or resizes a used zone of this row to [first, last] while the audio thread
    /// reads it (start, then end, once per step). No reader sees an empty range or one
    /// reaching over another zone: a range that jumps over one is hidden while both
    /// edges change. False, with nothing changed, when the range is outside 0..31,
    /// inverted or overlaps another zone.
    bool setZoneRange(PtZone& zone, uint64_t first, uint64_t last);
    /// Audio thread: a zone's range as one setZoneRange left it (never the start of one
    /// write with the end of another). False when a write kept it busy: then the zone
    /// counts as not there for this reading.
    bool readZoneRange(const PtZone& zone, uint64_t& first, uint64_t& last) const;
    /// Puts the range, records and options of content into slot and publishes it under
    /// id (a restore of one zone). False, with nothing changed, when the slot is taken,
    /// the range is not inside 0..31 or id is 0.
    bool placeZone(int slot, const PtZone& content, uint64_t id);
    /// A positive id no used zone of this row carries; advances nextZoneId.
    uint64_t takeFreshId();

    /// Row record: count (-1 = none), then each used zone with range and id; a row
    /// without zones stores its default set when the chunk's tempo is above 0.
    void write(KvChunk& chunk) const;
    /// Reads a row record into this row. Damaged zones are repaired or dropped; false
    /// (this row then partly overwritten) only when the stream ends early.
    bool read(KvChunk& chunk, const PtRowReading& rules);
    /// Moves past a row record in memory without reading it into anything. Answers
    /// what read would (records are fixed-size: read refuses only a stream that ends
    /// inside one), at a fraction of the cost, for a check before the real read.
    static bool skipStored(KvChunk& chunk);
    /// Content of other (zones, ids, nextZoneId) into this row; records keep their
    /// run-time state and links.
    void assignFrom(const PtEffectRow& other);

    /// Bit k set while zone k is used, so that readers on the audio thread (learned
    /// controllers) visit only used zones. Kept by the methods above: zones of a row
    /// are taken and freed through them.
    uint32_t usedZones() const { return usedMask; }

    KvRelaxed<uint64_t> nextZoneId{1};
    /// Odd while setZoneRange writes a range, bumped again when it is done.
    KvRelaxed<uint32_t> rangeVersion{0};
    PtZone zones[zoneSlots];
    PtLoopLink* link = nullptr;

private:
    bool readZones(KvChunk& chunk, const PtRowReading& rules);
    void refreshUsedMask();

    KvRelaxed<uint32_t> usedMask{0};
};
