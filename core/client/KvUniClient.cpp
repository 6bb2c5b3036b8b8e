// Construction, destruction and processing set-up of the plug-in core.
#include "core/client/KvUniClient.h"

#include "core/base/KvBaseLibrary.h"
#include "core/client/KvEditorFactory.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "platform/KvCodeResidency.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>

namespace
{
// Limits passed to kvCopyString for the texts the host asks for; the product name shares the
// vendor limit.
constexpr int32_t kEffectNameBytes = 32;
constexpr int32_t kVendorBytes = 64;

// Gives the engine addresses of the client's own members instead of copies, so the engine must not
// outlive the client. It runs in the constructor's initialiser list, before buildParameterTables
// has filled the arrays, so their contents must not be read here.
PtEngineHost engineHostOf(KvUniClient& client)
{
    return {&client.handOver,
            &client.LinkLoopbar,
            &client.prioritizeAutomation,
            client.laneParamBase,
            client.lastAutomationValues,
            client.parameterValues,
            KvUniClient::kNumParams,
            &client.Random,
            &client.patternChangeCounter};
}
} // namespace

// The order of the steps matters: the engine exists before the edit context connects to it, the
// context before the editor is made, and the parameter tables are filled before settings and
// presets change them.
KvUniClient::KvUniClient(audioMasterCallback hostCallback, PtUnitMaker unitMaker,
                         bool customOpcodeEnabled)
    : KvPluginBase(hostCallback, 0, kNumParams, customOpcodeEnabled),
      systemInfo(&resetRegionList, &effectList, this),
      engine(std::make_unique<PtPatternEngine>(&systemInfo, engineHostOf(*this), unitMaker))
{
    // The same object as engine, seen through its concrete type. The static cast holds because the
    // initialiser list has just made a PtPatternEngine; replaceEngine has to test the type
    // instead.
    patternEngine = static_cast<PtPatternEngine*>(engine.get());
    detectHostKind();
    systemInfo.setStepsPerBeat(1.0);
    systemInfo.cycleActive = 0;
    systemInfo.cycleEnd = 0;

    sizeDryBuffers(512);
    bypassFadeLength = 512;
    buildParameterTables();
    editContext = std::make_unique<PtGuiHelper>();
    editContext->connect(this, nullptr, patternEngine);
    buildParameterLayout();

    setUniqueID(kUniqueId);
    setNumInputs(2);
    setNumOutputs(2);
    canProcessReplacing(true);
    programsAreChunks(true);

    workLeft.aligned = workRight.aligned = 1;
    workLeft.allocate(kInitialWorkFrames);
    workRight.allocate(kInitialWorkFrames);

    AEffEditor* created = makeEditor(this);
    // The editor pointer is kept in three places, and shutDownEditor clears the same three.
    systemInfo.editor = created;
    KvPluginBase::editor = created;
    setEditor(created);

    initialiseHostContext();
    initSettings(productName(), false, 0);
    mirrorParameterValues(); // a default preset, when loaded, mirrors its own
    setUpPresets();

    // The base class was constructed with 0 programs. The real counts are entered here both in the
    // members and in cEffect, the structure the host reads.
    numPrograms = kNumPrograms;
    numParams = kNumParams;
    cEffect.numPrograms = kNumPrograms;
    cEffect.numParams = kNumParams;
    setBlockSize(1024);
    // Set last, so a thread that sees true finds every step above done.
    constructed.store(true);
}

KvUniClient::~KvUniClient()
{
    // The editor's timer and views may read the engine: they go first.
    shutDownEditor();
    shutDownPresets();
    // Buffers and engine are freed only once busyCount has dropped to 0. The wait has no time
    // limit, so whoever raises the count must lower it again.
    while (busyCount.load() != 0)
        std::this_thread::yield();
    workLeft.release();
    workRight.release();
    // Released by hand while the members it points to through engineHostOf still exist.
    engine.reset();
}

void KvUniClient::shutDownEditor()
{
    // A local copy is needed because setEditor(nullptr) clears the member before the object is
    // deleted. The pointers are cleared first, so nobody can reach a deleted editor through them.
    // A second call finds null and does nothing.
    AEffEditor* owned = AudioEffect::editor;
    if (owned == nullptr) return;
    owned->stopTimer();
    if (owned->isOpen()) owned->close();
    setEditor(nullptr);
    KvPluginBase::editor = nullptr;
    systemInfo.editor = nullptr;
    delete owned;
}

void KvUniClient::buildParameterTables()
{
    for (int32_t i = 0; i < kNumParams; ++i)
    {
        parameterValues[i] = 0.0f;
        // -1 marks a parameter for which no automation has been seen, as 0 is a valid value.
        lastAutomationValues[i] = -1.0f;
        parameterState[i] = 0;
    }
}

void KvUniClient::initialiseHostContext()
{
    // Effects size their tempo-length buffers from these broadcasts.
    systemInfo.setControlInterval(32);
    // A beat lasts 0.75 s at 80 and 0.5 s at 120, so the first broadcast asks for the longer
    // buffers. The second leaves 120 as the starting tempo.
    systemInfo.applyTempo(80.0);
    notifyTempoChanged(effectList);
    systemInfo.applyTempo(120.0);
    notifyTempoChanged(effectList);
}

// The largest block all buffers can take. Each can fail to grow on its own, so the smallest
// counts: work buffers of 1024 with dry buffers of 512 give 512.
int32_t KvUniClient::preparedFrames() const
{
    const int64_t work = std::min(workLeft.capacity, workRight.capacity);
    return static_cast<int32_t>(std::min<int64_t>(work, dryInputCapacity));
}

void KvUniClient::sizeWorkBuffers(int32_t frames)
{
    // A failed growth keeps the old buffers; the audio path then runs in smaller slices.
    workLeft.resize(frames);
    workRight.resize(frames);
}

void KvUniClient::sizeDryBuffers(int32_t frames)
{
    if (dryInputCapacity >= frames) return;
    try
    {
        // Both vectors are allocated before either is swapped in. If the second allocation throws,
        // the old pair and its capacity still match.
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(static_cast<std::size_t>(frames));
        dryInputLeft.swap(left);
        dryInputRight.swap(right);
        dryInputCapacity = frames;
    }
    catch (const std::bad_alloc&)
    {
        std::fprintf(stderr, "Parvatone2: no memory for %d-sample blocks\n", frames);
    }
}

void KvUniClient::applyBlockSizeToContext(int32_t frames)
{
    // Effects are told only about a real change, so repeated calls with the same size cost them
    // nothing.
    if (systemInfo.blockSize != frames)
    {
        systemInfo.blockSize = frames;
        notifyBlockSizeChanged(effectList);
    }
}

void KvUniClient::setBlockSize(int32_t frames)
{
    if (frames <= 0) return;
    KvStateWriteGuard guard(handOver); // two set-up threads must not interleave here
    AudioEffect::setBlockSize(frames);
    // The host's own figure goes to the base class unchanged; buffers and effects get the capped
    // one.
    const int32_t prepared = std::min(frames, kMaxPreparedBlock);
    sizeWorkBuffers(prepared);
    applyBlockSizeToContext(prepared);
    sizeDryBuffers(prepared);
}

void KvUniClient::resume()
{
    audioActive = 1;
    wantEvents(1);
    KvStateWriteGuard guard(handOver);
    // Sizes are prepared again from the stored block size. The lower limit of 1 keeps a zero or
    // negative size away from the buffers.
    const int32_t frames = std::clamp(getBlockSize(), 1, kMaxPreparedBlock);
    sizeWorkBuffers(frames);
    applyBlockSizeToContext(frames);
    // The rings take their memory only once the instance is to run, and the code
    // the audio thread will run is mapped now rather than on its first use there.
    notifyMakeResident(effectList);
    kvMakeOwnCodeResident();
}

void KvUniClient::suspend()
{
    // Cleared before the guard is requested: fadeToDry sees 0 and does not wait for a ramp that no
    // block will run. The regions are then reset with the audio thread held out.
    audioActive = 0;
    KvStateWriteGuard guard(handOver);
    applyResetRegions(resetRegionList);
}

void KvUniClient::setSampleRate(float rate)
{
    if (!std::isfinite(rate) || rate <= 0.0f)
    {
        std::fprintf(stderr, "Parvatone2: ignored sample rate %g\n", static_cast<double>(rate));
        return;
    }
    KvStateWriteGuard guard(handOver); // two set-up threads must not interleave here
    AudioEffect::setSampleRate(rate);
    // One bypass crossfade lasts 10 ms of the rate just passed.
    const double fade = std::floor(static_cast<double>(rate) * 0.01);
    // 44100 Hz gives 441 samples and 48000 Hz gives 480. A rate below 100 would floor to 0, so the
    // length is kept at 1 or more.
    bypassFadeLength = static_cast<int32_t>(std::clamp(fade, 1.0, 1e6));
    // An unchanged rate ends here, so effects are not notified again and sounding lanes are not
    // stopped.
    if (rate == systemInfo.sampleRate)
    {
        sampleRateAccepted = true; // the context only ever holds an accepted rate
        return;
    }

    // A refused rate is recorded and logged but does not end the call; the steps below then work
    // with the rate the context still holds.
    const bool accepted = systemInfo.applySampleRate(rate);
    sampleRateAccepted = accepted;
    if (!accepted)
        std::fprintf(stderr, "Parvatone2: sample rate %g Hz is outside 11050..196000 Hz\n",
                     static_cast<double>(rate));
    systemInfo.updateStepLength();
    notifySampleRateChanged(effectList);
    // While suspended this is left to resume, which makes the same call.
    if (audioActive != 0) notifyMakeResident(effectList);
    engine->updateEnvelopeCoefficients();
    engine->stopAllLanes();
}

void KvUniClient::initSettings(const char* productKey, bool flag, int32_t value)
{
    (void)flag;
    (void)value;
    (void)productKey;
    loadUserSettings();
}

// Only posts a request; applyInternalClockRunning makes the actual change. Both ignore the call
// while host sync is on.
void KvUniClient::setInternalClockRunning(bool run)
{
    if (hostSync != 0.0f) return;
    clockRequest.exchange(run ? 1 : 0);
}

void KvUniClient::applyInternalClockRunning(bool run)
{
    if (hostSync != 0.0f) return;
    const bool wasRunning = internalClockRunning != 0;
    // With RetrigManualClock at 0, a repeated start or stop does nothing. When it is set, a start
    // while already running goes back to the first step, and a repeated stop stops the lanes
    // again.
    if (run == wasRunning && RetrigManualClock == 0) return;
    if (!run)
        engine->stopAllLanes();
    else if (!wasRunning || RetrigManualClock != 0)
    {
        engine->restartSteps();
        // Every copy of the position goes back to 0 together with the steps, so the engine and the
        // context start from the same point.
        internalPpq = 0.0;
        songPosition = 0.0;
        systemInfo.ppqPosition = 0.0;
        systemInfo.ppqPositionF = 0.0f;
        systemInfo.playing = 1.0f;
    }
    internalClockRunning = run ? 1 : 0;
}

void KvUniClient::replaceEngine(std::unique_ptr<KvBlockEngine> newEngine)
{
    if (!newEngine) return;
    // Declared outside the guarded block so that the old engine is destroyed after the guard is
    // released, and its destructor does not prolong the time audio is held out.
    std::unique_ptr<KvBlockEngine> old;
    {
        KvStateWriteGuard guard(handOver);
        old = std::move(engine);
        engine = std::move(newEngine);
        // Gives null for an engine of another type. State writing then leaves out the engine
        // section, and parse refuses every stream.
        patternEngine = dynamic_cast<PtPatternEngine*>(engine.get());
        editContext->engine = patternEngine;
    }
}

void KvUniClient::showAboutView()
{
    if (AudioEffect::editor != nullptr) AudioEffect::editor->showAboutView();
}

void KvUniClient::openManualFolder()
{
    if (AudioEffect::editor != nullptr) AudioEffect::editor->openManualFolder();
}

void KvUniClient::setEditorTextEditing(bool editing)
{
    if (AudioEffect::editor != nullptr) AudioEffect::editor->setTextEditing(editing);
}

KvDialogSlot* KvUniClient::dialogSlot()
{
    return AudioEffect::editor != nullptr ? AudioEffect::editor->dialogSlot() : nullptr;
}

bool KvUniClient::isEditorTextEditing()
{
    return AudioEffect::editor != nullptr && AudioEffect::editor->isTextEditing();
}

bool KvUniClient::getEffectName(char* name)
{
    kvCopyString(name, "Parvatone2", kEffectNameBytes);
    return true;
}

bool KvUniClient::getVendorString(char* text)
{
    kvCopyString(text, "Korvane", kVendorBytes);
    return true;
}

bool KvUniClient::getProductString(char* text)
{
    kvCopyString(text, "Parvatone2", kVendorBytes);
    return true;
}

// Answers follow the plug-in interface's convention: 1 for yes, -1 for no, 0 for not known. So
// "sendVstEvents" gives -1, and a text in neither list gives 0.
int32_t KvUniClient::canDo(char* text)
{
    if (text == nullptr) return 0;
    for (const char* yes :
         {"receiveVstEvents", "receiveVstMidiEvent", "plugAsSend", "supportsViewDpiScaling"})
        if (std::strcmp(text, yes) == 0) return 1;
    for (const char* no : {"LiveWithoutToolbar", "sendVstEvents", "sendVstTimeInfo"})
        if (std::strcmp(text, no) == 0) return -1;
    return 0;
}
