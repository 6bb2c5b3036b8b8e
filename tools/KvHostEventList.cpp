/*
 * Keeps note events in call order and hands copies to a plug-in through IEventList. The plug-in's
 * addEvent and the host's note helpers append to the same vector, and nothing sorts by
 * sampleOffset, so add events in the order they should be read.
 */
#include "tools/KvHostEventList.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API KvHostEventList::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IEventList)
    QUERY_INTERFACE(iid, obj, IEventList::iid, IEventList)
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API KvHostEventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || size_t(index) >= events.size()) return kResultFalse;
    e = events[size_t(index)];
    return kResultOk;
}

tresult PLUGIN_API KvHostEventList::addEvent(Event& e)
{
    events.push_back(e);
    return kResultOk;
}

void KvHostEventList::addNoteOn(int32 offset, int16 pitch, float velocity, int16 channel)
{
    Event e{};
    e.type = Event::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn.channel = channel;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    // -1 means no note ID, so a note-off is matched by channel and pitch.
    e.noteOn.noteId = -1;
    events.push_back(e);
}

void KvHostEventList::addNoteOff(int32 offset, int16 pitch, int16 channel)
{
    Event e{};
    e.type = Event::kNoteOffEvent;
    e.sampleOffset = offset;
    e.noteOff.channel = channel;
    e.noteOff.pitch = pitch;
    e.noteOff.noteId = -1;
    events.push_back(e);
}
