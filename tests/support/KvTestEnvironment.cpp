// Linked into every test executable: the whole process gets a private HOME, so no
// test reads or writes the developer's settings, content folder or presets, and a
// testing::TempDir() of its own, since ctest runs the tests of one file side by side
// and their scratch files carry fixed names.
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace
{
class PrivateHome : public ::testing::Environment
{
public:
    void SetUp() override
    {
        home = std::make_unique<KvTempHome>();
        const std::string scratch = home->root + "/tmp";
        std::error_code ec;
        if (!home->root.empty() && std::filesystem::create_directory(scratch, ec))
            home->set("TEST_TMPDIR", scratch);
    }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<KvTempHome> home;
};

[[maybe_unused]] ::testing::Environment* const privateHome =
    ::testing::AddGlobalTestEnvironment(new PrivateHome);
} // namespace

// fontconfig keeps parsed configuration and resolved patterns for the life of the
// process in ways LeakSanitizer cannot follow; they are its own, not ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
