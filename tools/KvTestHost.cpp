/*
 * Plays the host's side of VST3 for one plug-in. The calls go create(), setup(), setActive(true),
 * then process() for each block; destroy() runs the way back. process() gathers controller edits,
 * queued parameter changes and events into one ProcessData with a context worked out from
 * transport, then clears what was consumed and moves the position on. Controller edits enter
 * through the component handler, possibly on another thread, so they wait in a locked list until
 * the next block.
 */
#include "tools/KvTestHost.h"

#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include "pluginterfaces/vst/ivstprocesscontext.h"

#include <cmath>
#include <cstring>
#include <mutex>

using namespace Steinberg;
using namespace Steinberg::Vst;

// Records what the plug-in reports; edits go to the processor with the next
// block, as a host's automation does.
class KvTestHost::Handler final : public IComponentHandler
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IComponentHandler)
        QUERY_INTERFACE(iid, obj, IComponentHandler::iid, IComponentHandler)
        *obj = nullptr;
        return kNoInterface;
    }
    // Not counted: the host's unique_ptr owns the handler, so a plug-in's release() must not
    // delete it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API beginEdit(ParamID) override
    {
        ++record.beginEdits;
        return kResultOk;
    }
    tresult PLUGIN_API performEdit(ParamID id, ParamValue value) override
    {
        std::lock_guard<std::mutex> lock(pendingMutex);
        record.edits.emplace_back(id, value);
        pending.emplace_back(id, value);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit(ParamID) override
    {
        ++record.endEdits;
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent(int32 flags) override
    {
        record.restartFlags.push_back(flags);
        return kResultOk;
    }

    Record record;
    // Edits come from the UI thread and go out with the audio thread's next block.
    std::mutex pendingMutex;
    std::vector<std::pair<ParamID, double>> pending;
};

namespace
{
template <typename T> void releaseAndClear(T*& p)
{
    if (p) p->release();
    p = nullptr;
}
} // namespace

// Reads the factory once, so the module must be loaded before this and stay loaded until the host
// is gone; with a null factory create() fails.
KvTestHost::KvTestHost(KvPluginModule& m) : KvTestHost(m.factory()) {}

KvTestHost::KvTestHost(IPluginFactory* f)
    : factory(f), ownApplication(new HostApplication), handler(new Handler)
{
    application = ownApplication.get();
}

KvTestHost::~KvTestHost()
{
    // Runs while handler and ownApplication still exist, as members are destroyed after this body
    // and the plug-in may use them up to terminate().
    destroy();
}

FUnknown* KvTestHost::hostContext() const
{
    return application;
}

void KvTestHost::useHostContext(FUnknown* context)
{
    application = context ? context : ownApplication.get();
}

const KvTestHost::Record& KvTestHost::record() const
{
    return handler->record;
}

bool KvTestHost::create(std::string& error)
{
    destroy();
    if (!factory)
    {
        error = "no factory";
        return false;
    }
    // Stops at the first audio class that yields a component; one whose createInstance fails is
    // passed over for the next.
    for (int32 i = 0; i < factory->countClasses() && !componentPtr; ++i)
    {
        PClassInfo info;
        if (factory->getClassInfo(i, &info) != kResultOk ||
            std::strcmp(info.category, kVstAudioEffectClass) != 0)
            continue;
        void* obj = nullptr;
        if (factory->createInstance(info.cid, IComponent::iid, &obj) == kResultOk)
            componentPtr = static_cast<IComponent*>(obj);
    }
    if (!componentPtr || componentPtr->initialize(application) != kResultOk)
    {
        error = "cannot create or initialize the audio component";
        releaseAndClear(componentPtr);
        return false;
    }
    // A queryInterface that succeeds adds a reference, hence the separate release in destroy().
    componentPtr->queryInterface(IAudioProcessor::iid, reinterpret_cast<void**>(&processorPtr));
    TUID controllerId;
    void* obj = nullptr;
    if (componentPtr->getControllerClassId(controllerId) == kResultOk &&
        factory->createInstance(controllerId, IEditController::iid, &obj) == kResultOk)
        controllerPtr = static_cast<IEditController*>(obj);
    if (!processorPtr || !controllerPtr || controllerPtr->initialize(application) != kResultOk)
    {
        error = "cannot create or initialize the processor or the edit controller";
        // Released here so that destroy() skips terminate() for a controller that was not
        // initialized; the component was, and gets its terminate() there.
        releaseAndClear(controllerPtr);
        destroy();
        return false;
    }
    controllerPtr->setComponentHandler(handler.get());
    componentPtr->queryInterface(IConnectionPoint::iid, reinterpret_cast<void**>(&componentPoint));
    controllerPtr->queryInterface(IConnectionPoint::iid,
                                  reinterpret_cast<void**>(&controllerPoint));
    // Connected only when both parts offer the interface; destroy() tests the same pair before
    // disconnecting.
    if (componentPoint && controllerPoint)
    {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }
    MemoryStream state;
    if (componentPtr->getState(&state) == kResultOk)
    {
        // getState() leaves the stream at its end; without the rewind the controller would find
        // nothing to read.
        state.seek(0, IBStream::kIBSeekSet, nullptr);
        controllerPtr->setComponentState(&state);
    }
    return true;
}

// Undoes create() in reverse: stop processing, cut the connection, end the controller, then the
// component. The disconnect needs both parts alive, and terminate() must come before the
// references go. The null checks let it run on a half-built host, or twice.
void KvTestHost::destroy()
{
    if (active) setActive(false);
    if (componentPoint && controllerPoint)
    {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    releaseAndClear(componentPoint);
    releaseAndClear(controllerPoint);
    if (controllerPtr)
    {
        controllerPtr->setComponentHandler(nullptr);
        controllerPtr->terminate();
    }
    releaseAndClear(controllerPtr);
    releaseAndClear(processorPtr);
    if (componentPtr) componentPtr->terminate();
    releaseAndClear(componentPtr);
}

// Needs create() first and belongs before setActive(true), since VST3 wants buses and processing
// setup fixed while inactive. Rate, mode and the silence buffer change only once the plug-in has
// accepted both calls.
bool KvTestHost::setup(double rate, int32 maxBlock, int32 mode)
{
    if (!processorPtr) return false;
    SpeakerArrangement in = SpeakerArr::kStereo;
    SpeakerArrangement out = SpeakerArr::kStereo;
    if (processorPtr->setBusArrangements(&in, 1, &out, 1) != kResultOk) return false;
    ProcessSetup ps{mode, kSample32, maxBlock, rate};
    if (processorPtr->setupProcessing(ps) != kResultOk) return false;
    sampleRate = rate;
    processMode = mode;
    silence.assign(size_t(std::max(maxBlock, int32(1))), 0.0f);
    return true;
}

bool KvTestHost::setActive(bool state)
{
    if (!componentPtr) return false;
    // Processing stops before deactivation and starts after activation, the order VST3 prescribes.
    if (!state && processorPtr) processorPtr->setProcessing(false);
    bool ok = componentPtr->setActive(state) == kResultOk;
    if (state && processorPtr) processorPtr->setProcessing(true);
    active = state && ok;
    return ok;
}

void KvTestHost::fillContext(double rate)
{
    context = ProcessContext{};
    context.state = ProcessContext::kTempoValid | ProcessContext::kProjectTimeMusicValid |
                    ProcessContext::kBarPositionValid | ProcessContext::kTimeSigValid |
                    ProcessContext::kCycleValid;
    if (transport.playing) context.state |= ProcessContext::kPlaying;
    if (transport.cycle) context.state |= ProcessContext::kCycleActive;
    context.sampleRate = rate;
    context.projectTimeSamples = transport.samplePos;
    context.tempo = transport.tempo;
    // Samples to seconds to quarter notes: 88200 at 44100 Hz is 2 s, which at tempo 120 is 4.0.
    context.projectTimeMusic = double(transport.samplePos) / rate * transport.tempo / 60.0;
    // Bar length in quarter notes: 6/8 gives 4 * 6 / 8 = 3, so at position 7 the bar began at 6.
    // Starting with 4.0 keeps the division from being an integer one.
    const double barLength = 4.0 * transport.timeSigNumerator / transport.timeSigDenominator;
    context.barPositionMusic = std::floor(context.projectTimeMusic / barLength) * barLength;
    context.timeSigNumerator = transport.timeSigNumerator;
    context.timeSigDenominator = transport.timeSigDenominator;
    context.cycleStartMusic = transport.cycleStart;
    context.cycleEndMusic = transport.cycleEnd;
    // Comes last so that it can take off any bit set above; the values stay filled in, only their
    // validity is withdrawn.
    context.state &= ~transport.withheld;
}

tresult KvTestHost::process(const float* const* in, float** out, int32 frames)
{
    if (!processorPtr) return kNotInitialized;
    {
        // The scope ends the lock before the plug-in runs, so performEdit() on the UI thread does
        // not wait for a whole block, and an edit made from within the plug-in's process() cannot
        // deadlock.
        std::lock_guard<std::mutex> lock(handler->pendingMutex);
        // Edits carry no sample position, so they land on the block's first sample.
        for (const auto& [id, value] : handler->pending)
            changes.add(id, 0, value);
        handler->pending.clear();
    }
    // Covers a block larger than setup() allowed for.
    if (!in && silence.size() < size_t(frames)) silence.resize(size_t(frames), 0.0f);
    float* silent[2] = {silence.data(), silence.data()};
    AudioBusBuffers inBus;
    inBus.numChannels = 2;
    inBus.channelBuffers32 = in ? const_cast<float**>(in) : silent;
    AudioBusBuffers outBus;
    outBus.numChannels = 2;
    outBus.channelBuffers32 = out;

    fillContext(sampleRate);
    ProcessData data;
    data.processMode = processMode;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = out ? 1 : 0;
    data.inputs = &inBus;
    data.outputs = out ? &outBus : nullptr;
    data.inputParameterChanges = &changes;
    // Cleared before the call rather than after it, so outputChanges() can be read until the next
    // block.
    outChanges.clear();
    data.outputParameterChanges = &outChanges;
    data.inputEvents = &eventList;
    data.processContext = &context;
    tresult r = processorPtr->process(data);
    // Emptied even when the plug-in reports an error, so that nothing is sent twice.
    changes.clear();
    eventList.clear();
    // Moved on after the call, so the context held the position of this block's first sample.
    if (transport.playing) transport.samplePos += frames;
    return r;
}

bool KvTestHost::getState(std::vector<uint8_t>& bytes)
{
    if (!componentPtr) return false;
    MemoryStream stream;
    if (componentPtr->getState(&stream) != kResultOk) return false;
    const char* data = stream.getData();
    bytes.assign(data, data + stream.getSize());
    return true;
}

tresult KvTestHost::setState(const std::vector<uint8_t>& bytes)
{
    if (!componentPtr) return kNotInitialized;
    std::vector<uint8_t> copy = bytes;
    // The stream wants writable memory, so it gets a copy, which must outlive it.
    MemoryStream stream(copy.data(), TSize(copy.size()));
    tresult r = componentPtr->setState(&stream);
    // The controller follows only if the component accepted the state; its own answer is not
    // returned.
    if (r == kResultOk && controllerPtr)
    {
        stream.seek(0, IBStream::kIBSeekSet, nullptr);
        controllerPtr->setComponentState(&stream);
    }
    return r;
}

bool KvTestHost::getControllerState(std::vector<uint8_t>& bytes)
{
    if (!controllerPtr) return false;
    MemoryStream stream;
    if (controllerPtr->getState(&stream) != kResultOk) return false;
    const char* data = stream.getData();
    bytes.assign(data, data + stream.getSize());
    return true;
}

tresult KvTestHost::setControllerState(const std::vector<uint8_t>& bytes)
{
    if (!controllerPtr) return kNotInitialized;
    std::vector<uint8_t> copy = bytes;
    MemoryStream stream(copy.data(), TSize(copy.size()));
    return controllerPtr->setState(&stream);
}
