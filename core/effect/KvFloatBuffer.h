#pragma once

// Grow-only float buffer for effect lines and work areas. Grown only off the audio
// thread (constructors, sample-rate and block-size broadcasts); a tempo broadcast may
// run on the audio thread and may only shrink the part in use. Growth asked for inside
// an audio block is refused (and asserts in debug builds). Large buffers take memory
// only where they have been written or populated; the units populate all that a tempo
// or a zone can reach when they size it, so the audio thread never faults a page in.

#include "core/effect/KvResetRegion.h"

#include <cstddef>
#include <cstdint>

/// 16-byte aligned memory (null on failure or for 0 bytes); release with alignedFree.
void* alignedAlloc(size_t bytes);
float* alignedAllocFloats(size_t n);
void alignedFree(void* p);

class KvFloatBuffer
{
public:
    KvResetRegionList* resetRegions = nullptr;
    float* data = nullptr;
    int64_t capacity = 0;   // floats allocated
    int64_t size = 0;       // floats in use
    uint8_t registered = 0; // data is refilled with 0.0 by the reset walk
    uint8_t aligned = 0;    // data on 16-byte boundaries

    KvFloatBuffer() = default;
    ~KvFloatBuffer() { release(); }
    KvFloatBuffer(const KvFloatBuffer&) = delete;
    KvFloatBuffer& operator=(const KvFloatBuffer&) = delete;

    /// Never shrinks; growth keeps the old floats and zeroes the new tail. False when
    /// memory ran out or growth was asked for inside an audio block: the old data,
    /// capacity and size stay as they were.
    bool resize(int64_t n);
    /// Replaces the data by n zeroed floats. False when memory ran out (the buffer is
    /// then empty).
    bool allocate(int64_t n);
    void release();
    /// Off the audio thread: gives the first floats (the part the current tempo uses)
    /// their memory now, so the audio thread's first pass meets no fresh pages. The
    /// contents stay as they are.
    void populate(int64_t floats);

    float* begin() { return data; }
    float& operator[](int64_t i) { return data[i]; }
    const float& operator[](int64_t i) const { return data[i]; }

private:
    float* allocateFloats(int64_t n) const;
    void freeFloats(float* p, int64_t floats) const;
    void enter();
    void leave();
};
