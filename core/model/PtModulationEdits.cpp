/*
 * Writes one setting into an edited record and, on request, into matching records of the same row,
 * and checks the step ranges of stretched zones. The setters hand a small lambda to one shared
 * loop, which asks the same-type scope about a zone before writing to it. That scope and the paste
 * scope both compare a zone's start step with the pattern's loop, but only the first heeds the
 * loop bar setting.
 */
#include "core/model/PtModulationEdits.h"

namespace
{
bool loopOf(const PtEffectRow& row, int32_t& first, int32_t& last)
{
    return row.link != nullptr && row.link->currentLoop(first, last);
}

// On false, first and last may still hold the caller's values, so they count only after true.
bool loopLimited(const PtEffectRow& row, int32_t& first, int32_t& last)
{
    if (row.link == nullptr) return false;
    const KvRelaxed<int32_t>* setting = row.link->linkLoopbar.load();
    return setting != nullptr && *setting != 0 && loopOf(row, first, last);
}

template <class Write>
void applyField(PtEffectRow& row, PtParameterData& record, int sub, bool allZones, Write write)
{
    if (sub < 0 || sub >= PtZone::parameterSlots) return;
    if (allZones)
        for (PtZone& zone : row.zones)
        {
            PtParameterData& other = zone.params[sub];
            // The edited record is skipped here because it is written once after the loop, even
            // when its own zone is unused or starts outside the loop.
            if (&other != &record && inSameTypeScope(row, zone, sub, record)) write(other);
        }
    write(record);
}
} // namespace

bool inSameTypeScope(const PtEffectRow& row, const PtZone& zone, int sub,
                     const PtParameterData& edited)
{
    if (!zone.isUsed() || sub < 0 || sub >= PtZone::parameterSlots) return false;
    if (zone.params[sub].type != edited.type) return false;
    int32_t first = 0;
    int32_t last = 0;
    if (!loopLimited(row, first, last)) return true;
    const auto start = int64_t(zone.start.load());
    // The loop's end is exclusive and only the start counts: with a loop of 4 to 8, a zone
    // starting at 7 is reached, one covering 2 to 6 is not.
    return start >= first && start < last;
}

bool inPasteScope(const PtEffectRow& row, const PtZone& zone)
{
    if (!zone.isUsed()) return false;
    int32_t first = 0;
    int32_t last = 0;
    if (!loopOf(row, first, last)) return true;
    const auto start = int64_t(zone.start.load());
    return start >= first && start < last;
}

void applyBaseValue(PtEffectRow& row, PtParameterData& record, int sub, float x, bool allZones)
{
    applyField(row, record, sub, allZones, [x](PtParameterData& r) { r.value = x; });
}

void applyStepValue(PtEffectRow& row, PtParameterData& record, int sub, int index, float x,
                    bool allZones)
{
    if (index < 0 || index >= PtEffectRow::stepCount) return;
    applyField(row, record, sub, allZones, [x, index](PtParameterData& r) { r.steps[index] = x; });
}

void applyEnvelopeAmount(PtEffectRow& row, PtParameterData& record, int sub, float x, bool allZones)
{
    applyField(row, record, sub, allZones, [x](PtParameterData& r) { r.depth = x; });
}

void applyModAmount(PtEffectRow& row, PtParameterData& record, int sub, float x, bool allZones)
{
    applyField(row, record, sub, allZones, [x](PtParameterData& r) { r.amount = x; });
}

void applyModSpeed(PtEffectRow& row, PtParameterData& record, int sub, float x, bool allZones)
{
    applyField(row, record, sub, allZones, [x](PtParameterData& r) { r.speed = x; });
}

void applyTargetValue(PtEffectRow& row, PtParameterData& record, int sub, float x, bool allZones)
{
    applyField(row, record, sub, allZones, [x](PtParameterData& r) { r.target = x; });
}

bool zoneRangeIsFree(const PtEffectRow& row, int first, int last, const PtZone* except)
{
    for (const PtZone& zone : row.zones)
    {
        if (&zone == except || !zone.isUsed()) continue;
        const auto start = int64_t(zone.start.load());
        const auto end = int64_t(zone.end.load());
        // Both ends are inclusive: a zone on 4 to 7 blocks 7 to 9 but leaves 8 to 9 free.
        if (start <= last && first <= end) return false;
    }
    return true;
}

bool tryMoveZoneEdge(PtEffectRow& row, PtZone& zone, int step, bool moveEnd)
{
    const auto start = int64_t(zone.start.load());
    const auto end = int64_t(zone.end.load());
    // The other edge stays put: moving the end of a zone on 4 to 7 to step 10 tests 4 to 10, while
    // step 3 gives an inverted range and is refused.
    const int64_t first = moveEnd ? start : step;
    const int64_t last = moveEnd ? step : end;
    if (first < 0 || last > PtEffectRow::stepCount - 1 || first > last) return false;
    if (!zoneRangeIsFree(row, int(first), int(last), &zone)) return false;
    if (moveEnd)
        zone.end = uint64_t(last);
    else
        zone.start = uint64_t(first);
    return true;
}
