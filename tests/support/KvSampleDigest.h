#pragma once
// FNV-1a over the bit patterns of float samples, one 32-bit word at a time: pins a
// render's output bit for bit in a single number.

#include <cstdint>
#include <cstring>

struct KvSampleDigest
{
    uint64_t value = 1469598103934665603ull;
    void add(const float* x, int n)
    {
        for (int i = 0; i < n; ++i)
        {
            uint32_t bits;
            std::memcpy(&bits, &x[i], sizeof bits);
            value = (value ^ bits) * 1099511628211ull;
        }
    }
};
