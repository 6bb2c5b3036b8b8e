/*
 * Keeps the bus lists and the processing setup of a VST 3 effect. The add functions fill the
 * lists, the arrangement functions address those buses by index, and setupProcessing stores a
 * setup only if canProcessSampleSize accepts its sample size.
 */
#include "vst3/KvAudioEffect.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

// Gives processSetup usable values until setupProcessing replaces them.
KvAudioEffect::KvAudioEffect()
{
    processSetup.processMode = kRealtime;
    processSetup.symbolicSampleSize = kSample32;
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.sampleRate = 44100.0;
}

// The returned pointer is borrowed; the list holds the reference, so the caller must not release
// it.
AudioBus* KvAudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arr)
{
    auto* bus = new AudioBus(name, kMain, BusInfo::kDefaultActive, arr);
    audioInputs.push_back(IPtr<Vst::Bus>(bus, false)); // the list takes the first reference
    return bus;
}

AudioBus* KvAudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr)
{
    auto* bus = new AudioBus(name, kMain, BusInfo::kDefaultActive, arr);
    audioOutputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

EventBus* KvAudioEffect::addEventInput(const TChar* name, int32 channels)
{
    auto* bus = new EventBus(name, kMain, BusInfo::kDefaultActive, channels);
    eventInputs.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

tresult PLUGIN_API KvAudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                     SpeakerArrangement* outputs, int32 numOuts)
{
    // All checks come before the first change, so a refused call leaves every bus as it was. Fewer
    // arrangements than buses are accepted: one input arrangement for two input buses sets only
    // the first.
    if (numIns < 0 || numOuts < 0 || size_t(numIns) > audioInputs.size() ||
        size_t(numOuts) > audioOutputs.size())
        return kResultFalse;
    if ((numIns > 0 && !inputs) || (numOuts > 0 && !outputs)) return kInvalidArgument;
    for (int32 i = 0; i < numIns; ++i)
        static_cast<AudioBus*>(audioInputs[size_t(i)].get())->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        static_cast<AudioBus*>(audioOutputs[size_t(i)].get())->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API KvAudioEffect::getBusArrangement(BusDirection dir, int32 index,
                                                    SpeakerArrangement& arr)
{
    BusList* list = getBusList(kAudio, dir);
    if (!list || index < 0 || size_t(index) >= list->size()) return kInvalidArgument;
    // The cast relies on the audio lists holding only AudioBus objects, which is what the add
    // functions put there.
    arr = static_cast<AudioBus*>(list->at(size_t(index)).get())->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API KvAudioEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API KvAudioEffect::setupProcessing(ProcessSetup& setup)
{
    // A refused sample size leaves the previous setup in place.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue) return kResultFalse;
    processSetup = setup;
    return kResultOk;
}
