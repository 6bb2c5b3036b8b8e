#pragma once
// Preset files (kvpt: a whole state without settings) and effect presets (kves:
// one zone of one lane), the program bookkeeping around them and the one
// program-change loader worker.
//
// Files are untrusted: every load checks the file's length against the words it
// claims and either applies completely or changes nothing. Saves replace files
// atomically, so a failed save leaves the old file as it was.
//
// Threads: loads and saves run on the UI thread, program-change loads on the
// process's worker; one mutex serialises them. The worker never calls into the
// host or the GUI: its messages wait in the message service's queue and its
// refresh request in takeUiWork.

#include "core/base/KvHandOver.h"
#include "core/chunk/KvChunk.h"
#include "core/model/PtParameterData.h"
#include "core/presets/KvPresetLibrary.h"
#include "platform/KvWorker.h"

#include <functional>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

/// What the preset files need from the plug-in core.
class KvDialogSlot;

class KvPresetHost
{
public:
    virtual ~KvPresetHost() = default;

    /// Applies a preset held in a memory chunk whose header has not been read yet
    /// (chunk.path is the file), without the settings block: completely or not at all.
    /// May run on the loader worker, so it must not call into the host or the GUI.
    virtual bool applyPresetChunk(KvChunk& chunk, bool quiet) = 0;
    /// Writes the state without settings, compressed, header included; the stream ends
    /// at the chunk's cursor.
    virtual bool writePresetState(KvChunk& chunk) = 0;
    /// Writes the short zone record of the lane's selected zone at the cursor; false
    /// when no zone is selected.
    virtual bool writeEffectZone(int lane, KvChunk& chunk) = 0;
    /// Reads a short zone record at the cursor into the lane's selected (or default)
    /// zone, completely or not at all.
    virtual bool applyEffectZone(int lane, KvChunk& chunk) = 0;
    /// The name the lane's effect unit was given.
    virtual std::string effectName(int lane) = 0;
    /// Raised while a file dialog runs, so the editor passes every key on to it.
    virtual void setEditorTextEditing(bool editing) { (void)editing; }
    /// The open editor's dialog slot: dialogs then run while the editor goes on and
    /// answer in its idle. Null without an open editor (dialogs are waited for).
    virtual KvDialogSlot* dialogSlot() { return nullptr; }

    /// @name Program bookkeeping
    /// The host keeps the one copy of the loaded program's name, its bank and its
    /// index in that bank; these may be called on the loader worker.
    /// @{
    virtual std::string loadedProgramName() const = 0;
    virtual void setLoadedProgramName(const std::string& name) = 0;
    virtual int loadedBank() const = 0;
    virtual void setLoadedBank(int bank) = 0;
    virtual int loadedProgram() const = 0;
    virtual void setLoadedProgram(int program) = 0;
    /// @}
};

/// Yields the processor until ms milliseconds have passed on the steady clock; never
/// sleeps. Answers the number of yields (at least one).
int waitMilliseconds(double ms, void (*yieldFn)() = nullptr);

class KvPresets
{
public:
    static constexpr std::uint32_t effectPresetVersion = 1001;
    static constexpr std::size_t effectHeaderWords = 6;
    /// Short zone record: reserved word, then 8 x (parameter record, option word).
    static constexpr std::size_t zoneRecordWords = 1 + 8 * (PtParameterData::recordWords + 1);
    static_assert(zoneRecordWords == 369, "effect preset files hold 369-word zone records");
    /// The same in files whose header version stores the short parameter records.
    static constexpr std::size_t oldZoneRecordWords =
        1 + 8 * (PtParameterData::shortRecordWords + 1);
    static constexpr const char* loadCaption = "Load Preset";

    KvPresets(KvPresetHost& host, KvPresetLibrary& library, KvHandOver& handOver);
    ~KvPresets();
    KvPresets(const KvPresets&) = delete;
    KvPresets& operator=(const KvPresets&) = delete;

    /// The content folder (ends with '/'): presets live in "Presets/", effect presets
    /// in "Effect Presets/<effect>/".
    void setContentPath(const std::string& path);
    std::string contentPath() const;

    /// @name UI thread
    /// @{
    /// Loads a kvpt file; an empty path asks with the open dialog. A cancelled dialog or
    /// the answer "EMPTY" loads nothing and answers true. In an open editor the dialog
    /// runs while the editor goes on and the file loads when it answers (true meanwhile).
    bool loadPresetFile(const std::string& path, bool quiet);
    /// Saves the state as a kvpt file; an empty path asks with the save dialog. False when
    /// nothing was saved (the old file, if any, is unchanged). When the dialog runs in the
    /// editor's slot the answer is false and saved learns the outcome from the editor's
    /// idle (never, when the editor closes first); otherwise saved is called before this
    /// returns.
    bool savePresetFile(const std::string& path, std::function<void(bool)> saved = {});
    /// Loads "default.kvpt" from the preset folder, quietly.
    bool loadDefaultPreset();
    /// Saves the lane's selected zone; answers the preset's name, or "" when nothing was
    /// saved. An empty path asks with the save dialog, answered as savePresetFile's.
    std::string saveEffectPreset(int lane, const std::string& path = {},
                                 std::function<void(const std::string&)> saved = {});
    /// Loads an effect preset into the lane; answers its name, or "Load Preset". An empty
    /// path asks with the open dialog (in an open editor: loaded when it answers).
    std::string loadEffectPreset(int lane, const std::string& path = {});
    std::string effectPresetFolder(int lane) const;
    /// Steps to program n of the current bank, over bank ends, and loads it.
    void setProgram(int n);
    /// Whether a load since the last call asks the host and the editor to re-read the
    /// state (the UI timer polls it).
    bool takeUiWork();
    /// @}

    /// Any thread, the audio thread included (lock-free, no allocation): asks the worker
    /// to load program n of "Midi Programs". The newest request wins; none is lost.
    void requestProgram(int n);
    /// The worker's load of one request.
    void deferredPresetLoad(int program);

    /// The host's bookkeeping (see KvPresetHost).
    int currentBank() const { return host.loadedBank(); }
    int curProgram() const { return host.loadedProgram(); }
    std::string programName() const { return host.loadedProgramName(); }

private:
    bool loadLocked(const std::string& path, bool quiet);
    bool savePresetTo(const std::string& path);
    std::string saveEffectPresetTo(int lane, const std::string& path);
    std::string loadEffectPresetFrom(int lane, const std::string& path);
    bool applyEffectPreset(int lane, KvChunk& file);
    bool applyEntryWords(const KvPresetEntry& entry);
    void noteLoaded(const std::string& path);
    void updateLibraryAfterSave(const std::string& path);
    static void loaderTask(void* self);

    KvPresetHost& host;
    KvPresetLibrary& library;
    KvHandOver& handOver;

    std::mutex loadMutex; // one load or save at a time, UI thread or worker

    mutable std::mutex contentMutex;
    std::string content;

    std::atomic<bool> uiRefresh{false};
    KvWorkerTask loader; // last: unregistered (and waited for) first
};
