#include "core/edit/PtRowImage.h"

#include "core/base/KvHandOver.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

void PtRowImage::capture(const PtEffectRow& row)
{
    slots.clear();
    for (int k = 0; k < PtEffectRow::zoneSlots; ++k)
    {
        const PtZone& zone = row.zones[k];
        if (!zone.isUsed() && k != PtEffectRow::defaultSlot) continue;
        Slot& s = slots.emplace_back();
        s.slot = k;
        s.zone.assignContentFrom(zone);
        s.zone.reservedByte = zone.reservedByte.load();
        s.zone.refreshFlag = zone.refreshFlag.load();
        s.zone.id = zone.liveId();
    }
    slots.shrink_to_fit();
    nextZoneId = row.nextZoneId;
}

KvHandOver* ptHandOverOf(PtPatternEngine& engine)
{
    return engine.owner.handOver;
}

void ptRestoreRows(PtPatternEngine& engine, int pattern, int firstLane, const PtRowImage* images,
                   int count)
{
    if (!PtPatternEngine::validPatternIndex(pattern) || firstLane < 0 ||
        firstLane + count > PtPatternEngine::laneCount)
        return;
    // Built off line from the live rows (free slots keep what they hold), then copied in.
    auto staged = std::make_unique<PtEffectRow[]>(std::size_t(count));
    for (int i = 0; i < count; ++i)
    {
        PtEffectRow& row = staged[std::size_t(i)];
        row.assignFrom(engine.rows[pattern][firstLane + i]);
        for (PtZone& zone : row.zones)
            zone.id = 0;
        for (const PtRowImage::Slot& s : images[i].slots)
        {
            PtZone& zone = row.zones[s.slot];
            zone.assignContentFrom(s.zone);
            zone.reservedByte = s.zone.reservedByte.load();
            zone.refreshFlag = s.zone.refreshFlag.load();
            zone.id = s.zone.id.load();
        }
        row.nextZoneId = images[i].nextZoneId;
    }
    std::optional<KvStateWriteGuard> guard;
    if (KvHandOver* handOver = ptHandOverOf(engine)) guard.emplace(*handOver);
    const bool current = engine.currentPattern == pattern;
    for (int i = 0; i < count; ++i)
    {
        const int lane = firstLane + i;
        PtEffectRow& live = engine.rows[pattern][lane];
        const PtZone* playing = engine.playingZone[lane];
        bool playsHere = false;
        for (const PtZone& zone : live.zones)
            playsHere = playsHere || (current && playing == &zone);
        const uint64_t playingId = playsHere ? playing->liveId() : 0;
        live.assignFrom(staged[std::size_t(i)]);
        if (playsHere && playing->liveId() != playingId) engine.zoneRestartRequest[lane] = 1;
    }
}

namespace
{
void writeLoopOnce(KvRelaxed<int32_t>& start, KvRelaxed<int32_t>& end, int32_t first, int32_t last)
{
    // Release stores: a reader that sees a new edge (acquire) sees the odd version too.
    constexpr auto release = std::memory_order_release;
    if (first > start.load())
    {
        end.store(last, release);
        start.store(first, release);
    }
    else
    {
        start.store(first, release);
        end.store(last, release);
    }
}
} // namespace

void ptWriteLoop(KvRelaxed<int32_t>& start, KvRelaxed<int32_t>& end, int32_t first, int32_t last,
                 KvRelaxed<uint32_t>* version)
{
    const uint32_t count = version ? version->load() : 0;
    if (version) version->store(count + 1);
    // Moving right the end goes first, moving left the start, so the loop is never
    // empty. A loop apart from the old one is reached in hops that each overlap the one
    // before: every loop the step clock can take holds only steps of two neighbouring
    // hops, never the steps between the old and the new loop.
    int32_t s = start.load();
    const int32_t length = end.load() - s;
    if (length >= 2 && s >= 0 && s + length <= 32)
        while (first >= s + length || last <= s)
        {
            const int32_t next = first > s ? std::min({s + length - 1, first, 32 - length})
                                           : std::max({s - length + 1, first, 0});
            if (next == s) break;
            writeLoopOnce(start, end, next, next + length);
            s = next;
        }
    writeLoopOnce(start, end, first, last);
    if (version) version->store(count + 2, std::memory_order_release);
}
