// The VST2-style host the core talks to, emulated on the VST3 interfaces.
#include "vst3/KvText.h"
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditController.h"
#include "vst3/KvVST3WrapperEditor.h"

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivsthostapplication.h"

#include <cstring>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Stands in for effect->user when a call comes without an effect or before that pointer is set. It
// is per thread, so components set on different threads do not see each other.
thread_local KvVST3WrapperComponent* constructing = nullptr;

} // namespace

// The setting holds for the calling thread until the next call here; after null, callbacks without
// a user pointer get 0.
void setConstructingComponent(KvVST3WrapperComponent* component)
{
    constructing = component;
}

VstIntPtr wrapperHostCallback(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value,
                              void* ptr, float opt)
{
    KvVST3WrapperComponent* component = nullptr;
    if (effect && effect->user)
        component = static_cast<KvVST3WrapperComponent*>(effect->user);
    else
        component = constructing;
    if (!component) return 0;
    return component->hostCall(opcode, index, value, ptr, opt);
}

// Unhandled opcodes answer 0, and so do edits and window requests that arrive off the UI thread. A
// display update is the exception: it is left as a request.
VstIntPtr KvVST3WrapperComponent::hostCall(int32_t opcode, int32_t index, VstIntPtr value,
                                           void* ptr, float opt)
{
    (void)value;
    // The controller and the view belong to the host's UI thread; calls from
    // the audio thread or the preset loader never touch them.
    const bool ui = onUiThread();
    switch (opcode)
    {
    case hostOpAutomate:
        if (!ui || !controller) return 0;
        // The index serves directly as the parameter ID. The controller's own value is set first
        // because performEdit only reports the edit to the host.
        controller->setParamNormalized(ParamID(index), opt);
        return controller->performEdit(ParamID(index), opt) == kResultOk ? 1 : 0;
    case hostOpVersion:
        return 2;
    case hostOpWantMidi:
        return 0;
    case hostOpGetTime:
        return reinterpret_cast<VstIntPtr>(&timeInfo);
    case hostOpProcessEvents:
        return forwardMidiOut(static_cast<VstEvents*>(ptr));
    case hostOpSizeWindow:
        return ui ? sizeWindow() : 0;
    case hostOpGetSampleRate:
        return VstIntPtr(setupSampleRate.load());
    case hostOpGetCurrentProcessLevel:
        return offlineProcessing ? 4 : 0;
    case hostOpGetVendorString:
    case hostOpGetProductString:
        return queryHostName(static_cast<char*>(ptr));
    case hostOpCanDo:
    {
        const char* what = static_cast<const char*>(ptr);
        if (!what) return 0;
        return std::strcmp(what, "sendVstMidiEvent") == 0 ||
               std::strcmp(what, "receiveVstMidiEvent") == 0 ||
               std::strcmp(what, "sizeWindow") == 0;
    }
    case hostOpUpdateDisplay:
        return updateDisplay();
    case hostOpBeginEdit:
        return ui && controller && controller->beginEdit(ParamID(index)) == kResultOk ? 1 : 0;
    case hostOpEndEdit:
        return ui && controller && controller->endEdit(ParamID(index)) == kResultOk ? 1 : 0;
    default:
        return 0;
    }
}

VstIntPtr KvVST3WrapperComponent::updateDisplay()
{
    // Off the UI thread only a request is left; the controller rebuilds its
    // list at the host's next UI-thread call.
    if (!onUiThread())
    {
        displayRefreshPending = true;
        return 1;
    }
    // Cleared before the rebuild, so a request that another thread posts while it runs stays
    // pending instead of being wiped.
    displayRefreshPending = false;
    if (!controller || !controller->rebuildParameters() || !controller->getComponentHandler())
        return 0;
    controller->getComponentHandler()->restartComponent(kParamValuesChanged | kParamTitlesChanged);
    return 1;
}

VstIntPtr KvVST3WrapperComponent::sizeWindow()
{
    if (!controller || !controller->currentView()) return 0;
    return controller->currentView()->requestEditorSize() ? 1 : 0;
}

VstIntPtr KvVST3WrapperComponent::queryHostName(char* text)
{
    if (!text) return 0;
    // The caller's buffer must have room for kHostStringBytes, since all of them are cleared.
    // Without a host application the text stays empty and the answer is 0.
    std::memset(text, 0, kHostStringBytes);
    FUnknownPtr<IHostApplication> app(hostContext);
    if (!app) return 0;
    String128 name{};
    if (app->getName(name) != kResultOk)
    {
        std::strcpy(text, "KvVST3");
        return 1;
    }
    // String128 holds 128 units; ending the last one bounds the conversion even if the host left
    // no terminator.
    name[127] = 0;
    utf16ToUtf8(name, text, kHostStringBytes);
    return 1;
}

VstIntPtr KvVST3WrapperComponent::forwardMidiOut(VstEvents* events)
{
    // Output needs a current process block with an event list; otherwise the events are dropped
    // and 0 is returned. The 1 at the end does not mean that every event was forwarded.
    ProcessData* data = currentProcessData();
    if (!events || !data || !data->outputEvents) return 0;
    const VstEventBlock& block = VstEventBlock::of(*events);
    for (int32_t i = 0; i < block.count(); ++i)
    {
        const VstEvent* ev = block.events[i];
        if (!ev || ev->type != kVstMidiType) continue;
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(ev);
        // The unsigned byte keeps the shifts below from sign-extending: 0x93 gives kind 9 and
        // channel 3. Data bytes are cut to 0 to 127.
        const uint8_t status = midi->midiData[0];
        const uint8_t d1 = uint8_t(midi->midiData[1] & 0x7F);
        const uint8_t d2 = uint8_t(midi->midiData[2] & 0x7F);
        const int16 channel = status & 0x0F;
        Event out{};
        out.busIndex = 0;
        out.sampleOffset = midi->deltaFrames;
        switch (status >> 4)
        {
        case 0x9:
        case 0x8:
            // A note-on with velocity 0 is a note-off, as in MIDI. Velocity is scaled to 0 to 1,
            // so 100 becomes about 0.79, and a note ID of -1 means that none is given.
            if ((status >> 4) == 0x9 && d2 > 0)
            {
                out.type = Event::kNoteOnEvent;
                out.noteOn = {channel, int16(d1), 0.0f, d2 >= 127 ? 1.0f : d2 / 127.0f, 0, -1};
            }
            else
            {
                out.type = Event::kNoteOffEvent;
                out.noteOff = {channel, int16(d1), 0.0f, -1, 0.0f};
            }
            break;
        case 0xB:
        case 0xC:
        case 0xD:
        case 0xE:
        {
            out.type = Event::kLegacyMIDICCOutEvent;
            out.midiCCOut.channel = int8(channel);
            const int kind = status >> 4;
            // Program change, channel pressure and pitch bend are not MIDI controllers, so the
            // SDK's numbers above 127 stand for them. The first two carry a single data byte,
            // which is why value takes d1 for them.
            out.midiCCOut.controlNumber = kind == 0xB   ? d1
                                          : kind == 0xC ? uint8(kCtrlProgramChange)
                                          : kind == 0xD ? uint8(kAfterTouch)
                                                        : uint8(kPitchBend);
            out.midiCCOut.value = int8(kind == 0xB ? d2 : d1);
            out.midiCCOut.value2 = 0;
            if (kind == 0xE)
            {
                int w = d2 < 127 ? d2 * 129 : 0x3FFF;
                out.midiCCOut.value = int8(w & 0x7F);
                out.midiCCOut.value2 = int8((w >> 7) & 0x7F);
            }
            break;
        }
        default:
            // Continues the event loop, not just the switch, so polyphonic pressure and system
            // messages never reach addEvent.
            continue;
        }
        data->outputEvents->addEvent(out);
    }
    return 1;
}
