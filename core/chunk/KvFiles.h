#pragma once
// File services shared by presets, effect presets, the preset library and the
// browser: path text functions, one-folder listings and whole-file I/O.
// Paths use '/' only; a '\' is an ordinary file-name character on Linux.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

/// @name Path text functions
/// @{

/// Appends the separator '/' unless path is empty or already ends with one.
/// True when it appended.
bool appendBackslash(std::string& path);

/// True when text ends with the whole suffix (an empty suffix always matches).
bool endsWith(const std::string& text, const std::string& suffix);

/// Appends "." + extension unless path already ends with "." + extension.
/// Keeps the whole name: "Mr. Bass" becomes "Mr. Bass.kvpt". True when it appended.
bool ensureExtension(std::string& path, const std::string& extension);

/// The text after the last '/'; the whole path without one; empty after a trailing '/'.
std::string fileNameOfPath(const std::string& path);

/// fileNameOfPath cut before its last '.'; empty when that dot is the name's first character.
std::string fileNameWithoutExtension(const std::string& path);

/// Cuts the last component at its first '.' (when that dot is not the component's first
/// character) and appends the extension, with a '.' unless it starts with one.
/// Never cuts inside a folder name: "a/my.sets/Bass" becomes "a/my.sets/Bass.kvpt".
void setExtension(std::string& path, const std::string& extension);

/// True when the last component ends with dotExtension (".kvpt", dot included) and has
/// a name before it. A null extension accepts any extension, an empty one none.
bool hasExtension(const std::string& path, const char* dotExtension);

/// Name of the folder that holds the file (for a path ending in '/', its last folder);
/// the whole path when it has fewer than two separators.
std::string parentFolderName(const std::string& path);

/// The folder part of path, up to and including its last '/'; empty without one.
std::string folderOfPath(const std::string& path);

/// @}

/// One entry of a folder listing.
struct KvDirHelper
{
    std::string folder;
    std::string name;
    bool isFolder = true;
    bool flag = false;
};

/// @name Folder listings
/// One folder, not descending. "." and ".." never appear; a folder that cannot be opened
/// adds nothing. Names come sorted by their bytes: the file system's order is arbitrary.
/// Mode 1 lists files, mode 2 folders, any other mode both.
/// @{
void scanFolder(const std::string& folder, std::vector<std::string>& names, int mode);
void scanFolderTree(const std::string& folder, std::vector<KvDirHelper>& entries, int mode);
/// @}

/// A name order for listings (a strict weak ordering, usable with std::sort): numbers
/// inside names compare by value ("Bass 2" < "Bass 10"), letters ignore case, '_' sorts
/// like the character '0'. Ties (leading zeros, case) are broken so that the order is total.
bool naturalLess(std::string_view a, std::string_view b);

/// Whole-file read, write and copy. Writes replace the target atomically: the old file
/// survives any failure (full disk, read-only folder).
class KvFileio
{
public:
    virtual ~KvFileio() = default;

    bool writeWholeFile(const std::string& path, const void* data, std::size_t size);
    /// Reads at most size bytes from the start of the file. Answers the number of bytes
    /// read (callers needing an exact count compare it), or -1 when nothing could be read.
    long long readWholeFile(const std::string& path, void* buffer, std::size_t size);
    /// False for an unreadable or empty source, or when the target cannot be written.
    bool copyFile(const std::string& source, const std::string& target);
};

/// Creates the folder and any missing parents. True when it exists afterwards.
bool makeFolders(const std::string& path);
