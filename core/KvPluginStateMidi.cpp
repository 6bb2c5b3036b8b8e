// The MIDI-learn section of the plug-in state.
#include "core/KvChunk.h"
#include "core/KvPluginState.h"
#include "core/PtPatternEngine.h"

namespace
{
bool inRange(int32_t v, int32_t low, int32_t high)
{
    return v >= low && v <= high;
}

/// Records the audio thread could act on without indexing past a table.
bool isUsableEntry(const KvStateMidiEntry& e)
{
    if (!inRange(e.controller, 0, 127) ||
        !inRange(e.pattern, -1, PtPatternEngine::patternCount - 1) ||
        !inRange(e.lane, -1, PtPatternEngine::laneCount - 1) || !inRange(e.kind, -1, 10))
        return false;
    const int32_t lastParameter =
        e.lane < 0 ? KvUniClient::kNumParams - 1 : KvUniClient::laneParameterCount(e.lane) + 1;
    return inRange(e.parameter, 0, lastParameter);
}
} // namespace

bool KvPluginState::parseMidiTable(KvChunk& chunk, KvStateImage& image)
{
    const int32_t version = chunk.readInt();
    if (chunk.hasError()) return false;
    // A newer table layout is left alone; only its version word is taken.
    if (version > kMidiTableVersion) return true;
    chunk.readInt(); // reserved
    image.hasMidiTable = true;
    image.midiTable.clear();
    for (int32_t n = 0; n <= kMaxMidiEntries; ++n)
    {
        KvStateMidiEntry e;
        e.controller = chunk.readInt();
        if (chunk.hasError()) return false;
        if (e.controller == kMidiTableEnd) return true;
        e.pattern = chunk.readInt();
        e.lane = chunk.readInt();
        e.zoneId = chunk.readInt();
        e.parameter = chunk.readInt();
        e.kind = chunk.readInt();
        if (chunk.hasError()) return false;
        if (isUsableEntry(e)) image.midiTable.push_back(e);
    }
    return false; // no terminator within any sane length
}

void KvPluginState::writeMidiTable(KvChunk& chunk) const
{
    chunk.writeInt(uint32_t(kMidiTableVersion));
    chunk.writeInt(0);
    chunk.writeInt(uint32_t(kMidiTableEnd));
}

void KvPluginState::applyMidiTable(const KvStateImage& image)
{
    (void)image;
}
