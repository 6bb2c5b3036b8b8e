/*
 * Proves that the core library links by calling a function from it.
 */
#include <gtest/gtest.h>

namespace kv
{
int coreAnchor();
}

TEST(CoreLibrary, Links)
{
    EXPECT_EQ(kv::coreAnchor(), 0);
}
