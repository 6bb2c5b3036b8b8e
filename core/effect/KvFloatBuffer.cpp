#include "core/effect/KvFloatBuffer.h"

#include "core/base/KvHandOver.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace
{
constexpr size_t kAlignment = 16;
// Keeps byte counts far from overflow; no unit needs anywhere near this.
constexpr int64_t kMaxFloats = int64_t(1) << 34;
// From this size on a buffer is a mapping of its own: its pages arrive zeroed and take
// memory only once written (rings sized for the slowest tempo are mostly never
// reached), growth moves pages instead of copying them, and a release gives the
// memory back at once.
constexpr size_t kMappedBytes = size_t(256) * 1024;

bool mapped(int64_t floats)
{
    return size_t(floats) * sizeof(float) >= kMappedBytes;
}

size_t mappedBytes(int64_t floats)
{
    static const size_t page = size_t(sysconf(_SC_PAGESIZE));
    return (size_t(floats) * sizeof(float) + page - 1) / page * page;
}

// Small pages, so an untouched stretch of a ring stays out of memory whatever the
// system's huge-page setting.
void* keepSmallPages(void* p, size_t bytes)
{
    if (p != MAP_FAILED) madvise(p, bytes, MADV_NOHUGEPAGE);
    return p;
}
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
    if (mapped(n))
    {
        const size_t bytes = mappedBytes(n);
        void* p = keepSmallPages(
            mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0),
            bytes);
        return p == MAP_FAILED ? nullptr : static_cast<float*>(p);
    }
    float* p = aligned ? alignedAllocFloats(count)
                       : static_cast<float*>(std::malloc(count * sizeof(float)));
    if (p) std::memset(p, 0, count * sizeof(float));
    return p;
}

void KvFloatBuffer::freeFloats(float* p, int64_t floats) const
{
    if (!p) return;
    if (mapped(floats))
        munmap(p, mappedBytes(floats));
    else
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
    float* p = allocateFloats(n); // zeroed
    if (!p) return false;
    data = p;
    capacity = size = n;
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
    if (n > kMaxFloats) return false;
    float* p = nullptr;
    if (mapped(capacity))
    {
        // The kernel moves the pages: no second copy at any moment, and the new tail
        // arrives zeroed and untouched.
        const size_t bytes = mappedBytes(n), old = mappedBytes(capacity);
        void* moved = mremap(data, old, bytes, MREMAP_MAYMOVE);
        if (moved == MAP_FAILED) return false;
        p = static_cast<float*>(keepSmallPages(moved, bytes));
    }
    else
    {
        p = allocateFloats(n); // zeroed
        if (!p) return false;
        std::memcpy(p, data, static_cast<size_t>(capacity) * sizeof(float));
        freeFloats(data, capacity);
    }
    // The old data's entry goes by its address, which the move may have freed.
    float* const oldData = data;
    data = p;
    if (registered && resetRegions) removeResetRegion(*resetRegions, oldData);
    capacity = size = n;
    enter();
    return true;
}

void KvFloatBuffer::populate(int64_t floats)
{
    floats = std::min(floats, capacity);
    if (!data || floats <= 0 || !mapped(capacity)) return; // small buffers were zeroed whole
    if (madvise(data, mappedBytes(floats), MADV_POPULATE_WRITE) == 0) return;
    // Kernels before 5.14: one write per page, of the value already there.
    volatile float* p = data;
    const auto step = int64_t(sysconf(_SC_PAGESIZE) / sizeof(float));
    for (int64_t i = 0; i < floats; i += step)
        p[i] = p[i];
}

void KvFloatBuffer::release()
{
    leave();
    freeFloats(data, capacity);
    data = nullptr;
    capacity = size = 0;
}
