/*
 * Moves whole states and single lane zones between the plug-in core and preset chunks. Storing a
 * state and both zone calls hold the state writer mutex, so the data is not changed by another
 * holder midway.
 */
#include "core/KvCorePresetHost.h"

#include "core/KvPluginState.h"
#include "core/PtGuiHelper.h"
#include "core/PtPatternEngine.h"

#include <mutex>

bool KvCorePresetHost::applyPresetChunk(KvChunk& chunk, bool quiet)
{
    return client.applyPresetChunk(chunk, false, quiet, false);
}

bool KvCorePresetHost::writePresetState(KvChunk& chunk)
{
    std::lock_guard<std::recursive_mutex> lock(client.handOver.stateWriterMutex);
    chunk.tempo = float(client.systemInfo.tempo);
    chunk.sampleRate = float(client.systemInfo.sampleRate);
    chunk.countOnly = false;
    chunk.cursor = 0;
    KvPluginState(client).writeStateBody(chunk, false, true);
    // Word 0 holds the length the writer recorded; if it differs from the cursor, the state is
    // incomplete and reported as failed.
    return !chunk.hasError() && chunk.wordAt(0) == chunk.cursor;
}

bool KvCorePresetHost::writeEffectZone(int lane, KvChunk& chunk)
{
    if (lane < 0 || lane >= PtGuiHelper::kLanes || client.patternEngine == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(client.handOver.stateWriterMutex);
    const PtZone* zone = client.editContext->laneZone[lane];
    // Only a selected zone in use can be saved, whereas applyEffectZone may fall back to the
    // lane's default zone.
    if (zone == nullptr || !zone->isUsed()) return false;
    client.patternEngine->writeZone(*zone, chunk, true);
    return !chunk.hasError();
}

bool KvCorePresetHost::applyEffectZone(int lane, KvChunk& chunk)
{
    if (client.patternEngine == nullptr) return false;
    std::lock_guard<std::recursive_mutex> lock(client.handOver.stateWriterMutex);
    PtZone* zone = client.editContext->laneZoneOrDefault(lane);
    if (zone == nullptr || !client.patternEngine->readZone(lane, *zone, chunk, true)) return false;
    // Reached only after a successful read, so a bad chunk never gets as far as the effect.
    client.patternEngine->applyZoneToEffect(lane, zone);
    client.requestEditorRedraw();
    return true;
}

std::string KvCorePresetHost::effectName(int lane)
{
    return client.patternEngine ? client.patternEngine->laneName(lane) : std::string();
}
