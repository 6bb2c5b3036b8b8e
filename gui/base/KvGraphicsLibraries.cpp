#include "gui/base/KvGraphicsLibraries.h"

#include <dlfcn.h>

#include <mutex>

void kvKeepGraphicsLibrariesResident()
{
    static std::once_flag once;
    // Already loaded as our dependencies: this only marks them never to be unloaded.
    std::call_once(once,
                   []
                   {
                       for (const char* name :
                            {"libpixman-1.so.0", "libcairo.so.2", "libX11.so.6", "libxcb.so.1"})
                           dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                   });
}
