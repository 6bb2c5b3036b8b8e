/*
 * Moves whole states and single effect zones between files and the plug-in core, and steps the
 * host through the library's programs. A load reads the file into a chunk, checks its header and
 * claimed length, and only then passes the words to the host; the name, bank and index change
 * after the host accepts them, except in program stepping, which moves first. Loads of whole
 * states, from the UI or the worker, and saves of them share loadMutex, which is taken after a
 * dialog has answered. A successful state load raises a flag that the UI timer polls, so the
 * worker need not touch the editor.
 */
#include "core/presets/KvPresets.h"

#include "core/base/KvBaseLibrary.h"
#include "core/chunk/KvDynamicWriteChunk.h"
#include "core/chunk/KvFileChooser.h"
#include "core/chunk/KvFiles.h"
#include "platform/KvMessages.h"
#include "platform/KvRegistry.h"

#include <chrono>
#include <memory>
#include <thread>

namespace
{
// A whole state with every zone used stays far below this.
constexpr std::size_t maxPresetBytes = std::size_t(64) << 20;
// A complete effect preset is 6 + 369 = 375 words, 1500 bytes, so this limit only stops absurdly
// large files from being read into memory.
constexpr std::size_t maxEffectPresetBytes = std::size_t(1) << 20;
constexpr std::uint32_t minPresetWords = 9;

void reportNoValidFormat()
{
    showMessageFormatted("\t This is no valid %s format!", productName());
}
void reportSaveFailed(const std::string& path)
{
    showMessageFormatted("saving preset to %s failed", path.c_str());
}
void reportWrongFormat()
{
    showMessageFormatted("%s", "Wrong Preset Format!");
}

// What a dialog's flow came to, when it came before the call that started it returned
// (no editor, or a dialog that answers at once); value() is the fallback otherwise.
template <typename T> class Answered
{
public:
    explicit Answered(T fallback) : slot(std::make_shared<T>(std::move(fallback))) {}
    // The dialog's callback holds a copy of this object; copies share slot and flag, so an answer
    // given there reaches the caller's copy. Once value() has run, a late answer is dropped.
    void set(const T& v) const
    {
        if (open && *open) *slot = v;
    }
    T value() const
    {
        *open = false;
        return *slot;
    }

private:
    // Shared ownership, because a callback kept by an open editor can run long after the call that
    // created it has returned.
    std::shared_ptr<T> slot;
    std::shared_ptr<bool> open = std::make_shared<bool>(true);
};
} // namespace

// The clock is checked after the yield, so zero or negative ms still yields once and answers 1.
// The processor stays busy for the whole wait.
int waitMilliseconds(double ms, void (*yieldFn)())
{
    using clock = std::chrono::steady_clock;
    auto end = clock::now() + std::chrono::duration_cast<clock::duration>(
                                  std::chrono::duration<double, std::milli>(ms));
    int yields = 0;
    do
    {
        if (yieldFn != nullptr)
            yieldFn();
        else
            std::this_thread::yield();
        ++yields;
    } while (clock::now() < end);
    return yields;
}

// loader is initialised last, so the mutexes and the refresh flag its task uses exist before the
// task is registered.
KvPresets::KvPresets(KvPresetHost& h, KvPresetLibrary& lib, KvHandOver& ho)
    : host(h), library(lib), handOver(ho), loader(kvWorker(), &KvPresets::loaderTask, this)
{
}

KvPresets::~KvPresets() = default;

void KvPresets::setContentPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(contentMutex);
    content = path;
    appendBackslash(content);
}

// A path set by setContentPath wins over the registry. The registry value is not cached, so each
// call without a set path reads it again; empty means neither source has one. The lock is released
// before the registry is read.
std::string KvPresets::contentPath() const
{
    {
        std::lock_guard<std::mutex> lock(contentMutex);
        if (!content.empty()) return content;
    }
    std::string path;
    if (!readRegistryString("contentpath", path)) return {};
    appendBackslash(path);
    return path;
}

bool KvPresets::takeUiWork()
{
    // Reading and clearing are one atomic step, so a refresh the worker raises at the same moment
    // is either returned now or left for the next poll. Several loads between two polls give one
    // refresh.
    return uiRefresh.exchange(false);
}

bool KvPresets::loadPresetFile(const std::string& path, bool quiet)
{
    if (!path.empty())
    {
        std::lock_guard<std::mutex> lock(loadMutex);
        return loadLocked(path, quiet);
    }
    KvFileChooser chooser;
    chooser.setTextEditing = [this](bool editing) { host.setEditorTextEditing(editing); };
    // In an open editor the file loads when the dialog answers, in its idle; the load
    // asks for the refresh itself.
    Answered<bool> result(true);
    chooser.openDialog(host.dialogSlot(), contentPath() + "Presets/", "kvpt",
                       [this, quiet, result](bool accepted, const std::string& chosen)
                       {
                           bool ok = true;
                           if (accepted && chosen != "EMPTY")
                           {
                               // Locked here and not around the dialog, so the worker can go on
                               // loading programs while the user is choosing.
                               std::lock_guard<std::mutex> lock(loadMutex);
                               ok = loadLocked(chosen, quiet);
                           }
                           result.set(ok);
                       });
    return result.value();
}

bool KvPresets::loadDefaultPreset()
{
    std::string path = contentPath();
    // Without this check an empty content path would give the relative path
    // "Presets/default.kvpt", looked up in whatever the current directory is.
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(loadMutex);
    return loadLocked(path + "Presets/default.kvpt", true);
}

// The caller must hold loadMutex, which is not recursive. Unreadable or too short files fail
// without a message; quiet silences only the wrong-format message here and is passed on to the
// host.
bool KvPresets::loadLocked(const std::string& path, bool quiet)
{
    KvChunk file;
    if (!file.readFromFile(path, maxPresetBytes) || file.dataWords() < kKvChunkHeaderWords)
        return false;
    // This message shows even for quiet loads: the user picked a file that is not ours.
    if (!file.readHeader(true))
    {
        reportNoValidFormat();
        return false;
    }
    if (file.version > std::uint32_t(formatVersion()))
    {
        showMessageFormatted("preset was written with a newer version of %s", productName());
        return false;
    }
    // The claimed length is checked before the copy below relies on it. A file claiming 500 words
    // but holding 400 is refused; one holding 520 is accepted and its last 20 words are left out
    // of the copy.
    if (file.totalWords < minPresetWords || file.totalWords > file.dataWords())
    {
        if (!quiet) reportWrongFormat();
        return false;
    }
    // The host expects a chunk whose header is still unread, but readHeader has already advanced
    // through file. Hence a fresh copy of just the claimed words, with the cursor at 0.
    KvChunk preset;
    preset.copyBytes(file.bytes(), std::size_t(file.totalWords) * 4);
    preset.path = path;
    preset.cursor = 0;
    if (!host.applyPresetChunk(preset, quiet)) return false;
    noteLoaded(path);
    return true;
}

// Finds the preset by its folder's name and its own name, not by full path. With no matching bank
// only the loaded name changes; with a bank that does not list the file, the bank changes and the
// index stays. The refresh flag is raised last, so the poll it triggers comes after the
// bookkeeping.
void KvPresets::noteLoaded(const std::string& path)
{
    std::string loaded = fileNameWithoutExtension(path);
    int found = library.findBank(parentFolderName(path));
    int index = found < 0 ? -1 : library.findPreset(found, loaded);
    host.setLoadedProgramName(loaded);
    if (found >= 0)
    {
        host.setLoadedBank(found);
        if (index >= 0) host.setLoadedProgram(index);
    }
    uiRefresh.store(true);
}

bool KvPresets::savePresetFile(const std::string& path, std::function<void(bool)> saved)
{
    if (!path.empty())
    {
        bool ok = savePresetTo(path);
        if (saved) saved(ok);
        return ok;
    }
    // In a fresh install the remembered save folder (the User bank) does not exist yet:
    // the dialog would start outside the library and the preset would never show in the
    // browser. Our own folders are made, as an effect preset's are; others are left alone.
    const std::string content = contentPath();
    // The prefix test alone would accept a remembered folder such as "<content>Presets/../../x",
    // which lies outside the content folder, so any path holding ".." is left alone too.
    std::string start;
    if (!content.empty() && readRegistryString("presetsavepath", start) &&
        start.compare(0, content.size(), content) == 0 && start.find("..") == std::string::npos)
        makeFolders(start);
    KvFileChooser chooser(std::string(productName()) + " Preset", "kvpt");
    chooser.setTextEditing = [this](bool editing) { host.setEditorTextEditing(editing); };
    // False is the answer while a dialog is still open in the editor, since nothing has been saved
    // by then.
    Answered<bool> result(false);
    chooser.saveDialog(host.dialogSlot(), path, "presetsavepath", "Save File",
                       [this, saved, result](bool accepted, const std::string& chosen)
                       {
                           bool ok = accepted && chosen != "EMPTY" && chosen.size() >= 2 &&
                                     savePresetTo(chosen);
                           result.set(ok);
                           if (saved) saved(ok);
                       });
    return result.value();
}

// Takes loadMutex itself, so the caller must not hold it. The stream is built and checked in
// memory first; if word 0 says 1200 while the cursor stands at 1100, the file on disk is not
// touched. Name and library follow only after a successful write.
bool KvPresets::savePresetTo(const std::string& path)
{
    std::lock_guard<std::mutex> lock(loadMutex);
    KvDynamicWriteChunk state;
    // The stream must at least hold its own header and end where word 0 says.
    bool written = host.writePresetState(state) && !state.hasError() &&
                   state.cursor >= kKvChunkHeaderWords && state.wordAt(0) == state.cursor;
    if (!written || !state.writeToFile(path))
    {
        reportSaveFailed(path);
        return false;
    }
    host.setLoadedProgramName(fileNameWithoutExtension(path));
    updateLibraryAfterSave(path);
    return true;
}

// A known bank is rescanned alone. An unknown folder may be a new bank, so all banks are rebuilt
// from the root, or from "Presets/" if nothing was scanned yet. If the folder is still not found,
// as when it lies outside the root, -1 becomes bank 0.
void KvPresets::updateLibraryAfterSave(const std::string& path)
{
    std::string folder = parentFolderName(path);
    int found = library.findBank(folder);
    if (found >= 0)
    {
        library.rescanBank(found);
    }
    else
    {
        std::string root = library.rootFolder();
        if (root.empty()) root = contentPath() + "Presets/";
        library.scanLibrary(root, true);
        found = std::max(library.findBank(folder), 0);
    }
    host.setLoadedBank(found);
}

// A negative lane stands for no effect and gives the folder of the whole-state presets.
std::string KvPresets::effectPresetFolder(int lane) const
{
    std::string folder = contentPath();
    if (lane < 0) return folder + "Presets/";
    return folder + "Effect Presets/" + host.effectName(lane) + "/";
}

std::string KvPresets::saveEffectPreset(int lane, const std::string& path,
                                        std::function<void(const std::string&)> saved)
{
    if (!path.empty())
    {
        std::string name = saveEffectPresetTo(lane, path);
        if (saved) saved(name);
        return name;
    }
    std::string folder = effectPresetFolder(lane);
    // The effect's folder may not exist before its first preset is saved, and the dialog is to
    // start in it.
    makeFolders(folder);
    KvFileChooser chooser(std::string(productName()) + " FX Preset", "kves");
    chooser.setTextEditing = [this](bool editing) { host.setEditorTextEditing(editing); };
    Answered<std::string> result{std::string()};
    chooser.saveDialog(host.dialogSlot(), folder, "notset", "Save File",
                       [this, lane, saved, result](bool accepted, const std::string& chosen)
                       {
                           std::string name = accepted && chosen.size() >= 2
                                                  ? saveEffectPresetTo(lane, chosen)
                                                  : std::string();
                           result.set(name);
                           if (saved) saved(name);
                       });
    return result.value();
}

// Writes header, version word and zone record, then puts the final cursor into word 0, because the
// length is known only at the end: 375 words with a zone, 6 without. A failure at any step sets
// the error or stops the chain before the file is written.
std::string KvPresets::saveEffectPresetTo(int lane, const std::string& path)
{
    KvDynamicWriteChunk file;
    file.writeHeader(0, false);
    file.writeInt(effectPresetVersion);
    if (host.writeEffectZone(lane, file))
    {
        // Readers rely on the record's fixed size; another size would be unreadable.
        if (file.cursor != effectHeaderWords + zoneRecordWords) file.setError();
    }
    else
    {
        // No zone is selected: anything written after the version word is dropped and the file
        // holds the 6 header words only. Loading such a file succeeds and changes nothing.
        file.cursor = std::uint32_t(effectHeaderWords);
    }
    bool written = !file.hasError() && file.setWordAt(0, file.cursor) && file.writeToFile(path);
    if (!written)
    {
        reportSaveFailed(path);
        return {};
    }
    return fileNameWithoutExtension(path);
}

std::string KvPresets::loadEffectPreset(int lane, const std::string& path)
{
    if (path.empty())
    {
        KvFileChooser chooser;
        chooser.setTextEditing = [this](bool editing) { host.setEditorTextEditing(editing); };
        Answered<std::string> result(loadCaption);
        chooser.openDialog(host.dialogSlot(), effectPresetFolder(lane), "kves",
                           [this, lane, result](bool accepted, const std::string& chosen)
                           {
                               // A cancelled dialog leaves the caption as the answer, the same
                               // text a failed load gives.
                               if (accepted) result.set(loadEffectPresetFrom(lane, chosen));
                           });
        return result.value();
    }
    return loadEffectPresetFrom(lane, path);
}

std::string KvPresets::loadEffectPresetFrom(int lane, const std::string& path)
{
    KvChunk file;
    if (!file.readFromFile(path, maxEffectPresetBytes) || file.dataWords() < kKvChunkHeaderWords)
        return loadCaption;
    if (!file.readHeader(true))
    {
        reportNoValidFormat();
        return loadCaption;
    }
    // Another magic is refused without a message, because the version word and the zone record are
    // read directly from the file's words.
    if (file.magic != kKvMagicPlain) return loadCaption;
    if (!applyEffectPreset(lane, file))
    {
        reportWrongFormat();
        return loadCaption;
    }
    return fileNameWithoutExtension(path);
}

// Expects the cursor just behind the header, where readHeader left it. Reading the version word
// moves it onto the zone record, where applyEffectZone starts. A foreign version or a header-only
// file answers true with nothing applied, so the caller still shows the file's name.
bool KvPresets::applyEffectPreset(int lane, KvChunk& file)
{
    std::uint32_t total = file.totalWords;
    if (total < effectHeaderWords || total > file.dataWords()) return false;
    // Only 1001 was ever written; another version is not ours to guess at.
    if (file.readUInt() != effectPresetVersion || total == effectHeaderWords) return true;
    // The header's version decides the record size. Newer files need at least 6 + 369 = 375 words,
    // older ones correspondingly fewer; checking this first keeps the host from starting on a
    // cut-off record.
    std::size_t record =
        file.version > PtParameterData::lastShortVersion ? zoneRecordWords : oldZoneRecordWords;
    if (total < effectHeaderWords + record) return false;
    return host.applyEffectZone(lane, file) && !file.hasError();
}

// An index outside the bank moves to a neighbouring filled bank. With 5 entries in bank 3, n = 5
// goes to the first entry of the next filled bank from 4 on, and n = -1 to the last entry of the
// nearest filled bank from 2 down. Stepping back from bank 0 starts at the last bank; stepping
// past the last filled bank ends at bank 0.
void KvPresets::setProgram(int n)
{
    int current = currentBank();
    if (n == curProgram()) return;
    int target = n;
    KvPresetEntryRef entry = library.entryAt(current, n);
    if (!entry)
    {
        if (n >= 0)
        {
            current = library.nextFilledBank(current + 1);
            target = 0;
        }
        else
        {
            int from = current > 0 ? current - 1 : library.bankCount() - 1;
            current = library.previousFilledBank(from);
            target = std::max(library.entryCount(current) - 1, 0);
        }
        entry = library.entryAt(current, target);
    }
    // Set before loading, so the position moves even when there is no entry or its file fails to
    // load, and the next step goes on from there.
    host.setLoadedBank(current);
    host.setLoadedProgram(target);
    if (!entry) return;
    std::lock_guard<std::mutex> lock(loadMutex);
    bool ok = entry->hasWords() ? applyEntryWords(*entry) : loadLocked(entry->path, false);
    if (ok) host.setLoadedProgramName(entry->name);
    // Set again because loadLocked looks the file up by name and may pick an earlier bank or entry
    // of the same name, and because a worker load may have changed both before the lock was taken.
    host.setLoadedBank(current);
    host.setLoadedProgram(target);
}

// The chunk is attached to the entry's own words, so the caller must keep its reference to the
// entry, and hold loadMutex, until this returns. The loaded name is left to the caller.
bool KvPresets::applyEntryWords(const KvPresetEntry& entry)
{
    KvChunk chunk;
    chunk.attachForeign(entry.words.data(), entry.words.size() * 4);
    chunk.path = entry.path;
    if (!host.applyPresetChunk(chunk, true)) return false;
    uiRefresh.store(true);
    return true;
}

// The lock-free range check comes first, so an index without an entry neither replaces a waiting
// request nor wakes the worker.
void KvPresets::requestProgram(int n)
{
    if (!library.hasMidiProgram(n)) return;
    if (handOver.postProgram(n)) loader.wake();
}

void KvPresets::deferredPresetLoad(int n)
{
    // A rescan may have removed the entry since the request was posted; then nothing is loaded.
    // The reference taken here keeps a found entry alive during the load.
    KvPresetEntryRef entry = library.midiProgramsEntry(n);
    if (!entry) return;
    std::lock_guard<std::mutex> lock(loadMutex);
    if (!entry->hasWords())
    {
        loadLocked(entry->path, false);
        return;
    }
    if (applyEntryWords(*entry)) host.setLoadedProgramName(entry->name);
}

// The inner loop takes requests until takeProgram answers a negative number. finishLoaderRun then
// decides whether the run may end; while it answers false the loop starts over, so a request
// arriving during the last load is still handled in this run.
void KvPresets::loaderTask(void* self)
{
    auto& presets = *static_cast<KvPresets*>(self);
    KvHandOver& handOver = presets.handOver;
    do
    {
        for (int n = handOver.takeProgram(); n >= 0; n = handOver.takeProgram())
            presets.deferredPresetLoad(n);
    } while (!handOver.finishLoaderRun());
}
