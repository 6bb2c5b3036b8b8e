#include "platform/KvAtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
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
} // namespace

bool kvWriteFileAtomic(const std::string& path, const void* data, std::size_t size)
{
    if (path.empty() || (size > 0 && data == nullptr)) return false;
    std::string tmp = path + ".tmpXXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    bool ok = writeAll(fd, static_cast<const std::uint8_t*>(data), size) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(tmp.c_str(), path.c_str()) == 0) return true;
    ::unlink(tmp.c_str());
    return false;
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
