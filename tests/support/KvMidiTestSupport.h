#pragma once
// A host MIDI event list for the core's processEvents, and a core that records the host
// parameters MIDI sets (on top of setting them).

#include "core/plugin/KvVst2.h"
#include "effects/PtEffectFactory.h"
#include "support/KvUniClientTestSupport.h"

#include <algorithm>
#include <cstring>
#include <vector>

class MidiList
{
public:
    MidiList& add(int32_t delta, int status, int data1 = 0, int data2 = 0)
    {
        VstMidiEvent e{};
        e.type = kVstMidiType;
        e.byteSize = sizeof(VstMidiEvent);
        e.deltaFrames = delta;
        e.midiData[0] = static_cast<uint8_t>(status);
        e.midiData[1] = static_cast<uint8_t>(data1);
        e.midiData[2] = static_cast<uint8_t>(data2);
        records.push_back(e);
        return *this;
    }
    /// A non-MIDI event (sysex kind) that must be skipped.
    MidiList& addOther(int32_t delta)
    {
        add(delta, 0x90, 60, 100);
        records.back().type = 6;
        return *this;
    }
    /// A null slot in the list.
    MidiList& addHole()
    {
        add(0, 0x90, 60, 100);
        holes.resize(records.size(), false);
        holes.back() = true;
        return *this;
    }
    /// The list in a block as large as the adapter's (the core reads that much room).
    VstEvents* events()
    {
        block = VstEventBlock{};
        const std::size_t n = std::min<std::size_t>(records.size(), kVstEventBlockSlots);
        block.numEvents = static_cast<int32_t>(n);
        for (std::size_t i = 0; i < n; ++i)
            block.events[i] =
                i < holes.size() && holes[i] ? nullptr : reinterpret_cast<VstEvent*>(&records[i]);
        return block.list();
    }
    void clear()
    {
        records.clear();
        holes.clear();
    }

private:
    std::vector<VstMidiEvent> records;
    std::vector<bool> holes;
    VstEventBlock block{};
};

/// Core that logs every setParameter call (the values are still applied).
class ParameterLogClient : public KvUniClient
{
public:
    ParameterLogClient() : KvUniClient(KvFakeHost::callback, ptMakeLaneUnit) { log.reserve(1024); }
    void setParameter(int32_t index, float value) override
    {
        log.push_back({index, value});
        KvUniClient::setParameter(index, value);
    }
    struct Set
    {
        int32_t index;
        float value;
    };
    std::vector<Set> log;
};

/// Hands the list to the core and runs one block of frames samples.
inline void runMidiBlock(KvUniClient& client, MidiList& midi, int32_t frames = 64)
{
    client.processEvents(midi.events());
    StereoBlock block(frames);
    block.process(client);
    midi.clear();
}
