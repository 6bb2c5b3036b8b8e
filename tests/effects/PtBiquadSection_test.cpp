// The four-lane runs of the biquad sections against the one-section process they stand
// for, and all three against the plain twin: the same bits, sample for sample, while
// coefficients glide and tails snap to 0.

#include "effects/PtBiquadSection.h"

#include "core/effect/PtSystemInfo.h"
#include "effects/PtFilter.h"
#include "support/PtBiquadSectionScalar.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST(BiquadSection, EveryRunIsThePlainTwinBitForBit)
{
    // The twin sums in the section's order, so every path must give its bits: one section
    // per channel alone, a pair in lanes, a cascade in four lanes. Cutoffs and q over the
    // Filter's ranges, a new design before most blocks gliding across the block (the
    // control interval is the block, as the unit glides over its tick), blocks of every
    // parity and several multiples of 4, input that ends far below the snap threshold.
    enum Path
    {
        single,
        pair,
        cascade,
    };
    const int32_t lengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10, 11,
                               12, 13, 14, 15, 16, 17, 64, 65, 511, 512};
    for (int32_t frames : lengths)
        for (int design = 0; design < 4; ++design)
            for (Path path : {single, pair, cascade})
            {
                SCOPED_TRACE(testing::Message()
                             << frames << " frames, design " << design << ", path " << path);
                std::mt19937 random(unsigned(frames * 16 + design * 4 + path));
                std::uniform_real_distribution<float> unit(0.0f, 1.0f);
                Context context;
                context.info.setControlInterval(frames);
                alignas(16) PtBiquadSection s[4];
                pttwin::Biquad twin[4];
                float cutoff = PtFilter::cutoffHz(unit(random));
                float q = PtFilter::sectionQ(unit(random));
                for (int k = 0; k < 4; ++k)
                {
                    s[k].context = &context.info;
                    s[k].design(design, cutoff, q, true);
                    twin[k] = pttwin::Biquad::of(s[k]);
                }
                const int32_t total = 8000;
                std::vector<float> left = input(std::size_t(total), unsigned(frames));
                std::vector<float> right = input(std::size_t(total), unsigned(frames) + 100u);
                std::vector<float> wantL = left, wantR = right;
                const int sections = path == cascade ? 4 : 2;
                for (int32_t at = 0; at < total; at += frames)
                {
                    const int32_t n = std::min(frames, total - at);
                    if (unit(random) < 0.8f)
                    {
                        cutoff = PtFilter::cutoffHz(unit(random));
                        q = PtFilter::sectionQ(unit(random));
                    }
                    for (int k = 0; k < sections; ++k)
                    {
                        s[k].design(design, cutoff, q, false);
                        twin[k].glide(s[k]);
                    }
                    float* l = &left[std::size_t(at)];
                    float* r = &right[std::size_t(at)];
                    if (path == single)
                    {
                        s[0].run(l, n);
                        s[1].run(r, n);
                    }
                    else if (path == pair)
                        PtBiquadSection::runPair(s[0], s[1], l, r, n);
                    else
                        PtBiquadSection::runCascade(s, l, r, n);
                    for (int32_t i = 0; i < n; ++i)
                    {
                        float& wl = wantL[std::size_t(at + i)];
                        float& wr = wantR[std::size_t(at + i)];
                        wl = twin[0].process(wl);
                        wr = twin[1].process(wr);
                        if (path == cascade)
                        {
                            wl = twin[2].process(wl);
                            wr = twin[3].process(wr);
                        }
                    }
                    ASSERT_EQ(std::memcmp(l, &wantL[std::size_t(at)], std::size_t(n) * 4), 0) << at;
                    ASSERT_EQ(std::memcmp(r, &wantR[std::size_t(at)], std::size_t(n) * 4), 0) << at;
                }
                for (int k = 0; k < sections; ++k)
                {
                    const pttwin::Biquad now = pttwin::Biquad::of(s[k]);
                    EXPECT_EQ(std::memcmp(&now, &twin[k], sizeof now), 0) << "section " << k;
                }
                EXPECT_EQ(left.back(), 0.0f); // the tail snapped
            }
}

// The Filter works a design out once and hands it to its other sections: each must end
// up with exactly the coefficients and ramps it would have worked out itself, through
// resets, held designs, tiny q and every design number.
TEST(BiquadSection, DesignTakenFromAModelMatchesItsOwn)
{
    struct Call
    {
        int design;
        float cutoff, q;
        bool reset;
    };
    const Call calls[] = {{0, 800.0f, 0.7f, true},    {0, 900.0f, 0.7f, false},
                          {0, 900.0f, 0.7f, false},   {1, 900.0f, 0.005f, false},
                          {1, 900.0f, 0.005f, false}, {2, 30000.0f, 2.0f, false},
                          {3, 120.0f, 0.3f, false},   {5, 120.0f, 0.3f, false},
                          {3, 4000.0f, 9.0f, true},   {3, 4000.0f, 9.0f, false}};
    Context context;
    PtBiquadSection model, own, taken;
    for (PtBiquadSection* s : {&model, &own, &taken})
        s->context = &context.info;
    for (const Call& c : calls)
    {
        SCOPED_TRACE(testing::Message() << c.design << " " << c.cutoff << " " << c.q);
        const bool fresh = model.design(c.design, c.cutoff, c.q, c.reset);
        own.design(c.design, c.cutoff, c.q, c.reset);
        if (fresh)
            taken.designLike(model, c.design, c.cutoff, c.q, c.reset);
        else
            taken.design(c.design, c.cutoff, c.q, c.reset);
        EXPECT_EQ(0, std::memcmp(own.target, taken.target, sizeof own.target));
        EXPECT_EQ(0, std::memcmp(own.step, taken.step, sizeof own.step));
        EXPECT_EQ(0, std::memcmp(own.current, taken.current, sizeof own.current));
        EXPECT_EQ(own.b0, taken.b0);
        EXPECT_EQ(own.b0Step, taken.b0Step);
        EXPECT_EQ(own.lastQ, taken.lastQ);
        // Move the coefficients along their ramps, as a piece would.
        for (PtBiquadSection* s : {&model, &own, &taken})
            s->process(0.25f);
    }
}
