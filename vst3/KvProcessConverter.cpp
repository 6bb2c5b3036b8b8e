/*
 * Translates one block's host input into MIDI records, core parameter values and a bypass state.
 * Each convert call resets the results of the last one, then handles parameters and after them
 * notes. Both write through push into the same fixed array, so a block full of parameter records
 * leaves no room for notes. Results stay valid until the next convert, and takeProgramChange may
 * shorten the list in between.
 */
#include "vst3/KvProcessConverter.h"

#include "vst3/KvParameterIds.h"

#include <algorithm>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
int32_t clampOffset(int32_t offset, int32_t frames)
{
    // In a block of 64 frames an offset of 70 becomes 63 and one of -5 becomes 0; an empty block
    // gives 0, since clamp needs an upper bound not below the lower one.
    return std::clamp(offset, int32_t(0), std::max(frames - 1, int32_t(0)));
}

uint8_t midiValue(double x)
{
    // Scaling by 128 puts 0.5 exactly on 64, the MIDI centre; 1.0 would give 128, so the result is
    // capped at 127.
    return uint8_t(std::min(127, int(std::clamp(x, 0.0, 1.0) * 128.0)));
}
// A soft note stays a note: MIDI reads velocity 0 as a note-off, so only a
// host's own 0 gives 0.
uint8_t noteOnVelocity(float velocity)
{
    if (!(velocity > 0.0f)) return 0;
    // A velocity of 0.004 scales to 0.508 and truncates to 0, which the lower bound lifts to 1.
    return uint8_t(std::clamp(int(std::min(velocity, 1.0f) * 127.0f), 1, 127));
}
} // namespace

KvProcessConverter::KvProcessConverter()
{
    // The event pointers are set once and stay tied to their slots; later code changes only record
    // contents and the count. They point into this very object, so a converter has to be used
    // where it was built.
    for (int i = 0; i < kMaxBlockEvents; ++i)
    {
        records[i].type = kVstMidiType;
        records[i].byteSize = sizeof(VstMidiEvent);
        block.events[i] = reinterpret_cast<VstEvent*>(&records[i]);
    }
}

void KvProcessConverter::convert(IParameterChanges* paramChanges, IEventList* events,
                                 int32_t frames, int32_t coreParameterCount)
{
    block.numEvents = 0;
    coreChanges = 0;
    bypassState = -1;
    frames = std::max(frames, int32_t(0));
    collectParameters(paramChanges, frames, coreParameterCount);
    collectNotes(events, frames);
}

void KvProcessConverter::push(int32_t offset, int32_t frames, uint8_t status, uint8_t data1,
                              uint8_t data2)
{
    // Once 256 records are in, further ones are dropped without a report.
    if (block.numEvents >= kMaxBlockEvents) return;
    VstMidiEvent& e = records[block.numEvents++];
    e.deltaFrames = clampOffset(offset, frames);
    e.midiData[0] = status;
    e.midiData[1] = data1;
    e.midiData[2] = data2;
    e.midiData[3] = 0;
}

void KvProcessConverter::collectParameters(IParameterChanges* paramChanges, int32_t frames,
                                           int32_t coreParameterCount)
{
    const int32 queues = paramChanges ? paramChanges->getParameterCount() : 0;
    for (int32 q = 0; q < queues; ++q)
    {
        IParamValueQueue* queue = paramChanges->getParameterData(q);
        const int32 points = queue ? queue->getPointCount() : 0;
        int32 offset = 0;
        ParamValue x = 0.0;
        // Only the last point counts: the core takes one value per block.
        if (points <= 0 || queue->getPoint(points - 1, offset, x) != kResultOk) continue;
        x = std::clamp(x, 0.0, 1.0);
        const ParamID id = queue->getParameterId();
        const uint8_t v = midiValue(x);
        if (id == kProgramChangeTag)
            push(offset, frames, 0xC0, v, v);
        else if (id == kBypassTag)
            bypassState = x > 0.5 ? 1 : 0;
        else if (id < kMidiControllerTagBase)
        {
            // Widened to int64 because the ID is unsigned and the count signed. IDs at or beyond
            // the core's count are ignored.
            if (int64(id) < coreParameterCount && coreChanges < kMaxCoreChanges)
                changes[coreChanges++] = {int32_t(id), float(x)};
        }
        else if (id < kAftertouchTag)
            push(offset, frames, 0xB0, uint8_t(id - kMidiControllerTagBase), v);
        else if (id == kAftertouchTag)
            push(offset, frames, 0xD0, v, 127);
        else if (id == kPitchbendTag)
            push(offset, frames, 0xE0, 0, v);
    }
}

void KvProcessConverter::collectNotes(IEventList* events, int32_t frames)
{
    const int32 count = events ? events->getEventCount() : 0;
    // Stops as soon as the records are full, as further events could not be stored.
    for (int32 i = 0; i < count && block.numEvents < kMaxBlockEvents; ++i)
    {
        Event e{};
        if (events->getEvent(i, e) != kResultOk) continue;
        if (e.type == Event::kNoteOnEvent && e.noteOn.pitch >= 0 && e.noteOn.pitch <= 127)
        {
            push(e.sampleOffset, frames, uint8_t(0x90 | (e.noteOn.channel & 0x0F)),
                 uint8_t(e.noteOn.pitch), noteOnVelocity(e.noteOn.velocity));
        }
        else if (e.type == Event::kNoteOffEvent && e.noteOff.pitch >= 0 && e.noteOff.pitch <= 127)
            push(e.sampleOffset, frames, uint8_t(0x80 | (e.noteOff.channel & 0x0F)),
                 uint8_t(e.noteOff.pitch), 0);
    }
}

int KvProcessConverter::takeProgramChange()
{
    int program = -1;
    int kept = 0;
    for (int i = 0; i < block.numEvents; ++i)
    {
        if ((records[i].midiData[0] & 0xF0) == 0xC0)
        {
            program = records[i].midiData[1] & 0x7F;
            continue;
        }
        // Later records move down over the removed ones, keeping their order. From program 5, a
        // note and program 9, the note ends up in slot 0, the count is 1 and the answer is 9.
        if (kept != i) records[kept] = records[i];
        ++kept;
    }
    block.numEvents = kept;
    return program;
}
