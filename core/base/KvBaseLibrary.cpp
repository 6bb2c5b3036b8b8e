#include "core/base/KvBaseLibrary.h"

#include "platform/KvMessages.h"
#include "platform/KvProductName.h"
#include "platform/KvRegistry.h"
#include "platform/KvUserFolders.h"
#include "platform/KvWorker.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace
{
// A zero state would make every later draw 0.5; it is replaced by this one.
constexpr std::int32_t rescueState = 1;
constexpr std::int32_t modulus = 2147483647; // 2^31 - 1
// The host answers its vendor in at most 64 bytes.
constexpr std::size_t vendorChars = 64;

std::atomic<std::int32_t> generatorState{rescueState};
std::atomic<std::int32_t> storedFormatVersion{24};
std::atomic<bool> initialised{false};
std::mutex versionMutex;
// Plain storage without a destructor: readers late in an unload or at exit still
// find it, and nothing is left on the heap when the module goes.
char storedVersion[64] = "2.000.000";

std::int32_t nextState(std::int32_t s, std::int32_t offset)
{
    // Wrapping 32-bit product, then a remainder with the sign of t.
    std::uint32_t product = (std::uint32_t(s) + std::uint32_t(offset)) * 16807u;
    auto t = std::int32_t(product);
    std::int32_t next = t % modulus;
    return next != 0 ? next : rescueState;
}

struct HostKindRow
{
    const char* lowerSubstring;
    int kind;
};

constexpr HostKindRow hostKinds[] = {
    {"korvane", 1}, {"native instruments", 2}, {"native-instruments", 2}, {"fxpansion", 4},
    {"atomix", 5},  {"steinberg", 6},          {"presonus", 7},           {"ableton", 8},
    {"avid", 9},
};
} // namespace

void initBaseLibrary(const KvProductInfo& info, int libraryCheck, bool guiCheck)
{
    {
        std::lock_guard<std::mutex> lock(versionMutex);
        const std::size_t n = std::min(info.version.size(), sizeof storedVersion - 1);
        info.version.copy(storedVersion, n);
        storedVersion[n] = '\0';
    }
    storedFormatVersion.store(info.formatVersion, std::memory_order_relaxed);
    kvSetProductName(info.productName);
    if (libraryCheck != 1) showMessageFormatted("compiled lib version does not match!");
    if (!guiCheck) showMessageFormatted("vstgui mismatch compiled %d , init %d  ", 1, 0);
    // A start of its own, never the process's shared rand(), which any code in the host
    // may move: two instances given the same calls sound the same. It is the first value
    // an unseeded rand() answers, which is what a process that drew nothing else heard.
    setRandomState(kvGeneratorStart);
    kvWorker(); // up front, so the audio thread never creates it
}

void markBaseLibraryInitialised()
{
    initialised.store(true, std::memory_order_release);
}

bool isBaseLibraryInitialised()
{
    return initialised.load(std::memory_order_acquire);
}

std::int32_t formatVersion()
{
    return storedFormatVersion.load(std::memory_order_relaxed);
}

std::string versionString()
{
    std::lock_guard<std::mutex> lock(versionMutex);
    return storedVersion;
}

const char* productName()
{
    return kvProductName();
}

int detectHostKind(std::string_view vendorString)
{
    std::string lower(vendorString.substr(0, std::min(vendorString.size(), vendorChars)));
    lower = lower.substr(0, lower.find('\0'));
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    for (const HostKindRow& row : hostKinds)
        if (lower.find(row.lowerSubstring) != std::string::npos) return row.kind;
    return 0;
}

bool setupContentPaths(const std::string& productName)
{
    std::string path;
    if (!kvDocumentsFolder(path)) return false; // never register a path that does not lead anywhere
    kvAppendSlash(path);
    path += "Korvane/" + productName;
    kvAppendSlash(path);
    KvRegistryKey* key = regOpenKey(productName);
    bool ok = regWriteString(key, "contentpath", path) && regWriteDword(key, "updatePathes", 0);
    regCloseKey(key);
    return ok;
}

float randomUnitFloat(std::int32_t offset)
{
    std::int32_t s = generatorState.load(std::memory_order_relaxed);
    std::int32_t next = nextState(s, offset);
    while (!generatorState.compare_exchange_weak(s, next, std::memory_order_relaxed))
        next = nextState(s, offset);
    return float(next) * (1.0f / 4294967296.0f) + 0.5f;
}

std::int32_t randomState()
{
    return generatorState.load(std::memory_order_relaxed);
}

void setRandomState(std::int32_t state)
{
    generatorState.store(state != 0 ? state : rescueState, std::memory_order_relaxed);
}
