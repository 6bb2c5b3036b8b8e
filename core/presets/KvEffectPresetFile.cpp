/*
 * Moves one zone's settings between a chunk and the pattern engine. applyZoneRecord checks the
 * lane, lets targetZone pick the destination, reads the record, optionally spreads it with
 * copyToOtherZones, and last decides whether the lane's effect is updated. Both helpers index by
 * lane unchecked and rely on that first test.
 */
#include "core/presets/KvEffectPresetFile.h"

#include "core/chunk/KvChunk.h"
#include "core/edit/PtGuiHelper.h"
#include "core/effect/KvEffect.h"
#include "core/model/PtEffectRow.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>

KvEffectPresetFile::KvEffectPresetFile(PtPatternEngine& e, PtGuiHelper& context, KvHandOver* h)
    : engine(e), editContext(context), handOver(h)
{
}

bool KvEffectPresetFile::writeSelectedZone(KvChunk& chunk) const
{
    if (editContext.selectedZone == nullptr) return false;
    engine.writeZone(*editContext.selectedZone, chunk, true);
    return true;
}

PtZone* KvEffectPresetFile::targetZone(int lane) const
{
    if (editContext.selectedZone != nullptr) return editContext.selectedZone;
    int pattern = std::clamp<int>(engine.currentPattern, 0, PtPatternEngine::patternCount - 1);
    return &engine.rows[pattern][lane].zones[PtEffectRow::defaultSlot];
}

bool KvEffectPresetFile::copyToOtherZones(int lane, const PtZone& target)
{
    int pattern = std::clamp<int>(engine.currentPattern, 0, PtPatternEngine::patternCount - 1);
    PtEffectRow& row = engine.rows[pattern][lane];
    const KvEffect* unit = engine.laneEffects[lane];
    // The smaller of both counts keeps the loop inside the zone's arrays. A lane without a unit
    // gives 0: its used zones still count as touched, but nothing is copied.
    int n = unit ? std::min<int>(int(unit->parameterCount), PtZone::parameterSlots) : 0;
    bool touched = false;
    auto copy = [&]
    {
        for (PtZone& zone : row.zones)
        {
            if (&zone == &target || !zone.isUsed()) continue;
            touched = true;
            for (int i = 0; i < n; ++i)
            {
                zone.params[i].copyModulationFrom(target.params[i]);
                zone.options[i] = target.options[i].load();
            }
        }
    };
    if (handOver)
    {
        KvStateWriteGuard guard(*handOver);
        copy();
    }
    else
    {
        copy();
    }
    return touched;
}

bool KvEffectPresetFile::applyZoneRecord(int lane, KvChunk& chunk, float applyToAllZones)
{
    if (lane < 0 || lane >= PtPatternEngine::laneCount) return false;
    PtZone* target = targetZone(lane);
    if (!engine.readZone(lane, *target, chunk, true) || chunk.hasError()) return false;
    bool playing = engine.playingZone[lane].load() == target;
    bool restart = playing || engine.playingZone[lane].load() == nullptr;
    // An idle lane arrives here with restart true. Copying to another used zone lowers it to
    // whether the target itself is playing, here false; if no other zone was used, it stays true.
    if (applyToAllZones != 0.0f && copyToOtherZones(lane, *target)) restart = playing;
    if (restart) engine.applyZoneToEffect(lane, target);
    return true;
}
