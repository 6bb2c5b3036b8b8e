// The MIDI-learn section of the plug-in state: version 101, a reserved word, six words
// per record (controller, pattern, lane, zone id, parameter, kind) in controller and
// list order, then -2.
#include "core/chunk/KvChunk.h"
#include "core/client/KvPluginState.h"

namespace
{
/// Records the audio thread could act on without indexing past a table: controller
/// 0..127, pattern -1..11, lane -1..13, kind -1..10, a parameter of the lane (its unit's
/// parameters and dry/wet) or, without a lane, a host parameter.
bool isUsableEntry(const KvMidiAssignmentEntry& e)
{
    if (!KvMidiAssignmentTable::validController(e.controller) || !e.record.isValid()) return false;
    const int32_t lane = e.record.lane;
    return lane < 0 || e.record.param <= KvUniClient::laneParameterCount(lane) + 1;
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
        KvMidiAssignmentEntry e;
        e.controller = chunk.readInt();
        if (chunk.hasError()) return false;
        if (e.controller == kMidiTableEnd) return true;
        e.record.pattern = chunk.readInt();
        e.record.lane = chunk.readInt();
        e.record.zoneId = chunk.readInt();
        e.record.param = chunk.readInt();
        e.record.kind = chunk.readInt();
        if (chunk.hasError()) return false;
        if (isUsableEntry(e)) image.midiTable.push_back(e);
    }
    return false; // no terminator within any sane length
}

void KvPluginState::writeMidiTable(KvChunk& chunk) const
{
    chunk.writeInt(uint32_t(kMidiTableVersion));
    chunk.writeInt(0);
    // The caller holds the writer mutex: no writer changes the lists meanwhile.
    client.midiAssignments.forEach(
        [&](int32_t c, const KvMidiAssignment& r)
        {
            chunk.write(c);
            for (int32_t v : {r.pattern, r.lane, r.zoneId, r.param, r.kind})
                chunk.write(v);
        });
    chunk.writeInt(uint32_t(kMidiTableEnd));
}

void KvPluginState::applyMidiTable(const KvStateImage& image)
{
    client.replaceMidiAssignments(image.midiTable);
}
