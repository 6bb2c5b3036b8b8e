#pragma once
// VST 2.4-style plug-in base: fields, descriptor record, dispatcher for opcodes 0-24 and
// the host wrappers every effect has. The adapter and the core are compiled together, so
// only the record layout and the opcode numbers are binary contracts.

#include "core/base/KvHandOver.h"
#include "core/plugin/AEffEditor.h"
#include "core/plugin/KvVst2.h"

#include <cstdint>

class AudioEffect
{
public:
    AudioEffect(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);
    /// Closes the editor when it is open, then deletes it.
    virtual ~AudioEffect();
    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    virtual VstIntPtr dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                 float opt);

    /// @name Life cycle and processing set-up
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(int32_t size) { blockSize = size; }
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames) = 0;
    virtual void processDoubleReplacing(double** inputs, double** outputs, int32_t frames);

    /// @name Extra operations, reached through the seven extra descriptor callbacks
    virtual void extraOperationA() {}
    virtual void extraOperationB() {}
    virtual void showAboutView() {}
    virtual void openManualFolder() {}
    virtual void extraOperationC() {}
    virtual bool isEditorTextEditing() { return false; }
    virtual void extraOperationD() {}
    virtual int32_t extraQueryA() { return 0; }
    virtual int32_t extraQueryB() { return 0; }
    virtual int32_t extraQueryC() { return 0; }
    virtual int32_t extraQueryD() { return 0; }

    /// @name Parameters and programs
    virtual void setParameter(int32_t index, float value);
    virtual float getParameter(int32_t index);
    virtual void setParameterAutomated(int32_t index, float value);
    virtual int32_t getProgram() { return curProgram; }
    virtual void setProgram(int32_t program) { curProgram = program; }
    virtual void setProgramName(char* name) { (void)name; }
    virtual void getProgramName(char* name);
    virtual void getParameterLabel(int32_t index, char* label);
    virtual void getParameterDisplay(int32_t index, char* text);
    virtual void getParameterName(int32_t index, char* text);
    virtual int32_t getChunk(void** data, bool isPreset);
    virtual int32_t setChunk(void* data, int32_t byteSize, bool isPreset);

    /// @name Descriptor set-up
    virtual void setUniqueID(int32_t id) { cEffect.uniqueID = id; }
    virtual void setNumInputs(int32_t inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(int32_t outputs) { cEffect.numOutputs = outputs; }
    virtual void canProcessReplacing(bool state) { setFlag(effectFlagCanReplace, state); }
    virtual void canDoubleReplacing(bool state) { setFlag(effectFlagCanDoubleReplace, state); }
    virtual void programsAreChunks(bool state) { setFlag(effectFlagProgramChunks, state); }
    virtual void setInitialDelay(int32_t delay) { cEffect.initialDelay = delay; }
    virtual AEffEditor* getEditor() { return editor; }
    virtual AEffect* getAeffect() { return &cEffect; }
    virtual float getSampleRate() { return sampleRate; }
    virtual int32_t getBlockSize() { return blockSize; }

    /// @name Host queries
    virtual int32_t getMasterVersion();
    virtual int32_t getCurrentUniqueId();
    virtual void masterIdle();
    virtual bool isInputConnected(int32_t input);
    virtual bool isOutputConnected(int32_t output);

    /// @name Text conversions; maxLen is the size of text including the terminator, and
    /// nothing is ever written at or past text[maxLen].
    virtual void dB2string(float value, char* text, int32_t maxLen);
    virtual void Hz2string(float samples, char* text, int32_t maxLen);
    virtual void ms2string(float samples, char* text, int32_t maxLen);
    virtual void float2string(float value, char* text, int32_t maxLen);
    virtual void int2string(int32_t value, char* text, int32_t maxLen);

    /// @name Older processing and display flags
    virtual void process(float** inputs, float** outputs, int32_t frames);
    virtual float getVu() { return 0.0f; }
    virtual void hasVu(bool state) { setFlag(effectFlagHasVu, state); }
    virtual void hasClip(bool state) { setFlag(effectFlagHasClip, state); }
    virtual void canMono(bool state) { setFlag(effectFlagCanMono, state); }
    virtual void setRealtimeQualities(int32_t qualities) { cEffect.realQualities = qualities; }
    virtual void setOfflineQualities(int32_t qualities) { cEffect.offQualities = qualities; }

    /// Stores the editor and sets the has-editor flag when it is not null.
    void setEditor(AEffEditor* newEditor);

    /// The object behind a descriptor record handed out by this class.
    static AudioEffect* fromRecord(AEffect* record);

protected:
    /// Calls the host; 0 when there is no host callback.
    VstIntPtr callHost(int32_t opcode, int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);
    void setFlag(int32_t flag, bool state);

    audioMasterCallback audioMaster;
    AEffEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    int32_t blockSize = 1024;
    int32_t numPrograms;
    int32_t numParams;
    /// The preset loader worker moves it while the host reads it.
    KvRelaxed<int32_t> curProgram{0};
    AEffect cEffect{};
    AEffectExtraProc extraCallbacks[7]{};
    void* reservedPointers[4]{};
};

/// Bounded string copy: at most maxLen - 1 characters and a terminator; nothing for
/// maxLen <= 0 or a null destination.
void kvCopyString(char* dst, const char* src, int32_t maxLen);
