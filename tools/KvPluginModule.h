#pragma once
// Loads a VST3 bundle as a Linux host does: dlopen the .so inside the bundle,
// call ModuleEntry, take the factory from GetPluginFactory; ModuleExit and
// dlclose on unload.
#include "pluginterfaces/base/ipluginbase.h"

#include <string>

class KvPluginModule
{
public:
    KvPluginModule() = default;
    ~KvPluginModule() { unload(); }
    KvPluginModule(const KvPluginModule&) = delete;
    KvPluginModule& operator=(const KvPluginModule&) = delete;

    // path: the bundle folder (X.vst3) or the .so itself.
    bool load(const std::string& path, std::string& error);
    void unload();

    Steinberg::IPluginFactory* factory() const { return pluginFactory; }
    void* handle() const { return library; }
    // The shared object inside a bundle folder, or path unchanged.
    static std::string binaryPath(const std::string& path);

private:
    void* library = nullptr;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
};
