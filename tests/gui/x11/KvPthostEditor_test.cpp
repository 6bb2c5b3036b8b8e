// pthost's editor options: a clear refusal without a display, a render and a
// screenshot with one.
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
// Returns pthost's exit code, or -1 if it did not exit normally, for example when a signal ended
// it. PT_BINARY_DIR must be set, which the test asserts before the first call.
int runPthost(const std::string& extra)
{
    const std::string bin = std::getenv("PT_BINARY_DIR");
    const std::string cmd = bin + "/tools/pthost --plugin " + bin +
                            "/Parvatone2.vst3 --generate noise:0.5 --out " + bin +
                            "/test-artefacts/pthost-editor.wav " + extra + " >/dev/null 2>&1";
    std::filesystem::create_directories(bin + "/test-artefacts");
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
} // namespace

TEST(PthostEditor, NeedsADisplayAndWritesTheScreenshotAtTheEnd)
{
    ASSERT_NE(std::getenv("PT_BINARY_DIR"), nullptr);
    const std::string shot =
        std::string(std::getenv("PT_BINARY_DIR")) + "/test-artefacts/pthost-editor.png";
    // A picture left by an earlier run would otherwise satisfy the exists check.
    std::filesystem::remove(shot);
    {
        KvXvfb xvfb;
        std::string error;
        ASSERT_TRUE(xvfb.start(error)) << error;
        EXPECT_EQ(runPthost("--editor 0.2 --screenshot " + shot), 0);
        EXPECT_TRUE(std::filesystem::exists(shot));
        EXPECT_EQ(runPthost("--screenshot " + shot), 2); // a screenshot needs --editor
    }
    const char* display = std::getenv("DISPLAY");
    const bool hadDisplay = display != nullptr;
    // Copied before unsetenv, which may invalidate the pointer from getenv. The child inherits
    // this environment, so pthost sees no display; hadDisplay keeps a variable that was unset from
    // coming back as an empty one.
    const std::string saved = hadDisplay ? display : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(runPthost("--editor 0.2"), 2);
    if (hadDisplay) setenv("DISPLAY", saved.c_str(), 1);
}
