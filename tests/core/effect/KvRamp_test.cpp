/*
 * Checks a window lookup that maps a position within a range onto a triangular table and
 * interpolates between entries. The range may run up to zero or start from it, and positions
 * outside it read the table's zero ends.
 */
#include "core/effect/KvRamp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

TEST(KvRamp, WindowIsASymmetricTriangle)
{
    const float* w = KvRamp::windowTable(0);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_EQ(w[127], 127.0f / 128.0f);
    EXPECT_EQ(w[128], 127.0f / 128.0f);
    EXPECT_EQ(w[255], 0.0f);
    EXPECT_EQ(w[256], 0.0f);
    for (int k = 0; k <= 127; ++k)
        EXPECT_EQ(w[k], w[255 - k]) << k;
    EXPECT_EQ(*std::max_element(w, w + KvRamp::kWindowSize), 0.9921875f);
}

TEST(KvRamp, RangeAndInverse)
{
    KvRamp r;
    r.init(-10);
    // A negative length places the range below zero, from -10 to 0, yet the inverse stays
    // positive.
    EXPECT_EQ(r.rangeFrom, -10);
    EXPECT_EQ(r.rangeTo, 0);
    // This is 0.1 rounded to float and then widened, so the division must be done in float.
    EXPECT_EQ(r.inverse, 0.10000000149011612);

    r.setRange(7);
    EXPECT_EQ(r.rangeFrom, 0);
    EXPECT_EQ(r.rangeTo, 7);
    EXPECT_EQ(r.inverse, double(1.0f / 7.0f));
}

TEST(KvRamp, EmptyRangeStaysFiniteAndInsideTheWindow)
{
    KvRamp r;
    r.init(0);
    EXPECT_TRUE(std::isfinite(r.inverse));
    for (double x : {-5.0, 0.0, 3.0, 1e9})
    {
        const float v = r.weight(x);
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 127.0f / 128.0f);
    }
}

TEST(KvRamp, LookupInterpolatesAndClamps)
{
    KvRamp r;
    r.init(2048);
    EXPECT_EQ(r.weight(0.0), 0.0f);
    // The middle maps to 1024 * 255 / 2048 = 127.5, between the two equal peak entries.
    EXPECT_EQ(r.weight(1024.0), 127.0f / 128.0f);
    // Half-way between entries 1 and 2.
    EXPECT_NEAR(r.weight(1.5 * 2048.0 / 255.0), 1.5f / 128.0f, 1e-5f);
    EXPECT_EQ(r.weight(-100.0), 0.0f);
    EXPECT_EQ(r.weight(1e12), 0.0f);
    EXPECT_EQ(r.weight(std::nan("")), 0.0f);
}

TEST(KvRamp, OnlyExistingShapesAreSelected)
{
    KvRamp r;
    r.init(10);
    const float* before = r.table;
    for (int s : {1, 7, 8, -1})
    {
        r.setShape(s);
        EXPECT_EQ(r.table, before) << s;
    }
    r.setShape(0);
    EXPECT_EQ(r.table, KvRamp::windowTable(0));
}
