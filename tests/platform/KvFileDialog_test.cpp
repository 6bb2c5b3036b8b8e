#include "platform/KvFileDialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace
{
// A stand-in for zenity: records its arguments, one a line, and answers as told.
class StubZenity
{
public:
    explicit StubZenity(const std::string& script)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pt_zen_XXXXXX").string();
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
        std::filesystem::remove_all(dir, ec);
    }
    std::string recorded() const
    {
        std::ifstream in(dir + "/args");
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
    StubZenity stub("echo '/u/Presets/User/Mr. Bass; $(x).kvpt'\n");
    KvZenityFileDialog dialog(stub.program);
    std::string chosen;
    ASSERT_TRUE(dialog.run(saveRequest(), chosen));
    EXPECT_EQ(chosen, "/u/Presets/User/Mr. Bass; $(x).kvpt");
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
