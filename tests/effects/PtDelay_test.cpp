#include "effects/PtDelay.h"

#include "support/PtTestHost.h"

#include <gtest/gtest.h>

TEST(PtDelay, DelayTimesFollowRowsAndTheHeadWindowFloor)
{
    PtTestHost host; // 120 BPM, 44100 Hz: W = 1024
    PtDelay d(11, host.info.get());
    EXPECT_EQ(d.window(), 1024);
    struct Case
    {
        int mode;
        float value;
        int samples, row;
    };
    const Case cases[] = {
        {0, 0.75f, 2756, 5},  // "1/32"
        {0, 1.0f, 1378, 6},   // "1/128" is 689 < W + 4: "1/64"
        {1, 0.0f, 66150, 0},  // "1/2P"
        {2, 1.0f, 88200, 15}, // "16/16"
        {2, 0.0f, 5512, 0},   // "1/16"
        {3, 1.0f, 2048, -1},  // 2W
        {3, 0.0f, 23078, -1}, // one beat + W + 4
        {4, 0.5f, 0, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.mode << " at " << c.value);
        int32_t row = 99;
        EXPECT_EQ(d.delayTimeSamples(c.mode, c.value, &row), c.samples);
        EXPECT_EQ(row, c.row);
    }
}

TEST(PtDelay, FeedbackAndCutoffAreStoredScaled)
{
    PtTestHost host;
    PtDelay d(11, host.info.get());
    d.setParameter(2, 1.0f);
    d.setParameter(5, 1.0f);
    d.setParameter(6, 1.0f);
    EXPECT_EQ(d.value(2), 0.98f);
    EXPECT_EQ(d.value(5), 0.98f);
    EXPECT_EQ(d.value(6), 1.0f);
}
