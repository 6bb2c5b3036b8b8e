#include "core/presets/KvManualFolder.h"

#include "platform/KvRegistry.h"
#include "platform/KvSpawn.h"

#include <string>

int32_t kvOpenManualFolder()
{
    std::string folder;
    if (!readRegistryString("installpath", folder) || folder.empty()) return 0;
    if (folder.back() != '/') folder += '/';
    folder += "Manual/";
    // Callers compare with 32, the boundary below which a shell "open" reports failure.
    return kvOpenWithDesktop(folder) ? 33 : 0;
}
