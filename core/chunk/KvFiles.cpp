/*
 * Path helpers that work on text alone, then folder listings and whole-file transfers that go to
 * the file system. The functions that look for a dot do so within the last path component, so a
 * dot in a folder name is not taken for an extension. scanFolder is a name-only view of
 * scanFolderTree, and both append to the caller's vector. Failures are answered by false, -1 or an
 * unchanged list.
 */
#include "core/chunk/KvFiles.h"

#include "platform/KvAtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool appendBackslash(std::string& path)
{
    if (path.empty() || path.back() == '/') return false;
    path += '/';
    return true;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() &&
           text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool ensureExtension(std::string& path, const std::string& extension)
{
    if (extension.empty()) return false;
    // "kvpt" and ".kvpt" both become ".kvpt" here, so a caller may pass either form.
    std::string dotted = extension.front() == '.' ? extension : "." + extension;
    if (endsWith(path, dotted)) return false;
    path += dotted;
    return true;
}

std::string fileNameOfPath(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string fileNameWithoutExtension(const std::string& path)
{
    std::string name = fileNameOfPath(path);
    auto dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

void setExtension(std::string& path, const std::string& extension)
{
    auto slash = path.rfind('/');
    std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    // The first dot of the last component counts: "a/Bass.v2.old" with "kvpt" becomes
    // "a/Bass.kvpt", while ".bass.old" loses nothing and becomes ".bass.old.kvpt".
    auto dot = path.find('.', start);
    // A leading dot is part of a hidden file's name, not an extension.
    if (dot != std::string::npos && dot > start) path.erase(dot);
    // empty() is tested first because front() needs a character; an empty extension leaves the
    // name ending in '.'.
    if (extension.empty() || extension.front() != '.') path += '.';
    path += extension;
}

bool hasExtension(const std::string& path, const char* dotExtension)
{
    std::string name = fileNameOfPath(path);
    if (dotExtension == nullptr)
    {
        auto dot = name.rfind('.');
        return dot != std::string::npos && dot > 0;
    }
    std::string ext(dotExtension);
    if (ext.empty() || ext.front() != '.') return false;
    return name.size() > ext.size() && endsWith(name, ext);
}

std::string parentFolderName(const std::string& path)
{
    auto last = path.rfind('/');
    // A slash at 0 has no folder name before it, and last - 1 would wrap around in the search
    // below.
    if (last == std::string::npos || last == 0) return path;
    auto before = path.rfind('/', last - 1);
    if (before == std::string::npos) return path;
    // For "sets/Bass/a.kvpt" last is 9 and before is 4, which gives the 4 characters "Bass".
    return path.substr(before + 1, last - before - 1);
}

std::string folderOfPath(const std::string& path)
{
    auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

namespace
{
// d_type is DT_UNKNOWN on some file systems and DT_LNK for links: ask stat then.
bool entryIsFolder(const std::string& folder, const dirent* e, bool& known)
{
    known = true;
    if (e->d_type == DT_DIR) return true;
    if (e->d_type == DT_REG) return false;
    struct stat st
    {
    };
    std::string full = folder;
    appendBackslash(full);
    full += e->d_name;
    // stat follows links, so a link to a folder counts as a folder; a link whose target is gone
    // fails here and stays unknown.
    if (::stat(full.c_str(), &st) != 0)
    {
        known = false;
        return false;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) known = false;
    return S_ISDIR(st.st_mode);
}
} // namespace

void scanFolderTree(const std::string& folder, std::vector<KvDirHelper>& entries, int mode)
{
    if (folder.empty()) return;
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return;
    // Collected apart from entries, so that the sort orders this folder alone and leaves what the
    // caller already has in place.
    std::vector<KvDirHelper> found;
    while (const dirent* e = ::readdir(dir))
    {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        bool known = false;
        bool isFolder = entryIsFolder(folder, e, known);
        // Sockets, devices and dangling links are neither files nor folders here.
        if (!known || (mode == 1 && isFolder) || (mode == 2 && !isFolder)) continue;
        found.push_back(KvDirHelper{folder, std::move(name), isFolder, false});
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(),
              [](const KvDirHelper& a, const KvDirHelper& b) { return a.name < b.name; });
    entries.insert(entries.end(), std::make_move_iterator(found.begin()),
                   std::make_move_iterator(found.end()));
}

void scanFolder(const std::string& folder, std::vector<std::string>& names, int mode)
{
    std::vector<KvDirHelper> entries;
    scanFolderTree(folder, entries, mode);
    for (auto& e : entries)
        names.push_back(std::move(e.name));
}

bool KvFileio::writeWholeFile(const std::string& path, const void* data, std::size_t size)
{
    if (path.size() < 2) return false;
    return kvWriteFileAtomic(path, data, size);
}

long long KvFileio::readWholeFile(const std::string& path, void* buffer, std::size_t size)
{
    if (buffer == nullptr || path.size() < 2) return -1;
    // Non-blocking: opening a pipe would otherwise wait for a writer; it is no file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st
    {
    };
    // Checked on the open descriptor, so the test and the reads concern the same file even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        ::close(fd);
        return -1;
    }
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t got = 0;
    // read may deliver less than asked, so the loop runs until size bytes have come or the file
    // ends; an interrupting signal merely repeats the call.
    while (got < size)
    {
        ssize_t r = ::read(fd, out + got, size - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0)
        {
            ::close(fd);
            return -1;
        }
        // An empty file ends here at once and answers 0, not -1.
        if (r == 0) break;
        got += std::size_t(r);
    }
    ::close(fd);
    return static_cast<long long>(got);
}

bool KvFileio::copyFile(const std::string& source, const std::string& target)
{
    std::vector<std::uint8_t> bytes;
    // The source is fully in memory before the target is written, so both may name the same file.
    if (!kvReadWholeFile(source, bytes) || bytes.empty()) return false;
    return writeWholeFile(target, bytes.data(), bytes.size());
}

bool makeFolders(const std::string& path)
{
    if (path.empty()) return false;
    std::string part;
    std::size_t pos = 0;
    while (pos != std::string::npos)
    {
        // Grows the path by one component each round: "a/b/c" makes "a", then "a/b", then at npos
        // the whole text. The search from pos + 1 steps over a leading '/', so the root itself is
        // not tried.
        pos = path.find('/', pos + 1);
        part = path.substr(0, pos);
        if (!part.empty() && ::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    struct stat st
    {
    };
    // EEXIST above is also what a plain file of that name causes; this check tells it from a
    // folder.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
