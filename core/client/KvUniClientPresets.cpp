// The core's side of preset files: the library and the presets object it owns, the
// state and zone access the preset files need, and the UI-thread work the loader
// worker leaves behind.
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/effect/KvEffect.h"
#include "core/presets/KvEffectPresetFile.h"
#include "core/presets/KvPresetLibrary.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtPatternEngine.h"
#include "platform/KvMessages.h"
#include "platform/KvWorker.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
constexpr int kPresetMinimumVersion = 3;
constexpr int kPresetPayloadMagic = 554534;
constexpr int kMakerHostKind = 1; // the maker's own host sets the sound itself

void sortBankFolders(std::vector<KvDirHelper>& folders)
{
    std::sort(folders.begin(), folders.end(), specialLastRecordLess);
}
} // namespace

void KvUniClient::setUpPresets()
{
    ownedPresetLibrary =
        std::make_unique<KvPresetLibrary>("kvpt", kPresetMinimumVersion, kPresetPayloadMagic);
    presetLibrary = ownedPresetLibrary.get();
    presets = std::make_unique<KvPresets>(*this, *presetLibrary, handOver);
    programLoader = presets.get();

    // Before the scan, as ever: the default preset's folder is not a bank yet.
    if (getHostKind() != kMakerHostKind) presets->loadDefaultPreset();

    presetLibrary->namesOnly = true;
    presetLibrary->sortCallback = sortBankFolders;
    const std::string content = presets->contentPath();
    if (!content.empty()) presetLibrary->scanLibrary(content + "Presets/", false);
}

void KvUniClient::shutDownPresets()
{
    // Holding the loader flag ourselves, no program change can start the loader again;
    // one that is running finishes first.
    programLoader = nullptr;
    while (!KvHandOver::raise(handOver.programLoaderRunning))
        std::this_thread::yield();
    presets.reset(); // also waits while the worker is still inside the loader task
    presetLibrary = nullptr;
    ownedPresetLibrary.reset();
}

void KvUniClient::runUiThreadWork()
{
    drainQueuedMessages();
    if (randomizeRequest.exchange(false)) randomizeCurrentPattern();
    bool refresh = hostRefreshRequest.exchange(false);
    if (presets != nullptr && presets->takeUiWork())
    {
        refresh = true;
        requestEditorRedraw();
    }
    if (refresh && constructed.load()) updateDisplay();
}

VstIntPtr KvUniClient::dispatcher(int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                  float opt)
{
    if (opcode == effectOpEditIdle) runUiThreadWork();
    return KvPluginBase::dispatcher(opcode, index, value, ptr, opt);
}

// --- KvPresetHost ------------------------------------------------------------------------

bool KvUniClient::applyPresetChunk(KvChunk& chunk, bool quiet)
{
    // The worker never calls into the host (runUiThreadWork refreshes it later), nor does
    // construction: the adapter is not ready to be called back yet.
    const bool notifyHost = constructed.load() && !kvWorker().isWorkerThread();
    return applyPresetChunk(chunk, false, quiet, notifyHost);
}

bool KvUniClient::writePresetState(KvChunk& chunk)
{
    writeState(chunk, false, true);
    return !chunk.hasError() && chunk.cursor >= kKvChunkHeaderWords;
}

bool KvUniClient::writeEffectZone(int lane, KvChunk& chunk)
{
    (void)lane; // the selection decides which zone is written
    // State loads replace the selection under this mutex.
    std::lock_guard<std::recursive_mutex> lock(handOver.stateWriterMutex);
    if (patternEngine == nullptr) return false;
    return KvEffectPresetFile(*patternEngine, *editContext, &handOver).writeSelectedZone(chunk);
}

bool KvUniClient::applyEffectZone(int lane, KvChunk& chunk)
{
    bool applied;
    {
        std::lock_guard<std::recursive_mutex> lock(handOver.stateWriterMutex);
        if (patternEngine == nullptr) return false;
        KvEffectPresetFile file(*patternEngine, *editContext, &handOver);
        applied = file.applyZoneRecord(lane, chunk, applyToAllZones);
    }
    if (applied) requestEditorRedraw();
    return applied;
}

std::string KvUniClient::effectName(int lane)
{
    if (patternEngine == nullptr || lane < 0 || lane >= kNumLanes) return {};
    const KvEffect* unit = patternEngine->laneEffects[lane];
    if (unit == nullptr) return {};
    return std::string(unit->name, strnlen(unit->name, sizeof unit->name));
}

std::string KvUniClient::loadedProgramName() const
{
    std::lock_guard<std::recursive_mutex> lock(const_cast<KvHandOver&>(handOver).stateWriterMutex);
    return programName;
}

void KvUniClient::setLoadedProgramName(const std::string& name)
{
    std::lock_guard<std::recursive_mutex> lock(handOver.stateWriterMutex);
    programName = name;
}

bool KvUniClient::programChangeAllowed() const
{
    return ignorePrgChange == 0 && programLoader != nullptr &&
           handOver.midiTableSwapping.load() == 0;
}

bool KvUniClient::requestProgramLoad(int32_t program)
{
    if (programLoader == nullptr) return false;
    programLoader->requestProgram(program);
    return true;
}

bool KvUniClient::programLoadFinished() const
{
    return handOver.programLoaderRunning.load() == 0 && handOver.pendingProgram.load() < 0;
}

std::vector<std::string> KvUniClient::midiProgramNames(int32_t max) const
{
    std::vector<std::string> names;
    const KvPresetLibrary* library = presetLibrary;
    if (library == nullptr) return names;
    const int bank = library->midiProgramsBank();
    const int count = bank < 0 ? 0 : std::min(library->entryCount(bank), int(max));
    for (int i = 0; i < count; ++i)
        names.push_back(library->presetName(bank, i));
    return names;
}
