/*
 * Connects a C-style plug-in record, which the host calls through function pointers, to a C++
 * object. The constructor fills the record with trampolines and stores this in it; each trampoline
 * gets the object back through fromRecord and calls the matching method. dispatcher sorts the
 * numbered requests, first those for the core and then those for the editor, while callHost
 * carries requests the other way. The processing, parameter and chunk methods here are
 * placeholders that do nothing or answer with zero or empty text.
 */
#include "core/plugin/AudioEffect.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace
{
VstIntPtr dispatchTrampoline(AEffect* record, int32_t opcode, int32_t index, VstIntPtr value,
                             void* ptr, float opt)
{
    AudioEffect* effect = AudioEffect::fromRecord(record);
    if (effect == nullptr) return 0;
    if (opcode == effectOpClose)
    {
        // Closing through the record hands the object back: it must not be used after this.
        // The VST3 adapter deletes the core itself and never sends this opcode here.
        effect->dispatcher(opcode, index, value, ptr, opt);
        delete effect;
        // A fixed answer, since the object is gone by now; the 0 that dispatcher gives for closing
        // is not passed on.
        return 1;
    }
    return effect->dispatcher(opcode, index, value, ptr, opt);
}

void processTrampoline(AEffect* record, float** inputs, float** outputs, int32_t frames)
{
    if (AudioEffect* effect = AudioEffect::fromRecord(record))
        effect->process(inputs, outputs, frames);
}

void processReplacingTrampoline(AEffect* record, float** inputs, float** outputs, int32_t frames)
{
    if (AudioEffect* effect = AudioEffect::fromRecord(record))
        effect->processReplacing(inputs, outputs, frames);
}

void processDoubleTrampoline(AEffect* record, double** inputs, double** outputs, int32_t frames)
{
    if (AudioEffect* effect = AudioEffect::fromRecord(record))
        effect->processDoubleReplacing(inputs, outputs, frames);
}

void setParameterTrampoline(AEffect* record, int32_t index, float value)
{
    if (AudioEffect* effect = AudioEffect::fromRecord(record)) effect->setParameter(index, value);
}

float getParameterTrampoline(AEffect* record, int32_t index)
{
    AudioEffect* effect = AudioEffect::fromRecord(record);
    return effect != nullptr ? effect->getParameter(index) : 0.0f;
}

// The method is a template argument, so each instance is a plain function without captured state,
// which is what a slot in extraCallbacks can hold.
template <void (AudioEffect::*Operation)()> void extraTrampoline(AEffect* record)
{
    if (AudioEffect* effect = AudioEffect::fromRecord(record)) (effect->*Operation)();
}

void textEditingTrampoline(AEffect* record)
{
    if (AudioEffect* effect = AudioEffect::fromRecord(record)) effect->isEditorTextEditing();
}
} // namespace

// maxLen counts the terminator, so a buffer of 8 takes at most 7 characters and longer text is
// cut. strnlen stops at that limit, so src need not be terminated within it. A null src writes an
// empty string; a null dst or a size below 1 writes nothing.
void kvCopyString(char* dst, const char* src, int32_t maxLen)
{
    if (dst == nullptr || maxLen <= 0) return;
    if (src == nullptr) src = "";
    const std::size_t room = static_cast<std::size_t>(maxLen) - 1;
    const std::size_t length = strnlen(src, room);
    std::memcpy(dst, src, length);
    dst[length] = '\0';
}

AudioEffect::AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams)
    : audioMaster(audioMaster), numPrograms(numPrograms), numParams(numParams)
{
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchTrampoline;
    cEffect.process = processTrampoline;
    cEffect.setParameter = setParameterTrampoline;
    cEffect.getParameter = getParameterTrampoline;
    cEffect.numPrograms = numPrograms;
    cEffect.numParams = numParams;
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.flags = effectFlagCanReplace;
    cEffect.ioRatio = 1.0f;
    // This is the link fromRecord follows. Without it every trampoline would find no object and do
    // nothing.
    cEffect.object = this;
    cEffect.uniqueID = kDefaultUniqueId;
    cEffect.version = 1;
    cEffect.processReplacing = processReplacingTrampoline;
    cEffect.processDoubleReplacing = processDoubleTrampoline;

    extraCallbacks[0] = extraTrampoline<&AudioEffect::extraOperationA>;
    extraCallbacks[1] = extraTrampoline<&AudioEffect::extraOperationB>;
    extraCallbacks[2] = extraTrampoline<&AudioEffect::showAboutView>;
    extraCallbacks[3] = extraTrampoline<&AudioEffect::openManualFolder>;
    extraCallbacks[4] = extraTrampoline<&AudioEffect::extraOperationC>;
    extraCallbacks[5] = textEditingTrampoline;
    extraCallbacks[6] = extraTrampoline<&AudioEffect::extraOperationD>;
}

// The object owns its editor and closes an open window before deleting it. The destructor of a
// derived class has already finished at this point, so the editor's close must not rely on derived
// members.
AudioEffect::~AudioEffect()
{
    if (editor != nullptr)
    {
        if (editor->isOpen()) editor->close();
        delete editor;
        editor = nullptr;
    }
}

AudioEffect* AudioEffect::fromRecord(AEffect* record)
{
    return record != nullptr ? static_cast<AudioEffect*>(record->object) : nullptr;
}

// Without a host callback the answer is 0, and the methods below that ask the host have to give
// that 0 a meaning.
VstIntPtr AudioEffect::callHost(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                float opt)
{
    return audioMaster != nullptr ? audioMaster(&cEffect, opcode, index, value, ptr, opt) : 0;
}

void AudioEffect::setFlag(int32_t flag, bool state)
{
    cEffect.flags = state ? (cEffect.flags | flag) : (cEffect.flags & ~flag);
}

// Takes ownership, since the destructor deletes whatever is set here. The flag follows the
// pointer, so passing null also withdraws the announcement of an editor.
void AudioEffect::setEditor(AEffEditor* newEditor)
{
    editor = newEditor;
    setFlag(effectFlagHasEditor, newEditor != nullptr);
}

// ptr, index, value and opt change meaning with the opcode: ptr is a text buffer for the name
// requests, the parent window when the editor opens and the data for a chunk. An unknown opcode
// answers 0.
VstIntPtr AudioEffect::dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                  float opt)
{
    char* text = static_cast<char*>(ptr);
    switch (opcode)
    {
    case effectOpOpen:
        open();
        return 0;
    case effectOpClose:
        close();
        return 0;
    case effectOpSetProgram:
        // The range is tested on the full-width value, before the cast could cut a large number
        // down to a valid program. Anything outside is ignored.
        if (value >= 0 && value < numPrograms) setProgram(static_cast<int32_t>(value));
        return 0;
    case effectOpGetProgram:
        return getProgram();
    case effectOpSetProgramName:
        setProgramName(text);
        return 0;
    case effectOpGetProgramName:
        getProgramName(text);
        return 0;
    case effectOpGetParamLabel:
        getParameterLabel(index, text);
        return 0;
    case effectOpGetParamDisplay:
        getParameterDisplay(index, text);
        return 0;
    case effectOpGetParamName:
        getParameterName(index, text);
        return 0;
    case effectOpSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effectOpSetBlockSize:
        setBlockSize(static_cast<int32_t>(value));
        return 0;
    case effectOpMainsChanged:
        if (value != 0)
            resume();
        else
            suspend();
        return 0;
    case effectOpIdentify:
        return kIdentifyAnswer;
    case effectOpGetChunk:
        return getChunk(static_cast<void**>(ptr), index != 0);
    case effectOpSetChunk:
        // A size that does not fit the reader's 32-bit count is refused, never truncated.
        if (value < 0 || value > std::numeric_limits<int32_t>::max()) return 0;
        return setChunk(ptr, static_cast<int32_t>(value), index != 0);
    default:
        break;
    }
    // One test covers the whole second switch, so its cases can use editor directly.
    if (editor == nullptr) return 0;
    switch (opcode)
    {
    case effectOpEditGetRect:
        return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effectOpEditOpen:
        return editor->open(ptr) ? 1 : 0;
    case effectOpEditClose:
        editor->close();
        return 0;
    case effectOpEditDraw:
        editor->draw(static_cast<ERect*>(ptr));
        return 0;
    case effectOpEditMouse:
        // The x position travels in index and the y position in value.
        return editor->mouse(index, static_cast<int32_t>(value));
    case effectOpEditKey:
        return editor->key(static_cast<int32_t>(value));
    case effectOpEditIdle:
        editor->idle();
        return 0;
    default:
        return 0;
    }
}

// Leaves the outputs untouched; not even silence is written.
void AudioEffect::processDoubleReplacing(double** inputs, double** outputs, int32_t frames)
{
    (void)inputs;
    (void)outputs;
    (void)frames;
}

void AudioEffect::process(float** inputs, float** outputs, int32_t frames)
{
    (void)inputs;
    (void)outputs;
    (void)frames;
}

void AudioEffect::setParameter(int32_t index, float value)
{
    (void)index;
    (void)value;
}

float AudioEffect::getParameter(int32_t index)
{
    (void)index;
    return 0.0f;
}

// The value is set before the host is told, so that a host reading the parameter back from inside
// the callback does not get the old one.
void AudioEffect::setParameterAutomated(int32_t index, float value)
{
    setParameter(index, value);
    callHost(hostOpAutomate, index, 0, nullptr, value);
}

// Ending the text at once matters because the host's buffer may hold anything; the three text
// methods below do the same.
void AudioEffect::getProgramName(char* name)
{
    if (name != nullptr) name[0] = '\0';
}

void AudioEffect::getParameterLabel(int32_t index, char* label)
{
    (void)index;
    if (label != nullptr) label[0] = '\0';
}

void AudioEffect::getParameterDisplay(int32_t index, char* text)
{
    (void)index;
    if (text != nullptr) text[0] = '\0';
}

void AudioEffect::getParameterName(int32_t index, char* text)
{
    (void)index;
    if (text != nullptr) text[0] = '\0';
}

// A size of 0 tells the caller there is no chunk; *data is not written, so it must not be used
// then.
int32_t AudioEffect::getChunk(void** data, bool isPreset)
{
    (void)data;
    (void)isPreset;
    return 0;
}

int32_t AudioEffect::setChunk(void* data, int32_t byteSize, bool isPreset)
{
    (void)data;
    (void)byteSize;
    (void)isPreset;
    return 0;
}

int32_t AudioEffect::getMasterVersion()
{
    const VstIntPtr version = callHost(hostOpVersion);
    // 0 means no callback or no answer, and is reported as version 1, so callers never see 0.
    return version == 0 ? 1 : static_cast<int32_t>(version);
}

int32_t AudioEffect::getCurrentUniqueId()
{
    return static_cast<int32_t>(callHost(hostOpCurrentId));
}

void AudioEffect::masterIdle()
{
    callHost(hostOpIdle);
}

// The host answers 0 for a connected pin, hence the comparison. Without a host callback callHost
// also gives 0, so each pin then counts as connected. The last argument selects the side: 0 for
// inputs, 1 for outputs.
bool AudioEffect::isInputConnected(int32_t input)
{
    return callHost(hostOpPinConnected, input, 0) == 0;
}

bool AudioEffect::isOutputConnected(int32_t output)
{
    return callHost(hostOpPinConnected, output, 1) == 0;
}
