/*
 * Grows the word array on demand for a chunk that stores from its first write.
 */
#include "core/chunk/KvDynamicWriteChunk.h"

#include <algorithm>

namespace
{
constexpr std::uint32_t kFirstCapacity = 128;
} // namespace

KvDynamicWriteChunk::KvDynamicWriteChunk()
{
    sourceKind = kKvSourceGrowable;
    countOnly = false;
}

bool KvDynamicWriteChunk::ensureStore(std::uint32_t endWord)
{
    // Another owner's words (attachForeign) or a replaced buffer are never grown.
    if (notOwned()) return false;
    std::uint64_t cap = std::max<std::uint64_t>(std::uint64_t(capacity_), store().size());
    // Reaching the capacity already counts as full: at 128 words, endWord 127 fits, while 128
    // doubles the array to 256.
    if (endWord >= cap)
    {
        if (cap == 0) cap = kFirstCapacity;
        while (endWord >= cap)
            cap *= 2;
        if (cap > kKvChunkMaxBytes / 4) return false;
        store().resize(std::size_t(cap), 0u);
    }
    capacity_ = std::int32_t(cap);
    setDataWords(std::max(dataWords(), endWord));
    return true;
}
