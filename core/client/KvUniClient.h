#pragma once
// The plug-in core: one object per plug-in instance, created, driven and deleted by the
// VST3 adapter through the VST2-style interface. It owns the host context, the undo
// history, the effect and reset-region lists, the pattern engine and the editor.
//
// Threads: construction, destruction, setBlockSize, setSampleRate, resume and suspend run
// on the host's UI / set-up thread; processReplacing (and processEvents) on the audio
// thread. Writers of anything the audio thread reads use a KvStateWriteGuard on handOver.

#include "core/base/KvHandOver.h"
#include "core/chunk/KvChunk.h"
#include "core/edit/KvEditTarget.h"
#include "core/edit/KvUndoStack.h"
#include "core/edit/PtEditFacade.h"
#include "core/effect/KvEffectList.h"
#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvResetRegion.h"
#include "core/effect/PtSystemInfo.h"
#include "core/midi/KvMidiAssignment.h"
#include "core/midi/KvMidiEventQueue.h"
#include "core/midi/KvMidiLearn.h"
#include "core/model/PtLaneKinds.h"
#include "core/plugin/KvPluginBase.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/KvBlockEngine.h"
#include "core/sequencer/KvDryWetMixer.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PtGuiHelper;
class PtPatternEngine;
struct PtEngineOverview;

class alignas(32) KvUniClient : public KvPluginBase,
                                public KvPresetHost,
                                public KvEditTarget,
                                public PtEditHost
{
public:
    static constexpr int32_t kNumParams = ptLaneHostParameterCount;
    // Hosts store automation by index: the layout must never shift.
    static_assert(kNumParams == 123);
    static constexpr int32_t kNumPrograms = 128;
    static constexpr int32_t kNumLanes = ptLaneKindCount;
    static constexpr int32_t kUniqueId = kvFourCC('k', 'v', 'p', 't');
    /// Delta that stands for "no MIDI event pending".
    static constexpr int32_t kNoPendingEvent = 1000000;
    /// Work and dry buffers never grow past this; longer host blocks run in slices.
    static constexpr int32_t kMaxPreparedBlock = 65536;
    /// Work buffers keep this much room beyond the nominal block (1024 + 24).
    static constexpr int32_t kInitialWorkFrames = 1048;
    /// The units run at a host tempo held to this range (their rings are sized for its
    /// slow end); the steps follow the host beyond it.
    static constexpr double kMinHostTempo = 45.0;
    static constexpr double kMaxHostTempo = 500.0;

    /// unitMaker makes the lanes' effect units (the product's: ptMakeLaneUnit).
    KvUniClient(audioMasterCallback hostCallback, PtUnitMaker unitMaker,
                bool customOpcodeEnabled = false);
    ~KvUniClient() override;

    /// @name Processing set-up (UI / set-up thread)
    void setBlockSize(int32_t frames) override;
    void setSampleRate(float rate) override;
    void resume() override;
    void suspend() override;
    /// False when the last setSampleRate asked for a rate outside 11050..196000 Hz; the
    /// host context then kept its previous rate.
    bool isSampleRateAccepted() const { return sampleRateAccepted.load(); }

    /// @name Audio thread
    void processReplacing(float** inputs, float** outputs, int32_t frames) override;
    /// A host parameter change for the next block the hand-over admits (latest value per
    /// parameter wins), so it never interleaves with a state load.
    void postHostParameter(int32_t index, float value);
    /// True while posted changes wait for an admitted block.
    bool hasPostedParameters() const { return postedCount > 0; }

    /// @name Editor services
    void showAboutView() override;
    void openManualFolder() override;
    bool isEditorTextEditing() override;

    /// @name Identity
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    int32_t getVendorVersion() override { return 2040; }
    int32_t getPlugCategory() override { return 1; }
    int32_t canDo(char* text) override;

    /// @name Parameters and programs (KvUniClientParameters.cpp)
    /// The text queries without a size write at most kTextBytes bytes (terminator
    /// included); the sized forms never write at or past text[capacity].
    static constexpr int32_t kTextBytes = 64;
    static constexpr int32_t kRandomizeIndex = 124;
    float getParameter(int32_t index) override;
    /// getParameter for 0 <= index < kNumParams without the virtual call: the component
    /// compares every value with what the host last heard after every block.
    float hostValue(int32_t index) const { return parameterValues[index].load(); }
    void setParameter(int32_t index, float value) override;
    void setParameterAutomated(int32_t index, float value) override;
    bool beginEdit(int32_t index) override;
    bool endEdit(int32_t index) override;
    void getParameterName(int32_t index, char* text) override;
    void getParameterLabel(int32_t index, char* text) override;
    void getParameterDisplay(int32_t index, char* text) override;
    bool getParameterProperties(int32_t index, VstParameterProperties* properties) override;
    void parameterName(int32_t index, char* text, std::size_t capacity) const;
    void parameterDisplay(int32_t index, char* text, std::size_t capacity) const;
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(int32_t category, int32_t index, char* text) override;
    void programNameText(char* text, std::size_t capacity) const;
    void programNameIndexed(int32_t index, char* text, std::size_t capacity) const;
    /// Steps through the preset library and loads the program found (UI thread).
    void setProgram(int32_t program) override;
    /// Stores the program number only (views set the number without loading).
    void storeProgram(int32_t program) final { AudioEffect::setProgram(program); }
    int32_t getProgram() override { return AudioEffect::getProgram(); }
    /// Lane parameter count from the lane's unit (the lane layout follows it).
    static int32_t laneParameterCount(int32_t lane);

    /// Sets the host's view of the parameters from the model: clock, dry/wet, swing,
    /// lane switches, and each lane's effect parameters and lane mix from the current
    /// pattern's default set, so a host echoing them back changes nothing. recordedFirst:
    /// a lane value the host automated reads the value it set last instead.
    void mirrorParameterValues(bool recordedFirst = false);
    /// Host value of lane parameter index as a load gives it: the lane switch, else the
    /// recorded automation value (when >= 0), else the default set's value; kept where
    /// neither speaks (the lane mix, indexes outside the lanes).
    float laneHostValue(int32_t index, const PtEngineOverview& lanes, float recorded,
                        float kept) const;
    /// Gives each lane the values the host automated last, as the host's own changes
    /// would (lane switches excepted: the state holds them). Audio thread held out.
    void playRecordedAutomation();
    /// What a load of this host state chunk would set every host parameter to, without
    /// loading it; values the state does not carry keep theirs. False: refused.
    bool hostValuesOfState(const void* data, int32_t byteSize, float (&values)[kNumParams]);

    /// @name Plug-in state (KvPluginState.cpp)
    int32_t getChunk(void** data, bool isPreset) override;
    /// 1 when the state was applied, 0 when it was refused (nothing changed then).
    int32_t setChunk(void* data, int32_t byteSize, bool isPreset) override;
    /// Validates the whole state, then applies it completely, or changes nothing and
    /// answers false. notifyHost false: the caller is not on the UI thread and the
    /// host's display refresh is left to it.
    bool applyPresetChunk(KvChunk& chunk, bool applySettings, bool quiet,
                          bool notifyHost = true) final;
    /// Two-pass write of the whole state (under the writer mutex).
    void writeState(KvChunk& chunk, bool withSettings, bool compressed) final;
    /// Reads the user settings from the settings store (constructor).
    void loadUserSettings();
    /// Reads the user settings under the product's registry name.
    void initSettings(const char* productKey, bool flag, int32_t value) override;

    /// Starts or stops the internal clock (only while not following the host). From a
    /// non-audio thread the request is posted and the audio thread applies it at the start
    /// of its next block, so a restart is never overwritten by a block in flight.
    void setInternalClockRunning(bool run);
    /// The same, applied at once; audio thread only (MIDI notes, automation).
    void applyInternalClockRunning(bool run);

    /// Asks the editor for a full redraw at its next idle tick. Any thread: it only
    /// raises redrawRequest, which the editor's UI-thread idle turns into a redraw.
    void requestEditorRedraw() final { redrawRequest = 1; }

    /// @name Presets (KvUniClientPresets.cpp)
    /// Runs what other threads left for the UI thread: queued messages, and after a
    /// preset load the host's parameter refresh and a full editor redraw. UI thread: the
    /// editor's idle tick and the adapter's UI timer call it.
    void runUiThreadWork();
    /// Asks the host to re-read parameters at the next runUiThreadWork. Any thread.
    void requestHostRefresh() { hostRefreshRequest.store(true); }
    /// True while this thread is inside processReplacing (learned controllers, notes).
    static bool onAudioThread();
    /// The editor's idle arrives here on the UI thread: UI work runs first.
    VstIntPtr dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                         float opt) override;

    /// @name What the adapter asks (KvUniClientPresets.cpp)
    /// Whether the host reports that it calls process (a load's fade waits only then).
    bool isProcessingRunning() const { return processingRunning != 0; }
    void setProcessingRunning(bool running) { processingRunning = running ? 1 : 0; }
    /// Whether a program change may start a load now: one is not ignored by the user's
    /// setting, a loader exists and no MIDI-learn table is being rebuilt.
    bool programChangeAllowed() const;
    /// Posts a program load to the loader worker (latest wins); false when none runs.
    bool requestProgramLoad(int32_t program);
    /// True once no program load runs or waits.
    bool programLoadFinished() const;
    /// Grows by one with every completed state load.
    int32_t loadCount() const { return stateLoadCounter; }
    /// The names of the "Midi Programs" bank, at most max of them, in program order.
    std::vector<std::string> midiProgramNames(int32_t max) const;

    /// Replaces the pattern engine (UI thread; holds the audio thread out meanwhile).
    void replaceEngine(std::unique_ptr<KvBlockEngine> newEngine);
    KvBlockEngine& getEngine() { return *engine; }
    /// The sequencer, or nullptr while replaceEngine has put another engine in its place.
    PtPatternEngine* getPatternEngine() final { return patternEngine; }

    /// Crossfade increment per sample of the bypass switch.
    float bypassFadeStep() const { return 1.0f / static_cast<float>(bypassFadeLength.load()); }
    int32_t getBypassFadeLength() const { return bypassFadeLength.load(); }
    /// Frames one slice of the audio path may hold (the smaller of the work and dry buffers).
    int32_t preparedFrames() const;

    /// @name MIDI input and MIDI learn (KvUniClientMidi.cpp)
    /// Audio thread: converts and queues the host's MIDI events; answers 1.
    int32_t processEvents(VstEvents* events) override;
    /// Audio thread: false when the queue was full and the event dropped.
    bool queueMidiEvent(const KvMidiEvent& event);
    /// Audio thread: performs one due event.
    void executeMidiEvent(const KvMidiEvent& event);
    /// Audio thread: stores the learned values held for the patterns not playing.
    void flushHeldLearnWrites();
    /// Whether a note-on falls into the "PatternTrig" window.
    bool takesTriggerNote(int32_t note) const;
    /// Whether executing event now would change what the engine does in this block.
    bool changesProcessing(const KvMidiEvent& event) const;
    /// Arms learning: the next controller learns record (UI thread).
    void armMidiLearn(const KvMidiAssignment& record, int32_t target = 0);
    void cancelMidiLearn();
    /// The lowest controller holding the same assignment, or -1 (any non-audio thread).
    int32_t findMidiAssignment(const KvMidiAssignment& record);
    /// Erases the first match of each list (per zone or lane-wide by Midiperzone).
    void removeMidiAssignment(const KvMidiAssignment& record);
    /// Empties all 128 lists.
    void clearMidiAssignments();
    /// Replaces the whole table (state loads, undo); invalid entries are skipped.
    /// Answers the number of entries taken.
    int32_t replaceMidiAssignments(const std::vector<KvMidiAssignmentEntry>& entries) final;
    /// A consistent copy of the table, controllers ascending, list order.
    std::vector<KvMidiAssignmentEntry> copyMidiAssignments() final;

    /// @name The rest of what the undo history reaches (KvEditTarget)
    void hostValuesChanged() final;
    PtGuiHelper* currentEditContext() final { return editContext.get(); }
    float currentSampleRate() final { return float(systemInfo.sampleRate); }
    KvHandOver& writerHandOver() final { return handOver; }
    KvUndoStack& undoHistory() final { return undoStack; }

    /// @name What a knob edit needs of the host side (PtEditHost)
    void automateHost(int32_t index, float value) final { setParameterAutomated(index, value); }
    bool beginHostGesture(int32_t index) final { return beginEdit(index); }
    void endHostGesture(int32_t index) final { endEdit(index); }
    bool automationHolds(int32_t index) const final
    {
        return index >= 0 && index < kNumParams && lastAutomationValues[index] >= 0.0f;
    }
    void markHostEdit(int32_t index, int32_t state) final
    {
        if (index >= 0 && index < kNumParams) parameterState[index] = state;
    }
    bool loopBarLimitsEdits() const final { return LinkLoopbar.load() != 0; }

    /// @name Members the engine, the editor and the views use directly
    PtSystemInfo systemInfo;
    KvUndoStack undoStack;
    KvResetRegionList resetRegionList;
    KvEffectList effectList;
    /// Plug-in-wide dry/wet ("DryWet"); a state load holds it dry around the load.
    KvDryWetMixer mixer;
    std::unique_ptr<KvBlockEngine> engine;
    PtPatternEngine* patternEngine = nullptr;
    /// The editor's edit context (selection, lane colours); the state carries it.
    std::unique_ptr<PtGuiHelper> editContext;
    /// The preset library programs step through (ownedPresetLibrary unless a caller
    /// points it elsewhere).
    KvPresetLibrary* presetLibrary = nullptr;
    std::unique_ptr<KvPresetLibrary> ownedPresetLibrary;
    /// Preset and effect-preset files and the program-change loader.
    std::unique_ptr<KvPresets> presets;
    /// Words of the last getChunk, valid until the next one.
    KvChunk stateChunk;
    std::atomic<uint32_t> lastCompressedSize{0};
    /// Set while the host has the plug-in resumed (audio may flow).
    KvRelaxed<uint8_t> audioActive{0};
    /// Cleared while a host that reports it has stopped calling process; with
    /// audioActive it tells whether a block is due to run a fade.
    KvRelaxed<uint8_t> processingRunning{1};
    /// Name of the loaded preset. The loader worker writes it: read and write it under
    /// handOver.stateWriterMutex.
    std::string programName = "Default";
    std::string presetPath;
    KvRelaxed<int32_t> learnTarget{-1};
    /// Read by the audio thread; written only through the functions above, or by a
    /// writer inside a KvStateWriteGuard.
    KvMidiAssignmentTable midiAssignments;
    KvMidiLearnSlot pendingLearnAssignment;
    KvMidiEventQueue midiQueue; // audio thread only
    /// Loads "Midi Programs" entries for program changes: presets, set at construction
    /// (before processing starts) and cleared at destruction.
    KvPresets* programLoader = nullptr;
    KvRelaxed<int32_t> currentBank{0};
    KvRelaxed<float> parameterValues[kNumParams];
    KvRelaxed<float> lastAutomationValues[kNumParams];
    KvRelaxed<int32_t> parameterState[kNumParams];
    int32_t laneParamBase[kNumLanes] = {};
    struct ParameterMapEntry
    {
        int8_t lane;
        int8_t parameter;
    };
    ParameterMapEntry parameterMap[kNumParams] = {};
    KvRelaxed<double> internalPpq{0.0};
    KvRelaxed<float> hostSync{1.0f};
    KvFloatBuffer workLeft;
    KvFloatBuffer workRight;
    int32_t dryInputCapacity = 0;
    std::vector<float> dryInputLeft;
    std::vector<float> dryInputRight;
    float reservedValue = 2.0f;
    KvRelaxed<float> randomizeLast{0.0f};
    KvRelaxed<int32_t> stateLoadCounter{0};
    KvRelaxed<int32_t> triggerNote{-1};
    KvRelaxed<int32_t> patternChangeCounter{0};

    /// @name User settings (settings panel and registry)
    KvRelaxed<int32_t> CCRecallLock{1};
    KvRelaxed<int32_t> MouseWheelRastered{0};
    KvRelaxed<int32_t> ignorePrgChange{0};
    KvRelaxed<int32_t> prioritizeAutomation{0};
    KvRelaxed<int32_t> RetrigManualClock{1};
    KvRelaxed<int32_t> reservedSetting{0};
    KvRelaxed<int32_t> PatternTrig{1};
    KvRelaxed<int32_t> Midiperzone{0};
    KvRelaxed<int32_t> Random{0};
    KvRelaxed<int32_t> LinkLoopbar{1};

    KvRelaxed<float> applyToAllZones{1.0f};

    /// @name Switches the editor turns
    void toggleApplyToAllZones() { applyToAllZones = 1.0f - applyToAllZones.load(); }
    void setHostSync(float on) { hostSync = on; }
    /// The bank the browser shows as the loaded program's.
    void setCurrentBank(int32_t bank) { currentBank = bank; }
    /// The settings panel's "PatternTrig" and "Random" menus.
    void setPatternTrigger(int32_t mode) { PatternTrig = mode; }
    void setRandomMode(int32_t mode) { Random = mode; }
    /// Forgets the automation recorded for the lanes' parameters: their zones rule again.
    void forgetRecordedAutomation()
    {
        for (int32_t i = ptFixedHostParameters; i < kNumParams; ++i)
            lastAutomationValues[i] = -1.0f;
    }
    KvRelaxed<float> peakLeft{0.0f};
    KvRelaxed<float> peakRight{0.0f};
    KvRelaxed<uint8_t> internalClockRunning{0};
    KvRelaxed<uint8_t> redrawRequest{0};
    KvRelaxed<uint8_t> loadedByProgramChange{0};
    /// blockProcessing, inProcess, midiTableSwapping, programLoaderRunning, pendingProgram
    /// and the writer mutex.
    KvHandOver handOver;

protected:
    /// @name MIDI seam (audio thread)
    /// Executes every queued event that is due now; answers the frames to the next one
    /// that changes processing.
    virtual int32_t executeDueEvents();
    /// Frames until the first pending event that changes processing; kNoPendingEvent
    /// when none does.
    int32_t framesToNextEffectiveEvent() const;
    /// Takes frames off the pending deltas, executes what became due; answers as above.
    virtual int32_t elapseEventFrames(int32_t frames);

    /// The pattern randomizer's entry for the hidden host parameter 124. UI thread: a
    /// rising edge on the audio thread only posts randomizeRequest for runUiThreadWork.
    virtual void randomizeCurrentPattern();
    /// Loads a library entry that holds no words from its file.
    virtual bool loadProgramFile(const std::string& path);

    /// @name KvPresetHost (KvUniClientPresets.cpp)
    bool applyPresetChunk(KvChunk& chunk, bool quiet) override;
    bool writePresetState(KvChunk& chunk) override;
    bool writeEffectZone(int lane, KvChunk& chunk) override;
    bool applyEffectZone(int lane, KvChunk& chunk) override;
    std::string effectName(int lane) override;
    void setEditorTextEditing(bool editing) override;
    KvDialogSlot* dialogSlot() override;
    std::string loadedProgramName() const override;
    void setLoadedProgramName(const std::string& name) override;
    int loadedBank() const override { return currentBank; }
    void setLoadedBank(int bank) override { currentBank = bank; }
    int loadedProgram() const override { return curProgram; }
    void setLoadedProgram(int program) override { storeProgram(program); }

private:
    struct BlockTiming
    {
        int32_t startFrame = 0;
        bool advancing = false; // the song position moves with the samples
    };

    void buildParameterTables();
    void buildParameterLayout();
    void setLaneParameter(int32_t index, float value);
    void applyLaneValue(int32_t index, float value);
    void initialiseHostContext();
    void sizeWorkBuffers(int32_t frames);
    void sizeDryBuffers(int32_t frames);
    void applyBlockSizeToContext(int32_t frames);
    void shutDownEditor();
    /// Construction steps: preset library, default preset, bank scan.
    void setUpPresets();
    /// Destruction: no loader runs or starts afterwards; then presets and library go.
    void shutDownPresets();

    /// @name Steps of processReplacing (KvUniClientProcess.cpp)
    bool readHostTime(int32_t frames, BlockTiming& timing);
    void applyTransport(bool playing);
    void runInternalClock(BlockTiming& timing);
    void applyClockRequest();
    void startBypassFadeIfSwitched();
    void processSlice(float** inputs, float** outputs, int32_t offset, int32_t frames,
                      int32_t& nextEvent, const BlockTiming& timing);
    /// Input to output; samples that are not finite become 0 on the way.
    void copyDry(float** inputs, float** outputs, int32_t offset, int32_t frames);
    void keepDryInput(float** outputs, int32_t offset, int32_t frames);
    void mixDryWet(float* left, float* right, int32_t frames);
    void measurePeaks(const float* left, const float* right, int32_t frames);
    void applyBypassOutput(float* left, float* right, int32_t frames);
    void applyPostedParameters();

    KvRelaxed<int32_t> bypassFadeLength{512};
    int32_t activeFadeLength = 512; // audio thread only: length of the running fade
    int32_t bypassFadeCount = 0;    // audio thread only
    uint8_t bypassState = 0;        // audio thread only
    uint8_t bypassFading = 0;       // audio thread only
    bool hostWasPlaying = false;    // audio thread only
    float blockPeakLeft = 0.0f;     // audio thread only: peaks of the block so far
    float blockPeakRight = 0.0f;
    float postedValue[kNumParams] = {}; // audio thread only: changes waiting for a block
    bool posted[kNumParams] = {};
    int16_t postedIndex[kNumParams] = {};
    int32_t postedCount = 0;
    double songPosition = 0.0; // audio thread only, mirrored into systemInfo
    /// -1 none, 0 stop, 1 run: posted by setInternalClockRunning.
    std::atomic<int32_t> clockRequest{-1};
    std::atomic<bool> sampleRateAccepted{true};
    std::atomic<bool> hostRefreshRequest{false};
    /// A randomize trigger that arrived on the audio thread (latest wins).
    std::atomic<bool> randomizeRequest{false};
    /// Set once construction is done: before that the host is not told of loads.
    std::atomic<bool> constructed{false};
};
