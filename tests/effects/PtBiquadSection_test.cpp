// The four-lane runs of the biquad sections against the one-section process they stand
// for: the same bits, sample for sample, while coefficients glide and tails snap to 0.

#include "effects/PtBiquadSection.h"

#include "core/effect/PtSystemInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace
{
struct Context
{
    KvResetRegionList regions;
    KvEffectList effects;
    PtSystemInfo info{&regions, &effects, nullptr};
    Context()
    {
        info.setControlInterval(32);
        info.applySampleRate(48000.0);
    }
};

std::vector<uint32_t> bits(const std::vector<float>& x)
{
    std::vector<uint32_t> b(x.size());
    std::memcpy(b.data(), x.data(), x.size() * sizeof(float));
    return b;
}

// Noise that falls to values far below the snap threshold halfway through.
std::vector<float> input(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.8f, 0.8f);
    std::vector<float> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = i < n / 2 ? d(random) : d(random) * 1e-9f;
    return x;
}
} // namespace

TEST(BiquadSection, FourLaneRunsMatchProcessBitForBit)
{
    Context context;
    for (int design = 0; design < 4; ++design)
        for (bool cascade : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "design " << design << " cascade " << cascade);
            alignas(16) PtBiquadSection lanes[4], single[4];
            for (int k = 0; k < 4; ++k)
            {
                lanes[k].context = single[k].context = &context.info;
                lanes[k].design(design, 400.0f + 300.0f * float(k), 0.7f, true);
                single[k].design(design, 400.0f + 300.0f * float(k), 0.7f, true);
            }
            std::vector<float> left = input(4000, 1), right = input(4000, 2);
            std::vector<float> expectL = left, expectR = right;
            std::size_t at = 0;
            for (int piece = 0; at < left.size(); ++piece)
            {
                const int frames = int(std::min<std::size_t>(
                    std::size_t(piece % 5 == 0 ? piece % 3 : 32), left.size() - at));
                // A new target every few pieces: the coefficients glide over the next one.
                const float cutoff = 200.0f + 150.0f * float(piece % 7);
                for (int k = 0; k < 4; ++k)
                {
                    lanes[k].design(design, cutoff + float(k), 0.9f, false);
                    single[k].design(design, cutoff + float(k), 0.9f, false);
                }
                float* l = &left[at];
                float* r = &right[at];
                if (cascade)
                    PtBiquadSection::runCascade(lanes, l, r, frames);
                else
                    PtBiquadSection::runPair(lanes[0], lanes[1], l, r, frames);
                single[0].run(&expectL[at], frames);
                single[1].run(&expectR[at], frames);
                if (cascade)
                {
                    single[2].run(&expectL[at], frames);
                    single[3].run(&expectR[at], frames);
                }
                at += std::size_t(frames);
            }
            EXPECT_EQ(bits(left), bits(expectL));
            EXPECT_EQ(bits(right), bits(expectR));
            EXPECT_EQ(left.back(), 0.0f); // the tail snapped
        }
}
