#pragma once
// The one random rule of the product: s = s * 16807 mod (2^31 - 1), the product wrapping
// in 32 bits and the remainder keeping its sign; the unit value is s * 2^-32 + 0.5 in
// single precision, so both 0.0 and 1.0 can occur.

#include <cstdint>

/// The state a generator falls back to when the rule reaches 0, which would repeat for ever.
inline constexpr int32_t kvParkMillerRestart = 123456;

inline int32_t kvParkMillerNext(int32_t s)
{
    const int32_t product = int32_t(uint32_t(s) * 16807u);
    const int32_t next = product % 2147483647;
    return next != 0 ? next : kvParkMillerRestart;
}

inline float kvParkMillerUnit(int32_t s)
{
    return float(s) * 0x1p-32f + 0.5f;
}
