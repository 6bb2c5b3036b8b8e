#pragma once
// Runs a write in a child process whose file-size limit is tiny, as a full disk
// would: writes past the limit fail with EFBIG instead of killing the process.

#include <csignal>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

/// Answers what fn answered in the child, or false when the child failed otherwise.
inline bool runWithFileSizeLimit(rlim_t limitBytes, const std::function<bool()>& fn)
{
    pid_t pid = ::fork();
    if (pid == 0)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim
        {
            limitBytes, limitBytes
        };
        ::setrlimit(RLIMIT_FSIZE, &lim);
        ::_exit(fn() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
