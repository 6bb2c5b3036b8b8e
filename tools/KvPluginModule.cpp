/*
 * Turns a bundle folder or a plain .so path into a mapped library plus a factory pointer, and
 * undoes both in reverse. When load() fails it fills error and leaves the object empty, so it can
 * be tried again. The factory's code lives in the mapped library, so its users must be done with
 * it before unload() or the destructor runs.
 */
#include "tools/KvPluginModule.h"

#include <dlfcn.h>
#include <sys/stat.h>

using namespace Steinberg;

namespace
{
using EntryProc = bool (*)(void*);
using ExitProc = bool (*)();
using FactoryProc = IPluginFactory* (*)();

bool isFolder(const std::string& path)
{
    struct stat st
    {
    };
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
} // namespace

std::string KvPluginModule::binaryPath(const std::string& path)
{
    if (!isFolder(path)) return path;
    std::string bundle = path;
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    // With trailing slashes gone, /a/X.vst3/ gives the name X and the file
    // /a/X.vst3/Contents/x86_64-linux/X.so. Without a slash find_last_of returns npos, and npos +
    // 1 wraps to 0, so the whole string is the name.
    std::string name = bundle.substr(bundle.find_last_of('/') + 1);
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".vst3") == 0)
        name.resize(name.size() - 5);
    return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

bool KvPluginModule::load(const std::string& path, std::string& error)
{
    unload();
    const std::string so = binaryPath(path);
    // Unmapped again at unload, as most hosts do: the module must leave nothing
    // behind (the sanitizer builds check it over repeated loads).
    library = dlopen(so.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library)
    {
        const char* why = dlerror();
        error = "cannot load " + so + ": " + (why ? why : "unknown error");
        return false;
    }
    auto entry = reinterpret_cast<EntryProc>(dlsym(library, "ModuleEntry"));
    auto getFactory = reinterpret_cast<FactoryProc>(dlsym(library, "GetPluginFactory"));
    if (!entry || !dlsym(library, "ModuleExit") || !getFactory)
    {
        error = so + " lacks ModuleEntry, ModuleExit or GetPluginFactory";
        dlclose(library);
        library = nullptr;
        return false;
    }
    if (!entry(library))
    {
        error = "ModuleEntry failed";
        dlclose(library);
        library = nullptr;
        return false;
    }
    pluginFactory = getFactory();
    if (!pluginFactory)
    {
        error = "GetPluginFactory returned no factory";
        // ModuleEntry has succeeded by now, so unload() is used for its ModuleExit call; the
        // failures above close the library directly.
        unload();
        return false;
    }
    return true;
}

void KvPluginModule::unload()
{
    // Released first, while the code behind release() is still mapped.
    if (pluginFactory) pluginFactory->release();
    pluginFactory = nullptr;
    if (!library) return;
    if (auto exitProc = reinterpret_cast<ExitProc>(dlsym(library, "ModuleExit"))) exitProc();
    dlclose(library);
    library = nullptr;
}
