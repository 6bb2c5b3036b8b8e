#pragma once
// A private X server for the tests: Xvfb on a free display it picks itself
// (-displayfd), screen 2560 x 1600 x 24 unless told, never the developer's display. It is ended
// by its process id. Real input comes from xdotool (XTEST), never XSendEvent.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

class KvXvfb
{
public:
    ~KvXvfb() { stop(); }

    /// Starts the server and points DISPLAY at it; false with a reason. screen is
    /// Xvfb's WIDTHxHEIGHTxDEPTH.
    bool start(std::string& error, std::string screen = "2560x1600x24")
    {
        int fds[2];
        if (pipe(fds) != 0)
        {
            error = "pipe failed";
            return false;
        }
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb", "-displayfd", fd,    "-screen", "0",
                                         screen, "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // Not the test's output: a test that dies leaves its server behind, and a server
        // holding the test runner's pipe would keep the runner waiting for it.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0)
        {
            close(fds[0]);
            pid = -1;
            error = "cannot start Xvfb (install it with tools/install-deps.sh)";
            return false;
        }
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (number.empty())
        {
            stop();
            error = "Xvfb reported no display";
            return false;
        }
        const char* old = std::getenv("DISPLAY");
        previous = old ? old : "";
        hadPrevious = old != nullptr;
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        return true;
    }

    void stop()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        if (hadPrevious)
            setenv("DISPLAY", previous.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }

    std::string display;
    /// The server's process (benchmarks read its CPU time).
    pid_t processId() const { return pid; }

private:
    pid_t pid = -1;
    std::string previous;
    bool hadPrevious = false;
};

/// Runs xdotool with args on the test's display; true when it succeeded.
inline bool kvXdotool(const std::vector<std::string>& args)
{
    std::vector<std::string> all = {"xdotool"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/// Open descriptors of this process (a closed display connection gives one back).
inline int kvOpenDescriptors()
{
    int n = 0;
    for (int fd = 0; fd < 1024; ++fd)
        if (fcntl(fd, F_GETFD) != -1) ++n;
    return n;
}
