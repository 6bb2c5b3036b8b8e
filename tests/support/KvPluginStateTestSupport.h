#pragma once
// Builders shared by the state tests, fuzzer and benchmark: a core filled with content
// in every part of the state, and word access to written states.

#include "core/chunk/KvChunk.h"
#include "core/client/KvPluginState.h"
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace kvstate
{
inline std::vector<uint32_t> writeWords(KvUniClient& client, bool withSettings, bool compressed)
{
    KvChunk chunk;
    client.writeState(chunk, withSettings, compressed);
    std::vector<uint32_t> words(chunk.cursor);
    if (chunk.cursor > 0) std::memcpy(words.data(), chunk.bytes(), std::size_t(chunk.cursor) * 4);
    return words;
}

inline bool applyWords(KvUniClient& client, const std::vector<uint32_t>& words,
                       bool applySettings = true, bool quiet = true)
{
    KvChunk chunk;
    chunk.attachForeign(words.data(), words.size() * 4);
    return client.applyPresetChunk(chunk, applySettings, quiet, false);
}

/// The state (settings in, uncompressed) written with a fixed selection in place of the
/// edit context's, which is put back afterwards: lane 0 and no lane's remembered zone,
/// with subParametersToo every lane's sub-parameter 0 as well. Views move the selection
/// without a command, so undo tests compare the model through this.
inline std::vector<uint32_t> writeModelWords(KvUniClient& client, bool subParametersToo)
{
    PtGuiHelper& c = *client.editContext;
    const int32_t lane = c.selectedLane;
    PtZone* const zone = c.selectedZone;
    PtParameterData* const record = c.selectedRecord;
    PtZone* zones[PtGuiHelper::kLanes];
    int32_t subs[PtGuiHelper::kLanes];
    for (int k = 0; k < PtGuiHelper::kLanes; ++k)
    {
        zones[k] = c.laneZone[k];
        subs[k] = c.laneSubParameter[k];
        c.laneZone[k] = nullptr;
        if (subParametersToo) c.laneSubParameter[k] = 0;
    }
    c.selectedLane = 0;
    std::vector<uint32_t> words = writeWords(client, true, false);
    for (int k = 0; k < PtGuiHelper::kLanes; ++k)
    {
        c.laneZone[k] = zones[k];
        c.laneSubParameter[k] = subs[k];
    }
    c.selectedLane = lane;
    c.selectedZone = zone;
    c.selectedRecord = record;
    return words;
}

inline uint32_t floatWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

/// zonesPerRow zones on every row of every pattern, one step each, with every
/// modulation type among their records.
inline void fillPatterns(PtPatternEngine& engine, int zonesPerRow)
{
    for (int p = 0; p < PtPatternEngine::patternCount; ++p)
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        {
            PtEffectRow& row = engine.rows[p][lane];
            for (int k = 0; k < zonesPerRow; ++k)
            {
                PtZone* zone = row.findOrCreateZone(k);
                if (zone == nullptr) break;
                for (int j = 0; j < PtZone::parameterSlots; ++j)
                {
                    PtParameterData& record = zone->params[j];
                    record.type = uint8_t((p + lane + k + j) % 11);
                    record.value = float((k * 8 + j) % 97) / 96.0f;
                    for (int s = 0; s < 32; ++s)
                        record.steps[s] = float((s * 7 + k + j) % 32) / 31.0f;
                    record.setAttribute(3, 0.25f, 44100.0f);
                    record.setAttribute(9, float(j) / 8.0f, 44100.0f);
                }
            }
        }
    for (int p = 0; p < PtPatternEngine::patternCount; ++p)
    {
        engine.loopStart[p] = p % 4;
        engine.loopEnd[p] = 16 + p;
        engine.rateIndex[p] = float(p % PtPatternEngine::rateCount);
    }
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
    {
        engine.order[lane] = PtPatternEngine::laneCount - 1 - lane;
        engine.laneOn[lane] = lane % 3 == 0 ? 0.0f : 1.0f;
    }
    engine.selectPattern(5);
}

/// Content in every other part: selection, mixer, swing, name, settings, colours,
/// automation values.
inline std::vector<KvMidiAssignmentEntry> midiRecords();

inline void fillSettings(KvUniClient& client)
{
    PtGuiHelper& context = *client.editContext;
    for (int lane = 0; lane < PtGuiHelper::kLanes; ++lane)
    {
        context.laneSubParameter[lane] = lane % 8;
        context.laneZone[lane] = &client.patternEngine->rows[5][lane].zones[lane % 3];
        context.setLaneColour(lane, *PtGuiHelper::paletteColour((lane * 7) % kPaletteSize));
    }
    context.selectedLane = 9;
    client.mixer.setMode(3);
    client.mixer.setMix(0.4f);
    client.patternEngine->swing = 0.3f;
    client.hostSync = 0.0f;
    client.reservedValue = 3.0f;
    client.programName = "Round Trip";
    client.storeProgram(7);
    client.reservedSetting = 4;
    client.LinkLoopbar = 0;
    client.Midiperzone = 1;
    client.CCRecallLock = 0;
    client.PatternTrig = 3;
    client.Random = 2;
    client.prioritizeAutomation = 1;
    client.applyToAllZones = 0.0f;
    for (int i = 4; i < KvUniClient::kNumParams; ++i)
        client.lastAutomationValues[i] = i % 5 == 0 ? -1.0f : float(i) / 200.0f;
    client.replaceMidiAssignments(midiRecords());
}

/// Learned records on several controllers, some lists holding more than one, every
/// kind, with and without a lane, pattern or zone.
inline std::vector<KvMidiAssignmentEntry> midiRecords()
{
    std::vector<KvMidiAssignmentEntry> records;
    for (int32_t k = -1; k <= 10; ++k)
    {
        const int32_t lane = (k + 1) % 14;
        records.push_back({(k * 11 + 20) & 127, {k % 12, lane, k < 0 ? -1 : k + 1, k % 4 + 1, k}});
        records.push_back({(k * 11 + 20) & 127, {-1, -1, -1, 4 + k, -1}});
    }
    records.push_back({127, {3, 11, 5, 8, 2}});
    // The table keeps controller order, then learning order.
    std::stable_sort(records.begin(), records.end(),
                     [](const auto& a, const auto& b) { return a.controller < b.controller; });
    return records;
}
} // namespace kvstate
