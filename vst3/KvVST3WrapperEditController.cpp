/*
 * Gives the host its list of parameters, programs and MIDI assignments for a component's core, and
 * creates the editor view. connect sends this object's address to the peer, and bindComponent
 * stores the component and fills the list, which has no core parameters before that. Many host
 * calls first run serviceUiRequests, which finishes the core's pending UI work and rebuilds the
 * list if a refresh was asked for. State loads change the displayed values here and then ask the
 * host to read them again. The component pointer is not owned: terminate, the destructor and
 * componentGone each end the link.
 */
#include "vst3/KvVST3WrapperEditController.h"

#include "core/client/KvUniClient.h"
#include "platform/KvMessages.h"
#include "vst3/KvClassIds.h"
#include "vst3/KvHostState.h"
#include "vst3/KvText.h"
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditor.h"

#include "pluginterfaces/base/ustring.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <set>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Guards the set below, which all instances in the process share.
std::mutex liveMutex;
std::set<KvVST3WrapperEditController*>& liveControllers()
{
    // Built on first use, so it exists whenever the first controller registers, whatever the order
    // of static initialisation.
    static std::set<KvVST3WrapperEditController*> live;
    return live;
}

// Size of the program list and of the program parameter; the two must match, since entry i names
// program i in both.
constexpr int32 kProgramCount = 128;
} // namespace

KvVST3WrapperEditController::KvVST3WrapperEditController()
{
    std::lock_guard<std::mutex> lock(liveMutex);
    liveControllers().insert(this);
}

KvVST3WrapperEditController::~KvVST3WrapperEditController()
{
    {
        // Leaves the set before the rest is torn down, so findLive cannot hand out a dying
        // controller. The inner scope frees the lock before the component is called.
        std::lock_guard<std::mutex> lock(liveMutex);
        liveControllers().erase(this);
    }
    if (component) component->controllerGone(this);
}

FUnknown* KvVST3WrapperEditController::createInstance()
{
    // The class inherits FUnknown along several paths, so the cast names the one to return. The
    // caller owns the initial reference.
    return static_cast<IEditController*>(new KvVST3WrapperEditController);
}

// Turns an address received as a number back into a controller. The candidate is only compared,
// never dereferenced, so a stale or foreign number gives null. The result carries no added
// reference and the lock ends on return, so the caller must know the controller stays alive while
// it is used.
KvVST3WrapperEditController* KvVST3WrapperEditController::findLive(int64 candidate)
{
    std::lock_guard<std::mutex> lock(liveMutex);
    for (KvVST3WrapperEditController* c : liveControllers())
        if (int64(reinterpret_cast<intptr_t>(c)) == candidate) return c;
    return nullptr;
}

tresult PLUGIN_API KvVST3WrapperEditController::initialize(FUnknown* context)
{
    if (EditControllerEx1::initialize(context) != kResultOk) return kResultFalse;
    // serviceUiRequests does its work on this thread alone.
    uiThread = std::this_thread::get_id();
    // The host's UI thread: nothing the message service shows may wait on it.
    setMessageUiThread();
    // The unit, the program list and the program parameter share the ID kProgramChangeTag; that is
    // how a host links them.
    addUnit(new Unit(USTRING("Root"), kRootUnitId, kNoParentUnitId, kProgramChangeTag));
    auto* list = new ProgramList(USTRING("Midi Programs"), kProgramChangeTag, kRootUnitId);
    // Placeholders: addProgramChangeParameter later renames these entries by index, so all 128
    // must exist first.
    for (int32 i = 0; i < kProgramCount; ++i)
        list->addProgram(USTRING("empty"));
    addProgramList(list);
    return kResultOk;
}

tresult PLUGIN_API KvVST3WrapperEditController::terminate()
{
    // Unlinks the component before the base class drops the parameters. The null pointer then
    // keeps the destructor from reporting a second time.
    if (component) component->controllerGone(this);
    component = nullptr;
    return EditControllerEx1::terminate();
}

tresult PLUGIN_API KvVST3WrapperEditController::connect(IConnectionPoint* other)
{
    // One component per controller: a bound controller refuses another peer.
    if (!other || component) return kResultFalse;
    tresult result = EditControllerEx1::connect(other);
    if (IMessage* message = allocateMessage())
    {
        // The message ID also serves as the attribute key. The address has a meaning only inside
        // this process.
        message->setMessageID(kBindingMessageId);
        if (IAttributeList* attributes = message->getAttributes())
            attributes->setInt(kBindingMessageId, int64(reinterpret_cast<intptr_t>(this)));
        sendMessage(message);
        message->release();
    }
    return result;
}

tresult PLUGIN_API KvVST3WrapperEditController::setComponentState(IBStream* stream)
{
    // Runs before the stream is applied: a rebuild left pending would later overwrite the stream's
    // values with the core's current ones.
    serviceUiRequests();
    // The same bounds as the component's setState. The values come from the stream, as a
    // load of it would set them: the component may hold another state, or none yet.
    KvHostState state;
    // A failed read or a state without a chunk leaves every parameter as it was.
    if (!state.read(stream) || !state.hasChunk()) return kResultFalse;
    if (state.hasBypass) EditControllerEx1::setParamNormalized(kBypassTag, state.bypass);
    KvUniClient* core = component ? component->getCore() : nullptr;
    float values[KvUniClient::kNumParams];
    const int32 count =
        std::min(component ? component->coreParameterCount() : 0, KvUniClient::kNumParams);
    // Starts from the displayed values, so an entry the core leaves unset keeps what it shows.
    // With no component the count is 0 and this loop does nothing.
    for (int32 i = 0; i < count; ++i)
        values[i] = float(EditControllerEx1::getParamNormalized(ParamID(i)));
    // The chunk runs from this offset to the end of the state: with size 1000 and offset 24, the
    // core gets 976 bytes.
    const size_t o = state.chunkOffset;
    if (core && core->hostValuesOfState(state.bytes.get() + o, int32_t(state.size - o), values))
        for (int32 i = 0; i < count; ++i)
            if (Parameter* p = parameters.getParameter(ParamID(i))) p->setNormalized(values[i]);
    if (componentHandler) componentHandler->restartComponent(kParamValuesChanged);
    return kResultOk;
}

tresult PLUGIN_API KvVST3WrapperEditController::setState(IBStream* stream)
{
    serviceUiRequests();
    // Only the display: the clock starts when the host sends the value, never by a load.
    KvControllerState state;
    if (!state.read(stream)) return kResultFalse;
    EditControllerEx1::setParamNormalized(kStartStopTag, state.startStop);
    EditControllerEx1::setParamNormalized(kProgramChangeTag, state.programChange);
    if (componentHandler) componentHandler->restartComponent(kParamValuesChanged);
    return kResultOk;
}

tresult PLUGIN_API KvVST3WrapperEditController::getState(IBStream* stream)
{
    // The base-class getters below skip the service call that this class's own getParamNormalized
    // makes, so it is made once here.
    serviceUiRequests();
    KvControllerState state;
    state.startStop = EditControllerEx1::getParamNormalized(kStartStopTag);
    state.programChange = EditControllerEx1::getParamNormalized(kProgramChangeTag);
    return state.write(stream) ? kResultOk : kResultFalse;
}

int32 PLUGIN_API KvVST3WrapperEditController::getParameterCount()
{
    serviceUiRequests();
    return parameters.getParameterCount();
}

tresult PLUGIN_API KvVST3WrapperEditController::getParameterInfo(int32 index, ParameterInfo& info)
{
    // Comes before the range check, because a rebuild can change the count.
    serviceUiRequests();
    // The SDK's container answers an index out of range with an exception.
    if (index < 0 || index >= parameters.getParameterCount()) return kInvalidArgument;
    return EditControllerEx1::getParameterInfo(index, info);
}

tresult PLUGIN_API KvVST3WrapperEditController::getParamStringByValue(ParamID id, ParamValue value,
                                                                      String128 string)
{
    serviceUiRequests();
    return EditControllerEx1::getParamStringByValue(id, value, string);
}

ParamValue PLUGIN_API KvVST3WrapperEditController::getParamNormalized(ParamID id)
{
    serviceUiRequests();
    return EditControllerEx1::getParamNormalized(id);
}

tresult PLUGIN_API KvVST3WrapperEditController::setParamNormalized(ParamID id, ParamValue value)
{
    // The base call below moves the controller's parameter object, not the core; the core gets
    // host values through the input changes of the process call.
    serviceUiRequests();
    return EditControllerEx1::setParamNormalized(id, value);
}

tresult PLUGIN_API KvVST3WrapperEditController::getUnitInfo(int32 unitIndex, UnitInfo& info)
{
    if (unitIndex < 0 || unitIndex >= getUnitCount()) return kInvalidArgument;
    return EditControllerEx1::getUnitInfo(unitIndex, info);
}

tresult PLUGIN_API KvVST3WrapperEditController::getUnitByBus(MediaType type, BusDirection dir,
                                                             int32 busIndex, int32 channel,
                                                             UnitID& unitId)
{
    // Only channel 0 of the first event input maps to the root unit; otherwise unitId stays
    // untouched.
    if (type == kEvent && dir == kInput && busIndex == 0 && channel == 0)
    {
        unitId = kRootUnitId;
        return kResultOk;
    }
    return kResultFalse;
}

tresult PLUGIN_API KvVST3WrapperEditController::getMidiControllerAssignment(
    int32 busIndex, int16 channel, CtrlNumber midiControllerNumber, ParamID& id)
{
    // The range covers controllers 0 to 127, then channel pressure (128) and pitch bend (129).
    if (busIndex != 0 || channel != 0 || midiControllerNumber < 0 ||
        midiControllerNumber > kPitchBend)
        return kResultFalse;
    // Controller 7 gives kMidiControllerTagBase + 7. Numbers 128 and 129 follow the same sum, so
    // kAftertouchTag and kPitchbendTag must equal the base plus 128 and plus 129.
    id = kMidiControllerTagBase + ParamID(midiControllerNumber);
    return kResultOk;
}

IPlugView* PLUGIN_API KvVST3WrapperEditController::createView(FIDString name)
{
    serviceUiRequests();
    if (!name || std::string(name) != ViewType::kEditor || !component || !component->getCore())
        return nullptr;
    // One editor per core: while one is open, the host gets no second view.
    if (KvVST3WrapperEditor::isCoreEditorOpen(component)) return nullptr;
    // The host owns the view through the returned pointer; this copy is cleared by
    // editorDestroyed.
    view = new KvVST3WrapperEditor(this, component);
    return view;
}

void KvVST3WrapperEditController::editorDestroyed(EditorView* editor)
{
    // A view that is no longer the current one must not clear the pointer to its successor.
    if (editor == view) view = nullptr;
}

void KvVST3WrapperEditController::bindComponent(KvVST3WrapperComponent* c)
{
    // Must precede the rebuild, which does nothing without a component.
    component = c;
    rebuildParameters();
    // The component's bypass value is the one a state or the host gave it last.
    if (Parameter* bypass = parameters.getParameter(kBypassTag))
        bypass->setNormalized(c->bypassValue());
    // A host that listed the parameters before the binding shows stale values.
    if (componentHandler)
        componentHandler->restartComponent(kParamValuesChanged | kParamTitlesChanged);
}

void KvVST3WrapperEditController::componentGone(KvVST3WrapperComponent* c)
{
    // Ignores a component that is not the bound one. The open view is told too, as it was created
    // with the same component.
    if (component != c) return;
    component = nullptr;
    if (view) view->componentGone();
}

void KvVST3WrapperEditController::serviceUiRequests()
{
    // On any other thread nothing happens and the request stays pending, so the parameter list is
    // not replaced there.
    if (!component || std::this_thread::get_id() != uiThread) return;
    // The core's UI work ends, after a load on its worker, in its display
    // refresh, which reaches the host here, on the UI thread.
    if (KvUniClient* core = component->getCore())
    {
        // What its loads report belongs to this plug-in's own editor, if one is open.
        AEffEditor* editor = core->getEditor();
        const KvMessageScope here(editor ? editor->messageSink() : nullptr);
        core->runUiThreadWork();
    }
    // A refresh the core asked for from another thread waited for this call.
    if (!component->takeDisplayRefreshRequest()) return;
    // The request flag is already cleared, so several requests cost one rebuild, and a host that
    // calls back during restartComponent does not start the same one again.
    if (rebuildParameters() && componentHandler)
        componentHandler->restartComponent(kParamValuesChanged | kParamTitlesChanged);
}

bool KvVST3WrapperEditController::rebuildParameters()
{
    if (!component || !component->getCore()) return false;
    Parameter* program = parameters.getParameter(kProgramChangeTag);
    Parameter* bypass = parameters.getParameter(kBypassTag);
    ParamValue programValue = program ? program->getNormalized() : 0.0;
    // Kept as well: a refresh after a preset load must not show bypass off.
    ParamValue bypassValue = bypass ? bypass->getNormalized() : 0.0;
    // Frees the old parameter objects, so program and bypass dangle from here on; their values
    // were copied above for that reason.
    parameters.removeAll();
    addCoreParameters();
    parameters
        .addParameter(USTRING("Bypass"), nullptr, 1, 0.0,
                      ParameterInfo::kCanAutomate | ParameterInfo::kIsBypass, int32(kBypassTag))
        ->setNormalized(bypassValue);
    addMidiParameters();
    addProgramChangeParameter(programValue);
    return true;
}

void KvVST3WrapperEditController::addCoreParameters()
{
    KvUniClient* core = component->getCore();
    int32 count = component->coreParameterCount();
    for (int32 i = 0; i < count; ++i)
    {
        VstParameterProperties props{};
        // A skipped index leaves a gap in the IDs but not in the list: if core parameter 3 has no
        // properties, list position 3 holds ID 4. Look up by ID, not by position.
        if (!core->getParameterProperties(i, &props)) continue;
        // Ends the label even if the core filled the whole array.
        props.label[sizeof(props.label) - 1] = 0;
        String128 title;
        bytesToUtf16(props.label, title, 128);
        // A switch gets step count 1, two states; 0 means continuous.
        bool isSwitch = (props.flags & kParameterIsSwitch) != 0;
        // The default is what a fresh instance holds, so a host's reset matches it.
        Parameter* p = parameters.addParameter(title, nullptr, isSwitch ? 1 : 0,
                                               component->freshParameterValue(i),
                                               ParameterInfo::kCanAutomate, i);
        p->setNormalized(core->getParameter(i));
    }
}

void KvVST3WrapperEditController::addMidiParameters()
{
    String128 title;
    // Tag offset n is the controller number, which getMidiControllerAssignment relies on.
    for (int n = 0; n < 128; ++n)
    {
        bytesToUtf16(midiControllerTitle(n).c_str(), title, 128);
        parameters.addParameter(title, nullptr, 0, 0.0, ParameterInfo::kCanAutomate,
                                int32(kMidiControllerTagBase) + n);
    }
    parameters.addParameter(USTRING("Aftertouch"), nullptr, 0, 0.0, ParameterInfo::kCanAutomate,
                            int32(kAftertouchTag));
    parameters.addParameter(USTRING("Pitchbend"), nullptr, 0, 0.0, ParameterInfo::kCanAutomate,
                            int32(kPitchbendTag));
}

void KvVST3WrapperEditController::addProgramChangeParameter(ParamValue value)
{
    // A program change loads the entry of that number from the core's "Midi Programs"
    // bank, so the entries carry that bank's names; numbers without a preset read "empty".
    KvUniClient* core = component->getCore();
    const std::vector<std::string> names =
        core ? core->midiProgramNames(kProgramCount) : std::vector<std::string>();
    auto* program = new StringListParameter(
        USTRING("Midi Program Change"), kProgramChangeTag, nullptr,
        ParameterInfo::kCanAutomate | ParameterInfo::kIsList | ParameterInfo::kIsProgramChange);
    ProgramList* list = getProgramList(kProgramChangeTag);
    String128 entry;
    for (int32 i = 0; i < kProgramCount; ++i)
    {
        // The core may return fewer than 128 names.
        if (size_t(i) < names.size())
        {
            char text[160];
            // Name "Lead" at index 5 becomes "5: Lead"; longer text is cut to fit the buffer.
            std::snprintf(text, sizeof(text), "%d: %s", i, names[size_t(i)].c_str());
            bytesToUtf16(text, entry, 128);
        }
        else
            bytesToUtf16("empty", entry, 128);
        // Entry order is the program number. With 128 entries, program 64 has the normalized value
        // 64/127, about 0.504.
        program->appendString(entry);
        if (list) list->setProgramName(i, entry);
    }
    program->setNormalized(value);
    // The container takes ownership of the parameter.
    parameters.addParameter(program);
}
