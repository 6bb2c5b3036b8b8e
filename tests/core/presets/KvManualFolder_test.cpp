/*
 * Checks which folder the manual opener hands to xdg-open, without starting the real one. A fake
 * script placed first on PATH records its arguments in a file; the test sets the install path in
 * the registry, calls the opener and waits for that record.
 */
#include "core/presets/KvManualFolder.h"
#include "platform/KvRegistry.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace
{
// Puts a fake xdg-open first on PATH that writes its arguments to a file.
std::string installFakeOpener(KvTempHome& home)
{
    const std::string bin = home.root + "/bin";
    std::filesystem::create_directories(bin);
    const std::string script = bin + "/xdg-open";
    const std::string record = home.root + "/opened.txt";
    {
        std::ofstream out(script);
        // The script writes under a temporary name and then renames, so a reader that sees the
        // file finds it complete.
        out << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << record << ".tmp'\nmv '" << record
            << ".tmp' '" << record << "'\n";
    }
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    home.set("PATH", bin + ":" + (path != nullptr ? path : "/usr/bin:/bin"));
    return record;
}

std::string waitForFile(const std::string& path)
{
    // Bounded wait for the detached child; the result does not depend on its speed.
    for (int i = 0; i < 1000 && !std::filesystem::exists(path); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(path);
    std::string line;
    // If the file has not appeared after about 10 seconds, the line stays empty and the comparison
    // fails.
    std::getline(in, line);
    return line;
}
} // namespace

TEST(KvManualFolderTest, OpensTheManualUnderTheInstallPath)
{
    KvTempHome home;
    const std::string record = installFakeOpener(home);
    ASSERT_TRUE(writeRegistryString("installpath", "/opt/Korvane/Parvatone2"));
    EXPECT_GT(kvOpenManualFolder(), 32);
    EXPECT_EQ(waitForFile(record), "/opt/Korvane/Parvatone2/Manual/");
}

TEST(KvManualFolderTest, WithoutInstallPathNothingIsStarted)
{
    KvTempHome home;
    const std::string record = installFakeOpener(home);
    EXPECT_EQ(kvOpenManualFolder(), 0);
    EXPECT_FALSE(std::filesystem::exists(record));
}
