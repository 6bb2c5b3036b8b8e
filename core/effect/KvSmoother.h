#pragma once
// The parameter smoothers the units share. Each keeps the arithmetic its units were
// built with, operation for operation, so a unit moved onto it sounds the same.
//
//   KvOnePole     v = (v - x) x c + x per sample, c = exp(-w / rate)
//   KvSlide       a straight line to each new target: step = (target - v) x rate, v += step,
//                 landing on the target once it is within one step
//   KvGlide       a straight line to each new target over a number of control ticks
//   KvLinearRamp  step = controlFactor x (target - current) per control interval,
//                 current += step per sample; a step inside +-1e-8 snaps onto the target

#include "core/effect/KvSystemInfo.h"

#include <cmath>
#include <cstdint>

struct KvOnePole
{
    /// Angular corner frequencies (2 pi f) the units smooth with.
    static constexpr float k200Hz = 1256.637f;
    static constexpr float k500Hz = 3141.5925f;
    /// c = exp(-w / rate), in f32.
    static float coefficientFor(float w, float rate) { return std::exp(-w / rate); }

    /// 200 Hz at 44,100 Hz until the rate is set.
    float coefficient = 0.97190696f;
    float state = 0.0f;

    /// One sample of the smoother, for a unit that keeps its state in a local.
    static float step(float state, float target, float c) { return (state - target) * c + target; }
    float next(float target) { return state = step(state, target, coefficient); }
    /// True when the next step changes nothing (on the target, or stuck within rounding of
    /// it), so the state holds for as long as the target does.
    bool atRest(float target) const { return step(state, target, coefficient) == state; }
};

struct KvSlide
{
    float lastTarget = 0.0f;
    float step = 0.0f;
    float current = 0.0f;

    /// One sample towards target; rate is the reciprocal of the line's length in samples.
    float next(float target, float rate)
    {
        if (std::fabs(target - current) > std::fabs(step))
        {
            if (target != lastTarget)
            {
                lastTarget = target;
                step = (target - current) * rate;
            }
            current += step;
        }
        else
        {
            step = 0.0f;
            current = lastTarget = target;
        }
        return current;
    }
    void snap(float target)
    {
        current = lastTarget = target;
        step = 0.0f;
    }
};

// A target that moves at every tick restarts the glide each time, so it then follows
// like a one-pole smoother of about the glide time.
struct KvGlide
{
    float target = 0.0f;
    float step = 0.0f;
    float current = 0.0f;
    int32_t stepsLeft = 0;
    /// Control ticks per millisecond.
    float rate = 0.0f;

    /// One tick towards value, arriving after ticks ticks (at least one).
    float moveTo(float value, int32_t ticks)
    {
        if (value != target)
        {
            target = value;
            stepsLeft = ticks > 1 ? ticks : 1;
            step = (current - target) / float(stepsLeft);
        }
        if (current != target)
        {
            current -= step;
            if (--stepsLeft <= 0)
            {
                current = target;
                step = 0.0f;
            }
        }
        return current;
    }
    /// One tick towards value, arriving after milliseconds worth of ticks.
    float tick(float value, float milliseconds)
    {
        return moveTo(value, int32_t(rate * milliseconds));
    }
    void stand(float value)
    {
        target = current = value;
        step = 0.0f;
        stepsLeft = 0;
    }
};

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
