#pragma once
// The audio component: owns the core, declares the buses, turns each process
// call into one processEvents and one processReplacing of the core, keeps the
// host state, and answers the core's VST2-style host calls.
#include "core/client/KvUniClient.h"
#include "vst3/KvAudioEffect.h"
#include "vst3/KvHostState.h"
#include "vst3/KvProcessConverter.h"

#include <atomic>
#include <thread>

class KvVST3WrapperEditController;

class KvVST3WrapperComponent : public KvAudioEffect
{
public:
    KvVST3WrapperComponent();
    ~KvVST3WrapperComponent() override;

    static Steinberg::FUnknown* createInstance();

    /// @name IPluginBase, IConnectionPoint (UI thread)
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) override;
    Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

    /// @name IComponent, IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool state) override;
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) override;
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return Steinberg::Vst::kInfiniteTail; }
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* stream) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* stream) override;

    KvUniClient* getCore() const { return core; }
    Steinberg::int32 coreParameterCount() const;
    /// The bypass value last received, from the host's parameter 10000 or a state.
    double bypassValue() const { return bypass.load(); }
    /// Core parameter i as a fresh instance has it (after its default preset).
    float freshParameterValue(Steinberg::int32 i) const
    {
        return i >= 0 && i < KvUniClient::kNumParams ? freshValues[i] : 0.0f;
    }
    KvVST3WrapperEditController* boundController() const { return controller; }
    void controllerGone(KvVST3WrapperEditController* c);
    // True once per display refresh another thread asked for (UI thread).
    bool takeDisplayRefreshRequest() { return displayRefreshPending.exchange(false); }

    // The core's host call, already routed to this component.
    VstIntPtr hostCall(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt);

    static constexpr Steinberg::int64 kMaxStateBytes = KvHostState::kMaxBytes;

    OBJ_METHODS(KvVST3WrapperComponent, KvAudioEffect)
    REFCOUNT_METHODS(KvAudioEffect)

private:
    void deleteCore();
    void syncParameterMirror();
    void updateTimeInfo(const Steinberg::Vst::ProcessContext& context);
    void advanceOwnClock(Steinberg::int32 frames);
    void applyHostChanges();
    void processAudio(Steinberg::Vst::ProcessData& data);
    void reportCoreChanges(Steinberg::Vst::ProcessData& data);
    void resyncReportedValues();
    void waitForProgramLoad();
    void loadProgramBeforeBlock(int program);
    bool onUiThread() const { return std::this_thread::get_id() == uiThread; }
    VstIntPtr queryHostName(char* text);
    VstIntPtr forwardMidiOut(VstEvents* events);
    VstIntPtr sizeWindow();
    VstIntPtr updateDisplay();

    KvVST3WrapperEditController* controller = nullptr;
    KvUniClient* core = nullptr;
    VstTimeInfo timeInfo{};

    KvProcessConverter converter;
    std::atomic<double> bypass{0.0};
    float freshValues[KvUniClient::kNumParams] = {};
    // Audio thread: the core values the host last heard of, and the state load they
    // belong to (a load resets them; the controller re-reads values then).
    float reportedValues[KvUniClient::kNumParams] = {};
    Steinberg::int32 reportedLoad = -1;
    bool ownClockPlaying = false; // audio thread: the host gave no musical position

    std::thread::id uiThread;
    std::atomic<double> setupSampleRate{44100.0};
    std::atomic<bool> offlineProcessing{false};
    std::atomic<bool> displayRefreshPending{false};
};

// The process data of the process call running on this thread, or null.
Steinberg::Vst::ProcessData* currentProcessData();

// The component whose core is being constructed on this thread, or null.
void setConstructingComponent(KvVST3WrapperComponent* component);

// The host callback handed to the core; routes by the core's back pointer.
VstIntPtr wrapperHostCallback(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value,
                              void* ptr, float opt);
