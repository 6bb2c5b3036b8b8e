/*
 * Loads and saves preset files, steps through the library's programs and runs requested program
 * changes on a worker thread. A file is checked as little-endian words before the host gets it,
 * and the bank, program and name are noted after that. loadMutex lets one whole-preset load or
 * save run at a time; bookMutex guards the small bookkeeping fields and the message queue. Where
 * both are needed, loadMutex is taken first. The worker leaves messages and a refresh flag, which
 * the UI thread collects through takeUiWork.
 */
#include "core/KvPresets.h"

#include "core/KvFileChooser.h"
#include "core/KvFiles.h"
#include "platform/KvAtomicFile.h"

#include <chrono>
#include <cstring>

namespace
{
constexpr const char* productName = "Parvatone2";
constexpr std::uint32_t formatVersion = 24;
constexpr std::uint32_t magicPlain = 26101977;
constexpr std::uint32_t magicInfo = 26101978;
constexpr std::uint32_t magicPacked = 26453980;
constexpr std::uint32_t magicPackedInfo = 26453981;
// Five words. Word 0 is the length in words, word 1 the format version and word 4 the magic, so a
// shorter file cannot be judged.
constexpr std::size_t headerBytes = 20;
// A whole state, every zone used, stays far below this.
constexpr std::size_t maxPresetBytes = std::size_t(64) << 20;
constexpr std::size_t maxEffectPresetBytes = std::size_t(1) << 20;
constexpr std::uint32_t minPresetWords = 9;
constexpr std::size_t maxQueuedMessages = 8;

// Built from single bytes, so the file reads the same on any byte order. There is no bounds check:
// callers compare the size first.
std::uint32_t wordAt(const std::vector<std::uint8_t>& b, std::size_t index)
{
    const std::uint8_t* p = b.data() + 4 * index;
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

std::vector<std::uint32_t> wordsOf(const std::vector<std::uint8_t>& b, std::size_t count)
{
    std::vector<std::uint32_t> w(count);
    for (std::size_t i = 0; i < count; ++i)
        w[i] = wordAt(b, i);
    return w;
}

std::vector<std::uint8_t> bytesOf(const std::vector<std::uint32_t>& w)
{
    std::vector<std::uint8_t> b(w.size() * 4);
    for (std::size_t i = 0; i < w.size(); ++i)
        for (int k = 0; k < 4; ++k)
            b[4 * i + std::size_t(k)] = std::uint8_t(w[i] >> (8 * k));
    return b;
}

std::uint32_t floatWord(float f)
{
    std::uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

bool validMagic(std::uint32_t m)
{
    return m == magicPlain || m == magicInfo || m == magicPacked || m == magicPackedInfo;
}

std::string noValidFormat()
{
    return std::string("\t This is no valid ") + productName + " format!";
}
std::string saveFailed(const std::string& path)
{
    return "saving preset to " + path + " failed";
}
const char* wrongFormat = "Wrong Preset Format!";

// Messages of loads on the loader worker wait for the UI thread.
thread_local bool onLoaderWorker = false;
} // namespace

// Yields until the time is up and returns how often it did. The loop tests at its end, so even 0
// ms yields once.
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

KvPresets::KvPresets(KvPresetHost& h, KvPresetLibrary& lib, KvHandOver& ho)
    : host(h), library(lib), handOver(ho)
{
    // Started in the body, when all members the worker uses have been constructed.
    worker = std::thread([this] { workerLoop(); });
}

KvPresets::~KvPresets()
{
    // The flag is set before the wake-up so that the worker finds it when it returns from
    // acquire(). A load already running is finished before join() returns.
    quit.store(true);
    wake.release();
    worker.join();
}

void KvPresets::setContentPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(bookMutex);
    content = path;
    // The stored path ends in a separator, so callers can append a folder name directly.
    appendBackslash(content);
}

std::string KvPresets::contentPath() const
{
    std::lock_guard<std::mutex> lock(bookMutex);
    return content;
}

int KvPresets::currentBank() const
{
    std::lock_guard<std::mutex> lock(bookMutex);
    return bank;
}

int KvPresets::curProgram() const
{
    std::lock_guard<std::mutex> lock(bookMutex);
    return program;
}

std::string KvPresets::programName() const
{
    std::lock_guard<std::mutex> lock(bookMutex);
    return name;
}

void KvPresets::message(const std::string& text)
{
    if (!onLoaderWorker)
    {
        host.showMessage(text);
        return;
    }
    std::lock_guard<std::mutex> lock(bookMutex);
    // With the queue full, further messages are dropped until takeUiWork empties it.
    if (workerMessages.size() < maxQueuedMessages) workerMessages.push_back(text);
}

bool KvPresets::takeUiWork(std::vector<std::string>& messages)
{
    {
        std::lock_guard<std::mutex> lock(bookMutex);
        messages.insert(messages.end(), workerMessages.begin(), workerMessages.end());
        workerMessages.clear();
    }
    // Reads and clears the flag in one step, so a refresh requested in between is kept for the
    // next call.
    return uiRefresh.exchange(false);
}

bool KvPresets::loadPresetFile(const std::string& pathIn, bool quiet)
{
    std::string path = pathIn;
    if (path.empty())
    {
        KvFileChooser chooser;
        path = contentPath() + "Presets/";
        // A cancelled dialog counts as success, since nothing went wrong. The dialog runs before
        // loadMutex is taken, so it does not hold up the worker's loads while it is open.
        if (!chooser.openDialog(path, "kvpt") || path == "EMPTY") return true;
    }
    std::lock_guard<std::mutex> lock(loadMutex);
    return loadLocked(path, quiet);
}

bool KvPresets::loadDefaultPreset()
{
    std::string path = contentPath();
    if (path.empty()) return false;
    std::lock_guard<std::mutex> lock(loadMutex);
    return loadLocked(path + "Presets/default.kvpt", true);
}

bool KvPresets::loadLocked(const std::string& path, bool quiet)
{
    std::vector<std::uint8_t> bytes;
    if (!kvReadWholeFile(path, bytes, maxPresetBytes) || bytes.size() < headerBytes) return false;
    if (!validMagic(wordAt(bytes, 4)))
    {
        message(noValidFormat());
        return false;
    }
    // Equal and older versions pass; only a file from a newer format is refused.
    if (wordAt(bytes, 1) > formatVersion)
    {
        message(std::string("preset was written with a newer version of ") + productName);
        return false;
    }
    std::uint32_t total = wordAt(bytes, 0);
    // The stated length must fit the file: 1000 bytes hold 250 words, so 251 is refused. Dividing
    // the size avoids overflow from multiplying the length, and bytes after the stated length are
    // ignored.
    if (total < minPresetWords || std::size_t(total) > bytes.size() / 4)
    {
        // quiet silences only this message; a wrong magic or a newer version is reported either
        // way.
        if (!quiet) message(wrongFormat);
        return false;
    }
    if (!host.applyPresetWords(wordsOf(bytes, total), path, quiet)) return false;
    noteLoaded(path);
    return true;
}

// Looks the file up in the library by its folder and name. Outside a known bank only the name
// changes; in a known bank without that preset, the program number stays as it was.
void KvPresets::noteLoaded(const std::string& path)
{
    std::string loaded = fileNameWithoutExtension(path);
    int found = library.findBank(parentFolderName(path));
    int index = found < 0 ? -1 : library.findPreset(found, loaded);
    {
        std::lock_guard<std::mutex> lock(bookMutex);
        name = loaded;
        if (found >= 0)
        {
            bank = found;
            if (index >= 0) program = index;
        }
    }
    uiRefresh.store(true);
}

bool KvPresets::savePresetFile(const std::string& pathIn)
{
    std::string path = pathIn;
    if (path.empty())
    {
        KvFileChooser chooser(std::string(productName) + " Preset", "kvpt");
        if (!chooser.saveDialog(path, "presetsavepath", "Save File")) return false;
        if (path == "EMPTY" || path.size() < 2) return false;
    }
    // Held while saving too, so no other preset load can replace the state between reading it and
    // writing the file.
    std::lock_guard<std::mutex> lock(loadMutex);
    std::vector<std::uint32_t> words;
    if (!host.writePresetWords(words) || words.empty())
    {
        message(saveFailed(path));
        return false;
    }
    std::vector<std::uint8_t> bytes = bytesOf(words);
    if (!kvWriteFileAtomic(path, bytes.data(), bytes.size()))
    {
        message(saveFailed(path));
        return false;
    }
    {
        std::lock_guard<std::mutex> book(bookMutex);
        name = fileNameWithoutExtension(path);
    }
    updateLibraryAfterSave(path);
    return true;
}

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
        // The folder belongs to no known bank, so the whole library is scanned again. If it is
        // still not found, bank 0 becomes the current one.
        std::string root = library.rootFolder();
        if (root.empty()) root = contentPath() + "Presets/";
        library.scanLibrary(root, true);
        found = std::max(library.findBank(folder), 0);
    }
    // Locked only here because contentPath() takes the same mutex, which is not recursive.
    std::lock_guard<std::mutex> lock(bookMutex);
    bank = found;
}

std::string KvPresets::effectPresetFolder(int lane) const
{
    std::string folder = contentPath();
    if (lane < 0) return folder + "Presets/";
    return folder + "Effect Presets/" + host.effectName(lane) + "/";
}

std::string KvPresets::saveEffectPreset(int lane, const std::string& pathIn)
{
    std::string path = pathIn;
    if (path.empty())
    {
        path = effectPresetFolder(lane);
        makeFolders(path);
        KvFileChooser chooser(std::string(productName) + " FX Preset", "kves");
        if (!chooser.saveDialog(path, "notset", "Save File") || path.size() < 2) return {};
    }
    std::vector<std::uint32_t> words{
        0, formatVersion, floatWord(120.0f), floatWord(44100.0f), magicPlain, effectPresetVersion};
    std::vector<std::uint32_t> record;
    // Without a zone to write, the file consists of the header alone; applyEffectPresetBytes
    // accepts such a file and applies nothing.
    if (host.writeEffectZone(lane, record))
    {
        // Readers rely on the record's fixed size; a different one would be unreadable.
        if (record.size() != zoneRecordWords)
        {
            message(saveFailed(path));
            return {};
        }
        words.insert(words.end(), record.begin(), record.end());
    }
    // Filled in last, when the length is known; it counts itself as well.
    words[0] = std::uint32_t(words.size());
    std::vector<std::uint8_t> bytes = bytesOf(words);
    if (!kvWriteFileAtomic(path, bytes.data(), bytes.size()))
    {
        message(saveFailed(path));
        return {};
    }
    return fileNameWithoutExtension(path);
}

// Returns the file's name on success and loadCaption when cancelled or failed, so the result can
// be shown as it is.
std::string KvPresets::loadEffectPreset(int lane, const std::string& pathIn)
{
    std::string path = pathIn;
    if (path.empty())
    {
        path = effectPresetFolder(lane);
        KvFileChooser chooser;
        if (!chooser.openDialog(path, "kves")) return loadCaption;
    }
    std::vector<std::uint8_t> bytes;
    if (!kvReadWholeFile(path, bytes, maxEffectPresetBytes) || bytes.size() < headerBytes)
        return loadCaption;
    std::uint32_t magic = wordAt(bytes, 4);
    if (!validMagic(magic)) message(noValidFormat());
    // The other valid magics end here without a message; only the plain form is read as an effect
    // preset.
    if (magic != magicPlain) return loadCaption;
    bool applied = false;
    if (!applyEffectPresetBytes(lane, bytes, applied))
    {
        message(wrongFormat);
        return loadCaption;
    }
    return fileNameWithoutExtension(path);
}

// False means a malformed file or one the host refused. True with applied left false means a
// well-formed file with nothing to use.
bool KvPresets::applyEffectPresetBytes(int lane, const std::vector<std::uint8_t>& bytes,
                                       bool& applied)
{
    applied = false;
    std::uint32_t total = wordAt(bytes, 0);
    if (total < effectHeaderWords || std::size_t(total) > bytes.size() / 4) return false;
    // Only 1001 was ever written; another version is not ours to guess at.
    if (wordAt(bytes, 5) != effectPresetVersion || total == effectHeaderWords) return true;
    if (total < effectHeaderWords + zoneRecordWords) return false;
    std::vector<std::uint32_t> words = wordsOf(bytes, effectHeaderWords + zoneRecordWords);
    if (!host.applyEffectZone(lane, words.data() + effectHeaderWords, zoneRecordWords))
        return false;
    applied = true;
    return true;
}

// Numbers past either end of a bank move to a neighbouring filled bank. In a bank of 10, program
// 10 becomes program 0 of the next filled bank, and -1 becomes the last program of the previous
// one.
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
            // From bank 0 the backward search starts at the last bank.
            int from = current > 0 ? current - 1 : library.bankCount() - 1;
            current = library.previousFilledBank(from);
            target = std::max(library.entryCount(current) - 1, 0);
        }
        entry = library.entryAt(current, target);
    }
    {
        std::lock_guard<std::mutex> lock(bookMutex);
        // Noted before the load, so the new number already shows while the file is being read.
        bank = current;
        program = target;
    }
    if (!entry) return;
    std::lock_guard<std::mutex> lock(loadMutex);
    // An entry already held in memory is applied directly; otherwise its file is read.
    bool ok = entry->hasWords() ? host.applyPresetWords(entry->words, entry->path, true)
                                : loadLocked(entry->path, false);
    std::lock_guard<std::mutex> book(bookMutex);
    if (ok) name = entry->name;
    // Set again because loadLocked may have noted another position from its own library lookup.
    // After a failed load the position still moves, but the old name stays.
    bank = current;
    program = target;
}

void KvPresets::requestProgram(int n)
{
    if (!library.hasMidiProgram(n)) return;
    // Only leaves the number for the worker and wakes it when postProgram asks for that; the
    // loading happens in workerLoop.
    if (handOver.postProgram(n)) wake.release();
}

void KvPresets::deferredPresetLoad(int n)
{
    KvPresetEntryRef entry = library.midiProgramsEntry(n);
    if (!entry) return;
    std::lock_guard<std::mutex> lock(loadMutex);
    if (entry->hasWords())
    {
        if (!host.applyPresetWords(entry->words, entry->path, true)) return;
        // Changes the name but not the bank or program, as the entry comes from the MIDI program
        // list. An entry read from its file goes through noteLoaded instead.
        std::lock_guard<std::mutex> book(bookMutex);
        name = entry->name;
        uiRefresh.store(true);
        return;
    }
    loadLocked(entry->path, false);
}

void KvPresets::workerLoop()
{
    onLoaderWorker = true;
    for (;;)
    {
        wake.acquire();
        if (quit.load()) return;
        do
        {
            for (int n = handOver.takeProgram(); n >= 0; n = handOver.takeProgram())
                deferredPresetLoad(n);
        } while (!handOver.finishLoaderRun());
    }
}
