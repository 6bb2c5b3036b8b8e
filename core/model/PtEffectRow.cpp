#include "core/model/PtEffectRow.h"

#include "core/chunk/KvChunk.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>

namespace
{
/// Repairs what a stored zone may carry beyond its range: menus out of the lane's
/// menus, and the Modulation menus of old sections that trade places.
void repairMenus(PtZone& zone, const PtRowReading& rules)
{
    if (rules.swapMenus12)
    {
        const uint8_t first = zone.options[1];
        zone.options[1] = zone.options[2];
        zone.options[2] = first;
    }
    zone.clampOptions(rules.limits);
}
} // namespace

void PtEffectRow::init()
{
    nextZoneId = 1;
    for (auto& zone : zones)
        zone.reset();
    link = nullptr;
    refreshUsedMask();
}

void PtEffectRow::refreshUsedMask()
{
    uint32_t mask = 0;
    for (int k = 0; k < zoneSlots; ++k)
        if (zones[k].isUsed()) mask |= 1u << k;
    usedMask = mask;
}

PtZone* PtEffectRow::findZone(int step)
{
    if (step < 0) return nullptr;
    const auto s = uint64_t(step);
    for (auto& zone : zones)
        if (zone.isUsed() && zone.start <= s && s <= zone.end) return &zone;
    return nullptr;
}

uint64_t PtEffectRow::takeFreshId()
{
    auto inUse = [this](uint64_t candidate)
    {
        for (const auto& zone : zones)
            if (zone.isUsed() && zone.id == candidate) return true;
        return false;
    };
    uint64_t candidate = nextZoneId + 1;
    // Ids are stored as 32-bit words: past the positive range, reuse a small free one.
    if (candidate > uint64_t(std::numeric_limits<int32_t>::max()))
    {
        candidate = 1;
        while (inUse(candidate))
            ++candidate;
        return candidate;
    }
    while (inUse(candidate))
        ++candidate;
    nextZoneId = candidate;
    return candidate;
}

PtZone* PtEffectRow::findOrCreateZone(int step, const PtZone* source)
{
    if (step < 0 || step >= stepCount) return nullptr;
    if (PtZone* existing = findZone(step)) return existing;
    for (auto& zone : zones)
    {
        if (zone.isUsed()) continue;
        const PtZone& pattern = source ? *source : zones[defaultSlot];
        if (&pattern != &zone) zone.assignParametersFrom(pattern);
        zone.start = uint64_t(step);
        zone.end = uint64_t(step);
        zone.refreshFlag = 0;
        zone.publish(takeFreshId());
        refreshUsedMask();
        return &zone;
    }
    return nullptr;
}

void PtEffectRow::clearRowZones(bool all)
{
    const KvRelaxed<int32_t>* setting = link ? link->linkLoopbar.load() : nullptr;
    int32_t first = 0;
    int32_t last = 0;
    const bool linked = setting && *setting != 0 && link->currentLoop(first, last);
    if (all || !linked)
    {
        for (auto& zone : zones)
            zone.markFree();
        nextZoneId = 1;
        refreshUsedMask();
        return;
    }
    for (auto& zone : zones)
    {
        const auto zoneStart = int32_t(zone.start.load());
        if (zone.isUsed() && zoneStart >= first && zoneStart < last) zone.markFree();
    }
    refreshUsedMask();
}

PtZone* PtEffectRow::findNeighbourZone(const PtZone& zone)
{
    const auto first = int64_t(std::min<uint64_t>(zone.start, stepCount));
    const auto last = int64_t(std::min<uint64_t>(zone.end, stepCount));
    for (int64_t s = first - 1; s >= 0; --s)
        if (PtZone* left = findZone(int(s))) return left;
    for (int64_t s = last + 1; s < stepCount; ++s)
        if (PtZone* right = findZone(int(s))) return right;
    return nullptr;
}

int PtEffectRow::usedZoneCount() const
{
    int count = 0;
    for (const auto& zone : zones)
        count += zone.isUsed() ? 1 : 0;
    return count;
}

void PtEffectRow::freeZone(PtZone& zone)
{
    zone.markFree();
    refreshUsedMask();
}

bool PtEffectRow::overlapsOther(const PtZone* self, uint64_t first, uint64_t last) const
{
    for (const PtZone& other : zones)
        if (&other != self && other.isUsed() && other.start <= last && other.end >= first)
            return true;
    return false;
}

bool PtEffectRow::setZoneRange(PtZone& zone, uint64_t first, uint64_t last)
{
    if (first > last || last >= uint64_t(stepCount) || overlapsOther(&zone, first, last))
        return false;
    const uint64_t oldFirst = zone.start;
    const uint64_t oldLast = zone.end;
    // The engine takes a range only between two writes (rangeVersion). Inside a write
    // the range never reads inverted or reaching over another zone either: a zone that
    // jumps over another is hidden (the engine skips a zone whose id is 0), otherwise
    // the edge that makes the range grow goes first.
    const uint64_t id = zone.liveId();
    const bool jump =
        id != 0 && overlapsOther(&zone, std::min(first, oldFirst), std::max(last, oldLast));
    const bool right = first > oldFirst;
    const uint32_t version = rangeVersion.load();
    rangeVersion.store(version + 1);
    // Release stores: a reader that sees a new edge (acquire) sees the odd version too.
    constexpr auto release = std::memory_order_release;
    if (jump) zone.markFree();
    if (right && !jump)
    {
        zone.end.store(last, release);
        zone.start.store(first, release);
    }
    else
    {
        zone.start.store(first, release);
        zone.end.store(last, release);
    }
    if (jump) zone.publish(id);
    rangeVersion.store(version + 2, std::memory_order_release);
    return true;
}

bool PtEffectRow::readZoneRange(const PtZone& zone, uint64_t& first, uint64_t& last) const
{
    // A few tries, never a wait: the writer is the UI thread.
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const uint32_t version = rangeVersion.load(std::memory_order_acquire);
        if ((version & 1u) != 0) continue;
        first = zone.start.load(std::memory_order_acquire);
        last = zone.end.load(std::memory_order_acquire);
        if (rangeVersion.load() == version) return true;
    }
    return false;
}

bool PtEffectRow::placeZone(int slot, const PtZone& content, uint64_t id)
{
    if (slot < 0 || slot >= zoneSlots || id == 0 || !content.hasValidRange()) return false;
    PtZone& zone = zones[slot];
    if (zone.isUsed()) return false;
    zone.assignContentFrom(content);
    zone.refreshFlag = 0;
    zone.publish(id);
    nextZoneId = std::max<uint64_t>(nextZoneId, id);
    refreshUsedMask();
    return true;
}

void PtEffectRow::write(KvChunk& chunk) const
{
    const int count = usedZoneCount();
    chunk.writeInt(uint32_t(count > 0 ? count : -1));
    if (count > 0)
    {
        for (const auto& zone : zones)
        {
            if (!zone.isUsed()) continue;
            zone.write(chunk, false);
            chunk.writeInt(uint32_t(zone.id.load()));
        }
    }
    else if (chunk.tempo > 0.0f)
    {
        zones[defaultSlot].write(chunk, false);
    }
}

bool PtEffectRow::read(KvChunk& chunk, const PtRowReading& rules)
{
    const bool complete = readZones(chunk, rules);
    refreshUsedMask();
    return complete;
}

bool PtEffectRow::readZones(KvChunk& chunk, const PtRowReading& rules)
{
    nextZoneId = 1;
    for (auto& zone : zones)
        zone.markFree();

    const int32_t count = chunk.readInt();
    if (chunk.hasError()) return false;
    if (count == -1)
    {
        if (!(chunk.tempo > 0.0f)) return true;
        PtZone defaults = zones[defaultSlot];
        if (!defaults.read(chunk, false, rules.sampleRate)) return false;
        if (!defaults.hasValidRange()) defaults.start = defaults.end = 0;
        repairMenus(defaults, rules);
        zones[defaultSlot].assignContentFrom(defaults);
        return true;
    }
    if (count <= 0) return true;

    // Ids are checked once every zone is in: a stored id may only be kept when it is
    // positive and unique, and fresh ones must not collide with ids read later.
    int32_t storedIds[zoneSlots] = {};
    int placed = 0;
    for (int32_t i = 0; i < count; ++i)
    {
        // A short (old) record leaves target and slope as the receiving slot had them.
        // A count larger than the data ends at the first incomplete zone.
        PtZone incoming = placed < zoneSlots ? zones[placed] : PtZone();
        const bool complete = incoming.read(chunk, false, rules.sampleRate);
        const int32_t storedId = chunk.readInt();
        if (!complete || chunk.hasError()) return false;
        if (placed == zoneSlots || !incoming.hasValidRange()) continue;
        repairMenus(incoming, rules);
        zones[placed].assignContentFrom(incoming);
        storedIds[placed++] = storedId;
    }

    for (int k = 0; k < placed; ++k)
    {
        bool unique = true;
        for (int j = 0; j < k; ++j)
            unique = unique && storedIds[j] != storedIds[k];
        if (storedIds[k] > 0 && unique)
        {
            zones[k].publish(uint64_t(storedIds[k]));
            nextZoneId = std::max<uint64_t>(nextZoneId, uint64_t(storedIds[k]) + 1);
        }
        else
        {
            storedIds[k] = 0;
        }
    }
    for (int k = 0; k < placed; ++k)
        if (storedIds[k] == 0) zones[k].publish(takeFreshId());
    return true;
}

bool PtEffectRow::skipStored(KvChunk& chunk)
{
    const int32_t count = chunk.readInt();
    if (chunk.hasError()) return false;
    // Range, reserved byte, then each parameter's record and its option byte.
    const bool shortRecords = chunk.version <= PtParameterData::lastShortVersion;
    const uint64_t parameterWords = uint64_t(PtParameterData::recordWords) - (shortRecords ? 2 : 0);
    const uint64_t zoneWords = 3 + uint64_t(PtZone::parameterSlots) * (parameterWords + 1);
    uint64_t words = 0;
    if (count == -1)
        words = chunk.tempo > 0.0f ? zoneWords : 0;
    else if (count > 0)
        words = uint64_t(count) * (zoneWords + 1); // each with its id
    const uint32_t limit = chunk.limitWords();
    if (chunk.cursor > limit || words > limit - chunk.cursor)
    {
        chunk.cursor = std::max(chunk.cursor, limit);
        chunk.setError();
        return false;
    }
    chunk.cursor += uint32_t(words);
    return true;
}

void PtEffectRow::assignFrom(const PtEffectRow& other)
{
    for (int k = 0; k < zoneSlots; ++k)
    {
        zones[k].markFree();
        zones[k].assignContentFrom(other.zones[k]);
        zones[k].refreshFlag = other.zones[k].refreshFlag;
    }
    nextZoneId = other.nextZoneId;
    for (int k = 0; k < zoneSlots; ++k)
        if (const uint64_t id = other.zones[k].liveId()) zones[k].publish(id);
    refreshUsedMask();
}
