/*
 * Stands in for the plug-in core behind the preset code: states and zones applied to it are kept
 * as plain words for a test to compare, and those it is asked to write are built from settable
 * values and flags. State applies can be held at a gate, so a test can act while a load has begun
 * but not ended. The second class collects message texts during its lifetime by installing its own
 * sink.
 */
#pragma once
// A recording stand-in for the plug-in core behind the preset files.

#include "core/presets/KvPresets.h"
#include "platform/KvMessages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

class KvPresetsFakeHost : public KvPresetHost
{
public:
    // Five header words, then the marker up to the end: stateWords(7) gives 40 words, the last 35
    // of them 7. The header is written whatever the size, so total must be at least 5.
    static std::vector<std::uint32_t> stateWords(std::uint32_t marker, std::size_t total = 40)
    {
        float tempo = 120.0f, rate = 44100.0f;
        std::vector<std::uint32_t> w(total, marker);
        w[0] = std::uint32_t(total);
        w[1] = 24;
        std::memcpy(&w[2], &tempo, 4);
        std::memcpy(&w[3], &rate, 4);
        w[4] = 26453980;
        return w;
    }

    bool applyPresetChunk(KvChunk& chunk, bool quiet) override
    {
        std::vector<std::uint32_t> words;
        for (std::uint32_t i = 0; i < chunk.dataWords(); ++i)
            words.push_back(chunk.wordAt(i));
        std::unique_lock<std::mutex> lock(mutex);
        // Counted and announced before the gate, so a test can wait for an apply that has arrived
        // while applied does not hold it yet.
        ++entered;
        changed.notify_all();
        // The wait gives up the mutex while it blocks, which lets openGate and waitFor take it.
        gateWait.wait(lock, [this] { return !gateClosed; });
        // The three lists grow together under the lock, so one index describes one apply,
        // including one refused through acceptState.
        applied.push_back(words);
        appliedPaths.push_back(chunk.path);
        appliedQuiet.push_back(quiet);
        changed.notify_all();
        return acceptState;
    }
    bool writePresetState(KvChunk& chunk) override
    {
        if (!produceState) return false;
        for (auto w : stateWords(stateMarker))
            chunk.writeInt(w);
        return true;
    }
    bool writeEffectZone(int, KvChunk& chunk) override
    {
        if (!zoneSelected) return false;
        // The words run 1, 8, 15 and so on, up to 2577 at index 368, so a lost or shifted word
        // shows.
        for (std::size_t i = 0; i < zoneWords; ++i)
            chunk.writeInt(std::uint32_t(i * 7 + 1));
        return true;
    }
    bool applyEffectZone(int lane, KvChunk& chunk) override
    {
        std::vector<std::uint32_t> record;
        std::size_t words = chunk.version > PtParameterData::lastShortVersion
                                ? KvPresets::zoneRecordWords
                                : KvPresets::oldZoneRecordWords;
        for (std::size_t i = 0; i < words; ++i)
            record.push_back(chunk.readUInt());
        // Tested after the whole record is read: a failed or refused zone adds to neither list,
        // which keeps zoneLanes and zones paired by index.
        if (chunk.hasError() || !acceptZone) return false;
        zoneLanes.push_back(lane);
        zones.push_back(record);
        return true;
    }
    std::string effectName(int) override { return "Delay"; }

    std::string loadedProgramName() const override
    {
        std::lock_guard<std::mutex> lock(bookMutex);
        return name;
    }
    void setLoadedProgramName(const std::string& n) override
    {
        std::lock_guard<std::mutex> lock(bookMutex);
        name = n;
    }
    int loadedBank() const override { return bank.load(); }
    void setLoadedBank(int b) override { bank = b; }
    int loadedProgram() const override { return program.load(); }
    void setLoadedProgram(int p) override { program = p; }

    /// Holds every state apply until openGate.
    void closeGate()
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateClosed = true;
    }
    void openGate()
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateClosed = false;
        gateWait.notify_all();
    }
    /// Waits (bounded, for liveness only) until pred holds under the host's mutex.
    template <class Pred> bool waitFor(Pred pred)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // pred must read applied directly: appliedCount would lock the mutex already held here.
        // After 20 seconds the result is whatever pred then says.
        return changed.wait_for(lock, std::chrono::seconds(20), pred);
    }
    std::size_t appliedCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return applied.size();
    }

    std::mutex mutex;
    std::condition_variable changed, gateWait;
    bool gateClosed = false;
    int entered = 0;
    bool acceptState = true, produceState = true, zoneSelected = true, acceptZone = true;
    std::uint32_t stateMarker = 7;
    std::size_t zoneWords = 369;
    std::vector<std::vector<std::uint32_t>> applied, zones;
    std::vector<std::string> appliedPaths;
    std::vector<bool> appliedQuiet;
    std::vector<int> zoneLanes;

private:
    // Separate from mutex, so a waitFor predicate may ask for the program name.
    mutable std::mutex bookMutex;
    std::string name = "Default";
    std::atomic<int> bank{0}, program{0};
};

/// Records the notices of the message service for one test.
class KvMessageCapture
{
public:
    KvMessageCapture() { setMessageSink(&sink); }
    // Runs before the sink member is destroyed. It leaves no sink set instead of restoring an
    // earlier one, so captures must not be nested.
    ~KvMessageCapture() { setMessageSink(nullptr); }
    KvMessageCapture(const KvMessageCapture&) = delete;
    KvMessageCapture& operator=(const KvMessageCapture&) = delete;

    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        auto e = sink.entries();
        for (std::size_t i = from; i < e.size(); ++i)
            t.push_back(e[i].text);
        return t;
    }
    // The sink keeps its entries and only the start moves: after three notices from is 3, and
    // texts begins with the fourth.
    void clear() { from = sink.entries().size(); }

private:
    KvRecordingMessageSink sink;
    std::size_t from = 0;
};
