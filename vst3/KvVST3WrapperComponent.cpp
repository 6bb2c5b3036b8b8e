/*
 * Wraps one core instance as the VST3 component: it creates and destroys the core, passes on
 * set-up and activation, and saves and loads its state. The core exists from a successful
 * initialize until terminate or destruction, and methods called outside that time either skip it
 * or fail. The edit controller is bound through a message, not by connecting, and each side tells
 * the other when it goes away, so neither keeps a dangling pointer.
 */
#include "vst3/KvVST3WrapperComponent.h"

#include "core/base/KvBaseLibrary.h"
#include "effects/PtEffectFactory.h"
#include "platform/KvMessages.h"
#include "vst3/KvClassIds.h"
#include "vst3/KvVST3WrapperEditController.h"

#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/base/ustring.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <cstring>
#include <memory>
#include <new>

using namespace Steinberg;
using namespace Steinberg::Vst;

KvVST3WrapperComponent::KvVST3WrapperComponent()
{
    setControllerClass(controllerClassId());
}

KvVST3WrapperComponent::~KvVST3WrapperComponent()
{
    // Tells a bound controller to forget this component in case terminate or disconnect never ran.
    if (controller) controller->componentGone(this);
    deleteCore();
}

FUnknown* KvVST3WrapperComponent::createInstance()
{
    // Several bases lead to FUnknown, so the cast picks one path; a direct conversion would be
    // ambiguous.
    return static_cast<IAudioProcessor*>(new KvVST3WrapperComponent);
}

tresult PLUGIN_API KvVST3WrapperComponent::initialize(FUnknown* context)
{
    // An existing core means initialize already ran; a second call is refused and leaves that core
    // alone.
    if (core || KvAudioEffect::initialize(context) != kResultOk) return kResultFalse;
    uiThread = std::this_thread::get_id();
    initBaseLibrary(KvProductInfo{"2.000.000", 24, "Parvatone2"}, 1, true);
    markBaseLibraryInitialised();

    // Host calls the core makes from inside its constructor find this
    // component through the thread-local; later ones through the back pointer.
    setConstructingComponent(this);
    // The core is placed in storage aligned to 32 bytes, so both ways of freeing it must pass the
    // same alignment.
    void* memory = ::operator new (sizeof(KvUniClient), std::align_val_t{32}, std::nothrow);
    if (memory)
    {
        try
        {
            core = new (memory) KvUniClient(wrapperHostCallback, ptMakeLaneUnit);
        }
        catch (...)
        {
            ::operator delete (memory, std::align_val_t{32});
        }
    }
    setConstructingComponent(nullptr);
    // Covers both a failed allocation and a throwing constructor, since core is still null in
    // either case. The base's initialize is undone, so the host can try again.
    if (!core)
    {
        KvAudioEffect::terminate();
        return kOutOfMemory;
    }
    core->getAeffect()->user = this;

    addAudioInput(USTRING("Input 1+2"), SpeakerArr::kStereo);
    addAudioOutput(USTRING("Master"), SpeakerArr::kStereo);
    addEventInput(USTRING("Midi In"), 1);

    timeInfo = VstTimeInfo{};
    timeInfo.tempo = 120.0;
    timeInfo.sampleRate = processSetup.sampleRate;
    timeInfo.flags |= timeInfoCyclePosValid;
    setupSampleRate = processSetup.sampleRate;
    core->setSampleRate(float(processSetup.sampleRate));
    syncParameterMirror();
    // Taken after the state has been loaded back, so the snapshot holds the values that load
    // settled.
    for (int32 i = 0; i < coreParameterCount() && i < KvUniClient::kNumParams; ++i)
        freshValues[i] = core->getParameter(i);
    bypass = 0.0;
    resyncReportedValues();
    return kResultOk;
}

void KvVST3WrapperComponent::syncParameterMirror()
{
    // The core fills its host-parameter values (dry/wet, swing, lane switches)
    // when it loads a state; loading its own fresh state once makes them real
    // from the start, so a host echoing the controller's values changes nothing.
    void* data = nullptr;
    const int32_t size = core->getChunk(&data, false);
    if (size <= 0 || !data) return;
    // The load runs from a private copy, because data points to memory the core handed out and may
    // reuse while loading.
    std::unique_ptr<uint8_t[]> copy(new (std::nothrow) uint8_t[size_t(size)]);
    if (!copy) return;
    std::memcpy(copy.get(), data, size_t(size));
    core->setChunk(copy.get(), size, false);
}

void KvVST3WrapperComponent::deleteCore()
{
    if (!core) return;
    // Cleared first, so a host call made during destruction no longer finds this component through
    // the core.
    core->getAeffect()->user = nullptr;
    core->~KvUniClient();
    ::operator delete (static_cast<void*>(core), std::align_val_t{32});
    core = nullptr;
}

tresult PLUGIN_API KvVST3WrapperComponent::terminate()
{
    // The controller is unbound before the core goes, so it is not left bound to a component
    // without one.
    if (controller) controller->componentGone(this);
    controller = nullptr;
    deleteCore();
    displayRefreshPending = false;
    // Releases the host context and the peer and removes the buses, so a
    // later initialize starts clean.
    return KvAudioEffect::terminate();
}

int32 KvVST3WrapperComponent::coreParameterCount() const
{
    return core ? core->getAeffect()->numParams : 0;
}

void KvVST3WrapperComponent::controllerGone(KvVST3WrapperEditController* c)
{
    // Ignores a controller other than the bound one, whose going must not break the current
    // binding.
    if (controller == c) controller = nullptr;
}

tresult PLUGIN_API KvVST3WrapperComponent::connect(IConnectionPoint*)
{
    // Connecting alone binds nothing; the controller is found when its message reaches notify.
    return kResultOk;
}

tresult PLUGIN_API KvVST3WrapperComponent::disconnect(IConnectionPoint*)
{
    if (controller) controller->componentGone(this);
    controller = nullptr;
    return kResultOk;
}

tresult PLUGIN_API KvVST3WrapperComponent::notify(IMessage* message)
{
    // An existing binding is kept, and without a core there is nothing to bind to. Messages that
    // do not apply still answer kResultOk.
    if (!message || controller || !core) return kResultOk;
    IAttributeList* attributes = message->getAttributes();
    int64 address = 0;
    if (!attributes || attributes->getInt(kBindingMessageId, address) != kResultOk)
        return kResultOk;
    KvVST3WrapperEditController* c = KvVST3WrapperEditController::findLive(address);
    // Binding needs both sides free: a controller that already has a component is left with it.
    if (!c || c->boundComponent()) return kResultOk;
    controller = c;
    c->bindComponent(this);
    return kResultOk;
}

tresult PLUGIN_API KvVST3WrapperComponent::setBusArrangements(SpeakerArrangement* inputs,
                                                              int32 numIns,
                                                              SpeakerArrangement* outputs,
                                                              int32 numOuts)
{
    // Exactly one stereo input and one stereo output are accepted; the counts are tested before
    // the arrays are read.
    if (numIns != 1 || numOuts != 1 || !inputs || !outputs || inputs[0] != SpeakerArr::kStereo ||
        outputs[0] != SpeakerArr::kStereo)
        return kResultFalse;
    return KvAudioEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
}

tresult PLUGIN_API KvVST3WrapperComponent::setupProcessing(ProcessSetup& setup)
{
    // Checked before anything is changed, so a refused set-up leaves core and time info as they
    // were. The negated comparison also refuses a NaN rate.
    if (setup.symbolicSampleSize != kSample32 || setup.maxSamplesPerBlock <= 0 ||
        !(setup.sampleRate > 0.0))
        return kResultFalse;
    if (core)
    {
        core->setBlockSize(setup.maxSamplesPerBlock);
        core->setSampleRate(float(setup.sampleRate));
    }
    timeInfo.sampleRate = setup.sampleRate;
    setupSampleRate = setup.sampleRate;
    return KvAudioEffect::setupProcessing(setup);
}

tresult PLUGIN_API KvVST3WrapperComponent::setActive(TBool state)
{
    if (core)
    {
        if (state)
            core->resume();
        else
            core->suspend();
        resyncReportedValues();
    }
    return kResultOk;
}

tresult PLUGIN_API KvVST3WrapperComponent::setProcessing(TBool state)
{
    // A state load waits for its fade only while blocks are due to run it.
    if (core) core->setProcessingRunning(state != 0);
    return kResultOk;
}

uint32 PLUGIN_API KvVST3WrapperComponent::getProcessContextRequirements()
{
    using R = IProcessContextRequirements;
    return R::kNeedProjectTimeMusic | R::kNeedBarPositionMusic | R::kNeedCycleMusic |
           R::kNeedTempo | R::kNeedTimeSignature | R::kNeedTransportState;
}

tresult PLUGIN_API KvVST3WrapperComponent::getState(IBStream* stream)
{
    if (!stream || !core) return kResultFalse;
    void* data = nullptr;
    int32_t size = core->getChunk(&data, false);
    // An empty chunk is accepted and leaves a stream with just the trailer; a negative size or a
    // missing buffer is a failure.
    if (size < 0 || (size > 0 && !data)) return kResultFalse;
    int32 written = 0;
    // A short write counts as failure, because a cut chunk followed by a trailer would look like a
    // complete state.
    if (size > 0 && (stream->write(data, size, &written) != kResultOk || written < size))
        return kResultFalse;
    // The component's own bypass value: a controller may be unbound or not yet told.
    return writeStateTrailer(stream, bypass.load()) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API KvVST3WrapperComponent::setState(IBStream* stream)
{
    if (!core) return kResultFalse;
    KvHostState state;
    // Both tests are needed, since read also succeeds on bytes that contain no chunk header.
    if (!state.read(stream) || !state.hasChunk()) return kResultFalse;
    const size_t o = state.chunkOffset;
    // What the load reports belongs to this plug-in's own editor, if one is open.
    AEffEditor* editor = core->getEditor();
    // Has to stay a named local: it must live through the setChunk call below.
    const KvMessageScope here(editor ? editor->messageSink() : nullptr);
    // Everything from the header to the end is passed, trailer included. If a host put 12 bytes in
    // front of a 1000-byte state, the offset is 12 and the core gets 1000 bytes. A refused chunk
    // returns here, before bypass changes.
    if (core->setChunk(state.bytes.get() + o, int32_t(state.size - o), false) == 0)
        return kResultFalse;
    if (state.hasBypass)
    {
        // The exact value is kept for getState, while the core gets a switch: 0.5 is still off.
        // Without a trailer the current bypass stays.
        bypass = state.bypass;
        core->setBypass(state.bypass > 0.5);
        if (controller) controller->setParamNormalized(kBypassTag, state.bypass);
    }
    return kResultOk;
}
