/*
 * Keeps one factory and one entry count for the whole module, with every access under a single
 * mutex. The first entry stores the library handle, and the exit that brings the count back to
 * zero drops the factory and the handle.
 */
#include "vst3/KvModule.h"

#include "vst3/KvClassIds.h"
#include "vst3/KvPluginFactory.h"
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditController.h"

#include <mutex>

using namespace Steinberg;

namespace
{
std::mutex moduleMutex;
int entryCount = 0;
void* moduleHandle = nullptr;
KvPluginFactory* factory = nullptr; // the module's own reference

KvPluginFactory* makeFactory()
{
    PFactoryInfo info("Korvane", "https://www.korvane.com", "mailto:support@korvane.com",
                      PFactoryInfo::kUnicode);
    std::vector<KvFactoryClass> classes = {
        {componentClassId(), "Audio Module Class", "Parvatone2", "Fx",
         &KvVST3WrapperComponent::createInstance},
        {controllerClassId(), "Component Controller Class", "Parvatone2", "",
         &KvVST3WrapperEditController::createInstance},
    };
    return new KvPluginFactory(info, std::move(classes));
}
} // namespace

bool kvModuleEnter(void* sharedLibraryHandle)
{
    std::lock_guard<std::mutex> lock(moduleMutex);
    // Later entries only raise the count; the first handle stays.
    if (entryCount++ == 0) moduleHandle = sharedLibraryHandle;
    return true;
}

bool kvModuleExit()
{
    std::lock_guard<std::mutex> lock(moduleMutex);
    if (entryCount == 0) return false;
    if (--entryCount == 0)
    {
        // Gives up the module's own reference only; a factory the host still holds lives until its
        // last release.
        if (factory) factory->release();
        factory = nullptr;
        moduleHandle = nullptr;
    }
    return true;
}

IPluginFactory* kvGetPluginFactory()
{
    std::lock_guard<std::mutex> lock(moduleMutex);
    if (!factory) factory = makeFactory();
    // Taken under the lock, so a concurrent exit cannot free the factory before the caller owns
    // its reference.
    factory->addRef();
    return factory;
}

void* kvModuleHandle()
{
    std::lock_guard<std::mutex> lock(moduleMutex);
    return moduleHandle;
}
