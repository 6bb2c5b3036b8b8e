#include "platform/KvProductName.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace
{
constexpr std::size_t kNameSlots = 16;
constexpr std::size_t kNameBytes = 64;

// Names live in plain static storage: never freed while the module is mapped (a
// reader may still hold one) and nothing on the heap when it is unloaded. Only a
// name not seen before takes a slot, so the slots last as long as the set of names.
char names[kNameSlots][kNameBytes];
std::size_t usedSlots = 0; // under namesMutex
constexpr const char* kDefaultName = "Parvatone2";
std::atomic<const char*> currentName{kDefaultName};
std::mutex namesMutex;

// The first bytes of name that fit a slot, never cutting a UTF-8 sequence.
std::string_view fitted(std::string_view name)
{
    name = name.substr(0, std::min(name.find('\0'), name.size()));
    if (name.size() < kNameBytes) return name;
    std::size_t n = kNameBytes - 1;
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return name.substr(0, n);
}
} // namespace

void kvSetProductName(std::string_view name)
{
    name = fitted(name);
    // The built-in name needs no slot, so it can always be gone back to.
    if (name == kDefaultName)
    {
        currentName.store(kDefaultName, std::memory_order_release);
        return;
    }
    std::lock_guard<std::mutex> lock(namesMutex);
    for (std::size_t i = 0; i < usedSlots; ++i)
    {
        if (name == names[i])
        {
            currentName.store(names[i], std::memory_order_release);
            return;
        }
    }
    // With every slot taken the current name stays: overwriting one could change
    // a name under a reader.
    if (usedSlots == kNameSlots) return;
    char* slot = names[usedSlots++];
    std::memcpy(slot, name.data(), name.size());
    slot[name.size()] = '\0';
    currentName.store(slot, std::memory_order_release);
}

const char* kvProductName()
{
    return currentName.load(std::memory_order_acquire);
}
