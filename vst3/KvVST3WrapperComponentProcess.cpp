// The audio path of the component: time, parameter changes and notes become
// one VST2-style event block and one processReplacing call of the core.
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditController.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <algorithm>
#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
thread_local ProcessData* threadProcessData = nullptr;

void clearChannels(AudioBusBuffers& bus, int32 from, int32 frames)
{
    for (int32 c = from; c < bus.numChannels; ++c)
        if (bus.channelBuffers32[c])
            std::memset(bus.channelBuffers32[c], 0, sizeof(float) * size_t(frames));
}

// Silence on every output the core will not write (no core, 64-bit buffers).
void silenceOutputs(ProcessData& data)
{
    const int32 frames = std::max(data.numSamples, int32(0));
    for (int32 b = 0; data.outputs && b < data.numOutputs; ++b)
    {
        AudioBusBuffers& bus = data.outputs[b];
        for (int32 c = 0; c < bus.numChannels; ++c)
        {
            void* p =
                data.symbolicSampleSize == kSample64
                    ? static_cast<void*>(bus.channelBuffers64 ? bus.channelBuffers64[c] : nullptr)
                    : static_cast<void*>(bus.channelBuffers32 ? bus.channelBuffers32[c] : nullptr);
            const size_t bytes =
                data.symbolicSampleSize == kSample64 ? sizeof(double) : sizeof(float);
            if (p) std::memset(p, 0, bytes * size_t(frames));
        }
        bus.silenceFlags = ~uint64(0) >> (64 - std::min(std::max(bus.numChannels, 1), 64));
    }
}
} // namespace

ProcessData* currentProcessData()
{
    return threadProcessData;
}

void KvVST3WrapperComponent::updateTimeInfo(const ProcessContext& context)
{
    if ((context.state & ProcessContext::kTempoValid) && context.tempo != timeInfo.tempo)
        timeInfo.tempo = context.tempo;
    timeInfo.barStartPos = context.barPositionMusic;
    timeInfo.ppqPos = context.projectTimeMusic;
    timeInfo.timeSigNumerator = context.timeSigNumerator;
    timeInfo.timeSigDenominator = context.timeSigDenominator;
    const int32 transport = timeInfoCycleActive | timeInfoPlaying;
    timeInfo.flags = (timeInfo.flags & ~transport) | timeInfoCyclePosValid;
    if (context.state & ProcessContext::kCycleActive) timeInfo.flags |= timeInfoCycleActive;
    if (context.state & ProcessContext::kPlaying) timeInfo.flags |= timeInfoPlaying;
    timeInfo.cycleStartPos = context.cycleStartMusic;
    timeInfo.cycleEndPos = context.cycleEndMusic;
}

void KvVST3WrapperComponent::processAudio(ProcessData& data)
{
    const int32 frames = std::max(data.numSamples, int32(0));
    AudioBusBuffers& out = data.outputs[0];
    if (data.symbolicSampleSize != kSample32 || out.numChannels < 1 || !out.channelBuffers32)
    {
        silenceOutputs(data);
        return;
    }
    out.silenceFlags = 0;
    float* outputs[2] = {out.channelBuffers32[0],
                         out.channelBuffers32[out.numChannels > 1 ? 1 : 0]};
    if (!outputs[0] || !outputs[1])
    {
        silenceOutputs(data);
        return;
    }
    clearChannels(out, 2, frames);

    float* inputs[2] = {nullptr, nullptr};
    if (data.numInputs > 0 && data.inputs && data.inputs[0].numChannels > 0 &&
        data.inputs[0].channelBuffers32)
    {
        AudioBusBuffers& in = data.inputs[0];
        inputs[0] = in.channelBuffers32[0];
        inputs[1] = in.channelBuffers32[in.numChannels > 1 ? 1 : 0];
    }
    if (!inputs[0] || !inputs[1])
    {
        // No input: process silence in place.
        clearChannels(out, 0, frames);
        inputs[0] = outputs[0];
        inputs[1] = outputs[1];
    }
    core->processReplacing(inputs, outputs, frames);
}

tresult PLUGIN_API KvVST3WrapperComponent::process(ProcessData& data)
{
    if (!core)
    {
        silenceOutputs(data);
        return kResultOk;
    }
    const int32 frames = std::max(data.numSamples, int32(0));
    if (data.processContext) updateTimeInfo(*data.processContext);

    converter.convert(data.inputParameterChanges, data.inputEvents, frames, coreParameterCount());
    if (converter.bypass() >= 0) core->setBypass(converter.bypass() != 0);
    for (int i = 0; i < converter.coreChangeCount(); ++i)
        core->setParameter(converter.coreChange(i).index, converter.coreChange(i).value);
    const bool offline = data.processMode == kOffline;
    if (offline) offlineProcessing = true;
    threadProcessData = &data;
    if (converter.eventCount() > 0) core->processEvents(converter.eventBlock());
    if (data.numOutputs > 0 && data.outputs) processAudio(data);
    threadProcessData = nullptr;
    if (offline) offlineProcessing = false;
    return kResultOk;
}
