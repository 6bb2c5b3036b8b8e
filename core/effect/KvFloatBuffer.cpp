#include "core/effect/KvFloatBuffer.h"

#include "core/base/KvHandOver.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
constexpr size_t kAlignment = 16;
// Keeps byte counts far from overflow; no unit needs anywhere near this.
constexpr int64_t kMaxFloats = int64_t(1) << 34;
} // namespace

void* alignedAlloc(size_t bytes)
{
    if (bytes == 0 || bytes > std::numeric_limits<size_t>::max() - kAlignment) return nullptr;
    // aligned_alloc wants a size that is a multiple of the alignment.
    size_t rounded = (bytes + kAlignment - 1) / kAlignment * kAlignment;
    return std::aligned_alloc(kAlignment, rounded);
}

float* alignedAllocFloats(size_t n)
{
    if (n > std::numeric_limits<size_t>::max() / sizeof(float)) return nullptr;
    return static_cast<float*>(alignedAlloc(n * sizeof(float)));
}

void alignedFree(void* p)
{
    std::free(p);
}

float* KvFloatBuffer::allocateFloats(int64_t n) const
{
    if (n <= 0 || n > kMaxFloats) return nullptr;
    size_t count = static_cast<size_t>(n);
    if (aligned) return alignedAllocFloats(count);
    return static_cast<float*>(std::malloc(count * sizeof(float)));
}

void KvFloatBuffer::freeFloats(float* p) const
{
    std::free(p);
}

void KvFloatBuffer::enter()
{
    if (registered && resetRegions && data)
        addResetRegion(*resetRegions, data, static_cast<uint64_t>(capacity) * sizeof(float), 0.0f);
}

void KvFloatBuffer::leave()
{
    if (registered && resetRegions && data) removeResetRegion(*resetRegions, data);
}

bool KvFloatBuffer::allocate(int64_t n)
{
    release();
    if (n <= 0) return n == 0;
    float* p = allocateFloats(n);
    if (!p) return false;
    data = p;
    capacity = size = n;
    std::memset(data, 0, static_cast<size_t>(n) * sizeof(float));
    enter();
    return true;
}

bool KvFloatBuffer::resize(int64_t n)
{
    if (capacity == 0) return allocate(n);
    if (n < 0) return false;
    if (capacity >= n)
    {
        size = n;
        return true;
    }
    // Growth allocates: a buffer the audio thread wants larger was sized too small.
    assert(!kvInAudioBlock && "KvFloatBuffer grown on the audio thread");
    if (kvInAudioBlock) return false;
    float* p = allocateFloats(n);
    if (!p) return false;
    std::memcpy(p, data, static_cast<size_t>(capacity) * sizeof(float));
    std::memset(p + capacity, 0, static_cast<size_t>(n - capacity) * sizeof(float));
    leave();
    freeFloats(data);
    data = p;
    capacity = size = n;
    enter();
    return true;
}

void KvFloatBuffer::release()
{
    leave();
    freeFloats(data);
    data = nullptr;
    capacity = size = 0;
}
