// The three exports a Linux VST3 host looks for; every other symbol of the
// module is hidden. The module's cores get the product's editor: its maker is
// installed before the host can make the first one.
#include "base/source/fdebug.h"
#include "core/client/KvEditorFactory.h"
#include "gui/base/KvGraphicsLibraries.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "views/KvUniClientEditor.h"
#include "vst3/KvModule.h"

#include <cstdio>

#if DEVELOPMENT
namespace
{
// A failed SDK assertion must not stop the host at a breakpoint trap.
bool assertionToStderr(const char* message)
{
    std::fprintf(stderr, "Parvatone2: SDK assertion: %s\n", message ? message : "");
    return false;
}

void debugToStderr(const char* message)
{
    std::fprintf(stderr, "%s", message ? message : "");
}
} // namespace
#endif

namespace
{
void installEditor()
{
    kvKeepGraphicsLibrariesResident();
    setEditorFactory(kvMakeUniClientEditor);
}
} // namespace

extern "C"
{
    SMTG_EXPORT_SYMBOL bool ModuleEntry(void* sharedLibraryHandle)
    {
#if DEVELOPMENT
        gAssertionHandler = assertionToStderr;
        gDebugPrintLogger = debugToStderr;
#endif
        installEditor();
        return kvModuleEnter(sharedLibraryHandle);
    }

    SMTG_EXPORT_SYMBOL bool ModuleExit()
    {
        return kvModuleExit();
    }

    SMTG_EXPORT_SYMBOL Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        installEditor(); // hosts that skip ModuleEntry
        return kvGetPluginFactory();
    }
}
