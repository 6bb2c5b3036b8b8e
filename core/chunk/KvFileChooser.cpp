#include "core/chunk/KvFileChooser.h"

#include "core/chunk/KvFiles.h"
#include "platform/KvMessages.h"
#include "platform/KvRegistry.h"

#include <sys/stat.h>

KvFileChooser::KvFileChooser(const std::string& name, const std::string& extension)
{
    if (!name.empty() && !extension.empty()) addFileType(name, extension);
    readSetting = [](const std::string& key, std::string& out)
    { return readRegistryString(key, out); };
    writeSetting = [](const std::string& key, const std::string& value)
    { writeRegistryString(key, value); };
}

void KvFileChooser::addFileType(const std::string& name, const std::string& extension)
{
    types.push_back(KvFileType{name, extension});
}

bool KvFileChooser::run(const KvFileDialogRequest& request, std::string& chosen)
{
    if (setTextEditing) setTextEditing(true);
    bool accepted = KvFileDialog::active().run(request, chosen);
    if (setTextEditing) setTextEditing(false);
    return accepted;
}

bool KvFileChooser::saveDialog(std::string& path, const std::string& registryKey,
                               const std::string& title)
{
    bool remember = registryKey != "notset";
    std::string start;
    if (!remember)
        start = path;
    else if (!readSetting || !readSetting(registryKey, start))
        start.clear();
    appendBackslash(start);

    KvFileDialogRequest request;
    request.save = true;
    request.title = title;
    request.startFolder = start;
    request.types = types;
    std::string chosen;
    if (!run(request, chosen)) return false;

    // "EMPTY" is the selector's answer for "no file"; callers test for it as it is.
    if (!types.empty() && chosen != "EMPTY" && ensureExtension(chosen, types.front().extension))
    {
        // The dialog confirmed the name as typed, not the one with the extension.
        struct stat st
        {
        };
        if (::stat(chosen.c_str(), &st) == 0 &&
            !askYesNo("%s already exists.\nDo you want to replace it?",
                      fileNameOfPath(chosen).c_str()))
            return false;
    }
    path = chosen;
    if (remember && writeSetting) writeSetting(registryKey, folderOfPath(path));
    return true;
}

bool KvFileChooser::openDialog(std::string& path, const std::string& extension)
{
    KvFileDialogRequest request;
    request.title = "Choose a file to load";
    request.startFolder = path;
    request.types.push_back(KvFileType{description, extension});
    std::string chosen;
    if (!run(request, chosen)) return false;
    path = chosen;
    return true;
}
