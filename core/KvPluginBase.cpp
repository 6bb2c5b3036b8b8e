/*
 * Shared base of the plug-in: keeps the bypass flag, sends display and custom calls to the host,
 * and sorts the host into a numbered kind by its vendor text. The other kind-dependent code can
 * then compare a number, with 0 for an unknown host.
 */
#include "core/KvPluginBase.h"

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
    // Returns the requested state, not whether the change succeeded.
    return onOff;
}

bool KvPluginBase::updateDisplay()
{
    // The exchange lets one call through at a time. If the host calls back into this method while
    // handling the request, the nested call returns false instead of recursing.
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
    (void)productKey;
    (void)flag;
    (void)value;
}

void KvPluginBase::detectHostKind()
{
    hostKind = 0;
    // Zeroed and one byte larger than the host may fill, so the text is always terminated.
    char vendor[kHostStringBytes + 1] = {};
    getHostVendorString(vendor);
    vendor[kHostStringBytes] = '\0';
    hostKind = hostKindFromVendor(vendor);
}

int32_t KvPluginBase::hostKindFromVendor(const char* vendor)
{
    if (vendor == nullptr) return 0;
    char lower[kHostStringBytes + 1];
    std::size_t length = strnlen(vendor, kHostStringBytes);
    for (std::size_t i = 0; i < length; ++i)
    {
        const char c = vendor[i];
        // Folds ASCII letters only, so the result does not depend on the locale.
        lower[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    lower[length] = '\0';

    struct Entry
    {
        const char* text;
        int32_t kind;
    };
    static constexpr Entry table[] = {
        {"korvane", 1}, {"native instruments", 2}, {"native-instruments", 2}, {"fxpansion", 4},
        {"atomix", 5},  {"steinberg", 6},          {"presonus", 7},           {"ableton", 8},
        {"avid", 9},
    };
    for (const Entry& entry : table)
    {
        // The text may stand anywhere in the vendor string, and the first matching entry wins, so
        // table order counts.
        if (std::strstr(lower, entry.text) != nullptr) return entry.kind;
    }
    return 0;
}
