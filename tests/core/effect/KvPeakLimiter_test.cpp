#include "core/effect/KvPeakLimiter.h"

#include "core/effect/KvFlushToZero.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

KvPeakLimiter limiterAt(double rate, float ceiling)
{
    KvPeakLimiter l;
    l.setSampleRate(rate);
    l.ceiling = ceiling;
    return l;
}
} // namespace

TEST(KvPeakLimiter, AtRestFramesWithinTheCeilingKeepTheirBits)
{
    // As the audio callback runs it (denormals are zero): a multiply by 1 would flush the
    // denormals, and a unit's sound at normal levels would change.
    const KvFlushToZeroScope flush;
    const float denormal = std::numeric_limits<float>::denorm_min() * 5.0f;
    const float rows[][2] = {{0.0f, -0.0f},         {1.0f, -1.0f}, {0.99999994f, 0.5f},
                             {denormal, -denormal}, {kNaN, 0.25f}, {-0.75f, kNaN},
                             {1e-30f, 0.3f}};
    for (const float ceiling : {1.0f, 64.0f})
    {
        KvPeakLimiter limiter = limiterAt(48000.0, ceiling);
        for (const auto& row : rows)
        {
            float l = row[0], r = row[1];
            limiter.limit(l, r);
            EXPECT_TRUE(sameBits(l, row[0]) && sameBits(r, row[1]))
                << row[0] << ", " << row[1] << " at ceiling " << ceiling;
            EXPECT_TRUE(limiter.atRest());
        }
    }
}

TEST(KvPeakLimiter, AStepAboveTheCeilingIsHeldToItFromItsFirstFrame)
{
    // Left steps to the level, right to minus half of it: both channels are turned down
    // together from the step's first frame, never above the ceiling, Inf included.
    struct Row
    {
        float level, ceiling;
    };
    const Row rows[] = {{1.0000001f, 1.0f}, {1.5f, 1.0f},  {64.0f, 1.0f},   {1e3f, 1.0f},
                        {1e30f, 1.0f},      {3e38f, 1.0f}, {100.0f, 64.0f}, {kInf, 1.0f}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.level << " at ceiling " << row.ceiling);
        KvPeakLimiter limiter = limiterAt(44100.0, row.ceiling);
        for (int i = 0; i < 4410; ++i)
        {
            float l = row.level, r = std::isinf(row.level) ? -0.5f : -0.5f * row.level;
            limiter.limit(l, r);
            ASSERT_TRUE(std::isfinite(l) && std::isfinite(r)) << "frame " << i;
            ASSERT_LE(std::fabs(l), row.ceiling) << "frame " << i;
            ASSERT_GE(l, row.ceiling * 0.999999f) << "frame " << i;
            if (!std::isinf(row.level))
            {
                ASSERT_NEAR(r, -0.5f * l, 1e-6f * row.ceiling);
            }
        }
    }
}

TEST(KvPeakLimiter, ReleasesTowardsOneOverFiftyMillisecondsAtAnyRate)
{
    // A 64-fold peak, then a quiet tone: the gain's distance to 1 falls by e every 50 ms,
    // whatever the rate, and within a second the tone passes with its bits again.
    for (const double rate : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(rate);
        KvPeakLimiter limiter = limiterAt(rate, 1.0f);
        float l = 64.0f, r = 0.0f;
        limiter.limit(l, r);
        const auto frames = int(rate);
        int restAt = -1;
        for (int i = 1; i <= frames; ++i)
        {
            const float x = 0.01f * float(std::sin(0.01 * i)) + 0.02f;
            float a = x, b = -x;
            limiter.limit(a, b);
            const double t = double(i) / rate;
            const double expected = 1.0 - (1.0 - 1.0 / 64.0) * std::exp(-t / 0.05);
            if (i % int(rate / 100.0) == 0)
            {
                ASSERT_NEAR(double(a) / double(x), expected, 1e-5) << "at " << t << " s";
                ASSERT_EQ(a, -b);
            }
            if (restAt < 0 && limiter.atRest()) restAt = i;
            if (restAt >= 0)
            {
                ASSERT_TRUE(sameBits(a, x)) << "after rest, at " << t << " s";
            }
        }
        ASSERT_GE(restAt, 0) << "the gain never comes back to 1";
        EXPECT_GT(double(restAt) / rate, 0.5);
        EXPECT_LT(double(restAt) / rate, 0.9);
    }
}

TEST(KvPeakLimiter, OneGainForBothChannels)
{
    // A peak on either side turns the other side down as much, and the quiet side follows
    // the release as the loud one would; reset brings the gain back at once.
    for (const bool peakLeft : {true, false})
    {
        SCOPED_TRACE(peakLeft ? "left" : "right");
        KvPeakLimiter limiter = limiterAt(48000.0, 1.0f);
        std::vector<float> quiet;
        for (int i = 0; i < 480; ++i)
        {
            float loud = i == 0 ? 4.0f : 0.0f, soft = 0.5f;
            if (peakLeft)
                limiter.limit(loud, soft);
            else
                limiter.limit(soft, loud);
            quiet.push_back(soft);
        }
        EXPECT_EQ(quiet[0], 0.125f);
        for (size_t i = 1; i < quiet.size(); ++i)
            ASSERT_GT(quiet[i], quiet[i - 1]);
        EXPECT_LT(quiet.back(), 0.5f * 0.9f);
        limiter.reset();
        float l = 0.5f, r = 0.5f;
        limiter.limit(l, r);
        EXPECT_EQ(l, 0.5f);
        EXPECT_EQ(r, 0.5f);
    }
}

TEST(KvPeakLimiter, ABlockSoundsAsItsFramesOneByOne)
{
    // run takes four frames at a time while the gain returns; frame by frame through
    // limit must give the same bits: releases that reach 1 inside a group, attacks in
    // the middle of one, block lengths not a multiple of four, and what a host may send
    // (NaN, Inf, denormals, loud bursts), as the audio callback runs (denormals are zero).
    const KvFlushToZeroScope flush;
    const float denormal = std::numeric_limits<float>::denorm_min() * 3.0f;
    std::vector<float> left(6000), right(6000);
    uint32_t seed = 12345;
    const auto noise = [&seed]
    {
        seed = seed * 1664525u + 1013904223u;
        return float(int32_t(seed >> 8) - (1 << 23)) / float(1 << 23);
    };
    for (size_t i = 0; i < left.size(); ++i)
    {
        left[i] = 0.9f * noise();
        right[i] = 0.9f * noise();
        if (i % 700 == 3) left[i] = 4.0f;     // a burst
        if (i % 1300 == 50) right[i] = -kInf; // and worse
        if (i % 900 == 7) left[i] = kNaN;
        if (i % 450 == 9) right[i] = denormal;
        if (i % 1100 == 11) left[i] = 1.0000001f; // just above
        if (i >= 3000 && i < 4500) // a quiet gap to rest in: the gain reaches 1 there
            left[i] = right[i] = i % 2 == 0 ? denormal : -denormal;
    }
    for (const int block : {1, 3, 4, 7, 32, 64, 509})
        for (const float ceiling : {1.0f, 0.5f})
        {
            KvPeakLimiter blocks = limiterAt(1000.0, ceiling), frames = blocks;
            std::vector<float> outL(left.size()), outR(left.size());
            for (size_t at = 0; at < left.size(); at += size_t(block))
            {
                const auto n = int32_t(std::min<size_t>(size_t(block), left.size() - at));
                blocks.run(&left[at], &right[at], &outL[at], &outR[at], n);
            }
            for (size_t i = 0; i < left.size(); ++i)
            {
                float l = left[i], r = right[i];
                frames.limit(l, r);
                ASSERT_TRUE(sameBits(l, outL[i]) && sameBits(r, outR[i]))
                    << "frame " << i << ", block " << block << ", ceiling " << ceiling;
            }
            EXPECT_EQ(blocks.gain, frames.gain);
        }
}
