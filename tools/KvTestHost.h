#pragma once
// A plug-in test host: creates and connects a bundle's component and
// controller as a DAW does, sets up stereo processing and drives blocks with
// transport, parameter changes and notes; saves and restores state.
#include "tools/KvHostEventList.h"
#include "tools/KvHostParameterChanges.h"
#include "tools/KvPluginModule.h"

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Steinberg::Vst
{
class HostApplication;
}

struct KvTransport
{
    double tempo = 120.0;
    bool playing = true;
    bool cycle = false;
    double cycleStart = 0.0; // quarter notes
    double cycleEnd = 0.0;
    int64_t samplePos = 0; // advanced by every processed block while playing
    Steinberg::int32 timeSigNumerator = 4;
    Steinberg::int32 timeSigDenominator = 4;
    // ProcessContext validity bits this host leaves unset (some hosts give no
    // musical position, bar or cycle).
    Steinberg::uint32 withheld = 0;
};

class KvTestHost
{
public:
    explicit KvTestHost(KvPluginModule& module);
    // A factory already at hand (the plug-in linked into the test itself).
    explicit KvTestHost(Steinberg::IPluginFactory* factory);
    ~KvTestHost();
    KvTestHost(const KvTestHost&) = delete;
    KvTestHost& operator=(const KvTestHost&) = delete;

    /// @name Life cycle
    // Creates the first audio module class and its controller, initializes
    // both and connects them both ways.
    bool create(std::string& error);
    void destroy();
    // Stereo buses, 32-bit samples, the given rate and largest block.
    bool setup(double sampleRate, Steinberg::int32 maxBlock,
               Steinberg::int32 processMode = Steinberg::Vst::kRealtime);
    bool setActive(bool active);

    /// @name Processing
    // One block: in may be null (silence). The parameter changes and events
    // added beforehand go with it and are cleared afterwards, as are the
    // controller edits made since the previous block.
    Steinberg::tresult process(const float* const* in, float** out, Steinberg::int32 frames);
    KvHostParameterChanges& parameterChanges() { return changes; }
    // What the plug-in reported back in the last block (a host passes it on to
    // the controller on its UI thread).
    KvHostParameterChanges& outputChanges() { return outChanges; }
    KvHostEventList& events() { return eventList; }
    Steinberg::Vst::ProcessContext& lastContext() { return context; }
    KvTransport transport;

    /// @name State
    // The component's state; setState gives it to the component, then to the controller
    // (setComponentState), as hosts do.
    bool getState(std::vector<uint8_t>& bytes);
    Steinberg::tresult setState(const std::vector<uint8_t>& bytes);
    // The controller's own state, which hosts save beside the component's and give back
    // after it.
    bool getControllerState(std::vector<uint8_t>& bytes);
    Steinberg::tresult setControllerState(const std::vector<uint8_t>& bytes);

    /// @name Parts
    Steinberg::Vst::IComponent* component() const { return componentPtr; }
    Steinberg::Vst::IAudioProcessor* processor() const { return processorPtr; }
    Steinberg::Vst::IEditController* controller() const { return controllerPtr; }
    Steinberg::FUnknown* hostContext() const;
    // Replaces the host application given to initialize (before create); the
    // caller keeps it alive while the host lives.
    void useHostContext(Steinberg::FUnknown* context);

    /// @name What the plug-in told the host through its component handler
    struct Record
    {
        std::vector<Steinberg::int32> restartFlags;
        std::vector<std::pair<Steinberg::Vst::ParamID, double>> edits;
        int beginEdits = 0;
        int endEdits = 0;
    };
    const Record& record() const;

private:
    class Handler;
    void fillContext(double sampleRate);

    Steinberg::IPluginFactory* factory;
    Steinberg::Vst::IComponent* componentPtr = nullptr;
    Steinberg::Vst::IAudioProcessor* processorPtr = nullptr;
    Steinberg::Vst::IEditController* controllerPtr = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    // The SDK's host application counts no references: it is ours to delete.
    std::unique_ptr<Steinberg::Vst::HostApplication> ownApplication;
    Steinberg::FUnknown* application = nullptr;
    std::unique_ptr<Handler> handler;
    KvHostParameterChanges changes;
    KvHostParameterChanges outChanges;
    KvHostEventList eventList;
    Steinberg::Vst::ProcessContext context{};
    double sampleRate = 44100.0;
    Steinberg::int32 processMode = Steinberg::Vst::kRealtime;
    std::vector<float> silence;
    bool active = false;
};
