/*
 * Starts child processes through posix_spawnp in three ways, all set up by SpawnSetup. Detached
 * children are only noted in a list guarded by childrenMutex, which kvReapChildren clears of those
 * that have ended. kvRunAndWait blocks: it reads the child's output to the end and then collects
 * the exit code. KvChildProcess does the same in small steps, with a non-blocking pipe that poll
 * empties until the child has been reaped.
 */
#include "platform/KvSpawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Guards the list of detached children, which any spawning thread may change.
std::mutex childrenMutex;
std::vector<pid_t>& children()
{
    static std::vector<pid_t> pids;
    return pids;
}
// Built while the module loads, so it is destroyed after everything made later (the
// worker among them) and freed when the module is unloaded.
[[maybe_unused]] const bool childrenReady = (children(), true);

// Spawn attributes and file actions, released on every path.
class SpawnSetup
{
public:
    explicit SpawnSetup(int stdoutFd, bool quietErrors = false, bool ownGroup = false)
    {
        ok = ::posix_spawnattr_init(&attr) == 0;
        // Each early return leaves the flags telling the destructor what was set up, as destroying
        // an object that was never initialised is undefined.
        if (!ok) return;
        attrReady = true;
        ok = ::posix_spawn_file_actions_init(&actions) == 0;
        if (!ok) return;
        actionsReady = true;
        // A new program inherits blocked and ignored signals. Without the empty mask and the
        // defaults, a child of a host that blocks SIGTERM could not be ended by it.
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int s : {SIGPIPE, SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGUSR2})
            sigaddset(&defaults, s);
        ok = ::posix_spawnattr_setsigmask(&attr, &none) == 0 &&
             ::posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
             ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF |
                                                   (ownGroup ? POSIX_SPAWN_SETPGROUP : 0)) == 0;
        // Group 0 makes the child's own process id its group id, which KvChildProcess::end relies
        // on when it signals -pid.
        if (ok && ownGroup) ok = ::posix_spawnattr_setpgroup(&attr, 0) == 0;
        if (ok && stdoutFd >= 0)
            ok = ::posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO) == 0;
        // GTK's warnings would land in the host's log otherwise.
        if (ok && quietErrors)
            ok = ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY,
                                                    0) == 0;
        // Must stay the last action, because they run in the order added: closing first would take
        // away stdoutFd before it is copied to standard output.
        if (ok) ok = ::posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0;
    }
    ~SpawnSetup()
    {
        if (actionsReady) ::posix_spawn_file_actions_destroy(&actions);
        if (attrReady) ::posix_spawnattr_destroy(&attr);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    bool spawn(const std::vector<std::string>& argv, pid_t& pid)
    {
        if (!ok || argv.empty() || argv[0].empty()) return false;
        std::vector<char*> args;
        // The pointers refer to the caller's strings, which outlive the call; posix_spawnp does
        // not change them despite the non-const type.
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        return ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ) == 0;
    }

private:
    posix_spawnattr_t attr{};
    posix_spawn_file_actions_t actions{};
    bool attrReady = false;
    bool actionsReady = false;
    bool ok = false;
};

// Waits for pid; false if it was killed by a signal or cannot be waited for.
bool waitForExit(pid_t pid, int& exitCode)
{
    // exitCode is set only on a normal exit and keeps its old value otherwise.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return false; // e.g. the host ignores SIGCHLD, so nothing is left to reap
    }
    if (!WIFEXITED(status)) return false;
    exitCode = WEXITSTATUS(status);
    return true;
}

constexpr std::size_t maxChildOutput = std::size_t(1) << 20;

void readAll(int fd, std::string* output, std::size_t maxOutput)
{
    char buf[4096];
    for (;;)
    {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        // Output beyond the limit is still read but dropped. If reading stopped, the child would
        // block on a full pipe and never end.
        if (output != nullptr && output->size() < maxOutput)
            output->append(buf, std::min(std::size_t(n), maxOutput - output->size()));
    }
}
} // namespace

void kvReapChildren()
{
    std::lock_guard<std::mutex> lock(childrenMutex);
    auto& pids = children();
    // Asks for each known pid by itself. Waiting for any child would also collect those of the
    // host, which then could not get their exit status.
    pids.erase(std::remove_if(pids.begin(), pids.end(),
                              [](pid_t pid)
                              {
                                  int status = 0;
                                  pid_t r = ::waitpid(pid, &status, WNOHANG);
                                  // A result of 0 means still running and keeps the entry. An
                                  // error such as ECHILD removes it, since there is nothing left
                                  // to wait for.
                                  return r == pid || (r < 0 && errno != EINTR);
                              }),
               pids.end());
}

bool kvSpawnDetached(const std::vector<std::string>& argv)
{
    kvReapChildren();
    SpawnSetup setup(-1);
    pid_t pid = 0;
    if (!setup.spawn(argv, pid)) return false;
    std::lock_guard<std::mutex> lock(childrenMutex);
    children().push_back(pid);
    return true;
}

bool kvRunAndWait(const std::vector<std::string>& argv, int& exitCode, std::string* output,
                  std::size_t maxOutput)
{
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    pid_t pid = 0;
    bool started = false;
    {
        SpawnSetup setup(pipeFds[1]);
        started = setup.spawn(argv, pid);
    }
    ::close(pipeFds[1]);
    // The parent's write end has to be closed before this, or the read would never see the end of
    // the output.
    if (started) readAll(pipeFds[0], output, maxOutput);
    ::close(pipeFds[0]);
    // Waiting comes after reading: a child with more output than the pipe holds cannot exit until
    // someone reads it.
    return started && waitForExit(pid, exitCode);
}

bool kvOpenWithDesktop(const std::string& target)
{
    if (target.empty() || target[0] == '-') // never an option to xdg-open
        return false;
    return kvSpawnDetached({"xdg-open", target});
}

bool KvChildProcess::start(const std::vector<std::string>& argv)
{
    if (running()) return false;
    // Forgets the answer of an earlier run, so its output must be taken before the next start.
    out.clear();
    code = -1;
    finished = false;
    int pipeFds[2] = {-1, -1};
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) return false;
    bool started = false;
    {
        // Its own process group, so that ending it ends whatever it started too.
        SpawnSetup setup(pipeFds[1], true, true);
        started = setup.spawn(argv, pid);
    }
    ::close(pipeFds[1]);
    if (!started)
    {
        // running() goes by pid alone, so a failed start must not leave a number in it.
        pid = -1;
        ::close(pipeFds[0]);
        return false;
    }
    // Without O_NONBLOCK, readAvailable would hold up the UI thread until the child writes or
    // ends.
    fd = pipeFds[0];
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
}

// Reads until the pipe is empty for now, or closes it at the end of the stream or on an error.
// Output over maxChildOutput is read and dropped, so the child does not block.
void KvChildProcess::readAvailable()
{
    char buf[4096];
    while (fd >= 0)
    {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0)
        {
            closePipe();
            return;
        }
        if (out.size() < maxChildOutput)
            out.append(buf, std::min(std::size_t(n), maxChildOutput - out.size()));
    }
}

void KvChildProcess::closePipe()
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool KvChildProcess::poll()
{
    // Stays true on later calls until start or end resets it.
    if (finished) return true;
    if (!running()) return false;
    readAvailable();
    int status = 0;
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == 0) return false;
    if (r < 0 && errno == EINTR) return false;
    if (r == pid)
        code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    else if (fd >= 0)
        return false; // not ours to wait for (SIGCHLD ignored): its pipe tells when it ends
    else
        code = out.empty() ? 1 : 0;
    // The number may now be given to another process, so end() must no longer find it here.
    pid = -1;
    readAvailable(); // what it wrote just before it ended
    closePipe();
    finished = true;
    return true;
}

void KvChildProcess::end()
{
    // The signals go out before the wait, as a reaped number may already belong to a stranger.
    // Waiting after SIGKILL leaves no zombie.
    if (running())
    {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR)
        {
        }
        pid = -1;
    }
    closePipe();
    out.clear();
    code = -1;
    finished = false;
}
