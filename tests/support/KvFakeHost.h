#pragma once
// Scriptable stand-in for the adapter's host callback. Construct one per test; while it
// lives, KvFakeHost::callback routes every call of the plug-in to it. It answers like the
// VST3 adapter does (0 -> 1, 1 -> 2, 7 -> the test's VstTimeInfo, 32/33 -> the vendor and
// product strings, 37 -> 1 for the three capabilities, 42/43/44 -> 1, everything else 0),
// counts every opcode without allocating (safe on an audio thread under test) and, while
// logCalls is set, keeps a log of the calls.

#include "core/plugin/KvVst2.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class KvFakeHost
{
public:
    struct Call
    {
        int32_t opcode;
        int32_t index;
        VstIntPtr value;
        float opt;
        std::string text; // the ptr text of canDo (37)
    };

    KvFakeHost()
    {
        timeInfo.tempo = 120.0;
        timeInfo.sampleRate = 44100.0;
        timeInfo.timeSigNumerator = 4;
        timeInfo.timeSigDenominator = 4;
        current().store(this);
    }
    ~KvFakeHost() { current().store(nullptr); }
    KvFakeHost(const KvFakeHost&) = delete;
    KvFakeHost& operator=(const KvFakeHost&) = delete;

    /// The callback to hand to a plug-in's constructor.
    static VstIntPtr callback(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value,
                              void* ptr, float opt)
    {
        KvFakeHost* host = current().load();
        return host != nullptr ? host->answer(effect, opcode, index, value, ptr, opt) : 0;
    }

    /// @name Script
    VstTimeInfo timeInfo{};
    bool provideTimeInfo = true;
    std::string vendor = "KvVST3";
    std::string product = "KvVST3";
    int32_t sampleRate = 44100;
    int32_t processLevel = 0;
    /// Fixed answers that replace the defaults, by opcode.
    std::map<int32_t, VstIntPtr> answers;
    /// Runs inside every call, before the answer (on the calling thread).
    std::function<void(int32_t opcode, int32_t index, VstIntPtr value, void* ptr, float opt)>
        onCall;
    /// Set to false before driving an audio thread whose allocations are counted.
    std::atomic<bool> logCalls{true};

    /// @name Record
    int count(int32_t opcode) const
    {
        return opcode >= 0 && opcode < kCountedOpcodes ? counts[opcode].load() : otherCount.load();
    }
    std::vector<Call> calls() const
    {
        std::lock_guard<std::mutex> lock(logMutex);
        return log;
    }
    std::vector<Call> callsOf(int32_t opcode) const
    {
        std::vector<Call> out;
        for (const Call& call : calls())
            if (call.opcode == opcode) out.push_back(call);
        return out;
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(logMutex);
        log.clear();
        for (auto& c : counts)
            c.store(0);
        otherCount.store(0);
    }
    AEffect* lastEffect() const { return effectSeen.load(); }

private:
    static constexpr int kCountedOpcodes = 64;

    static std::atomic<KvFakeHost*>& current()
    {
        static std::atomic<KvFakeHost*> host{nullptr};
        return host;
    }

    static void copyHostString(void* ptr, const std::string& text)
    {
        if (ptr == nullptr) return;
        // The adapter writes at most 64 bytes, terminator included.
        const std::size_t length = std::min<std::size_t>(text.size(), kHostStringBytes - 1);
        std::memcpy(ptr, text.data(), length);
        static_cast<char*>(ptr)[length] = '\0';
    }

    VstIntPtr answer(AEffect* effect, int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                     float opt)
    {
        effectSeen.store(effect);
        if (opcode >= 0 && opcode < kCountedOpcodes)
            counts[opcode].fetch_add(1);
        else
            otherCount.fetch_add(1);
        if (logCalls.load())
        {
            Call call{opcode, index, value, opt, {}};
            if (opcode == hostOpCanDo && ptr != nullptr) call.text = static_cast<const char*>(ptr);
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back(call);
        }
        if (onCall) onCall(opcode, index, value, ptr, opt);
        if (auto it = answers.find(opcode); it != answers.end()) return it->second;

        switch (opcode)
        {
        case hostOpAutomate:
            return 1;
        case hostOpVersion:
            return 2;
        case hostOpGetTime:
            return provideTimeInfo ? reinterpret_cast<VstIntPtr>(&timeInfo) : 0;
        case hostOpSizeWindow:
            return 1;
        case hostOpGetSampleRate:
            return sampleRate;
        case hostOpGetCurrentProcessLevel:
            return processLevel;
        case hostOpGetVendorString:
            copyHostString(ptr, vendor);
            return 1;
        case hostOpGetProductString:
            copyHostString(ptr, product);
            return 1;
        case hostOpCanDo:
        {
            if (ptr == nullptr) return 0;
            const char* text = static_cast<const char*>(ptr);
            for (const char* known : {"sendVstMidiEvent", "receiveVstMidiEvent", "sizeWindow"})
                if (std::strcmp(text, known) == 0) return 1;
            return 0;
        }
        case hostOpUpdateDisplay:
        case hostOpBeginEdit:
        case hostOpEndEdit:
            return 1;
        default:
            return 0;
        }
    }

    std::array<std::atomic<int>, kCountedOpcodes> counts{};
    std::atomic<int> otherCount{0};
    std::atomic<AEffect*> effectSeen{nullptr};
    mutable std::mutex logMutex;
    std::vector<Call> log;
};
