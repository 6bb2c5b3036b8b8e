/*
 * Carries parameter changes from host to plug-in as one queue per parameter, each a list of sample
 * offsets with values. The outer list owns the queues and lends out pointers to them, which stay
 * good until clear() or the list's end. Reference counts are constant in both classes, so lifetime
 * rests with the owner alone.
 */
#pragma once
// Host-side parameter changes for one process call: a queue of points per
// parameter, as a host hands them to a plug-in.
#include "pluginterfaces/vst/ivstparameterchanges.h"

#include <atomic>
#include <deque>
#include <utility>
#include <vector>

class KvHostParamValueQueue : public Steinberg::Vst::IParamValueQueue
{
public:
    explicit KvHostParamValueQueue(Steinberg::Vst::ParamID id = 0) : paramId(id) {}
    virtual ~KvHostParamValueQueue() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // owned by its list
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return paramId; }
    Steinberg::int32 PLUGIN_API getPointCount() override { return Steinberg::int32(points.size()); }
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) override;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset,
                                           Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) override;

private:
    Steinberg::Vst::ParamID paramId;
    // Sample offset first, value second, in the order of the addPoint calls.
    std::vector<std::pair<Steinberg::int32, Steinberg::Vst::ParamValue>> points;
};

class KvHostParameterChanges : public Steinberg::Vst::IParameterChanges
{
public:
    virtual ~KvHostParameterChanges() = default;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; } // owned by the host
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    Steinberg::int32 PLUGIN_API getParameterCount() override
    {
        return Steinberg::int32(queues.size());
    }
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) override;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) override;

    // Adds one point to the queue of id (made on first use).
    void add(Steinberg::Vst::ParamID id, Steinberg::int32 offset, Steinberg::Vst::ParamValue value);
    // Destroys the queues, so pointers from getParameterData or addParameterData must not be used
    // afterwards.
    void clear() { queues.clear(); }

private:
    // Adding at the end of a deque leaves existing elements in place; a vector could move them as
    // it grows and break pointers already handed out.
    std::deque<KvHostParamValueQueue> queues; // stable addresses
};
