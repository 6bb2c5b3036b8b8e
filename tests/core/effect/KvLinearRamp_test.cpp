/*
 * Checks that a linear ramp spreads the distance to its target evenly over one control interval,
 * and that a step too small to matter becomes a jump straight onto the target.
 */
#include "core/effect/KvLinearRamp.h"

#include <gtest/gtest.h>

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
    // The summed steps are compared with rounding allowed; update at the interval's end makes
    // current exact and clears the step.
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
