#pragma once
// Counts the writes that reach one file, as the kernel reports them (inotify on its
// folder): a write in place or a replace by rename each count once.

#include <sys/inotify.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <string>

class KvFileWrites
{
public:
    explicit KvFileWrites(const std::string& path)
    {
        const std::size_t slash = path.rfind('/');
        name = path.substr(slash + 1);
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            watch =
                inotify_add_watch(fd, path.substr(0, slash).c_str(), IN_CLOSE_WRITE | IN_MOVED_TO);
    }
    ~KvFileWrites()
    {
        if (fd >= 0) ::close(fd);
    }
    KvFileWrites(const KvFileWrites&) = delete;
    KvFileWrites& operator=(const KvFileWrites&) = delete;

    bool watching() const { return watch >= 0; }

    /// The writes reported since the last call.
    int take()
    {
        int count = 0;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (;;)
        {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got <= 0) return count;
            for (ssize_t at = 0; at < got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name == event->name) ++count;
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    std::string name;
    int fd = -1;
    int watch = -1;
};
