/*
 * Gives a derived component neutral answers to the audio-processor calls: no latency, no tail, no
 * process context needed, and a process call that does nothing. Buses are added while the
 * component initializes, the host then settles arrangements and processing set-up, and blocks
 * follow. The set-up is kept in one protected member that derived classes share.
 * KvVST3WrapperComponent builds on this class and calls its initialize, terminate,
 * setBusArrangements and setupProcessing from its own overrides.
 */
#pragma once
// Component plus audio processor base for our VST3 component: buses, bus
// arrangements, process set-up. Debian's SDK subset has Component but no
// audio-effect base, so this small one stands in for it.
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "public.sdk/source/vst/vstcomponent.h"

class KvAudioEffect : public Steinberg::Vst::Component,
                      public Steinberg::Vst::IAudioProcessor,
                      public Steinberg::Vst::IProcessContextRequirements
{
public:
    KvAudioEffect();

    /// @name Buses (UI thread, from initialize)
    Steinberg::Vst::AudioBus* addAudioInput(const Steinberg::Vst::TChar* name,
                                            Steinberg::Vst::SpeakerArrangement arr);
    Steinberg::Vst::AudioBus* addAudioOutput(const Steinberg::Vst::TChar* name,
                                             Steinberg::Vst::SpeakerArrangement arr);
    Steinberg::Vst::EventBus* addEventInput(const Steinberg::Vst::TChar* name,
                                            Steinberg::int32 channels);

    /// @name IAudioProcessor
    Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs,
                                                     Steinberg::int32 numIns,
                                                     Steinberg::Vst::SpeakerArrangement* outputs,
                                                     Steinberg::int32 numOuts) override;
    Steinberg::tresult PLUGIN_API
    getBusArrangement(Steinberg::Vst::BusDirection dir, Steinberg::int32 index,
                      Steinberg::Vst::SpeakerArrangement& arr) override;
    Steinberg::tresult PLUGIN_API
    canProcessSampleSize(Steinberg::int32 symbolicSampleSize) override;
    Steinberg::uint32 PLUGIN_API getLatencySamples() override { return 0; }
    Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) override;
    Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool) override
    {
        // Tells the host that the notification has no effect here; a class that acts on start and
        // stop overrides this and answers kResultOk.
        return Steinberg::kNotImplemented;
    }
    Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData&) override
    {
        // Reports success without touching the output buffers, so a class that makes sound has to
        // override it.
        return Steinberg::kResultOk;
    }
    Steinberg::uint32 PLUGIN_API getTailSamples() override { return Steinberg::Vst::kNoTail; }

    /// @name IProcessContextRequirements
    Steinberg::uint32 PLUGIN_API getProcessContextRequirements() override { return 0; }

    // Hands out a reference to the member, so a caller that keeps it sees later set-ups too.
    const Steinberg::Vst::ProcessSetup& getProcessSetup() const { return processSetup; }

    // An interface added to the base list also needs its DEF_INTERFACE line, or queryInterface
    // will not find it.
    OBJ_METHODS(KvAudioEffect, Steinberg::Vst::Component)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Vst::IAudioProcessor)
    DEF_INTERFACE(Steinberg::Vst::IProcessContextRequirements)
    END_DEFINE_INTERFACES(Steinberg::Vst::Component)
    REFCOUNT_METHODS(Steinberg::Vst::Component)

protected:
    // Read by KvVST3WrapperComponent::initialize for the sample rate, before a host has called
    // setupProcessing, so it needs usable values from construction on.
    Steinberg::Vst::ProcessSetup processSetup;
};
