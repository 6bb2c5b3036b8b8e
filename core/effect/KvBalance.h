#pragma once
// The balance law of Delay, Reverb and Level, of Grain's grain placement and of Filter's
// crossfade to the vowels: the centre (0.5) passes both channels at full level; moving
// away turns the far channel down linearly to silence at the end.
//
//   left = 2 - 2p for p > 0.5, else 1;   right = 2p for p < 0.5, else 1

namespace kvbalance
{
inline float left(float p)
{
    return p > 0.5f ? 2.0f - 2.0f * p : 1.0f;
}
inline float right(float p)
{
    return p < 0.5f ? 2.0f * p : 1.0f;
}
} // namespace kvbalance
