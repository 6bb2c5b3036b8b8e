/*
 * Builds an in-memory list of preset banks from a folder tree and answers lookups by index or
 * name. A scan lists and sorts the subfolders, then sends matching files through scanBank and
 * probeFile into banks that no reader can see yet, and finally swaps them in. scanMutex is taken
 * first and keeps scans apart; mutex guards banks, count, root and midiBank, and is not held
 * during disk reads, so lookups stay quick. Entries are handed out as shared references, so one in
 * use outlives the rescan that replaces it.
 */
#include "core/presets/KvPresetLibrary.h"

#include "platform/KvAtomicFile.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr std::uint32_t magicPlain = 26101977;
constexpr std::uint32_t magicInfo = 26101978;
constexpr std::uint32_t magicPacked = 26453980;
constexpr std::uint32_t magicPackedInfo = 26453981;
// Word 0 gives the length of the file in words and word 4 its magic; whatever the magic announces
// starts at word 5.
constexpr std::size_t headerWords = 5;
constexpr std::size_t nameLimit = 64;

char lowerAscii(char c)
{
    // Folds ASCII letters only, so the order of names does not depend on the locale.
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

std::string lastComponent(std::string path)
{
    // Trailing slashes would leave an empty last component, so "Presets/Bass/" is shortened to
    // "Presets/Bass" first. A lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return fileNameOfPath(path);
}

std::uint32_t wordAt(const std::uint8_t* p)
{
    // Assembles the word from little-endian bytes, whatever the machine's byte order or the
    // pointer's alignment: 01 02 00 00 gives 513.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

bool validMagic(std::uint32_t m)
{
    return m == magicPlain || m == magicInfo || m == magicPacked || m == magicPackedInfo;
}

// Steps over one string of the word stream; false when it runs past the end.
bool skipString(const std::vector<std::uint32_t>& w, std::size_t& cursor)
{
    if (cursor >= w.size()) return false;
    std::size_t bytes = w[cursor++];
    // Strings are padded to whole words, so a length of 5 bytes occupies 2 words.
    std::size_t words = (bytes + 3) / 4;
    // Comparing with the words that remain, before cursor moves, keeps a damaged length from
    // carrying it past the end.
    if (words > w.size() - cursor) return false;
    cursor += words;
    return true;
}

// Steps over the info block of a variant-1 file.
bool skipInfoBlock(const std::vector<std::uint32_t>& w, std::size_t& cursor)
{
    if (cursor >= w.size()) return false;
    std::uint32_t v = w[cursor++];
    // Versions below 11001 and above it have 5 strings each; 11001 itself meets both conditions
    // and has 6.
    int strings = 4 + (v <= 11001 ? 1 : 0) + (v >= 11001 ? 1 : 0);
    for (int i = 0; i < strings; ++i)
        if (!skipString(w, cursor)) return false;
    if (cursor >= w.size()) return false;
    ++cursor; // the number
    // Versions above 11002 carry one more string after the number.
    return v <= 11002 || skipString(w, cursor);
}

// Data mode: the payload prefix must carry an accepted version and magic. Compressed
// files hold zlib bytes there and are taken on their header alone.
bool payloadAccepted(const std::vector<std::uint32_t>& w, int minVersion, int magic)
{
    std::uint32_t fileMagic = w[4];
    if (fileMagic == magicPacked || fileMagic == magicPackedInfo) return true;
    std::size_t c = headerWords;
    if (fileMagic == magicInfo && !skipInfoBlock(w, c)) return false;
    // Word c is the payload's header length, c + 1 its version, c + 2 a count that
    // tells whether the magic at c + 3 is present.
    if (c + 2 >= w.size()) return false;
    if (std::int32_t(w[c + 1]) < minVersion) return false;
    // With a count below 2 there is no magic to compare, so the version alone decides.
    if (w[c + 2] < 2) return true;
    return c + 3 < w.size() && std::int32_t(w[c + 3]) == magic;
}

KvPresetEntryRef probeFile(const std::string& path, const std::string& name, int minVersion,
                           int magic, bool namesOnly)
{
    KvFileio io;
    std::uint8_t head[headerWords * 4];
    // Reading just the 20 header bytes rejects foreign or truncated files before a whole file is
    // loaded.
    if (io.readWholeFile(path, head, sizeof head) != static_cast<long long>(sizeof head))
        return nullptr;
    std::uint32_t total = wordAt(head);
    if (!validMagic(wordAt(head + 16))) return nullptr;
    // This has to come before the resize below, because total is taken from the file and sets how
    // much memory is allocated.
    if (total < KvPresetLibrary::minTotalWords || total > KvPresetLibrary::maxTotalWords)
        return nullptr;
    auto entry = std::make_shared<KvPresetEntry>();
    entry->name = name;
    if (namesOnly)
    {
        // Only the path is kept, and words stays empty. Version and payload magic are not checked
        // in this mode.
        entry->path = path;
        return entry;
    }
    std::vector<std::uint8_t> bytes;
    // The file may be longer than its header says, in which case the excess is ignored; a shorter
    // one is refused, as the copy loop reads total words.
    if (!kvReadWholeFile(path, bytes, std::size_t(KvPresetLibrary::maxTotalWords) * 4) ||
        bytes.size() < std::size_t(total) * 4)
        return nullptr;
    entry->words.resize(total);
    for (std::size_t i = 0; i < total; ++i)
        entry->words[i] = wordAt(bytes.data() + 4 * i);
    if (!payloadAccepted(entry->words, minVersion, magic)) return nullptr;
    return entry;
}
} // namespace

bool makerFirstLess(std::string_view a, std::string_view b)
{
    bool makerA = a.find("Korvane ") != std::string_view::npos;
    bool makerB = b.find("Korvane ") != std::string_view::npos;
    // Names containing the maker's prefix come before all others; the text comparison below only
    // orders names within the same group.
    if (makerA != makerB) return makerA;
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        // An underscore ranks as the digit 0, so "_Bass" sorts ahead of "Alto", although '_' comes
        // after the capitals in ASCII.
        auto ca = static_cast<unsigned char>(lowerAscii(a[i] == '_' ? '0' : a[i]));
        auto cb = static_cast<unsigned char>(lowerAscii(b[i] == '_' ? '0' : b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

bool specialLastLess(std::string_view a, std::string_view b)
{
    auto special = [](std::string_view s) { return s == "Midi Programs" || s == "User"; };
    // Testing a first makes the two special names equal to each other, since neither is less. The
    // sort needs this, because answering true both ways would break its ordering rules.
    if (special(a)) return false;
    if (special(b)) return true;
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i)
    {
        auto ca = static_cast<unsigned char>(lowerAscii(a[i]));
        auto cb = static_cast<unsigned char>(lowerAscii(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

bool specialLastRecordLess(const KvDirHelper& a, const KvDirHelper& b)
{
    return specialLastLess(a.name, b.name);
}

// namesOnly has to read ext before extension moves from it. Members are initialised in the order
// the class declares them, not in the order of this list, so that declaration order matters.
KvPresetLibrary::KvPresetLibrary(std::string ext, int minVersion, int magic)
    : namesOnly(ext == "kvd"), extension(std::move(ext)), minimumVersion(minVersion),
      payloadMagic(magic)
{
    sortCallback = [](std::vector<KvDirHelper>& records)
    {
        // The stable sort keeps names that compare equal, such as "A_1" and "a01", in the order in
        // which the folder scan found them.
        std::stable_sort(records.begin(), records.end(),
                         [](const KvDirHelper& a, const KvDirHelper& b)
                         { return makerFirstLess(a.name, b.name); });
    };
}

void KvPresetLibrary::scanBank(KvPresetBank& bank, const std::string& folderIn,
                               const std::string& ext, int minVersion, int magic,
                               bool namesOnlyMode)
{
    std::string folder = folderIn;
    appendBackslash(folder);
    bank.entries.clear();
    bank.name = lastComponent(folder);

    std::vector<std::string> files;
    scanFolder(folder, files, 1);
    // Sorting comes before the maxEntries limit, so the files kept are the first in natural order
    // rather than whichever the file system listed first.
    std::sort(files.begin(), files.end(),
              [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    for (const auto& file : files)
    {
        if (bank.entries.size() >= std::size_t(maxEntries)) break;
        if (file.size() <= ext.size() || !endsWith(file, ext)) continue;
        auto entry = probeFile(folder + file, fileNameWithoutExtension(file), minVersion, magic,
                               namesOnlyMode);
        // Rejected files leave no gap, so preset indices count accepted files only and can shift
        // after a rescan.
        if (entry) bank.entries.push_back(std::move(entry));
    }
}

void KvPresetLibrary::scanLibrary(const std::string& rootIn, bool clearFirst)
{
    std::lock_guard<std::mutex> scanLock(scanMutex);
    std::string folder = rootIn;
    appendBackslash(folder);

    auto next = std::make_unique<Banks>();
    int nextCount = 0;
    if (!clearFirst)
    {
        // Appending starts from a copy of the current banks, and new ones go in from index count
        // onwards.
        std::lock_guard<std::mutex> lock(mutex);
        *next = banks;
        nextCount = count;
    }
    else
    {
        for (auto& b : *next)
            b = KvPresetBank{};
    }

    std::vector<KvDirHelper> records;
    scanFolderTree(folder, records, 2);
    if (sortCallback) sortCallback(records);
    for (const auto& r : records)
    {
        if (nextCount >= maxBanks) break;
        scanBank((*next)[std::size_t(nextCount)], folder + r.name, extension, minimumVersion,
                 payloadMagic, namesOnly);
        // A folder without any accepted preset still takes a bank slot, which is why
        // nextFilledBank and previousFilledBank exist.
        ++nextCount;
    }

    // This lock is declared after next and is therefore released first, so the old banks swapped
    // into next are freed without holding up readers.
    std::lock_guard<std::mutex> lock(mutex);
    root = folder;
    banks.swap(*next);
    count = nextCount;
    publishMidiProgramsLocked();
}

void KvPresetLibrary::rescanBank(int bank)
{
    // Held to the end, so no other scan can reorder the banks between the range check and the swap
    // below.
    std::lock_guard<std::mutex> scanLock(scanMutex);
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (bank < 0 || bank >= count) return;
        folder = root + banks[std::size_t(bank)].name;
    }
    KvPresetBank fresh;
    scanBank(fresh, folder, extension, minimumVersion, payloadMagic, namesOnly);
    std::lock_guard<std::mutex> lock(mutex);
    std::swap(banks[std::size_t(bank)], fresh);
    publishMidiProgramsLocked();
}

void KvPresetLibrary::publishMidiProgramsLocked()
{
    midiBank = -1;
    for (int i = 0; i < count; ++i)
    {
        std::string upper = banks[std::size_t(i)].name;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        // The match ignores ASCII case, unlike findBank. If several banks match, the last one
        // wins.
        if (upper == "MIDI PROGRAMS") midiBank = i;
    }
    int entries = midiBank < 0 ? 0 : int(banks[std::size_t(midiBank)].entries.size());
    // An atomic store, so the count can be read without taking mutex.
    midiProgramCount.store(entries, std::memory_order_release);
}

int KvPresetLibrary::bankCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return count;
}

int KvPresetLibrary::midiProgramsBank() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return midiBank;
}

std::string KvPresetLibrary::rootFolder() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return root;
}

std::string KvPresetLibrary::bankName(int bank) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return bank >= 0 && bank < maxBanks ? banks[std::size_t(bank)].name : "empty";
}

int KvPresetLibrary::entryCount(int bank) const
{
    std::lock_guard<std::mutex> lock(mutex);
    return bank >= 0 && bank < count ? int(banks[std::size_t(bank)].entries.size()) : 0;
}

int KvPresetLibrary::findBank(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < count; ++i)
        if (banks[std::size_t(i)].name == name) return i;
    return -1;
}

int KvPresetLibrary::findPreset(int bank, const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (bank < 0 || bank >= count) return -1;
    const auto& entries = banks[std::size_t(bank)].entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i]->name == name) return int(i);
    return -1;
}

KvPresetEntryRef KvPresetLibrary::entryAt(int bank, int index) const
{
    std::lock_guard<std::mutex> lock(mutex);
    if (bank < 0 || bank >= count || index < 0) return nullptr;
    const auto& entries = banks[std::size_t(bank)].entries;
    // The reference is copied while the lock is held, so the entry stays alive for the caller even
    // if a scan drops it right afterwards.
    return std::size_t(index) < entries.size() ? entries[std::size_t(index)] : nullptr;
}

KvPresetEntryRef KvPresetLibrary::midiProgramsEntry(int index) const
{
    // midiProgramsBank releases mutex before entryAt takes it again; holding it across both calls
    // would deadlock, as the mutex is not recursive.
    int bank = midiProgramsBank();
    return bank < 0 ? nullptr : entryAt(bank, index);
}

std::string KvPresetLibrary::presetName(int bank, int index) const
{
    auto entry = entryAt(bank, index);
    if (!entry) return "empty";
    return entry->name.substr(0, nameLimit);
}

void KvPresetLibrary::presetName(int bank, int index, char* out, std::size_t outSize) const
{
    if (out == nullptr || outSize == 0) return;
    std::string name = presetName(bank, index);
    // One byte is reserved for the terminator: a buffer of 8 gets at most 7 characters.
    std::size_t n = std::min(name.size(), outSize - 1);
    std::memcpy(out, name.data(), n);
    out[n] = 0;
}

int KvPresetLibrary::nextFilledBank(int from) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // The search includes from itself and does not wrap around. If only bank 1 of three is filled,
    // starting at 2 answers 0, so a result of 0 does not prove that bank 0 has presets.
    for (int i = std::max(from, 0); i < count; ++i)
        if (!banks[std::size_t(i)].entries.empty()) return i;
    return 0;
}

int KvPresetLibrary::previousFilledBank(int from) const
{
    std::lock_guard<std::mutex> lock(mutex);
    // A start beyond the last bank answers 0 instead of searching down from the end; a negative
    // one skips the loop and gives 0 as well.
    if (from >= count) return 0;
    for (int i = from; i >= 0; --i)
        if (!banks[std::size_t(i)].entries.empty()) return i;
    return 0;
}
