// File-browser menus: rows from one folder's files, and the chosen row's path.
#include "gui/KvFileMenu.h"

#include "core/chunk/KvFiles.h"

#include <algorithm>

namespace
{
// "kves" and ".kves" both name the extension ".kves"; empty or null is none.
std::string dotted(const char* extension)
{
    if (!extension || !*extension) return {};
    return *extension == '.' ? std::string(extension) : "." + std::string(extension);
}
} // namespace

void buildFileMenu(KvOptionMenu* menu, const char* folder, const char* extension)
{
    if (!menu || !(menu->style & kMenuFileBrowser)) return;
    if (folder)
    {
        menu->folder = folder;
        appendBackslash(menu->folder);
    }
    menu->removeAllEntries();
    std::vector<std::string> names;
    if (!menu->folder.empty()) scanFolder(menu->folder, names, 1);
    menu->addFileEntries(names, extension, 0);
}

void KvOptionMenu::addFileEntries(std::vector<std::string>& names, const char* extension,
                                  uint8_t userFlag)
{
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    const std::string ext = dotted(extension);
    listedExtension = ext;
    for (const std::string& name : names)
    {
        // Only "name.ext": the dot is part of the match, and a name must remain.
        if (!ext.empty() && !hasExtension(name, ext.c_str())) continue;
        addEntry(name.substr(0, name.size() - ext.size()), -1, 0, nullptr, userFlag);
    }
    std::vector<std::string>().swap(names);
}

bool KvOptionMenu::getSelectedPath(std::string& out, const char* extension) const
{
    if (!(style & kMenuFileBrowser)) return false;
    const int32_t row = valueRow();
    if (row < 0) return false;
    std::string path = folder;
    appendBackslash(path);
    path += entries[size_t(row)].text;
    const std::string ext = dotted(extension);
    // Listed rows are names with the extension cut off, so it always goes back on:
    // "x.kves.kves" is listed as "x.kves" and must not resolve to "x.kves".
    if (!ext.empty() && (ext == listedExtension || !hasExtension(path, ext.c_str()))) path += ext;
    out = std::move(path);
    return true;
}
