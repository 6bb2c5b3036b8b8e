/*
 * Shows file dialogs by running zenity as a child process and reading the chosen path from its
 * standard output. The blocking run waits for the child to exit, while start returns a session
 * that is polled. An answer known at once is wrapped in an AnsweredSession, so KvDialogSlot
 * handles both kinds alike: it polls its session until an answer comes, empties itself, then calls
 * the callback.
 */
#include "platform/KvFileDialog.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
// Not owned: whoever installs a dialog keeps it alive until it is replaced, as active() hands out
// a reference to it.
std::atomic<KvFileDialog*> installedDialog{nullptr};

bool displayAvailable()
{
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x != nullptr && *x != 0) || (w != nullptr && *w != 0);
}

// Reads the child's whole standard output; a chosen path is short, but bound it anyway.
std::string readAll(int fd)
{
    std::string out;
    char buf[4096];
    // The size is checked before each read, so the result can pass 1 MiB by at most 4095 bytes.
    while (out.size() < (1u << 20))
    {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0 && errno == EINTR) continue;
        // 0 is end of file; a real error also ends the loop and keeps what was read so far.
        if (r <= 0) break;
        out.append(buf, std::size_t(r));
    }
    return out;
}

// Answers what run answered, at the first poll.
class AnsweredSession : public KvFileDialogSession
{
public:
    explicit AnsweredSession(KvFileDialogAnswer a) : answer(std::move(a)) {}
    bool poll(KvFileDialogAnswer& out) override
    {
        out = answer;
        return true;
    }

private:
    KvFileDialogAnswer answer;
};

class ZenitySession : public KvFileDialogSession
{
public:
    bool poll(KvFileDialogAnswer& answer) override
    {
        // Output and exit code are read only once the child has ended.
        if (!child.poll()) return false;
        std::string out = child.output();
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        // Exit code 0 with nothing printed still counts as cancelled, so an accepted answer always
        // carries a path.
        answer.kind = child.exitCode() == 0 && !out.empty() ? KvFileDialogAnswer::Kind::accepted
                                                            : KvFileDialogAnswer::Kind::cancelled;
        answer.path = answer.kind == KvFileDialogAnswer::Kind::accepted ? out : std::string();
        return true;
    }

    KvChildProcess child;
};

// Reaps the child and answers its exit code, or -1 when waiting failed or a signal ended it; a
// caller testing for 0 takes both as failure.
int waitChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

KvFileDialog& KvFileDialog::active()
{
    static KvZenityFileDialog zenity;
    KvFileDialog* d = installedDialog.load();
    return d != nullptr ? *d : zenity;
}

void KvFileDialog::install(KvFileDialog* dialog)
{
    installedDialog.store(dialog);
}

std::vector<std::string> KvZenityFileDialog::arguments(const KvFileDialogRequest& request) const
{
    std::vector<std::string> args{program_, "--file-selection"};
    if (request.save)
    {
        args.push_back("--save");
        args.push_back("--confirm-overwrite");
    }
    if (!request.title.empty()) args.push_back("--title=" + request.title);
    if (!request.startFolder.empty()) args.push_back("--filename=" + request.startFolder);
    // {"Parvatone2 Preset", "kvpt"} becomes "--file-filter=Parvatone2 Preset | *.kvpt".
    for (const auto& t : request.types)
        args.push_back("--file-filter=" + t.name + " | *." + t.extension);
    if (!request.types.empty()) args.push_back("--file-filter=All files | *");
    return args;
}

bool KvZenityFileDialog::run(const KvFileDialogRequest& request, std::string& chosen)
{
    if (!displayAvailable()) return false;
    std::vector<std::string> args = arguments(request);
    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn is
    // done.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    // Both pipe ends close themselves in the child; the copy that dup2 puts on standard output
    // does not inherit the flag and stays open.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // GTK's warnings would land in the host's log otherwise.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0)
    {
        ::close(fds[0]);
        return false;
    }
    // Read before waiting, since a child blocked on a full pipe would never exit. End of file can
    // arrive only because the parent's own write end is already closed.
    std::string out = readAll(fds[0]);
    ::close(fds[0]);
    if (waitChild(pid) != 0) return false;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    if (out.empty()) return false;
    chosen = out;
    return true;
}

std::unique_ptr<KvFileDialogSession> KvFileDialog::start(const KvFileDialogRequest& request)
{
    KvFileDialogAnswer answer;
    // run answers only true or false, so a dialog relying on this default never reports "failed".
    answer.kind = run(request, answer.path) ? KvFileDialogAnswer::Kind::accepted
                                            : KvFileDialogAnswer::Kind::cancelled;
    return std::make_unique<AnsweredSession>(std::move(answer));
}

std::unique_ptr<KvFileDialogSession> KvZenityFileDialog::start(const KvFileDialogRequest& request)
{
    KvFileDialogAnswer answer; // cancelled: without a display no dialog can show
    if (!displayAvailable()) return std::make_unique<AnsweredSession>(answer);
    auto session = std::make_unique<ZenitySession>();
    if (session->child.start(arguments(request))) return session;
    answer.kind = KvFileDialogAnswer::Kind::failed;
    return std::make_unique<AnsweredSession>(answer);
}

bool KvDialogSlot::startFile(const KvFileDialogRequest& request, FileDone done)
{
    if (busy()) return false;
    session = KvFileDialog::active().start(request);
    pending = std::move(done);
    if (!session) // a dialog that gives no session answers "cancelled"
        session = std::make_unique<AnsweredSession>(KvFileDialogAnswer{});
    poll();
    return true;
}

void KvDialogSlot::poll()
{
    KvFileDialogAnswer answer;
    if (!session || !session->poll(answer)) return;
    // Cleared first: the answer may start the next dialog.
    session.reset();
    // Moved to a local so that a callback starting another dialog can refill pending without
    // destroying the function being run.
    FileDone done = std::move(pending);
    pending = nullptr;
    if (done) done(answer);
}

void KvDialogSlot::end()
{
    pending = nullptr;
    session.reset();
}
