#include "core/effect/PtOversampler.h"

#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(PtOversampler, ConstantInputGains)
{
    PtOversampler os;
    const float c = 0.5f;
    float in[32], up[128], out[32];
    std::fill(in, in + 32, c);
    os.upsample(in, 32, up);
    // Once the history is full: the rows sum to 1.001, 1, 1.001, 1.
    EXPECT_NEAR(up[124], 1.001f * c, 1e-6f);
    EXPECT_NEAR(up[125], c, 1e-6f);
    EXPECT_NEAR(up[126], 1.001f * c, 1e-6f);
    EXPECT_EQ(up[127], c);
    EXPECT_EQ(os.last[3], c);
    os.downsample(up, 32, out);
    // The decimator's taps sum to 4.00025; with the interpolator the chain gives 1.0005625.
    EXPECT_NEAR(out[31], 1.0005625f * c, 1e-6f);
}

// Linear phase: every frequency comes out 2.75 input samples late.
TEST(PtOversampler, ChainDelaysByTwoAndThreeQuarterSamples)
{
    for (double hz : {300.0, 1000.0, 3000.0})
    {
        PtOversampler os;
        const std::size_t n = 32 * 550;
        std::vector<float> x(n), y(n);
        for (std::size_t i = 0; i < n; ++i)
            x[i] = float(std::sin(2.0 * ptmeasure::pi * hz * double(i) / 44100.0));
        float up[128];
        for (std::size_t at = 0; at < n; at += 32)
        {
            os.upsample(&x[at], 32, up);
            os.downsample(up, 32, &y[at]);
        }
        const double lag = ptmeasure::phase(x.data() + 441, n - 441, hz, 44100.0) -
                           ptmeasure::phase(y.data() + 441, n - 441, hz, 44100.0);
        EXPECT_NEAR(lag * 44100.0 / (2.0 * ptmeasure::pi * hz), 2.75, 0.01) << hz;
    }
    // The 4x-rate impulse response of the interpolator is symmetric about its peak.
    PtOversampler os;
    float impulse[4] = {1.0f, 0.0f, 0.0f, 0.0f}, up[16];
    os.upsample(impulse, 4, up);
    EXPECT_EQ(up[7], 1.0f);
    for (int k = 1; k <= 7; ++k)
        EXPECT_EQ(up[7 - k], up[7 + k]) << k;
}

TEST(PtOversampler, Shaper)
{
    for (float x : {-1.0f, -0.3f, 0.0f, 0.2f, 0.99f, 4.0f})
        EXPECT_EQ(PtOversampler::softClip(x, 0.0f), x);
    const PtOversampler::Shape full = PtOversampler::shape(1.0f);
    EXPECT_NEAR(full.k, 198.0f, 1e-3f);
    EXPECT_NEAR(full.gain, 0.166915f, 1e-6f);
    // A nearly square wave at full drive, bounded by the gain.
    EXPECT_NEAR(PtOversampler::softClip(0.5f, 1.0f), 199.0f * 0.5f / 100.0f * 0.166915f, 1e-4f);
    EXPECT_LT(std::fabs(PtOversampler::softClip(1e6f, 1.0f)), 0.17f);
}
