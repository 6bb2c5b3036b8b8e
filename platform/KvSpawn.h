#pragma once
// Starting helper programs (xdg-open, zenity) without a shell. Children get
// default signal handling and none of the host's open files beyond 0..2.
// UI thread or worker only: spawning is not real-time safe.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <vector>

/// Starts argv[0] (searched on PATH) with the given arguments and returns at
/// once; the child is reaped later by kvReapChildren. False if it could not
/// be started.
bool kvSpawnDetached(const std::vector<std::string>& argv);

/// Collects started children that have ended. Called by kvSpawnDetached; the
/// editor's timer may call it too. Never blocks.
void kvReapChildren();

/// Starts argv, waits for it to end and answers its exit code. When output is
/// given it receives the child's standard output (at most maxOutput bytes are
/// kept). False if it could not be started or was killed by a signal.
bool kvRunAndWait(const std::vector<std::string>& argv, int& exitCode,
                  std::string* output = nullptr, std::size_t maxOutput = std::size_t(1) << 20);

/// Opens a folder, file or web address with the desktop's default handler
/// (xdg-open).
bool kvOpenWithDesktop(const std::string& target);

/// A child started without waiting for it (a dialog): its standard output is gathered
/// and its end noticed by poll, which a timer calls and which never blocks. A child
/// still running when end() is called or the object goes is killed with everything it
/// started (its own process group) and reaped, so none outlives its owner and none is
/// left a zombie. UI thread.
class KvChildProcess
{
public:
    KvChildProcess() = default;
    ~KvChildProcess() { end(); }
    KvChildProcess(const KvChildProcess&) = delete;
    KvChildProcess& operator=(const KvChildProcess&) = delete;

    /// Starts argv[0] (searched on PATH) with its standard error sent to /dev/null.
    /// False (nothing running) when it could not be started or one already runs.
    bool start(const std::vector<std::string>& argv);
    /// Takes the output that has come; true once the child has ended and been reaped
    /// (then exitCode and output are final).
    bool poll();
    /// Kills a running child and reaps it; nothing of its answer is kept.
    void end();

    bool running() const { return pid > 0; }
    pid_t processId() const { return pid; }
    /// The exit status, or -1 when the child was killed by a signal.
    int exitCode() const { return code; }
    const std::string& output() const { return out; }

private:
    void readAvailable();
    void closePipe();

    pid_t pid = -1;
    int fd = -1;
    int code = -1;
    bool finished = false;
    std::string out;
};
