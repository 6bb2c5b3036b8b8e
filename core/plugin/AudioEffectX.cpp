/*
 * Carries requests both ways between a VST host and a plug-in class. Host requests enter through
 * dispatcher, which casts the untyped arguments and usually calls a virtual method; many bodies
 * here give the answer of a plug-in without that feature, and a derived class overrides the ones
 * it supports. Traffic to the host goes through callHost, which yields 0 when no callback exists,
 * so the wrappers then report false, 0 or null. The speaker arrangement helpers need no host: they
 * manage variable-length heap records. Descriptor flags, sampleRate and blockSize are the
 * inherited state that these methods share.
 */
#include "core/plugin/AudioEffectX.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Bytes before the first speaker entry, padding included. Allocation and entry lookup both build
// on this one offset, so they must keep agreeing on it.
constexpr std::size_t kArrangementHeaderBytes = offsetof(VstSpeakerArrangement, speakers);

// The number of entries is set at run time, so the address is stepped from raw bytes and not taken
// by indexing the declared array. There is no bounds check: index must lie in 0..numChannels - 1
// and arrangement must not be null.
VstSpeakerProperties* speakerAt(VstSpeakerArrangement* arrangement, int32_t index)
{
    auto* base = reinterpret_cast<unsigned char*>(arrangement) + kArrangementHeaderBytes;
    return reinterpret_cast<VstSpeakerProperties*>(base) + index;
}
} // namespace

AudioEffectX::AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : AudioEffect(audioMaster, numPrograms, numParams)
{
}

// The opcode decides what index, value, ptr and opt mean, so each cast relies on the host sending
// the type that belongs to it. A null ptr is passed on as it is, and overrides that take text or a
// record have to expect it. Boolean answers become 1 or 0.
VstIntPtr AudioEffectX::dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                   float opt)
{
    char* text = static_cast<char*>(ptr);
    // Low 32 bits, for cases where value is a count, an index or a mode. Cases where it holds an
    // address use the full-width value, because narrowing would cut a 64-bit pointer.
    const auto ivalue = static_cast<int32_t>(value);
    switch (opcode)
    {
    case effectOpProcessEvents:
        return processEvents(static_cast<VstEvents*>(ptr));
    case effectOpCanBeAutomated:
        return canParameterBeAutomated(index) ? 1 : 0;
    case effectOpString2Parameter:
        return string2parameter(index, text) ? 1 : 0;
    case effectOpGetProgramNameIndexed:
        // The category travels in value and the program in index, so they change places here:
        // index 5 with value 0 becomes getProgramNameIndexed(0, 5, text).
        return getProgramNameIndexed(ivalue, index, text) ? 1 : 0;
    case effectOpGetInputProperties:
        return getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effectOpGetOutputProperties:
        return getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effectOpGetPlugCategory:
        return getPlugCategory();
    case effectOpOfflineNotify:
        // value holds the file count, while index is only a flag: any nonzero index means start.
        return offlineNotify(static_cast<VstAudioFile*>(ptr), ivalue, index != 0) ? 1 : 0;
    case effectOpOfflinePrepare:
        return offlinePrepare(static_cast<VstOfflineTask*>(ptr), ivalue) ? 1 : 0;
    case effectOpOfflineRun:
        return offlineRun(static_cast<VstOfflineTask*>(ptr), ivalue) ? 1 : 0;
    case effectOpProcessVariableIo:
        return processVariableIo(static_cast<VstVariableIo*>(ptr)) ? 1 : 0;
    case effectOpSetSpeakerArrangement:
        // Two addresses are needed but there is one pointer argument, so the input layout arrives
        // in value and the output layout in ptr.
        return setSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement*>(value),
                                     static_cast<VstSpeakerArrangement*>(ptr))
                   ? 1
                   : 0;
    case effectOpSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effectOpGetEffectName:
        return getEffectName(text) ? 1 : 0;
    case effectOpGetVendorString:
        return getVendorString(text) ? 1 : 0;
    case effectOpGetProductString:
        return getProductString(text) ? 1 : 0;
    case effectOpGetVendorVersion:
        return getVendorVersion();
    case effectOpVendorSpecific:
        return vendorSpecific(index, value, ptr, opt);
    case effectOpCanDo:
        return canDo(text);
    case effectOpGetTailSize:
        return getGetTailSize();
    case effectOpGetParameterProperties:
        return getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effectOpGetVstVersion:
        return getVstVersion();
    case effectOpEditKeyDown:
    case effectOpEditKeyUp:
    {
        if (editor == nullptr) return 0;
        // opt goes through int32_t first, because converting a float straight to uint8_t is
        // undefined outside the target's range. The second step then wraps: 257.0 becomes 257 and
        // then 1.
        VstKeyCode key{index, static_cast<uint8_t>(value),
                       static_cast<uint8_t>(static_cast<int32_t>(opt))};
        const bool used =
            opcode == effectOpEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
        return used ? 1 : 0;
    }
    case effectOpSetEditKnobMode:
        // The null test comes first, so an effect without an editor answers 0 and makes no call.
        return editor != nullptr && editor->setKnobMode(ivalue) ? 1 : 0;
    case effectOpGetMidiProgramName:
        return getMidiProgramName(index, static_cast<MidiProgramName*>(ptr));
    case effectOpGetCurrentMidiProgram:
        return getCurrentMidiProgram(index, static_cast<MidiProgramName*>(ptr));
    case effectOpGetMidiProgramCategory:
        return getMidiProgramCategory(index, static_cast<MidiProgramCategory*>(ptr));
    case effectOpHasMidiProgramsChanged:
        return hasMidiProgramsChanged(index) ? 1 : 0;
    case effectOpGetMidiKeyName:
        return getMidiKeyName(index, static_cast<MidiKeyName*>(ptr)) ? 1 : 0;
    case effectOpBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effectOpEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effectOpGetSpeakerArrangement:
        // Both arguments are addresses of pointers that the method fills in, again with input in
        // value and output in ptr.
        return getSpeakerArrangement(reinterpret_cast<VstSpeakerArrangement**>(value),
                                     static_cast<VstSpeakerArrangement**>(ptr))
                   ? 1
                   : 0;
    case effectOpShellGetNextPlugin:
        return getNextShellPlugin(text);
    case effectOpStartProcess:
        return startProcess() ? 1 : 0;
    case effectOpStopProcess:
        return stopProcess() ? 1 : 0;
    case effectOpSetTotalSampleToProcess:
        return setTotalSampleToProcess(ivalue);
    case effectOpSetPanLaw:
        return setPanLaw(ivalue, opt) ? 1 : 0;
    case effectOpBeginLoadBank:
        return beginLoadBank(static_cast<VstPatchChunkInfo*>(ptr));
    case effectOpBeginLoadProgram:
        return beginLoadProgram(static_cast<VstPatchChunkInfo*>(ptr));
    case effectOpSetProcessPrecision:
        return setProcessPrecision(ivalue) ? 1 : 0;
    case effectOpGetNumMidiInputChannels:
        return getNumMidiInputChannels();
    case effectOpGetNumMidiOutputChannels:
        return getNumMidiOutputChannels();
    default:
        // Opcodes without a case above, including the basic ones, go on with their arguments
        // unchanged. Dropping this call would cut the host off from the base class's handling.
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}

// An override that leaves out this call also loses the MIDI request, unless it calls wantEvents
// itself.
void AudioEffectX::resume()
{
    // canDo takes a non-const char*, so the query text has to be a writable array; a string
    // literal would not convert.
    char receive[] = "receiveVstMidiEvent";
    // The synth flag is tested first, so canDo is asked only for other effects. Its answer must be
    // exactly 1: the default 0 and a negative answer both leave MIDI unrequested.
    if ((cEffect.flags & effectFlagIsSynth) != 0 || canDo(receive) == 1) wantEvents(1);
}

bool AudioEffectX::canParameterBeAutomated(int32_t)
{
    return true;
}
bool AudioEffectX::string2parameter(int32_t, char*)
{
    return false;
}
bool AudioEffectX::getParameterProperties(int32_t, VstParameterProperties*)
{
    return false;
}
// Opens an edit gesture on one parameter. Follow it with endEdit for the same index once the
// automated changes are sent, so that the host can record them as one gesture.
bool AudioEffectX::beginEdit(int32_t index)
{
    return callHost(hostOpBeginEdit, index) != 0;
}
bool AudioEffectX::endEdit(int32_t index)
{
    return callHost(hostOpEndEdit, index) != 0;
}
bool AudioEffectX::getProgramNameIndexed(int32_t, int32_t, char*)
{
    return false;
}
// 0 means no opinion on the bank. In VST 2, 1 accepts it and -1 refuses it, so an override that
// wants to block a load has to return -1.
int32_t AudioEffectX::beginLoadBank(VstPatchChunkInfo*)
{
    return 0;
}
int32_t AudioEffectX::beginLoadProgram(VstPatchChunkInfo*)
{
    return 0;
}

// The call carries no values, so the new pin counts or delay must already be in the descriptor
// when it is made.
bool AudioEffectX::ioChanged()
{
    return callHost(hostOpIoChanged) != 0;
}

float AudioEffectX::updateSampleRate()
{
    const VstIntPtr rate = callHost(hostOpGetSampleRate);
    // 0 means no host or no answer, and the stored rate is then kept: a new object without a
    // callback still returns 44100. The rate arrives as an integer, so it has no fractional part.
    if (rate > 0) sampleRate = static_cast<float>(rate);
    return sampleRate;
}

int32_t AudioEffectX::updateBlockSize()
{
    const VstIntPtr size = callHost(hostOpGetBlockSize);
    // Same rule as for the rate: a zero or negative answer leaves blockSize at its last value,
    // 1024 for a new object.
    if (size > 0) blockSize = static_cast<int32_t>(size);
    return blockSize;
}

int32_t AudioEffectX::getInputLatency()
{
    return static_cast<int32_t>(callHost(hostOpGetInputLatency));
}
int32_t AudioEffectX::getOutputLatency()
{
    return static_cast<int32_t>(callHost(hostOpGetOutputLatency));
}
bool AudioEffectX::getInputProperties(int32_t, VstPinProperties*)
{
    return false;
}
bool AudioEffectX::getOutputProperties(int32_t, VstPinProperties*)
{
    return false;
}
bool AudioEffectX::setSpeakerArrangement(VstSpeakerArrangement*, VstSpeakerArrangement*)
{
    return false;
}

bool AudioEffectX::getSpeakerArrangement(VstSpeakerArrangement** input,
                                         VstSpeakerArrangement** output)
{
    // Clearing both outputs means a caller that ignores the false result finds null and not an
    // uninitialised pointer. Either address may be null itself.
    if (input != nullptr) *input = nullptr;
    if (output != nullptr) *output = nullptr;
    return false;
}

bool AudioEffectX::setBypass(bool)
{
    return false;
}
bool AudioEffectX::setPanLaw(int32_t, float)
{
    return false;
}
bool AudioEffectX::setProcessPrecision(int32_t)
{
    return false;
}

// The filter travels in value and the answer is an address returned as an integer. Callers must
// test it for null, which is also the result without a callback.
VstTimeInfo* AudioEffectX::getTimeInfo(int32_t filter)
{
    return reinterpret_cast<VstTimeInfo*>(callHost(hostOpGetTime, 0, filter));
}

int32_t AudioEffectX::getCurrentProcessLevel()
{
    return static_cast<int32_t>(callHost(hostOpGetCurrentProcessLevel));
}
int32_t AudioEffectX::getAutomationState()
{
    return static_cast<int32_t>(callHost(hostOpGetAutomationState));
}
// Events are dropped here, so a plug-in that asks for MIDI through wantEvents needs its own
// override to receive them.
int32_t AudioEffectX::processEvents(VstEvents*)
{
    return 0;
}
bool AudioEffectX::processVariableIo(VstVariableIo*)
{
    return false;
}

// Without a callback nothing is written to text, so its content may be read only after a true
// result.
bool AudioEffectX::getHostVendorString(char* text)
{
    return callHost(hostOpGetVendorString, 0, 0, text) != 0;
}
bool AudioEffectX::getHostProductString(char* text)
{
    return callHost(hostOpGetProductString, 0, 0, text) != 0;
}
int32_t AudioEffectX::getHostVendorVersion()
{
    return static_cast<int32_t>(callHost(hostOpGetVendorVersion));
}

VstIntPtr AudioEffectX::hostVendorSpecific(int32_t arg1, VstIntPtr arg2, void* ptr, float opt)
{
    return callHost(hostOpVendorSpecific, arg1, arg2, ptr, opt);
}

bool AudioEffectX::canHostDo(char* text)
{
    return callHost(hostOpCanDo, 0, 0, text) != 0;
}
int32_t AudioEffectX::getHostLanguage()
{
    return static_cast<int32_t>(callHost(hostOpGetLanguage));
}
void* AudioEffectX::getDirectory()
{
    return reinterpret_cast<void*>(callHost(hostOpGetDirectory));
}
bool AudioEffectX::getEffectName(char*)
{
    return false;
}
bool AudioEffectX::getVendorString(char*)
{
    return false;
}
bool AudioEffectX::getProductString(char*)
{
    return false;
}
VstIntPtr AudioEffectX::vendorSpecific(int32_t, VstIntPtr, void*, float)
{
    return 0;
}
int32_t AudioEffectX::canDo(char*)
{
    return 0;
}
// 2 is the synth category in VST 2 and 0 the unknown one. The answer follows the flag set by
// isSynth, so the two cannot disagree unless a subclass overrides this.
int32_t AudioEffectX::getPlugCategory()
{
    return (cEffect.flags & effectFlagIsSynth) != 0 ? 2 : 0;
}

int32_t AudioEffectX::getMidiProgramName(int32_t, MidiProgramName*)
{
    return 0;
}
// -1 and not 0, because 0 would name the first program as the current one.
int32_t AudioEffectX::getCurrentMidiProgram(int32_t, MidiProgramName*)
{
    return -1;
}
int32_t AudioEffectX::getMidiProgramCategory(int32_t, MidiProgramCategory*)
{
    return 0;
}
bool AudioEffectX::hasMidiProgramsChanged(int32_t)
{
    return false;
}
bool AudioEffectX::getMidiKeyName(int32_t, MidiKeyName*)
{
    return false;
}

bool AudioEffectX::updateDisplay()
{
    return callHost(hostOpUpdateDisplay) != 0;
}
// Width goes in index and height in value: sizeWindow(640, 480) sends index 640 and value 480.
bool AudioEffectX::sizeWindow(int32_t width, int32_t height)
{
    return callHost(hostOpSizeWindow, width, height) != 0;
}

bool AudioEffectX::openFileSelector(VstFileSelect* selector)
{
    return selector != nullptr && callHost(hostOpOpenFileSelector, 0, 0, selector) != 0;
}

bool AudioEffectX::closeFileSelector(VstFileSelect* selector)
{
    return selector != nullptr && callHost(hostOpCloseFileSelector, 0, 0, selector) != 0;
}

int32_t AudioEffectX::getNextShellPlugin(char*)
{
    return 0;
}

// Replaces the record behind *arrangement with a zeroed one for the given number of channels. A
// failed range check leaves the old record in place, but a failed allocation does not: the old one
// is freed by then and *arrangement is null.
bool AudioEffectX::allocateArrangement(VstSpeakerArrangement** arrangement, int32_t channels)
{
    if (arrangement == nullptr || channels < 0 || channels > maxArrangementChannels) return false;
    deallocateArrangement(arrangement);
    // For 2 channels this is the header plus two entries; for 0 channels it is the header alone,
    // which is still a valid record. The upper limit on channels keeps the product far from
    // overflow.
    const std::size_t bytes =
        kArrangementHeaderBytes + static_cast<std::size_t>(channels) * sizeof(VstSpeakerProperties);
    // Zeroed memory gives type and every speaker field a defined value before a caller fills them
    // in.
    auto* created = static_cast<VstSpeakerArrangement*>(std::calloc(1, bytes));
    if (created == nullptr) return false;
    created->numChannels = channels;
    *arrangement = created;
    return true;
}

bool AudioEffectX::deallocateArrangement(VstSpeakerArrangement** arrangement)
{
    if (arrangement == nullptr) return false;
    // free accepts null, and the pointer is cleared afterwards, so a second call on the same
    // variable does nothing harmful and still returns true.
    std::free(*arrangement);
    *arrangement = nullptr;
    return true;
}

bool AudioEffectX::copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from)
{
    if (to == nullptr || from == nullptr) return false;
    to->azimuth = from->azimuth;
    to->elevation = from->elevation;
    to->radius = from->radius;
    to->reserved = from->reserved;
    // The name passes through a local buffer, so the bounded copy below never has overlapping
    // source and destination, even when to and from are the same entry.
    char name[64];
    std::memcpy(name, from->name, sizeof name);
    // The bounded copy ends the name with a terminator even if the source filled its field without
    // one.
    kvCopyString(to->name, name, sizeof to->name);
    to->type = from->type;
    std::memcpy(to->future, from->future, sizeof to->future);
    return true;
}

// Makes *to a deep copy of from. The two must be different records, because the allocation frees
// the old *to before from is read again.
bool AudioEffectX::matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from)
{
    // The source's channel count passes the same range check as any other, so a count of 300 fails
    // here and *to keeps its old record.
    if (from == nullptr || !allocateArrangement(to, from->numChannels)) return false;
    (*to)->type = from->type;
    // from must really hold numChannels entries, since the loop trusts that count; the new record
    // was sized from the same number.
    for (int32_t i = 0; i < from->numChannels; ++i)
    {
        if (!copySpeaker(speakerAt(*to, i), speakerAt(from, i))) return false;
    }
    return true;
}

bool AudioEffectX::offlineRead(VstOfflineTask* task, int32_t option, bool readSource)
{
    return callHost(hostOpOfflineRead, readSource ? 1 : 0, option, task) != 0;
}

bool AudioEffectX::offlineWrite(VstOfflineTask* task, int32_t option)
{
    return callHost(hostOpOfflineWrite, 0, option, task) != 0;
}

// The two counts swap places on the way out: offlineStart(files, 3, 1) sends index 1 and value 3.
bool AudioEffectX::offlineStart(VstAudioFile* files, int32_t count, int32_t newCount)
{
    return callHost(hostOpOfflineStart, newCount, count, files) != 0;
}

int32_t AudioEffectX::offlineGetCurrentPass()
{
    return callHost(hostOpOfflineGetCurrentPass) != 0 ? 1 : 0;
}
int32_t AudioEffectX::offlineGetCurrentMetaPass()
{
    return callHost(hostOpOfflineGetCurrentMetaPass) != 0 ? 1 : 0;
}
bool AudioEffectX::offlineNotify(VstAudioFile*, int32_t, bool)
{
    return false;
}
bool AudioEffectX::offlinePrepare(VstOfflineTask*, int32_t)
{
    return false;
}
bool AudioEffectX::offlineRun(VstOfflineTask*, int32_t)
{
    return false;
}

// The filter goes in value and the host's answer is discarded, so the caller cannot tell whether
// the request was accepted.
void AudioEffectX::wantEvents(int32_t filter)
{
    callHost(hostOpWantMidi, 0, filter);
}
int32_t AudioEffectX::tempoAt(int32_t position)
{
    return static_cast<int32_t>(callHost(hostOpTempoAt, 0, position));
}
int32_t AudioEffectX::getNumAutomatableParameters()
{
    return static_cast<int32_t>(callHost(hostOpGetNumAutomatableParameters));
}
int32_t AudioEffectX::getParameterQuantization()
{
    return static_cast<int32_t>(callHost(hostOpGetParameterQuantization));
}
bool AudioEffectX::copyProgram(int32_t)
{
    return false;
}
bool AudioEffectX::needIdle()
{
    return callHost(hostOpNeedIdle) != 0;
}
// The pin number travels in index. The result is null without a callback, so test it before
// following the record.
AEffect* AudioEffectX::getPreviousPlug(int32_t input)
{
    return reinterpret_cast<AEffect*>(callHost(hostOpGetPreviousPlug, input));
}
AEffect* AudioEffectX::getNextPlug(int32_t output)
{
    return reinterpret_cast<AEffect*>(callHost(hostOpGetNextPlug, output));
}
void AudioEffectX::inputConnected(int32_t, bool) {}
void AudioEffectX::outputConnected(int32_t, bool) {}
int32_t AudioEffectX::willProcessReplacing()
{
    return static_cast<int32_t>(callHost(hostOpWillReplaceOrAccumulate));
}
// The rate is the one argument sent through opt, the only floating-point slot of the callback, so
// its fraction survives.
void AudioEffectX::setOutputSamplerate(float rate)
{
    callHost(hostOpSetOutputSampleRate, 0, 0, nullptr, rate);
}

VstSpeakerArrangement* AudioEffectX::getInputSpeakerArrangement()
{
    return reinterpret_cast<VstSpeakerArrangement*>(callHost(hostOpGetInputSpeakerArrangement));
}

VstSpeakerArrangement* AudioEffectX::getOutputSpeakerArrangement()
{
    return reinterpret_cast<VstSpeakerArrangement*>(callHost(hostOpGetOutputSpeakerArrangement));
}

void* AudioEffectX::openWindow(void* window)
{
    return reinterpret_cast<void*>(callHost(hostOpOpenWindow, 0, 0, window));
}
bool AudioEffectX::closeWindow(void* window)
{
    return callHost(hostOpCloseWindow, 0, 0, window) != 0;
}

// Stores both fields directly. Overrides of setBlockSize and setSampleRate are not called, so a
// subclass that derives buffers or coefficients from them must refresh those itself.
void AudioEffectX::setBlockSizeAndSampleRate(int32_t size, float rate)
{
    blockSize = size;
    sampleRate = rate;
}

bool AudioEffectX::getErrorText(char*)
{
    return false;
}
bool AudioEffectX::setViewPosition(int32_t, int32_t)
{
    return false;
}

// A null path returns false without a host call. No buffer size is sent, so the caller must
// provide room for the longest path the host may write.
bool AudioEffectX::getChunkFile(void* nativePath)
{
    return nativePath != nullptr && callHost(hostOpGetChunkFile, 0, 0, nativePath) != 0;
}
