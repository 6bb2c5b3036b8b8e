/*
 * Holds the events that a host passes to a plug-in in a process call, behind the IEventList
 * interface. Fill it with the note helpers, pass it on, then clear() it before the next call, or
 * the old events are sent again.
 */
#pragma once
// Host-side event list for one process call.
#include "pluginterfaces/vst/ivstevents.h"

#include <vector>

class KvHostEventList : public Steinberg::Vst::IEventList
{
public:
    virtual ~KvHostEventList() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    // Constant, so a plug-in's release() cannot delete the list.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // owned by the host
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getEventCount() override { return Steinberg::int32(events.size()); }
    Steinberg::tresult PLUGIN_API getEvent(Steinberg::int32 index,
                                           Steinberg::Vst::Event& e) override;
    Steinberg::tresult PLUGIN_API addEvent(Steinberg::Vst::Event& e) override;

    void addNoteOn(Steinberg::int32 offset, Steinberg::int16 pitch, float velocity,
                   Steinberg::int16 channel = 0);
    void addNoteOff(Steinberg::int32 offset, Steinberg::int16 pitch, Steinberg::int16 channel = 0);
    void clear() { events.clear(); }

private:
    std::vector<Steinberg::Vst::Event> events;
};
