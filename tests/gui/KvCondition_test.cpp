/*
 * Polls a condition that watches a float through a pointer and answers true once for each new
 * value. check() compares the watched variable with a remembered one, so the tests write to v
 * between calls.
 */
#include "gui/KvCondition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

TEST(KvFloatChangedCondition, EachChangeOnce)
{
    float v = 0.5f;
    KvFloatChangedCondition c(&v, v);
    EXPECT_FALSE(c.check());
    v = 0.7f;
    EXPECT_TRUE(c.check());
    EXPECT_FALSE(c.check());
}

TEST(KvFloatChangedCondition, ResetReportsAnyValueButMinusOne)
{
    for (float held : {0.0f, -1.0f, 3.0f})
    {
        float v = held;
        KvFloatChangedCondition c(&v, v);
        // After reset() the remembered value acts like -1: a held 0 or 3 reports a change, a held
        // -1 does not.
        c.reset();
        EXPECT_EQ(c.check(), held != -1.0f) << held;
    }
}

TEST(KvFloatChangedCondition, NanNeverCountsAsAChange)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    float v = 1.0f;
    KvFloatChangedCondition c(&v, v);
    v = nan;
    EXPECT_FALSE(c.check());
    EXPECT_FALSE(c.check());
    v = 2.0f; // remembered is still 1
    EXPECT_TRUE(c.check());
    KvFloatChangedCondition fromNan(&v, nan);
    v = 1.0f;
    EXPECT_TRUE(fromNan.check()); // a remembered NaN does not silence it for ever
    EXPECT_FALSE(fromNan.check());
}
