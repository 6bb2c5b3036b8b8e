#pragma once
// Flush-to-zero and denormals-are-zero for the duration of the audio callback. Denormals
// in feedback paths cost up to a hundred times the normal arithmetic, and denormal input
// takes the same slow path; the guard lives here once, not in every unit. The caller's
// MXCSR (rounding mode, masks, flags) comes back bit for bit.

#include <cstdint>
#include <xmmintrin.h>

class KvFlushToZeroScope
{
public:
    static constexpr uint32_t flushToZeroBit = 0x8000;
    static constexpr uint32_t denormalsAreZeroBit = 0x0040;

    KvFlushToZeroScope() : saved(_mm_getcsr())
    {
        _mm_setcsr(saved | flushToZeroBit | denormalsAreZeroBit);
    }
    ~KvFlushToZeroScope() { _mm_setcsr(saved); }
    KvFlushToZeroScope(const KvFlushToZeroScope&) = delete;
    KvFlushToZeroScope& operator=(const KvFlushToZeroScope&) = delete;

private:
    uint32_t saved;
};
