/*
 * Lets a plug-in class declare what it can do by overriding methods, and reach host services
 * through wrappers. Methods triggered by the host have defaults that decline or return a neutral
 * value, so a derived class replaces just the ones it implements. Setters such as isSynth change
 * descriptor flags that resume and getPlugCategory read later, so they belong in the set-up before
 * the first resume. Objects of this class add no data of their own; the state lives in
 * AudioEffect.
 */
#pragma once
// VST 2.4 extensions: dispatcher for opcodes 25-79 and the extended host wrappers.

#include "core/plugin/AudioEffect.h"

// Still abstract: processReplacing stays pure from the base, so a concrete effect has to supply at
// least that.
class AudioEffectX : public AudioEffect
{
public:
    AudioEffectX(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams);

    // An override should handle its own opcodes and pass the rest to this version, which forwards
    // what it does not know to AudioEffect.
    VstIntPtr dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                         float opt) override;
    /// Asks the host for MIDI when the effect is a synth or receives MIDI events.
    void resume() override;

    /// @name Parameters and programs
    virtual bool canParameterBeAutomated(int32_t index);
    // text is the host's pointer, passed on unchecked, so an override must test it for null before
    // reading.
    virtual bool string2parameter(int32_t index, char* text);
    virtual bool getParameterProperties(int32_t index, VstParameterProperties* properties);
    virtual bool beginEdit(int32_t index);
    virtual bool endEdit(int32_t index);
    // A true result promises that text was filled in; the default leaves it untouched.
    virtual bool getProgramNameIndexed(int32_t category, int32_t index, char* text);
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }
    virtual int32_t beginLoadBank(VstPatchChunkInfo* info);
    virtual int32_t beginLoadProgram(VstPatchChunkInfo* info);

    /// @name Processing set-up
    virtual bool ioChanged();
    // Writes the field without calling setSampleRate, so a subclass that overrides the setter is
    // not told of the new rate.
    virtual float updateSampleRate();
    virtual int32_t updateBlockSize();
    virtual int32_t getInputLatency();
    virtual int32_t getOutputLatency();
    virtual bool getInputProperties(int32_t index, VstPinProperties* properties);
    virtual bool getOutputProperties(int32_t index, VstPinProperties* properties);
    // The default refuses any layout and changes nothing. An override that returns true should
    // have adapted its pin counts to both layouts.
    virtual bool setSpeakerArrangement(VstSpeakerArrangement* input, VstSpeakerArrangement* output);
    virtual bool getSpeakerArrangement(VstSpeakerArrangement** input,
                                       VstSpeakerArrangement** output);
    virtual bool setBypass(bool onOff);
    virtual bool setPanLaw(int32_t type, float value);
    // In VST 2.4, 0 stands for 32-bit and 1 for 64-bit samples. Accept 1 only together with
    // canDoubleReplacing and a real processDoubleReplacing.
    virtual bool setProcessPrecision(int32_t precision);
    virtual int32_t getNumMidiInputChannels() { return 0; }
    virtual int32_t getNumMidiOutputChannels() { return 0; }

    /// @name Host transport and events
    virtual VstTimeInfo* getTimeInfo(int32_t filter);
    virtual int32_t getCurrentProcessLevel();
    virtual int32_t getAutomationState();
    // The host delivers events ahead of the audio block they belong to and owns the list, so an
    // override must copy what it needs later.
    virtual int32_t processEvents(VstEvents* events);
    virtual bool startProcess() { return false; }
    virtual bool stopProcess() { return false; }
    virtual bool processVariableIo(VstVariableIo* io);
    virtual int32_t setTotalSampleToProcess(int32_t value) { return value; }

    /// @name Host identity
    virtual bool getHostVendorString(char* text);
    // No size goes with text, so the caller must supply a buffer large enough for the host's
    // longest product name.
    virtual bool getHostProductString(char* text);
    virtual int32_t getHostVendorVersion();
    virtual VstIntPtr hostVendorSpecific(int32_t arg1, VstIntPtr arg2, void* ptr, float opt);
    virtual bool canHostDo(char* text);
    virtual int32_t getHostLanguage();

    /// @name Plug-in identity
    virtual void isSynth(bool state) { setFlag(effectFlagIsSynth, state); }
    // Sets the descriptor flag only. getGetTailSize is answered separately, so a plug-in using
    // both has to keep them consistent.
    virtual void noTail(bool state) { setFlag(effectFlagNoTail, state); }
    // In VST 2, 0 means that no tail is stated, while 1 means there is none.
    virtual int32_t getGetTailSize() { return 0; }
    virtual void* getDirectory();
    virtual bool getEffectName(char* name);
    virtual bool getVendorString(char* text);
    virtual bool getProductString(char* text);
    virtual int32_t getVendorVersion() { return 0; }
    virtual VstIntPtr vendorSpecific(int32_t arg1, VstIntPtr arg2, void* ptr, float opt);
    // Answers 1 for yes, -1 for no and 0 for unknown. resume calls this with
    // "receiveVstMidiEvent", so the answer also decides whether a non-synth asks for MIDI.
    virtual int32_t canDo(char* text);
    virtual int32_t getVstVersion() { return kVstVersion; }
    virtual int32_t getPlugCategory();

    /// @name MIDI programs
    virtual int32_t getMidiProgramName(int32_t channel, MidiProgramName* name);
    virtual int32_t getCurrentMidiProgram(int32_t channel, MidiProgramName* name);
    virtual int32_t getMidiProgramCategory(int32_t channel, MidiProgramCategory* category);
    virtual bool hasMidiProgramsChanged(int32_t channel);
    virtual bool getMidiKeyName(int32_t channel, MidiKeyName* keyName);

    /// @name Display and editor window
    virtual bool updateDisplay();
    virtual bool sizeWindow(int32_t width, int32_t height);
    virtual bool openFileSelector(VstFileSelect* selector);
    // Pass the same record that openFileSelector filled, so that the host can release what it
    // allocated for it.
    virtual bool closeFileSelector(VstFileSelect* selector);
    // A shell plug-in returns the next sub-plug-in's ID on each call; 0 ends the listing, so the
    // default lists none.
    virtual int32_t getNextShellPlugin(char* name);

    /// @name Speaker arrangements; channel counts outside 0..maxArrangementChannels fail
    static constexpr int32_t maxArrangementChannels = 256;
    // On entry *arrangement must be null or a record made here, because the old one is freed. The
    // caller owns the result and releases it with deallocateArrangement.
    virtual bool allocateArrangement(VstSpeakerArrangement** arrangement, int32_t channels);
    virtual bool deallocateArrangement(VstSpeakerArrangement** arrangement);
    virtual bool copySpeaker(VstSpeakerProperties* to, VstSpeakerProperties* from);
    // Start with *to set to null or to an earlier result. After success the caller owns the copy,
    // which shares no memory with from.
    virtual bool matchArrangement(VstSpeakerArrangement** to, VstSpeakerArrangement* from);

    /// @name Offline processing
    virtual bool offlineRead(VstOfflineTask* task, int32_t option, bool readSource);
    virtual bool offlineWrite(VstOfflineTask* task, int32_t option);
    // count is the number of files in the array, and newCount is how many of them are to be
    // created.
    virtual bool offlineStart(VstAudioFile* files, int32_t count, int32_t newCount);
    virtual int32_t offlineGetCurrentPass();
    virtual int32_t offlineGetCurrentMetaPass();
    virtual bool offlineNotify(VstAudioFile* files, int32_t count, bool start);
    virtual bool offlinePrepare(VstOfflineTask* tasks, int32_t count);
    virtual bool offlineRun(VstOfflineTask* tasks, int32_t count);
    virtual int32_t reservedQueryA() { return 0; }
    virtual int32_t reservedQueryB() { return 0; }

    /// @name Older host services
    virtual void wantEvents(int32_t filter = 1);
    virtual int32_t tempoAt(int32_t position);
    virtual int32_t getNumAutomatableParameters();
    virtual int32_t getParameterQuantization();
    virtual int32_t getNumCategories() { return 1; }
    virtual bool copyProgram(int32_t destination);
    virtual bool needIdle();
    virtual AEffect* getPreviousPlug(int32_t input);
    virtual AEffect* getNextPlug(int32_t output);
    virtual void inputConnected(int32_t index, bool state);
    virtual void outputConnected(int32_t index, bool state);
    virtual int32_t willProcessReplacing();
    virtual void wantAsyncOperation(bool state) { setFlag(effectFlagAsync, state); }
    virtual void hasExternalBuffer(bool state) { setFlag(effectFlagExternalBuffer, state); }
    virtual int32_t reportCurrentPosition() { return 0; }
    virtual float* reportDestinationBuffer() { return nullptr; }
    virtual void setOutputSamplerate(float rate);
    virtual VstSpeakerArrangement* getInputSpeakerArrangement();
    virtual VstSpeakerArrangement* getOutputSpeakerArrangement();
    virtual void* openWindow(void* window);
    virtual bool closeWindow(void* window);
    virtual void setBlockSizeAndSampleRate(int32_t size, float rate);
    virtual bool getErrorText(char* text);
    virtual void* getIcon() { return nullptr; }
    virtual bool setViewPosition(int32_t x, int32_t y);
    virtual int32_t fxIdle() { return 0; }
    virtual bool keysRequired() { return false; }
    // The caller owns nativePath, and its content counts only after a true result.
    virtual bool getChunkFile(void* nativePath);
};
