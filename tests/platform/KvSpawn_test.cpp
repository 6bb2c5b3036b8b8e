/*
 * Starts programs through the spawn functions, with small shell scripts taking the place of real
 * tools. Each script goes into a folder put first on PATH, so it is found by name like an
 * installed program. A detached start is observed through a FIFO the script writes to, a waited
 * one through its exit code and captured output.
 */
#include "platform/KvAtomicFile.h"
#include "platform/KvSpawn.h"
#include "support/KvTempHome.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Puts an executable script named name first on PATH.
void fakeProgram(KvTempHome& home, const std::string& name, const std::string& body)
{
    const std::string bin = home.root + "/bin";
    std::filesystem::create_directories(bin);
    const std::string script = "#!/bin/sh\n" + body + "\n";
    ASSERT_TRUE(kvWriteFileAtomic(bin + "/" + name, script.data(), script.size()));
    ::chmod((bin + "/" + name).c_str(), 0755);
    // The old PATH stays behind the new folder, as the scripts themselves need tools such as ls
    // and wc.
    const char* path = std::getenv("PATH");
    home.set("PATH", bin + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
}

// Blocks until a writer has opened and closed the FIFO; no timing involved.
std::string readFifo(const std::string& fifo)
{
    int fd = ::open(fifo.c_str(), O_RDONLY);
    std::string text;
    char buf[256];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0)
        text.append(buf, std::size_t(n));
    ::close(fd);
    return text;
}

TEST(KvSpawn, OpensWithXdgOpenArgumentsVerbatim)
{
    KvTempHome home;
    const std::string fifo = home.root + "/args.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    home.set("PT_FIFO", fifo);
    fakeProgram(home, "xdg-open", "printf '%s|' \"$#\" \"$@\" > \"$PT_FIFO\"");

    // The script prints the argument count first, so a target split at its spaces would not give
    // "1|". A shell evaluating it would create the file x.
    const std::string target = "/home/a/My Presets/$(touch x); \"quoted\" *";
    ASSERT_TRUE(kvOpenWithDesktop(target));
    EXPECT_EQ(readFifo(fifo), "1|" + target + "|");
    EXPECT_FALSE(std::filesystem::exists("x"));
    kvReapChildren();
}

TEST(KvSpawn, RefusesWhatXdgOpenWouldTakeAsAnOption)
{
    EXPECT_FALSE(kvOpenWithDesktop(""));
    EXPECT_FALSE(kvOpenWithDesktop("--help"));
}

TEST(KvSpawn, RunAndWaitReportsExitCodeAndOutput)
{
    KvTempHome home;
    fakeProgram(home, "pt-fake-tool", "echo \"out:$1\"; echo ignored >&2; exit 3");
    int code = -1;
    std::string out;
    ASSERT_TRUE(kvRunAndWait({"pt-fake-tool", "a b"}, code, &out));
    EXPECT_EQ(code, 3);
    EXPECT_EQ(out, "out:a b\n");

    out.clear();
    // The limit of 5 cuts "out:0123456789" to "out:0"; the call still succeeds.
    ASSERT_TRUE(kvRunAndWait({"pt-fake-tool", "0123456789"}, code, &out, 5));
    EXPECT_EQ(out, "out:0");
}

TEST(KvSpawn, MissingProgramsAreReported)
{
    // A program that cannot be started must leave the code untouched, hence the -1 checked at the
    // end.
    int code = -1;
    EXPECT_FALSE(kvRunAndWait({"pt-no-such-program-anywhere"}, code));
    EXPECT_FALSE(kvRunAndWait({}, code));
    EXPECT_FALSE(kvSpawnDetached({"pt-no-such-program-anywhere"}));
    EXPECT_EQ(code, -1);
}

TEST(KvSpawn, ChildrenDoNotInheritOpenFiles)
{
    KvTempHome home;
    fakeProgram(home, "pt-count-fds", "ls /proc/self/fd | wc -l");
    int leaked = ::open("/dev/null", O_RDONLY); // not close-on-exec, as hosts often leave them
    int code = -1;
    std::string out;
    ASSERT_TRUE(kvRunAndWait({"pt-count-fds"}, code, &out));
    ::close(leaked);
    // 0, 1, 2 and the one ls opens for /proc/self/fd
    EXPECT_EQ(std::stoi(out), 4);
}
} // namespace
