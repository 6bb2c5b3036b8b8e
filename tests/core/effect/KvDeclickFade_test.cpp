#include "core/effect/KvDeclickFade.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Runs a fade from last output 0 onto a constant block of value jump; answers how
// many samples were blended (differ from jump).
int blendedSamples(float jump, int frames = 256)
{
    KvDeclickFade fade;
    fade.setSampleRate(44100.0f);
    fade.start();
    std::vector<float> l(size_t(frames), jump), r(size_t(frames), jump);
    fade.apply(l.data(), r.data(), frames);
    int n = 0;
    while (n < frames && l[size_t(n)] != jump)
        ++n;
    return n;
}
} // namespace

TEST(KvDeclickFade, LengthFollowsTheJumpWithinTwoMilliseconds)
{
    struct Case
    {
        float jump;
        int samples;
    };
    const Case cases[] = {{0.002f, 1}, {1.0f, 44}, {2.0f, 88}, {3.0f, 88}};
    for (const Case& c : cases)
        EXPECT_EQ(blendedSamples(c.jump), c.samples) << c.jump;
}

TEST(KvDeclickFade, SmallJumpBlendsOneSampleAtHalfWeight)
{
    KvDeclickFade fade;
    fade.setSampleRate(44100.0f);
    fade.start();
    float l[4] = {0.002f, 0.002f, 0.002f, 0.002f};
    float r[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    fade.apply(l, r, 4);
    EXPECT_FLOAT_EQ(l[0], 0.001f);
    EXPECT_EQ(l[1], 0.002f);
    EXPECT_FALSE(fade.running());
    EXPECT_EQ(fade.lastLeft, 0.002f);
}

TEST(KvDeclickFade, FadeSpanningBlocksKeepsItsAnchor)
{
    KvDeclickFade fade;
    fade.setSampleRate(44100.0f);
    fade.lastLeft = 0.5f;
    fade.lastRight = -0.5f;
    fade.start();
    // A whole-scale jump fades over 44 samples; feed it in 10-sample blocks.
    std::vector<float> out;
    for (int block = 0; block < 6; ++block)
    {
        float l[10], r[10];
        for (int i = 0; i < 10; ++i)
        {
            l[i] = -0.5f;
            r[i] = 0.5f;
        }
        fade.apply(l, r, 10);
        if (block < 4)
        {
            EXPECT_TRUE(fade.running());
            EXPECT_EQ(fade.lastLeft, 0.5f); // anchor kept
        }
        out.insert(out.end(), l, l + 10);
    }
    EXPECT_FALSE(fade.running());
    EXPECT_EQ(fade.lastLeft, -0.5f);
    // Monotonic from the anchor to the new level, first sample already one step in.
    EXPECT_LT(out[0], 0.5f);
    for (size_t i = 1; i < out.size(); ++i)
        EXPECT_LE(out[i], out[i - 1]);
    EXPECT_EQ(out[44], -0.5f);
    EXPECT_NE(out[43], -0.5f);
}

TEST(KvDeclickFade, WithoutAFadeTheBlockPassesAndSetsTheAnchor)
{
    KvDeclickFade fade;
    float l[3] = {0.1f, 0.2f, 0.3f};
    float r[3] = {-0.1f, -0.2f, -0.3f};
    fade.apply(l, r, 3);
    EXPECT_EQ(l[1], 0.2f);
    EXPECT_EQ(fade.lastLeft, 0.3f);
    EXPECT_EQ(fade.lastRight, -0.3f);
    fade.start();
    fade.apply(l, r, 0); // an empty block neither starts nor ends the fade
    EXPECT_EQ(fade.position, 0.0f);
}
