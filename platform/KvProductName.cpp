#include "platform/KvProductName.h"

#include <atomic>
#include <list>
#include <mutex>
#include <string>

namespace
{
std::atomic<const char*> currentName{"Parvatone2"};
std::mutex namesMutex;

// Names are never freed: readers on other threads may still hold one. Only a
// name not seen before is added, so the list stays as short as the set of names.
std::list<std::string>& knownNames()
{
    static auto* names = new std::list<std::string>; // outlives late readers at exit
    return *names;
}
} // namespace

void kvSetProductName(std::string_view name)
{
    std::lock_guard<std::mutex> lock(namesMutex);
    for (const std::string& known : knownNames())
    {
        if (known == name)
        {
            currentName.store(known.c_str(), std::memory_order_release);
            return;
        }
    }
    knownNames().emplace_back(name);
    currentName.store(knownNames().back().c_str(), std::memory_order_release);
}

const char* kvProductName()
{
    return currentName.load(std::memory_order_acquire);
}
