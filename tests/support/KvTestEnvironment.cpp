// Linked into every test executable: the whole process gets a private HOME, so no
// test reads or writes the developer's settings, content folder or presets.
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

namespace
{
class PrivateHome : public ::testing::Environment
{
public:
    void SetUp() override { home = std::make_unique<KvTempHome>(); }
    void TearDown() override { home.reset(); }

private:
    std::unique_ptr<KvTempHome> home;
};

[[maybe_unused]] ::testing::Environment* const privateHome =
    ::testing::AddGlobalTestEnvironment(new PrivateHome);
} // namespace
