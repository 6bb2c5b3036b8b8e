// The file listings' name order: a table of pairs, and its total order on odd names.
#include "core/chunk/KvFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

namespace
{
// The character-wise walk that the order must keep for names without leading zeros or
// '_' (short digit runs only, as it converts them to integers).
bool walkLess(const std::string& a, const std::string& b)
{
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto low = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n)
    {
        if (digit(a[i]) && digit(b[i]))
        {
            std::size_t ea = i, eb = i;
            while (ea < a.size() && digit(a[ea]))
                ++ea;
            while (eb < b.size() && digit(b[eb]))
                ++eb;
            long va = std::stol(a.substr(i, ea - i)), vb = std::stol(b.substr(i, eb - i));
            if (va != vb) return va < vb;
            if (eb >= n) return a.size() < b.size();
            i = eb;
            continue;
        }
        signed char ca = low(a[i]), cb = low(b[i]);
        if (ca != cb) return ca < cb;
        ++i;
    }
    return a.size() < b.size();
}

std::string randomName(std::mt19937& rng, bool ordinary)
{
    static const std::vector<std::string> odd{"0", "00", "007", "1", "12", "_", "a", "A", " ", "."};
    static const std::vector<std::string> plain{"0", "1", "12", "907", "a", "A", "b", " ", "."};
    const auto& parts = ordinary ? plain : odd;
    std::string s;
    int len = int(rng() % 6);
    for (int i = 0; i < len; ++i)
    {
        const std::string& p = parts[rng() % parts.size()];
        // Two runs side by side would merge into one with a leading zero.
        if (ordinary && !s.empty() && std::isdigit((unsigned char)s.back()) &&
            std::isdigit((unsigned char)p[0]))
            continue;
        s += p;
    }
    return s;
}
} // namespace

TEST(KvNaturalOrder, Table)
{
    struct Case
    {
        const char* less;
        const char* more;
    };
    for (const Case& c : std::vector<Case>{
             {"a2", "a10"},
             {"Bass 2", "Bass 10"},
             {"kick 1", "Kick 9"},
             {"Kick 9", "Kick 10"},
             {"Pad", "pad1"},
             {"Pad", "pad"}, // equal but for case: still a fixed order
             {"a", "a1"},
             {"a1", "a1b"},
             {"a1b", "a12"},
             {"a_b", "a1b"},
             {"Take 1b", "Take 01b"},
             {"x4294967296", "x4294967297"},
             {"x99999999999999999999", "x100000000000000000000"},
             {"v1.5", "v1.10"},
             {"\xc3\xa9t\xc3\xa9", "a"}, // bytes above 0x7F compare as negative
             {"", "a"},
         })
    {
        EXPECT_TRUE(naturalLess(c.less, c.more)) << c.less << " < " << c.more;
        EXPECT_FALSE(naturalLess(c.more, c.less)) << c.more << " < " << c.less;
    }
    EXPECT_FALSE(naturalLess("same 10", "same 10"));
}

TEST(KvNaturalOrder, IsAStrictTotalOrderOnOddNames)
{
    std::mt19937 rng(1234);
    std::vector<std::string> names;
    for (int i = 0; i < 10000; ++i)
        names.push_back(randomName(rng, false));
    for (int i = 0; i < 10000; ++i)
    {
        const auto& a = names[rng() % names.size()];
        const auto& b = names[rng() % names.size()];
        EXPECT_FALSE(naturalLess(a, a)) << a;
        if (a != b)
        {
            EXPECT_NE(naturalLess(a, b), naturalLess(b, a)) << a << " | " << b;
        }
    }
    // A sorted list of a total order has every earlier element less than every later one.
    std::vector<std::string> sample(names.begin(), names.begin() + 1500);
    std::sort(sample.begin(), sample.end(),
              [](const std::string& a, const std::string& b) { return naturalLess(a, b); });
    for (std::size_t i = 0; i < sample.size(); ++i)
        for (std::size_t j = i + 1; j < sample.size(); ++j)
            if (naturalLess(sample[j], sample[i]))
                FAIL() << "not transitive: " << sample[i] << " | " << sample[j];
}

TEST(KvNaturalOrder, AgreesWithTheCharacterWalkOnOrdinaryNames)
{
    std::mt19937 rng(99);
    for (int i = 0; i < 20000; ++i)
    {
        std::string a = randomName(rng, true), b = randomName(rng, true);
        // Names equal but for letter case are equivalent in the walk and ordered by
        // their bytes here.
        if (walkLess(a, b) || walkLess(b, a))
        {
            EXPECT_EQ(naturalLess(a, b), walkLess(a, b)) << a << " | " << b;
        }
    }
}
