/*
 * Checks that following many envelopes in one batch leaves each follower with the same level, to
 * the bit, as running it alone through the plain scalar version. Every combination of width, batch
 * size, start parity and piece length builds its own followers and inputs. The expected level has
 * to be computed before the batch runs, because the batch overwrites the level in place.
 */
#include "core/sequencer/PtFollowerBatch.h"
#include "support/PtScalarTwins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

TEST(FollowerBatch, EveryFollowerGetsExactlyItsOwnChain)
{
    // Batches of every size the lanes can form (pairs, quads and the spares that fill
    // them), both parities, pieces of every length up to a control interval; inputs that
    // equal the level, signed zeros and silence, so both coefficients and the tie are taken.
    std::mt19937 random(11);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    std::uniform_real_distribution<double> coefficient(0.5, 1.0);
    for (bool wide : {false, true})
        for (int count : {1, 2, 3, 4, 5, 7, 8, 13, 14, 16, 17, 24})
            for (int32_t first : {0, 1})
                for (int32_t n = 1; n <= 32; ++n)
                {
                    // The inputs stay 32 samples long whatever n is, so the special values below
                    // can be placed without regard to the piece length. A short piece simply ends
                    // before it reaches some of them.
                    const auto size = static_cast<size_t>(count);
                    std::vector<PtLaneSlot::Follower> followers(size);
                    std::vector<std::vector<float>> inputs(size, std::vector<float>(32));
                    std::vector<double> expected(size);
                    std::vector<PtWaitingFollower> waiting;
                    for (int k = 0; k < count; ++k)
                    {
                        auto& f = followers[size_t(k)];
                        auto& in = inputs[size_t(k)];
                        for (float& v : in)
                            v = sample(random);
                        // Followers read every second sample from first on, so the even indices 2
                        // and 6 are reached when first is 0. The moduli 3, 4 and 5 differ so that
                        // negative zero, the silent stretch and a release of 0 fall on different
                        // mixes of followers within a batch.
                        f.level = std::fabs(double(in[2]));
                        in[6] = k % 3 == 0 ? -0.0f : in[6];
                        if (k % 4 == 1) std::fill(in.begin() + 8, in.begin() + 20, 0.0f);
                        f.attack = coefficient(random);
                        f.release = k % 5 == 2 ? 0.0 : coefficient(random);
                        expected[size_t(k)] =
                            pttwin::follow(f.level, f.attack, f.release, in.data(), first, n);
                        waiting.push_back({&f, in.data(), first, n});
                    }
                    // The pointers are taken in a second loop, once waiting is full: a push_back
                    // that reallocates would leave earlier ones dangling.
                    std::vector<const PtWaitingFollower*> batch;
                    for (auto& w : waiting)
                        batch.push_back(&w);
                    ptFollowBatch(batch.data(), count, first, n, wide);
                    for (int k = 0; k < count; ++k)
                    {
                        // Comparing bytes is stricter than comparing doubles, which would accept
                        // 0.0 for -0.0.
                        const double got = followers[size_t(k)].level;
                        EXPECT_EQ(std::memcmp(&got, &expected[size_t(k)], sizeof got), 0)
                            << "wide " << wide << " count " << count << " follower " << k
                            << " first " << first << " n " << n;
                    }
                }
}
