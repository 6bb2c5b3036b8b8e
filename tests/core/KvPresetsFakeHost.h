/*
 * Records what the preset code hands to its host interface and answers with made-up words, under
 * switches that a test can flip. State applies, messages and the gate share one mutex, because
 * loads may run on another thread. With the gate closed an apply stops halfway, so a test can look
 * at a load in progress and then let it finish.
 */
#pragma once
// A recording stand-in for the plug-in core behind the preset files.

#include "core/KvPresets.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

class KvPresetsFakeHost : public KvPresetHost
{
public:
    // Gives a five-word header followed by filler: by default word 0 is 40 and words 5 to 39 hold
    // the marker. A total below 5 would make the header writes run past the end.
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

    bool applyPresetWords(const std::vector<std::uint32_t>& words, const std::string& path,
                          bool quiet) override
    {
        std::unique_lock<std::mutex> lock(mutex);
        // Counted and announced before the gate, so a test can wait until an apply is in flight;
        // it reaches the applied lists only after the gate opens.
        ++entered;
        changed.notify_all();
        // The wait gives up the mutex, which is what lets openGate get in.
        gateWait.wait(lock, [this] { return !gateClosed; });
        applied.push_back(words);
        appliedPaths.push_back(path);
        appliedQuiet.push_back(quiet);
        changed.notify_all();
        return acceptState;
    }
    bool writePresetWords(std::vector<std::uint32_t>& words) override
    {
        if (!produceState) return false;
        words = stateWords(stateMarker);
        return true;
    }
    bool writeEffectZone(int, std::vector<std::uint32_t>& record) override
    {
        if (!zoneSelected) return false;
        record.assign(zoneWords, 0);
        // Gives 1, 8, 15 and so on, so a shifted or dropped word shows.
        for (std::size_t i = 0; i < record.size(); ++i)
            record[i] = std::uint32_t(i * 7 + 1);
        return true;
    }
    bool applyEffectZone(int lane, const std::uint32_t* record, std::size_t words) override
    {
        zoneLanes.push_back(lane);
        // Copied, so a test can look at the record after the caller's buffer is gone.
        zones.emplace_back(record, record + words);
        return acceptZone;
    }
    std::string effectName(int) override { return "Delay"; }
    void showMessage(const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(text);
        messageThreads.push_back(std::this_thread::get_id());
    }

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
        // The predicate runs with the mutex held, so it must read the fields directly; calling
        // appliedCount from it would lock the same mutex twice.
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
    std::vector<std::string> appliedPaths, messages;
    std::vector<bool> appliedQuiet;
    std::vector<int> zoneLanes;
    std::vector<std::thread::id> messageThreads;
};
