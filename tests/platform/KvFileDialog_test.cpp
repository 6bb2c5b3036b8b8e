/*
 * Runs the zenity file dialog against small shell scripts that stand in for the real program,
 * first through the blocking run and then through KvDialogSlot, which starts the dialog and hands
 * over its answer from poll. The scripts leave their arguments or process id in files, from which
 * the tests learn what was started and whether it was reaped. The slot tests install a dialog
 * globally and must take it out again before that object goes out of scope.
 */
#include "platform/KvFileDialog.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// A stand-in for zenity: records its arguments, one a line, and answers as told.
class StubZenity
{
public:
    // The given script runs after the part that records the arguments, so its output and exit
    // status are the dialog's answer. DISPLAY is set as a side effect and stays set after the stub
    // is gone.
    explicit StubZenity(const std::string& script)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pt_zen_XXXXXX").string();
        // mkdtemp fills in the X's in place, so pattern then holds the folder's real name.
        dir = ::mkdtemp(pattern.data()) ? pattern : "";
        program = dir + "/zenity";
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << dir
                               << "/args'; done\n"
                               << script;
        ::chmod(program.c_str(), 0755);
        ::setenv("DISPLAY", ":99", 1);
    }
    ~StubZenity()
    {
        std::error_code ec;
        // The error_code form does not throw, which matters in a destructor.
        std::filesystem::remove_all(dir, ec);
    }
    std::string recorded() const
    {
        std::ifstream in(dir + "/args");
        // A missing file reads as an empty string, which is how a program that was never started
        // shows.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir, program;
};

KvFileDialogRequest saveRequest()
{
    KvFileDialogRequest r;
    r.save = true;
    r.title = "Save File";
    r.startFolder = "/u/Presets/User/";
    r.types = {{"Parvatone2 Preset", "kvpt"}};
    return r;
}
} // namespace

TEST(KvZenityFileDialog, PassesArgumentsWithoutAShell)
{
    // The space, semicolon and $(x) would be split or expanded if the answer went through a shell
    // again.
    StubZenity stub("echo '/u/Presets/User/Mr. Bass; $(x).kvpt'\n");
    KvZenityFileDialog dialog(stub.program);
    std::string chosen;
    ASSERT_TRUE(dialog.run(saveRequest(), chosen));
    EXPECT_EQ(chosen, "/u/Presets/User/Mr. Bass; $(x).kvpt");
    // The title keeps its space inside one argument, and an "All files" filter follows the single
    // type that was requested.
    EXPECT_EQ(stub.recorded(), "--file-selection\n--save\n--confirm-overwrite\n--title=Save File\n"
                               "--filename=/u/Presets/User/\n"
                               "--file-filter=Parvatone2 Preset | *.kvpt\n"
                               "--file-filter=All files | *\n");
}

TEST(KvZenityFileDialog, CancelAndFailuresAnswerFalse)
{
    StubZenity cancel("exit 1\n");
    KvZenityFileDialog dialog(cancel.program);
    std::string chosen = "unchanged";
    EXPECT_FALSE(dialog.run(saveRequest(), chosen));
    EXPECT_EQ(chosen, "unchanged");

    KvZenityFileDialog missing(cancel.dir + "/no-such-program");
    EXPECT_FALSE(missing.run(saveRequest(), chosen));

    // Success without a path counts as no choice, and the caller's string stays as it was.
    StubZenity silent("exit 0\n");
    KvZenityFileDialog empty(silent.program);
    EXPECT_FALSE(empty.run(saveRequest(), chosen));
    EXPECT_EQ(chosen, "unchanged");
}

TEST(KvZenityFileDialog, NoDisplayMeansNoDialog)
{
    StubZenity stub("echo /x\n");
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    KvZenityFileDialog dialog(stub.program);
    std::string chosen;
    EXPECT_FALSE(dialog.run(saveRequest(), chosen));
    EXPECT_EQ(stub.recorded(), "");
}

namespace
{
// Polls the slot as the editor's idle would, up to a bound, until done says so.
bool pollUntil(KvDialogSlot& slot, const std::function<bool()>& done)
{
    // At most 500 rounds of 10 ms, about five seconds. done is asked before the first poll, so an
    // answer that is already there needs none.
    for (int i = 0; i < 500 && !done(); ++i)
    {
        slot.poll();
        ::usleep(10000);
    }
    // Asked once more, so that an answer from the very last poll still counts.
    return done();
}

// Signal 0 delivers nothing and only tests whether the process exists.
bool processGone(pid_t pid)
{
    // A zombie still answers; a reaped child does not.
    return ::kill(pid, 0) != 0 && errno == ESRCH;
}

pid_t readPid(const std::string& file)
{
    // The file may be missing or still empty, which leaves pid at 0 and tries again. After about
    // five seconds 0 is returned; callers must check it, since kill with pid 0 addresses their own
    // process group.
    pid_t pid = 0;
    for (int i = 0; i < 500 && pid <= 0; ++i)
    {
        std::ifstream(file) >> pid;
        if (pid <= 0) ::usleep(10000);
    }
    return pid;
}

struct SlotCase
{
    const char* name;
    const char* script; // what the stand-in does after recording its arguments
    bool present;       // false: the program is not there
    KvFileDialogAnswer::Kind kind;
    const char* path;
};
} // namespace

// The dialog runs as its own process: start returns at once, the answer comes from a
// later poll (the editor's idle) and the child is reaped.
TEST(KvDialogSlot, AnswersComeFromThePollAfterTheDialogEnds)
{
    // A non-zero exit, an empty answer and death by a signal all count as cancelled; a program
    // that cannot be started is the one case reported as failed.
    const SlotCase cases[] = {
        {"accepted", "sleep 0.2; echo '/u/Presets/User/Pad v1.kvpt'\n", true,
         KvFileDialogAnswer::Kind::accepted, "/u/Presets/User/Pad v1.kvpt"},
        {"cancelled", "sleep 0.2; exit 1\n", true, KvFileDialogAnswer::Kind::cancelled, ""},
        {"empty answer", "exit 0\n", true, KvFileDialogAnswer::Kind::cancelled, ""},
        {"killed", "kill -9 $$\n", true, KvFileDialogAnswer::Kind::cancelled, ""},
        {"missing program", "", false, KvFileDialogAnswer::Kind::failed, ""},
    };
    for (const SlotCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Used for its folder and DISPLAY. The script is overwritten below, and the file keeps its
        // executable mode because it is truncated, not made anew.
        StubZenity stub("");
        // The stand-in tells its process id, so the test can see it reaped.
        std::ofstream(stub.program) << "#!/bin/sh\necho $$ > '" << stub.dir << "/pid'\n"
                                    << c.script;
        KvZenityFileDialog zenity(c.present ? stub.program : stub.dir + "/no-such-program");
        KvFileDialog::install(&zenity);
        KvDialogSlot slot;
        int answers = 0;
        KvFileDialogAnswer got;
        ASSERT_TRUE(slot.startFile(saveRequest(),
                                   [&](const KvFileDialogAnswer& a)
                                   {
                                       ++answers;
                                       got = a;
                                   }));
        // A missing program may be answered inside startFile already, so the checks for a pending
        // dialog apply only to one that really runs.
        if (c.present)
        {
            EXPECT_EQ(answers, 0); // nothing waited for it
            EXPECT_TRUE(slot.busy());
            // One at a time: a second request starts nothing and is never answered.
            EXPECT_FALSE(slot.startFile(saveRequest(), [&](const KvFileDialogAnswer&)
                                        { ADD_FAILURE() << "a second dialog answered"; }));
        }
        EXPECT_TRUE(pollUntil(slot, [&] { return answers > 0; }));
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.path, c.path);
        EXPECT_FALSE(slot.busy());
        if (c.present)
        {
            pid_t pid = readPid(stub.dir + "/pid");
            ASSERT_GT(pid, 0);
            EXPECT_TRUE(processGone(pid));
        }
        KvFileDialog::install(nullptr);
    }
}

TEST(KvDialogSlot, EndingAnOpenDialogKillsAndReapsItAndAnswersNothing)
{
    StubZenity stub("");
    // exec keeps the process id, so the id in the file is that of the sleep itself and not of a
    // shell waiting for it.
    std::ofstream(stub.program) << "#!/bin/sh\necho $$ > '" << stub.dir << "/pid'\nexec sleep 30\n";
    KvZenityFileDialog zenity(stub.program);
    KvFileDialog::install(&zenity);
    int answers = 0;
    // Lives outside the block because it is checked again after the slot's destructor has run.
    pid_t pid = 0;
    {
        KvDialogSlot slot;
        ASSERT_TRUE(slot.startFile(saveRequest(), [&](const KvFileDialogAnswer&) { ++answers; }));
        pid = readPid(stub.dir + "/pid");
        ASSERT_GT(pid, 0);
        slot.poll();
        EXPECT_TRUE(slot.busy());
        slot.end();
        EXPECT_FALSE(slot.busy());
        // Checked without any wait, so end has to reap the child before it returns.
        EXPECT_TRUE(processGone(pid));
        slot.poll();

        // Going with the slot (the editor closing) does the same.
        ::unlink((stub.dir + "/pid").c_str());
        ASSERT_TRUE(slot.startFile(saveRequest(), [&](const KvFileDialogAnswer&) { ++answers; }));
        // The old file was removed first; otherwise this could read the first dialog's id, which
        // is gone already, and prove nothing.
        pid = readPid(stub.dir + "/pid");
        ASSERT_GT(pid, 0);
    }
    EXPECT_TRUE(processGone(pid));
    EXPECT_EQ(answers, 0);
    KvFileDialog::install(nullptr);
}

// A fake that answers inside run (as tests install) is answered by startFile itself.
TEST(KvDialogSlot, AFakeDialogAnswersAtOnce)
{
    struct Fake : KvFileDialog
    {
        bool run(const KvFileDialogRequest&, std::string& chosen) override
        {
            chosen = "/x.kvpt";
            return true;
        }
    } fake;
    KvFileDialog::install(&fake);
    KvDialogSlot slot;
    std::string path;
    // There is no poll in this test: the path must be there when startFile returns, and the call
    // still reports true.
    ASSERT_TRUE(slot.startFile(saveRequest(), [&](const KvFileDialogAnswer& a) { path = a.path; }));
    EXPECT_EQ(path, "/x.kvpt");
    EXPECT_FALSE(slot.busy());
    KvFileDialog::install(nullptr);
}
