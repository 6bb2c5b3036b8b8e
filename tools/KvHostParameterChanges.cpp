/*
 * Finds or creates the queue for a parameter and appends value points to it. add() is the host's
 * short way through addParameterData and addPoint, which a plug-in can also call through the
 * interfaces. Queues and points keep the order in which they were added.
 */
#include "tools/KvHostParameterChanges.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

tresult PLUGIN_API KvHostParamValueQueue::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IParamValueQueue)
    QUERY_INTERFACE(iid, obj, IParamValueQueue::iid, IParamValueQueue)
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API KvHostParamValueQueue::getPoint(int32 index, int32& sampleOffset,
                                                   ParamValue& value)
{
    // For an index out of range, sampleOffset and value stay as they were.
    if (index < 0 || size_t(index) >= points.size()) return kResultFalse;
    sampleOffset = points[size_t(index)].first;
    value = points[size_t(index)].second;
    return kResultOk;
}

tresult PLUGIN_API KvHostParamValueQueue::addPoint(int32 sampleOffset, ParamValue value,
                                                   int32& index)
{
    // Taken before the append, so it is the new point's own position. Points are not sorted or
    // merged: two at the same offset both stay.
    index = int32(points.size());
    points.emplace_back(sampleOffset, value);
    return kResultOk;
}

tresult PLUGIN_API KvHostParameterChanges::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IParameterChanges)
    QUERY_INTERFACE(iid, obj, IParameterChanges::iid, IParameterChanges)
    *obj = nullptr;
    return kNoInterface;
}

IParamValueQueue* PLUGIN_API KvHostParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || size_t(index) >= queues.size()) return nullptr;
    return &queues[size_t(index)];
}

IParamValueQueue* PLUGIN_API KvHostParameterChanges::addParameterData(const ParamID& id,
                                                                      int32& index)
{
    // One queue per ID: with queues for 7 and 9, ID 9 gives index 1, and ID 12 gets a new queue at
    // index 2.
    for (size_t i = 0; i < queues.size(); ++i)
        if (queues[i].getParameterId() == id)
        {
            index = int32(i);
            return &queues[i];
        }
    index = int32(queues.size());
    queues.emplace_back(id);
    return &queues.back();
}

void KvHostParameterChanges::add(ParamID id, int32 offset, ParamValue value)
{
    int32 index = 0;
    int32 pointIndex = 0;
    addParameterData(id, index)->addPoint(offset, value, pointIndex);
}
