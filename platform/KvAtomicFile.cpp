#include "platform/KvAtomicFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kMaxLinkHops = 40; // as the kernel allows before ELOOP

bool writeAll(int fd, const std::uint8_t* p, std::size_t n)
{
    while (n > 0)
    {
        ssize_t w = ::write(fd, p, n);
        if (w < 0)
        {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= std::size_t(w);
    }
    return true;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

/// The file a save really replaces: path itself, or where its chain of symbolic links
/// ends (which need not exist yet). Empty on a loop or an unreadable link.
std::string writeTarget(std::string path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop)
    {
        struct stat st
        {
        };
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::string link(std::size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || std::size_t(n) >= link.size()) return {};
        link.resize(std::size_t(n));
        path = link.front() == '/' ? link : folderOf(path) + "/" + link;
    }
    return {};
}

/// A fresh file with a short name in folder: any name the file system takes for the
/// target leaves room for it. Hidden, so folder scans pass over a leftover.
int createTemporary(int folder, std::string& name, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        std::uint64_t r = 0;
        if (::getrandom(&r, sizeof r, 0) != sizeof r)
            r = std::uint64_t(::getpid()) << 32 ^ std::uint64_t(attempt) ^
                std::uint64_t(::time(nullptr));
        char buf[24];
        std::snprintf(buf, sizeof buf, ".pt%012llx",
                      static_cast<unsigned long long>(r & 0xFFFFFFFFFFFFull));
        name = buf;
        const int fd =
            ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}
} // namespace

bool kvWriteFileAtomic(const std::string& path, const void* data, std::size_t size)
{
    if (path.empty() || (size > 0 && data == nullptr)) return false;
    const std::string target = writeTarget(path);
    if (target.empty()) return false;
    const std::string name = nameOf(target);
    if (name.empty() || name == "." || name == "..") return false;

    const int folder = ::open(folderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    // An existing file keeps its permission bits; a new one gets the usual 0644
    // (less whatever the umask takes away).
    struct stat old
    {
    };
    const bool replacing = ::fstatat(folder, name.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode);
    std::string temporary;
    const int fd = createTemporary(folder, temporary, 0644);
    if (fd < 0)
    {
        ::close(folder);
        return false;
    }
    bool ok = !replacing || ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ok && writeAll(fd, static_cast<const std::uint8_t*>(data), size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::renameat(folder, temporary.c_str(), folder, name.c_str()) == 0;
    if (!ok) ::unlinkat(folder, temporary.c_str(), 0);
    // Without this the rename itself may not survive a power failure. Its failure
    // cannot undo the rename, so it does not turn a finished save into a failed one.
    if (ok) ::fsync(folder);
    ::close(folder);
    return ok;
}

bool kvReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::size_t maxBytes)
{
    out.clear();
    // Non-blocking: opening a pipe would otherwise wait for a writer; it is no file.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st
    {
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::size_t(st.st_size) > maxBytes)
    {
        ::close(fd);
        return false;
    }
    out.resize(std::size_t(st.st_size));
    std::size_t got = 0;
    while (got < out.size())
    {
        ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += std::size_t(r);
    }
    ::close(fd);
    if (got != out.size())
    {
        out.clear();
        return false;
    }
    return true;
}
