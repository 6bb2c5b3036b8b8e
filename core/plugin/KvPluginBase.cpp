/*
 * Turns plug-in state into guarded host calls. Display refreshes and the custom opcode leave
 * through callHost, while the host's vendor string comes in and is reduced to a number in
 * hostKind. That number stays 0 until detectHostKind has run, so it must be called before
 * getHostKind tells anything.
 */
#include "core/plugin/KvPluginBase.h"

#include "core/base/KvBaseLibrary.h"

#include <cstring>

KvPluginBase::KvPluginBase(audioMasterCallback audioMaster, int32_t numPrograms, int32_t numParams,
                           bool customOpcodeEnabled)
    : AudioEffectX(audioMaster, numPrograms, numParams),
      customOpcodeEnabled(customOpcodeEnabled ? 1 : 0)
{
}

bool KvPluginBase::setBypass(bool onOff)
{
    bypass.store(onOff ? 1 : 0, std::memory_order_relaxed);
    return onOff;
}

bool KvPluginBase::updateDisplay()
{
    // The exchange tests and claims the flag in one step, so a nested call from the host returns
    // here instead of recursing.
    if (updateDisplayActive.exchange(1) != 0) return false;
    const bool done = callHost(hostOpUpdateDisplay) != 0;
    updateDisplayActive.exchange(0);
    return done;
}

void KvPluginBase::sendCustomOpcode()
{
    if (customOpcodeEnabled != 0) callHost(kCustomHostOpcode);
}

void KvPluginBase::initSettings(const char* productKey, bool flag, int32_t value)
{
    (void)flag;
    (void)value;
    if (productKey != nullptr) setupContentPaths(productKey);
}

void KvPluginBase::detectHostKind()
{
    hostKind = 0;
    // Zeroed and one byte larger than the host may fill, so the text is always terminated.
    char vendor[kHostStringBytes + 1] = {};
    getHostVendorString(vendor);
    vendor[kHostStringBytes] = '\0';
    hostKind = ::detectHostKind(vendor);
}
