#pragma once
// The edit controller: exports the core's parameters, the MIDI controllers,
// channel pressure, pitch bend, bypass and program change to the host, maps
// MIDI controllers to parameters and makes the editor view.
#include "pluginterfaces/vst/ivstmidicontrollers.h"
#include "public.sdk/source/vst/vsteditcontroller.h"
#include "vst3/KvParameterIds.h"

#include <thread>

class KvVST3WrapperComponent;
class KvVST3WrapperEditor;

// The key of the binding message and of its one integer attribute.
constexpr const char* kBindingMessageId = "KvVST3WrapperEditController";

class KvVST3WrapperEditController : public Steinberg::Vst::EditControllerEx1,
                                    public Steinberg::Vst::IMidiMapping
{
public:
    KvVST3WrapperEditController();
    ~KvVST3WrapperEditController() override;

    static Steinberg::FUnknown* createInstance();
    // True when candidate is a controller of this module that is still alive;
    // the binding message carries only an integer, which is checked here.
    static KvVST3WrapperEditController* findLive(Steinberg::int64 candidate);

    /// @name IPluginBase, IConnectionPoint
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override;
    Steinberg::tresult PLUGIN_API terminate() override;
    Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) override;

    /// @name IEditController
    Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream*) override;
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream*) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream*) override;
    Steinberg::int32 PLUGIN_API getParameterCount() override;
    Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 index,
                                                   Steinberg::Vst::ParameterInfo& info) override;
    Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                        Steinberg::Vst::ParamValue value,
                                                        Steinberg::Vst::String128 string) override;
    Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) override;
    Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                     Steinberg::Vst::ParamValue value) override;
    Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) override;

    /// @name IUnitInfo
    Steinberg::tresult PLUGIN_API getUnitInfo(Steinberg::int32 unitIndex,
                                              Steinberg::Vst::UnitInfo& info) override;
    Steinberg::tresult PLUGIN_API getUnitByBus(Steinberg::Vst::MediaType type,
                                               Steinberg::Vst::BusDirection dir,
                                               Steinberg::int32 busIndex, Steinberg::int32 channel,
                                               Steinberg::Vst::UnitID& unitId) override;

    /// @name IMidiMapping
    Steinberg::tresult PLUGIN_API getMidiControllerAssignment(
        Steinberg::int32 busIndex, Steinberg::int16 channel,
        Steinberg::Vst::CtrlNumber midiControllerNumber, Steinberg::Vst::ParamID& id) override;

    /// @name Binding (UI thread)
    void bindComponent(KvVST3WrapperComponent* c);
    void componentGone(KvVST3WrapperComponent* c);
    KvVST3WrapperComponent* boundComponent() const { return component; }
    KvVST3WrapperEditor* currentView() const { return view; }

    // Rebuilds the parameter list from the bound core; UI thread only.
    bool rebuildParameters();
    // Runs the core's UI-thread work and any display refresh other threads
    // asked for; called at every UI-thread entry the host makes and by the
    // view's run-loop timer.
    void serviceUiRequests();
    void editorDestroyed(Steinberg::Vst::EditorView* editor) override;

    OBJ_METHODS(KvVST3WrapperEditController, Steinberg::Vst::EditControllerEx1)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IMidiMapping)
    END_DEFINE_INTERFACES(Steinberg::Vst::EditControllerEx1)
    REFCOUNT_METHODS(Steinberg::Vst::EditControllerEx1)

private:
    void addCoreParameters();
    void addMidiParameters();
    void addProgramChangeParameter(Steinberg::Vst::ParamValue value);

    KvVST3WrapperEditor* view = nullptr;
    KvVST3WrapperComponent* component = nullptr;
    std::thread::id uiThread;
};
