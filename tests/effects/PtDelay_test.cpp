#include "effects/PtDelay.h"

#include "support/PtDelaySegmentScalar.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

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

// The segment player against its plain twin (tests/support/PtDelaySegmentScalar.h): every
// routing, standing and moving ramps, heads inside the lines (far from the writes or close
// enough to read what the segment writes) and wrapping round their start, segment lengths from one
// sample to the rest of the grid block, lines with samples beyond full scale and a non-finite one.
// Outputs and every value the segment writes must agree to the bit.
TEST(PtDelay, SegmentPlayerMatchesThePlainTwinToTheBit)
{
    for (int routing = 0; routing < 4; ++routing)
        for (bool standing : {false, true})
            for (const char* where : {"inside", "close", "wrapping"})
            {
                SCOPED_TRACE(testing::Message()
                             << "routing " << routing << (standing ? ", standing" : ", moving")
                             << ", " << where);
                const bool wrapping = where[0] == 'w', close = where[0] == 'c';
                PtTestHost host;
                PtDelay vector(11, host.info.get()), plain(11, host.info.get());
                for (PtDelay* d : {&vector, &plain})
                {
                    d->setParameter(PtDelay::Parameter::pitch, 0.7f);
                    d->setActive(true);
                    d->restart();
                    std::vector<float> l(512, 0.25f), r(512, -0.25f);
                    d->process(l.data(), r.data(), 512);
                }
                for (unsigned trial = 0; trial < 12; ++trial)
                {
                    const unsigned seed = trial * 31 + unsigned(routing) * 7;
                    std::mt19937 a(seed), b(seed);
                    PtDelayAccess::randomise(vector, a, routing, standing, wrapping);
                    PtDelayAccess::randomise(plain, b, routing, standing, wrapping);
                    // Close: delays so short that a head reads cells the segment writes.
                    if (close)
                        for (PtDelay* d : {&vector, &plain})
                            PtDelayAccess::shortenDelays(*d, 2.0f + float(trial % 3));
                    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
                    const float panTarget = unit(a), wetTarget = unit(a);
                    // Moving, some trials hold Pan and Wet on their targets.
                    if (standing || trial % 3 == 2)
                        for (PtDelay* d : {&vector, &plain})
                            PtDelayAccess::standAt(*d, panTarget, wetTarget);
                    const int32_t room = PtDelay::kGrid - PtDelayAccess::blockFill(vector);
                    const int32_t n = trial == 0   ? 1
                                      : trial == 1 ? room
                                                   : 1 + int32_t(a() % unsigned(room));
                    SCOPED_TRACE(testing::Message()
                                 << "trial " << trial << ", " << n << " samples");
                    EXPECT_EQ(PtDelayAccess::headsInside(vector, n), !wrapping);
                    // Far inside, the reads run ahead of the writes (the split player).
                    EXPECT_EQ(PtDelayAccess::readsClear(vector, n), !wrapping && !close);
                    std::vector<float> l(static_cast<size_t>(n)), r(l.size());
                    for (size_t i = 0; i < l.size(); ++i)
                        l[i] = r[i] = 0.1f * float(i);
                    std::vector<float> pl = l, pr = r;
                    PtDelayAccess::play(vector, l.data(), r.data(), n, panTarget, wetTarget,
                                        standing);
                    PtDelayAccess::playPlain(plain, pl.data(), pr.data(), n, panTarget, wetTarget);
                    ASSERT_EQ(0, std::memcmp(l.data(), pl.data(), l.size() * sizeof(float)));
                    ASSERT_EQ(0, std::memcmp(r.data(), pr.data(), r.size() * sizeof(float)));
                    ASSERT_TRUE(PtDelayAccess::sameState(vector, plain));
                }
            }
}
