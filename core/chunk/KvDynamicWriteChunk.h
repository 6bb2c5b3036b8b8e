#pragma once
// Write-only memory chunk whose words grow as it is written (undo snapshots).
// It stores every write; reads over it (readHeader and the word reads of the
// base) reach the words written so far.

#include "core/chunk/KvChunk.h"

class KvDynamicWriteChunk : public KvChunk
{
public:
    KvDynamicWriteChunk();

    /// Words allocated. Starts at 0, then 128, doubling whenever a write would
    /// leave no spare word.
    std::int32_t capacity() const { return capacity_; }

protected:
    bool ensureStore(std::uint32_t endWord) override;

private:
    std::int32_t capacity_ = 0;
};
