#pragma once
// Product layer over the VST2-style base: bypass flag, host kind, custom host opcode,
// a guarded updateDisplay and the settings hook.

#include "core/plugin/AudioEffectX.h"

#include <atomic>
#include <cstdint>

class KvPluginBase : public AudioEffectX
{
public:
    KvPluginBase(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams,
                 bool customOpcodeEnabled = false);

    /// Stores the bypass request; the audio callback crossfades to it. Any thread.
    bool setBypass(bool onOff) override;
    /// Asks the host to re-read parameters and names. A call made while one is still
    /// running (the host may call back into us) does nothing and answers false.
    bool updateDisplay() override;

    /// @name Hooks of the product layer
    virtual const char* implementationName() { return "implement"; }
    virtual void hookA() {}
    virtual void hookB() {}
    virtual void hookC() {}
    virtual void hookD() {}
    virtual int32_t hookQueryA() { return 0; }
    virtual void hookE() {}
    virtual int32_t hookQueryB() { return 0; }
    virtual void hookF() {}
    virtual void hookG() {}
    /// Sends the custom host opcode when the constructor enabled it.
    virtual void sendCustomOpcode();
    /// Reads or prepares the product's settings under the given registry product name.
    virtual void initSettings(const char* productKey, bool flag, int32_t value);
    virtual int32_t hookQueryC() { return 0; }
    virtual int32_t hookQueryD() { return 0; }

    /// Asks the host for its vendor string (64 bytes) and sets hostKind from it.
    void detectHostKind();

    bool isBypassed() const { return bypass.load(std::memory_order_relaxed) != 0; }
    bool isUpdateDisplayActive() const { return updateDisplayActive.load() != 0; }
    int32_t getHostKind() const { return hostKind; }

    /// Second pointer to the editor object; the adapter reads the editor through it.
    AEffEditor* editor = nullptr;

protected:
    std::atomic<uint8_t> updateDisplayActive{0};
    uint8_t customOpcodeEnabled;
    std::atomic<int32_t> busyCount{0};
    int32_t lastMidiProgram = -1;
    std::atomic<uint8_t> bypass{0};
    int32_t hostKind = 0;
};
