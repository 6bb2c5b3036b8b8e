#include "platform/KvProductName.h"

#include <gtest/gtest.h>

#include <string>

// Runs first: the other test fills every slot.
TEST(KvProductName, LongNamesAreCutAtACharacterBoundary)
{
    // 62 ASCII bytes, then a two-byte character that does not fit 63 bytes.
    const std::string ascii(62, 'x');
    kvSetProductName(ascii + "\xC3\xA9" + "tail");
    EXPECT_EQ(std::string(kvProductName()), ascii);
    kvSetProductName(std::string(100, 'y'));
    EXPECT_EQ(std::string(kvProductName()), std::string(63, 'y'));
    kvSetProductName(std::string("Emb\0edded", 9));
    EXPECT_STREQ(kvProductName(), "Emb");
}

TEST(KvProductName, EarlierNamesStayValidAndEqualNamesShareTheirText)
{
    kvSetProductName("Alpha");
    const char* alpha = kvProductName();
    EXPECT_STREQ(alpha, "Alpha");
    kvSetProductName("Beta");
    EXPECT_STREQ(kvProductName(), "Beta");
    EXPECT_STREQ(alpha, "Alpha");
    kvSetProductName(std::string("Alpha"));
    EXPECT_EQ(kvProductName(), alpha);

    // Far more names than there is room for: held pointers never change.
    for (int i = 0; i < 40; ++i)
    {
        const std::string name = "Name" + std::to_string(i);
        kvSetProductName(name);
        EXPECT_STREQ(alpha, "Alpha");
        const std::string current = kvProductName();
        EXPECT_EQ(current.rfind("Name", 0) == 0 || current == "Beta" || current == "Alpha", true)
            << current;
    }
    // With every slot taken, the built-in name can still be restored.
    kvSetProductName("Parvatone2");
    EXPECT_STREQ(kvProductName(), "Parvatone2");
}
