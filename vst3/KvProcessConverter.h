#pragma once
// Turns one VST3 process call's parameter changes and note events into what
// the VST2-style core takes: a block of up to 256 MIDI records, the core
// parameter values and the bypass switch. Fixed storage; never allocates.
#include "core/plugin/KvVst2.h"

#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

constexpr int kMaxBlockEvents = 256;
constexpr int kMaxCoreChanges = 256;

struct KvCoreParamChange
{
    int32_t index;
    float value;
};

class KvProcessConverter
{
public:
    KvProcessConverter();

    // Parameter records come first, then the notes; offsets are clamped to
    // the block.
    void convert(Steinberg::Vst::IParameterChanges* changes, Steinberg::Vst::IEventList* events,
                 int32_t frames, int32_t coreParameterCount);

    VstEvents* eventBlock() { return block.list(); }
    int eventCount() const { return block.numEvents; }
    const VstMidiEvent& record(int i) const { return records[i]; }
    int coreChangeCount() const { return coreChanges; }
    const KvCoreParamChange& coreChange(int i) const { return changes[i]; }
    // -1 when the block carries no bypass change, else 0 or 1.
    int bypass() const { return bypassState; }
    // Removes the block's program changes; answers the last one's number, or -1.
    int takeProgramChange();

private:
    void collectParameters(Steinberg::Vst::IParameterChanges* changes, int32_t frames,
                           int32_t coreParameterCount);
    void collectNotes(Steinberg::Vst::IEventList* events, int32_t frames);
    void push(int32_t offset, int32_t frames, uint8_t status, uint8_t data1, uint8_t data2);

    static_assert(kMaxBlockEvents < kVstEventBlockSlots);
    VstEventBlock block{};
    VstMidiEvent records[kMaxBlockEvents]{};
    KvCoreParamChange changes[kMaxCoreChanges]{};
    int coreChanges = 0;
    int bypassState = -1;
};
