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
// worker; one mutex serialises them. The worker never calls into the host or the
// GUI: it leaves its messages and the refresh request for takeUiWork.

#include "core/KvHandOver.h"
#include "core/KvPresetLibrary.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <string>
#include <thread>
#include <vector>

/// What the preset files need from the plug-in core.
class KvPresetHost
{
public:
    virtual ~KvPresetHost() = default;

    /// Applies a whole preset stream (the file's words, header included, not yet read)
    /// without the settings block. Applies completely or changes nothing. May run on
    /// the loader worker, so it must not call into the host or the GUI.
    virtual bool applyPresetWords(const std::vector<std::uint32_t>& words, const std::string& path,
                                  bool quiet) = 0;
    /// The state without settings, compressed, as a whole stream (header included).
    virtual bool writePresetWords(std::vector<std::uint32_t>& words) = 0;
    /// The short zone record of the lane's selected zone; false when none is selected.
    virtual bool writeEffectZone(int lane, std::vector<std::uint32_t>& record) = 0;
    /// Applies a short zone record to the lane's selected (or default) zone, completely
    /// or not at all.
    virtual bool applyEffectZone(int lane, const std::uint32_t* record, std::size_t words) = 0;
    /// The name the lane's effect unit was given.
    virtual std::string effectName(int lane) = 0;
    /// UI thread only.
    virtual void showMessage(const std::string& text) = 0;
};

/// Yields the processor until ms milliseconds have passed on the steady clock; never
/// sleeps. Answers the number of yields (at least one).
int waitMilliseconds(double ms, void (*yieldFn)() = nullptr);

class KvPresets
{
public:
    static constexpr std::uint32_t effectPresetVersion = 1001;
    static constexpr std::size_t effectHeaderWords = 6;
    static constexpr std::size_t zoneRecordWords = 369;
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
    /// the answer "EMPTY" loads nothing and answers true.
    bool loadPresetFile(const std::string& path, bool quiet);
    /// Saves the state as a kvpt file; an empty path asks with the save dialog. False when
    /// nothing was saved (the old file, if any, is unchanged).
    bool savePresetFile(const std::string& path);
    /// Loads "default.kvpt" from the preset folder, quietly.
    bool loadDefaultPreset();
    /// Saves the lane's selected zone; answers the preset's name, or "" when nothing was
    /// saved. An empty path asks with the save dialog.
    std::string saveEffectPreset(int lane, const std::string& path = {});
    /// Loads an effect preset into the lane; answers its name, or "Load Preset".
    std::string loadEffectPreset(int lane, const std::string& path = {});
    std::string effectPresetFolder(int lane) const;
    /// Steps to program n of the current bank, over bank ends, and loads it.
    void setProgram(int n);
    /// Collects what the worker left for the UI thread: its messages, and whether the
    /// host and the editor must re-read the state.
    bool takeUiWork(std::vector<std::string>& messages);
    /// @}

    /// Any thread, the audio thread included (lock-free, no allocation): asks the worker
    /// to load program n of "Midi Programs". The newest request wins; none is lost.
    void requestProgram(int n);
    /// The worker's load of one request.
    void deferredPresetLoad(int program);

    int currentBank() const;
    int curProgram() const;
    std::string programName() const;

private:
    bool loadLocked(const std::string& path, bool quiet);
    bool applyEffectPresetBytes(int lane, const std::vector<std::uint8_t>& bytes, bool& applied);
    void noteLoaded(const std::string& path);
    void updateLibraryAfterSave(const std::string& path);
    void message(const std::string& text);
    void workerLoop();

    KvPresetHost& host;
    KvPresetLibrary& library;
    KvHandOver& handOver;

    std::mutex loadMutex; // one load or save at a time, UI thread or worker

    mutable std::mutex bookMutex; // guards the bookkeeping below
    std::string content;
    std::string name = "Default";
    int bank = 0;
    int program = 0;
    std::vector<std::string> workerMessages;

    std::atomic<bool> uiRefresh{false};
    std::atomic<bool> quit{false};
    std::counting_semaphore<> wake{0};
    std::thread worker;
};
