// The small signal blocks the units share, each against its equation.

#include "core/effect/KvBalance.h"
#include "core/effect/KvDelayLine.h"
#include "core/effect/KvFollowStep.h"
#include "core/effect/KvTailIdle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

// The rows follow left = min(1, 2(1 - pan)) and right = min(1, 2 pan): at 0.75 the left side is 2
// x 0.25 = 0.5. These values are exact in binary, so plain equality holds.
TEST(KvBalance, FullLevelAtTheCentreAndTheFarSideFallsLinearly)
{
    struct Row
    {
        float pan, left, right;
    };
    const Row rows[] = {{0.0f, 1.0f, 0.0f},
                        {0.25f, 1.0f, 0.5f},
                        {0.5f, 1.0f, 1.0f},
                        {0.75f, 0.5f, 1.0f},
                        {1.0f, 0.0f, 1.0f}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.pan);
        EXPECT_EQ(kvbalance::left(r.pan), r.left);
        EXPECT_EQ(kvbalance::right(r.pan), r.right);
    }
}

TEST(KvDelayLine, ReadsBetweenCellsAndWrapsAtTheEnd)
{
    // Position 1.25 lies a quarter of the way from 1 to 3, which gives 1.5.
    const float line[] = {0.0f, 1.0f, 3.0f, -1.0f};
    struct Row
    {
        double position;
        float expected;
    };
    // The last cell leans on the first: 3.5 lies half-way between -1 and 0.
    const Row rows[] = {{0.0, 0.0f}, {0.5, 0.5f}, {1.25, 1.5f}, {2.0, 3.0f}, {3.5, -0.5f}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.position);
        // The two overloads, f32 position with unsigned length and f64 position with signed
        // length, must agree on every row.
        EXPECT_EQ(kvdelay::read(line, float(r.position), 4u), r.expected);
        EXPECT_EQ(kvdelay::read(line, r.position, 4), r.expected);
    }
    // The successor of the last cell is the first one, which is what lets a read at 3.5 lean on
    // cell 0.
    EXPECT_EQ(kvdelay::nextCell(3, 4), 0);
    EXPECT_EQ(kvdelay::nextCell(3u, 4u), 0u);
    EXPECT_EQ(kvdelay::nextCell(2, 4), 3);
}

TEST(KvDelayLine, InterpolatesBetweenTwoCellsScalarAndFourWide)
{
    struct Row
    {
        float a, b, frac, expected;
    };
    // A flat stretch stays exactly on its value, which a(1 - frac) + b frac would not.
    const Row rows[] = {{1.0f, 3.0f, 0.0f, 1.0f},    {1.0f, 3.0f, 0.5f, 2.0f},
                        {1.0f, 3.0f, 1.0f, 3.0f},    {-1.0f, 0.0f, 0.25f, -0.75f},
                        {0.1f, 0.1f, 0.1f, 0.1f},    {0.2f, 0.2f, 0.1f, 0.2f},
                        {0.5f, -0.5f, 0.75f, -0.25f}};
    constexpr int n = sizeof(rows) / sizeof(rows[0]);
    for (int i = 0; i < n; ++i)
    {
        const Row& r = rows[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(kvdelay::interpolate(r.a, r.b, r.frac), r.expected);
        // The overload taking a line and two cell indexes must give the same result as the one
        // taking the two values.
        const float line[] = {r.a, r.b};
        EXPECT_EQ(kvdelay::interpolate(line, 0u, 1u, r.frac), r.expected);
        // Each lane its own row, so a lane mixed up with another shows.
        float a[4], b[4], f[4], got[4];
        for (int k = 0; k < 4; ++k)
        {
            // Starting at row i and wrapping modulo the row count brings every row through each of
            // the four lanes in the course of the outer loop.
            const Row& q = rows[(i + k) % n];
            a[k] = q.a, b[k] = q.b, f[k] = q.frac;
        }
        _mm_storeu_ps(got, kvdelay::interpolate(_mm_loadu_ps(a), _mm_loadu_ps(b), _mm_loadu_ps(f)));
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(got[k], rows[(i + k) % n].expected) << "lane " << k;
    }
    // Any cells and fraction: every lane is the scalar answer, bit for bit.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f), fraction(0.0f, 1.0f);
    for (int k = 0; k < 1000; ++k)
    {
        float a[4], b[4], f[4], got[4];
        for (int j = 0; j < 4; ++j)
            a[j] = sample(random), b[j] = sample(random), f[j] = fraction(random);
        _mm_storeu_ps(got, kvdelay::interpolate(_mm_loadu_ps(a), _mm_loadu_ps(b), _mm_loadu_ps(f)));
        for (int j = 0; j < 4; ++j)
        {
            const float want = kvdelay::interpolate(a[j], b[j], f[j]);
            // Comparing bytes is stricter than ==, which would let 0 and -0 pass as equal. The
            // seed is fixed, so a failing triple comes back on the next run.
            ASSERT_EQ(std::memcmp(&got[j], &want, 4), 0) << a[j] << " " << b[j] << " " << f[j];
        }
    }
}

TEST(KvDelayLine, PairReadIsTheScalarReadOnEachChannel)
{
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (int32_t length : {2, 3, 17, 1000})
    {
        std::vector<float> l(static_cast<size_t>(length)), r(static_cast<size_t>(length));
        for (int32_t i = 0; i < length; ++i)
            l[size_t(i)] = sample(random), r[size_t(i)] = sample(random);
        // Valid positions run from 0 up to but not including the length. The upper bound is
        // therefore the largest double below it.
        std::uniform_real_distribution<double> at(0.0, std::nextafter(double(length), 0.0));
        for (int k = 0; k < 200; ++k)
        {
            // The first two rounds force the edges: the left read exactly on cell 0, and the right
            // read just before the end, where it blends the last cell with the first. That
            // position needs f64, as in f32 it would round to the length itself.
            const double pl = k == 0 ? 0.0 : at(random), pr = k == 1 ? length - 1e-9 : at(random);
            float got[4];
            // _mm_set_pd takes the high half first, so pl sits in the low half and the left result
            // comes out in lane 0, the right in lane 1. The upper two lanes are not checked.
            _mm_storeu_ps(got, kvdelay::readPair(l.data(), r.data(), _mm_set_pd(pr, pl), length));
            const float wantL = kvdelay::read(l.data(), pl, length);
            const float wantR = kvdelay::read(r.data(), pr, length);
            ASSERT_EQ(std::memcmp(&got[0], &wantL, 4), 0) << length << " " << pl;
            ASSERT_EQ(std::memcmp(&got[1], &wantR, 4), 0) << length << " " << pr;
        }
    }
}

// One step moves the level towards x by (level - x) * c + x. Falling from 0.5 to 0.25 with release
// 0.875 gives 0.46875; rising from 0.25 to 0.5 with attack 0.75 gives 0.3125.
TEST(KvFollowStep, VectorStepsAreTheScalarStep)
{
    // Rises take the attack, falls and ties the release; a NaN on either side the attack.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row
    {
        double level, x;
    };
    const Row rows[] = {{0.5, 0.25}, {0.25, 0.5}, {0.5, 0.5}, {0.0, -0.0}, {nan, 0.5}, {0.5, nan}};
    const double attack = 0.75, release = 0.875;
    for (const Row& r : rows)
    {
        SCOPED_TRACE(testing::Message() << r.level << " " << r.x);
        // A comparison with NaN is false, so this form picks the attack for it. Writing it as
        // level < x ? attack : release would pick the release instead.
        const double c = r.level >= r.x ? release : attack;
        const double want = (r.level - r.x) * c + r.x;
        const double scalar = followStep(r.level, r.x, attack, release);
        // Compared as bytes because a NaN result never equals itself under ==.
        EXPECT_EQ(std::memcmp(&scalar, &want, 8), 0);
        const __m128d a = _mm_set1_pd(attack);
        // The vector step takes the attack and the XOR of both coefficients: applying flip to the
        // attack's bits yields the release, so a comparison mask can choose between them without a
        // branch.
        const __m128d flip = _mm_xor_pd(a, _mm_set1_pd(release));
        double two[2];
        _mm_storeu_pd(two, followStep(_mm_set1_pd(r.level), _mm_set1_pd(r.x), a, flip));
        EXPECT_EQ(std::memcmp(&two[0], &want, 8), 0);
        EXPECT_EQ(std::memcmp(&two[1], &want, 8), 0);
        // A follower that rises and falls alike, handed the coefficient chosen here.
        const double one = followStep(r.level, r.x, c);
        EXPECT_EQ(std::memcmp(&one, &want, 8), 0);
        _mm_storeu_pd(two, followStep(_mm_set1_pd(r.level), _mm_set1_pd(r.x), _mm_set1_pd(c)));
        EXPECT_EQ(std::memcmp(&two[0], &want, 8), 0);
        EXPECT_EQ(std::memcmp(&two[1], &want, 8), 0);
    }
}

// A call is loud when a sum exceeds samples times level, here 40 x 0.001 = 0.04. A sum of 0.04 is
// still quiet, while 0.05 resets the count and ends idling. The count stops at the threshold: 80 +
// 40 is held at 100.
TEST(KvTailIdle, GoesIdleAfterItsThresholdOfQuietSamples)
{
    // Threshold 100 samples at level 0.001: calls of 40 quiet samples count 40, 80, 100.
    struct Row
    {
        double sum;
        bool idle;
        int32_t count;
    };
    // The last row shows that in f64 a NaN sum counts as quiet, taking the count from 40 to 80.
    const Row rows[] = {{0.0, false, 40}, {0.04, false, 80}, {0.0, true, 100},    {0.0, true, 100},
                        {0.05, false, 0}, {0.0, false, 40},  {nan(""), false, 80}};
    KvTailIdle<double> d;
    d.threshold = 100;
    for (const Row& r : rows)
    {
        d.take(r.sum, 0.0, 0.001, 40);
        EXPECT_EQ(d.idle, r.idle) << r.sum;
        EXPECT_EQ(d.quietCount, r.count) << r.sum;
    }
    // In f32 a sum that is not a number is loud.
    KvTailIdle<float> f;
    f.threshold = 100;
    // Builds up a count of 60 first, so that the NaN's reset to 0 is visible.
    f.take(0.0f, 0.0f, 0.001f, 60);
    EXPECT_EQ(f.quietCount, 60);
    f.take(std::nanf(""), 0.0f, 0.001f, 60);
    EXPECT_EQ(f.quietCount, 0);
    f.take(0.0f, 0.06f, 0.001f, 60); // 0.06 is not above 60 x 0.001 (f32): quiet
    EXPECT_EQ(f.quietCount, 60);
    // Waking discards the quiet samples gathered so far, so a full threshold has to pass again
    // before idling.
    f.wake();
    EXPECT_FALSE(f.idle);
    EXPECT_EQ(f.quietCount, 0);
}
