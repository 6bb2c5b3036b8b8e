#pragma once
// Parameter smoother that reaches a new value within one control interval.
//
//   step    = controlFactor x (target - current)   (once per interval, in update)
//   current = current + step                       (per sample, before use)
//
// A step inside +-1e-8 (as f32) snaps current onto target, so a ramp always
// lands exactly on its value.

#include "core/effect/KvSystemInfo.h"

struct KvLinearRamp
{
    static constexpr double kSnap = 9.99999993922529e-9;

    const KvSystemInfo* host = nullptr;
    double target = 0.0;
    double current = 0.0;
    double step = 0.0;

    /// Computes the step towards target; the control interval's length comes from host.
    void update()
    {
        const double factor = host != nullptr ? double(host->controlFactor) : 1.0 / 32.0;
        step = factor * (target - current);
        if (step > -kSnap && step < kSnap)
        {
            step = 0.0;
            current = target;
        }
    }
    void setTarget(double value)
    {
        target = value;
        update();
    }
    /// Jumps to the target (a restart that snaps the ramp).
    void snap()
    {
        current = target;
        step = 0.0;
    }
    /// Advances one sample and returns the value to use.
    double next()
    {
        current += step;
        return current;
    }
};
