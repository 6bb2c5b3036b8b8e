// The audio path of the component: time, parameter changes and notes become
// one VST2-style event block and one processReplacing call of the core.
#include "vst3/KvVST3WrapperComponent.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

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
// One bit per output channel whose every sample is exactly 0.
uint64 silentChannels(const AudioBusBuffers& bus, int32 frames)
{
    uint64 flags = 0;
    for (int32 c = 0; c < bus.numChannels && c < 64; ++c)
    {
        const float* p = bus.channelBuffers32[c];
        bool silent = true;
        for (int32 i = 0; p && i < frames && silent; ++i)
            silent = p[i] == 0.0f;
        if (silent) flags |= uint64(1) << c;
    }
    return flags;
}
} // namespace

ProcessData* currentProcessData()
{
    return threadProcessData;
}

void KvVST3WrapperComponent::updateTimeInfo(const ProcessContext& context)
{
    // A field the host did not mark valid keeps its previous value.
    const uint32 state = context.state;
    if ((state & ProcessContext::kTempoValid) && context.tempo != timeInfo.tempo)
        timeInfo.tempo = context.tempo;
    if (state & ProcessContext::kBarPositionValid) timeInfo.barStartPos = context.barPositionMusic;
    if (state & ProcessContext::kTimeSigValid)
    {
        timeInfo.timeSigNumerator = context.timeSigNumerator;
        timeInfo.timeSigDenominator = context.timeSigDenominator;
    }
    if (state & ProcessContext::kCycleValid)
    {
        timeInfo.cycleStartPos = context.cycleStartMusic;
        timeInfo.cycleEndPos = context.cycleEndMusic;
    }
    const int32 transport = timeInfoCycleActive | timeInfoPlaying;
    timeInfo.flags = (timeInfo.flags & ~transport) | timeInfoCyclePosValid;
    if (state & ProcessContext::kCycleActive) timeInfo.flags |= timeInfoCycleActive;
    if (state & ProcessContext::kPlaying) timeInfo.flags |= timeInfoPlaying;
    // Without a musical position the sequencer follows our own clock, which the
    // blocks advance while the transport plays.
    ownClockPlaying = !(state & ProcessContext::kProjectTimeMusicValid);
    if (!ownClockPlaying) timeInfo.ppqPos = context.projectTimeMusic;
}

void KvVST3WrapperComponent::advanceOwnClock(int32 frames)
{
    if (!ownClockPlaying || !(timeInfo.flags & timeInfoPlaying)) return;
    const double rate = timeInfo.sampleRate > 0.0 ? timeInfo.sampleRate : 44100.0;
    const double beats = double(frames) / rate * timeInfo.tempo / 60.0;
    if (std::isfinite(beats) && std::isfinite(timeInfo.ppqPos)) timeInfo.ppqPos += beats;
}

void KvVST3WrapperComponent::applyHostChanges()
{
    if (converter.bypass() >= 0)
    {
        bypass = converter.bypass() != 0 ? 1.0 : 0.0;
        core->setBypass(converter.bypass() != 0);
    }
    // The core applies them once its block is admitted, never during a state load.
    for (int i = 0; i < converter.coreChangeCount(); ++i)
    {
        const KvCoreParamChange& change = converter.coreChange(i);
        core->postHostParameter(change.index, change.value);
        if (change.index < KvUniClient::kNumParams) reportedValues[change.index] = change.value;
    }
}

void KvVST3WrapperComponent::resyncReportedValues()
{
    if (!core) return;
    for (int32 i = 0; i < coreParameterCount() && i < KvUniClient::kNumParams; ++i)
        reportedValues[i] = core->getParameter(i);
    reportedLoad = core->loadCount();
}

void KvVST3WrapperComponent::reportCoreChanges(ProcessData& data)
{
    // Changes still waiting for an admitted block are not in the core yet.
    if (core->hasPostedParameters()) return;
    if (reportedLoad != core->loadCount())
    {
        resyncReportedValues();
        return;
    }
    IParameterChanges* out = data.outputParameterChanges;
    const int32 count = std::min(coreParameterCount(), KvUniClient::kNumParams);
    // Most blocks move nothing: one pass without branches finds out.
    bool moved = false;
#pragma GCC unroll 4
    for (int32 i = 0; i < count; ++i)
        moved |= core->hostValue(i) != reportedValues[i];
    if (!moved) return;
    for (int32 i = 0; i < count; ++i)
    {
        const float value = core->hostValue(i);
        if (value == reportedValues[i]) continue;
        // Learned controllers and pattern notes moved it: tell the host, which
        // passes it on to the controller and its automation display.
        int32 queueIndex = 0;
        int32 pointIndex = 0;
        IParamValueQueue* queue = out ? out->addParameterData(ParamID(i), queueIndex) : nullptr;
        if (!queue) return;
        const int32 lastFrame = std::max(data.numSamples - 1, int32(0));
        if (queue->addPoint(lastFrame, std::clamp(double(value), 0.0, 1.0), pointIndex) !=
            kResultOk)
            continue;
        reportedValues[i] = value;
    }
}

void KvVST3WrapperComponent::loadProgramBeforeBlock(int program)
{
    // A bounce hears the program from the block that asked for it, whatever the
    // loader thread's timing: the load completes before the block runs.
    if (program < 0 || !core->programChangeAllowed()) return;
    core->requestProgramLoad(program);
    waitForProgramLoad();
}

void KvVST3WrapperComponent::waitForProgramLoad()
{
    // Offline only: a bounce must not outrun a program change the host asked for.
    // No block runs while this thread waits, so the load must not wait for a fade.
    const bool processing = core->isProcessingRunning();
    core->setProcessingRunning(false);
    while (!core->programLoadFinished())
        std::this_thread::yield();
    core->setProcessingRunning(processing);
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
    out.silenceFlags = silentChannels(out, frames);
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
    applyHostChanges();
    const bool offline = data.processMode == kOffline;
    if (offline)
    {
        offlineProcessing = true;
        loadProgramBeforeBlock(converter.takeProgramChange());
    }
    threadProcessData = &data;
    if (converter.eventCount() > 0) core->processEvents(converter.eventBlock());
    if (data.numOutputs > 0 && data.outputs)
        processAudio(data);
    else
        core->processReplacing(nullptr, nullptr, 0); // parameters only
    reportCoreChanges(data);
    threadProcessData = nullptr;
    advanceOwnClock(frames);
    if (offline)
    {
        waitForProgramLoad();
        offlineProcessing = false;
    }
    return kResultOk;
}
