// A Grain voice against its plain twin (tests/support/KvGrainVoiceScalar.h): every
// envelope shape over whole grains and past their ends, and voices rendered over random
// rings forwards and backwards across the ring's end, ending inside a block, for every
// block length up to 40 and longer ones past two of the loop's 64-sample chunks. Samples,
// positions and counters must agree to the bit, on the SSE2 path and (where the processor
// has it) the AVX2 one.

#include "effects/KvGrainChild.h"

#include "support/KvGrainVoiceScalar.h"
#include "support/KvVectorPathScope.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(GrainVoiceTwin, EveryEnvelopeShapeMatchesThePlainSwitchToTheBit)
{
    for (int32_t shape = -1; shape <= 7; ++shape)
        for (int32_t total : {1, 2, 3, 199, 200, 401, 4410, 9600})
            for (int32_t r = -2; r <= total + 2; ++r)
                ASSERT_TRUE(sameBits(KvGrainVoice::envelope(shape, r, total),
                                     kvGrainEnvelopeScalar(shape, r, total)))
                    << "shape " << shape << ", " << r << " of " << total;
}

struct Ring
{
    KvStereoRing ring;
    explicit Ring(int32_t length, std::mt19937& random)
    {
        std::uniform_real_distribution<float> signal(-1.0f, 1.0f);
        ring.reserve(length);
        ring.setLength(length, 0);
        for (int32_t i = 0; i < length; ++i)
        {
            ring.left[i] = signal(random);
            ring.right[i] = signal(random);
        }
    }
};

KvGrainVoice randomVoice(int32_t length, std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    KvGrainVoice v;
    v.total = 1 + int32_t(unit(random) * 600.0);
    v.remaining = 1 + int32_t(unit(random) * double(v.total));
    // Half the voices start within a few samples of the ring's end.
    v.position =
        unit(random) < 0.5 ? double(length) - 3.0 * unit(random) : unit(random) * double(length);
    const double ratios[] = {1.0, 0.5, 2.0, 1.4983070768766815, 0.7491535384383408};
    v.increment = ratios[int(unit(random) * 5.0) % 5] * (unit(random) < 0.5 ? -1.0 : 1.0);
    v.leftGain = float(unit(random));
    v.rightGain = 1.0f;
    v.active = true;
    return v;
}

class GrainVoicePaths : public ::testing::TestWithParam<KvVectorPath>
{
};

TEST_P(GrainVoicePaths, RenderMatchesThePlainLoopToTheBitForEveryShapeAndLength)
{
    if (GetParam() == KvVectorPath::avx2 && !kvHasAvx2()) GTEST_SKIP() << "no AVX2 here";
    KvVectorPathScope path(GetParam());
    std::mt19937 random(31);
    for (int32_t length : {1000, 48007})
    {
        Ring ring(length, random);
        for (int32_t shape = -1; shape <= 7; ++shape)
            for (int32_t frames = 1; frames <= 130; frames += frames < 40 ? 1 : 15)
            {
                KvGrainVoice voice = randomVoice(length, random);
                KvGrainVoice plain = voice;
                for (int block = 0; block < 3 && plain.active; ++block)
                {
                    std::vector<float> l(static_cast<size_t>(frames), 9.0f), r = l, pl = l, pr = l;
                    const int32_t k = voice.render(ring.ring, shape, l.data(), r.data(), frames);
                    const int32_t pk =
                        kvGrainRenderScalar(plain, ring.ring, shape, pl.data(), pr.data(), frames);
                    SCOPED_TRACE(::testing::Message() << "ring " << length << ", shape " << shape
                                                      << ", " << frames << " frames");
                    ASSERT_EQ(k, pk);
                    ASSERT_EQ(0, std::memcmp(l.data(), pl.data(), sizeof(float) * l.size()));
                    ASSERT_EQ(0, std::memcmp(r.data(), pr.data(), sizeof(float) * r.size()));
                    ASSERT_EQ(0, std::memcmp(&voice.position, &plain.position, sizeof(double)));
                    ASSERT_EQ(voice.remaining, plain.remaining);
                    ASSERT_EQ(voice.active, plain.active);
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Twin, GrainVoicePaths,
                         ::testing::Values(KvVectorPath::sse2, KvVectorPath::avx2),
                         [](const auto& info)
                         { return info.param == KvVectorPath::avx2 ? "Avx2" : "Sse2"; });
} // namespace
