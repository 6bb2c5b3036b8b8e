#pragma once
// A value that glides to a new target over a number of control ticks. A target that
// moves at every tick restarts the glide each time, so it then follows like a
// one-pole smoother of about the glide time.

#include <cstdint>

struct KvGlide
{
    float target = 0.0f;
    float step = 0.0f;
    float current = 0.0f;
    int32_t stepsLeft = 0;
    /// Control ticks per millisecond.
    float rate = 0.0f;

    /// One control tick towards value, arriving after milliseconds worth of ticks.
    float tick(float value, float milliseconds)
    {
        if (value != target)
        {
            target = value;
            stepsLeft = int32_t(rate * milliseconds);
            if (stepsLeft <= 0) stepsLeft = 1;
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
    void stand(float value)
    {
        target = current = value;
        step = 0.0f;
        stepsLeft = 0;
    }
};
