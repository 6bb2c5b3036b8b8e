#pragma once
// The index of preset files: up to 128 banks (sub-folders of the preset root),
// each listing up to 128 preset files in natural name order. It gives the host
// its program names, lets program changes step through presets and hands the
// program-change loader the "Midi Programs" bank.
//
// Threads: scans and most queries run on the UI thread; the loader worker reads
// "Midi Programs" entries. Entries are shared and immutable, so an entry the
// worker holds stays alive across a rescan. The audio thread may only call
// hasMidiProgram (lock-free).

#include "core/chunk/KvFiles.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

/// One preset: its name (file name without extension) and, in names-only mode, the
/// file's path; in data mode the file's words instead.
struct KvPresetEntry
{
    std::string name;
    std::string path;
    std::vector<std::uint32_t> words;

    bool hasWords() const { return !words.empty(); }
};

using KvPresetEntryRef = std::shared_ptr<const KvPresetEntry>;

struct KvPresetBank
{
    std::string name = "empty";
    std::vector<KvPresetEntryRef> entries;
};

/// @name Name orders (strict weak orderings, usable with std::sort); the files' own
/// order, naturalLess, lives with the folder listings (core/chunk/KvFiles.h).
/// @{
/// Names holding "Korvane " first, then case-insensitive byte order with '_' as '0'.
bool makerFirstLess(std::string_view a, std::string_view b);
/// "Midi Programs" and "User" (exactly so written) after all others; otherwise
/// case-insensitive byte order.
bool specialLastLess(std::string_view a, std::string_view b);
bool specialLastRecordLess(const KvDirHelper& a, const KvDirHelper& b);
/// @}

class KvPresetLibrary
{
public:
    static constexpr int maxBanks = 128;
    static constexpr int maxEntries = 128;
    static constexpr std::uint32_t minTotalWords = 10;
    static constexpr std::uint32_t maxTotalWords = 500000;

    using SortCallback = std::function<void(std::vector<KvDirHelper>&)>;

    KvPresetLibrary(std::string extension, int minimumVersion, int payloadMagic);

    /// Sorts the bank folders before they become banks. Set it before scanning.
    SortCallback sortCallback;
    /// Entries keep name and path only (how the plug-in runs the library).
    bool namesOnly = false;

    /// @name Scans (UI thread)
    /// @{
    /// Rebuilds the banks from the sub-folders of root (new banks are appended unless
    /// clearFirst).
    void scanLibrary(const std::string& root, bool clearFirst);
    /// Scans one bank's folder again; an index not below bankCount does nothing.
    void rescanBank(int bank);
    /// Fills one bank from a folder. One bad file skips only itself.
    static void scanBank(KvPresetBank& bank, const std::string& folder,
                         const std::string& extension, int minVersion, int magic, bool namesOnly);
    /// @}

    /// @name Queries (any non-audio thread)
    /// @{
    int bankCount() const;
    int midiProgramsBank() const;
    std::string rootFolder() const;
    std::string bankName(int bank) const;
    int entryCount(int bank) const;
    /// Index of the first bank named exactly name, else -1.
    int findBank(const std::string& name) const;
    /// Index of the first entry of the bank named exactly name, else -1.
    int findPreset(int bank, const std::string& name) const;
    /// At most 64 characters of the entry's name; "empty" when there is no such entry.
    std::string presetName(int bank, int index) const;
    /// The same into a caller's buffer of outSize bytes (always terminated).
    void presetName(int bank, int index, char* out, std::size_t outSize) const;
    KvPresetEntryRef entryAt(int bank, int index) const;
    KvPresetEntryRef midiProgramsEntry(int index) const;
    /// First bank at or after from (below bankCount) that holds entries; 0 when none.
    int nextFilledBank(int from) const;
    /// First bank at or before from (counting down) that holds entries; 0 when none.
    int previousFilledBank(int from) const;
    /// @}

    /// Audio thread: whether "Midi Programs" has an entry at index. Lock-free.
    bool hasMidiProgram(int index) const noexcept
    {
        return index >= 0 && index < midiProgramCount.load(std::memory_order_acquire);
    }

private:
    using Banks = std::array<KvPresetBank, maxBanks>;

    void publishMidiProgramsLocked();

    const std::string extension;
    const int minimumVersion;
    const int payloadMagic;

    mutable std::mutex mutex; // guards everything below
    std::string root;
    Banks banks;
    int count = 0;
    int midiBank = -1;
    std::atomic<int> midiProgramCount{0};

    std::mutex scanMutex; // one scan at a time; file I/O runs outside `mutex`
};
