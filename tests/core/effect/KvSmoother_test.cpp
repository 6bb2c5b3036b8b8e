#include "core/effect/KvSmoother.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(KvLinearRamp, ArrivesWithinOneControlInterval)
{
    KvResetRegionList regions;
    KvEffectList effects;
    KvSystemInfo host(&regions, &effects);
    host.setControlInterval(32);
    KvLinearRamp ramp;
    ramp.host = &host;
    ramp.setTarget(1.0);
    EXPECT_EQ(ramp.step, 1.0 / 32.0);
    double v = 0.0;
    for (int i = 0; i < 32; ++i)
        v = ramp.next();
    EXPECT_DOUBLE_EQ(v, 1.0);
    ramp.update();
    EXPECT_EQ(ramp.current, 1.0);
    EXPECT_EQ(ramp.step, 0.0);
}

TEST(KvLinearRamp, TinyStepsSnapOntoTheTarget)
{
    KvLinearRamp ramp; // no host: a 32-sample interval
    ramp.current = 0.5;
    ramp.setTarget(0.5 + 3e-7); // step 9.4e-9, inside the snap band
    EXPECT_EQ(ramp.step, 0.0);
    EXPECT_EQ(ramp.current, ramp.target);

    ramp.current = 0.5;
    ramp.setTarget(0.5 + 3.3e-7); // step 1.03e-8, outside
    EXPECT_NE(ramp.step, 0.0);
    ramp.snap();
    EXPECT_EQ(ramp.current, ramp.target);
    EXPECT_EQ(ramp.step, 0.0);
}

TEST(KvOnePole, FollowsItsEquationStepByStep)
{
    // v = (v - x) c + x, c = exp(-w / rate): the 200 Hz and 500 Hz corners at two rates.
    struct Row
    {
        float w, rate, c;
    };
    const Row rows[] = {{KvOnePole::k200Hz, 44100.0f, 0.97190696f},
                        {KvOnePole::k200Hz, 48000.0f, 0.97415978f},
                        {KvOnePole::k500Hz, 44100.0f, 0.93124032f},
                        {KvOnePole::k500Hz, 96000.0f, 0.96780473f}};
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.rate);
        EXPECT_FLOAT_EQ(KvOnePole::coefficientFor(r.w, r.rate), r.c);
        KvOnePole s;
        s.coefficient = KvOnePole::coefficientFor(r.w, r.rate);
        float v = 0.0f;
        // A unit keeping the state in a local steps it through the same arithmetic.
        float local = 0.0f;
        for (float x : {1.0f, 1.0f, -0.5f, 0.25f})
        {
            v = (v - x) * s.coefficient + x;
            EXPECT_EQ(s.next(x), v);
            local = KvOnePole::step(local, x, s.coefficient);
            EXPECT_EQ(local, v);
        }
    }
    EXPECT_FLOAT_EQ(KvOnePole().coefficient,
                    KvOnePole::coefficientFor(KvOnePole::k200Hz, 44100.0f));
}

TEST(KvOnePole, AtRestOnlyWhereAStepChangesNothing)
{
    // Left to itself a one-pole stops a few rounding steps short of its target; from there
    // (and on the target) it holds, and atRest says so before the next step.
    KvOnePole s;
    s.state = 0.0f;
    int steps = 0;
    while (!s.atRest(0.5f) && steps < 100000)
        s.next(0.5f), ++steps;
    ASSERT_LT(steps, 100000);
    const float held = s.state;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(s.next(0.5f), held);
    struct Row
    {
        float state, target;
        bool atRest;
    };
    const Row rows[] = {{0.5f, 0.5f, true},
                        {held, 0.5f, true},
                        {0.25f, 0.5f, false},
                        {0.5f, 0.25f, false},
                        {std::nanf(""), 0.5f, false}};
    for (const Row& r : rows)
    {
        s.state = r.state;
        EXPECT_EQ(s.atRest(r.target), r.atRest) << r.state << " towards " << r.target;
    }
}

TEST(KvSlide, WalksAStraightLineAndLandsOnTheTarget)
{
    // rate 1/4: four equal steps of a quarter of the distance, then it stands.
    struct Row
    {
        float target;
        float expected;
    };
    KvSlide s;
    const Row rows[] = {{1.0f, 0.25f},
                        {1.0f, 0.5f},
                        {1.0f, 0.75f},
                        {1.0f, 1.0f},
                        {1.0f, 1.0f},
                        // A new target mid-way sets a new step from where it stands.
                        {0.0f, 0.75f},
                        {0.0f, 0.5f},
                        // Within one step of the target: lands on it.
                        {0.4f, 0.4f}};
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(s.next(r.target, 0.25f), r.expected);
    EXPECT_EQ(s.step, 0.0f);
    s.snap(0.9f);
    EXPECT_EQ(s.current, 0.9f);
    EXPECT_EQ(s.next(0.9f, 0.25f), 0.9f);
}

TEST(KvGlide, ArrivesAfterItsTicksAndStandsOnRequest)
{
    KvGlide g;
    g.rate = 2.0f; // ticks per millisecond
    // 2 ms: four ticks of a quarter each.
    const float expected[] = {0.25f, 0.5f, 0.75f, 1.0f, 1.0f};
    for (float e : expected)
        EXPECT_FLOAT_EQ(g.tick(1.0f, 2.0f), e);
    EXPECT_EQ(g.step, 0.0f);
    // No ticks asked for: one tick all the same.
    EXPECT_EQ(g.moveTo(3.0f, 0), 3.0f);
    g.stand(-1.0f);
    EXPECT_EQ(g.current, -1.0f);
    EXPECT_EQ(g.moveTo(-1.0f, 5), -1.0f);
}
