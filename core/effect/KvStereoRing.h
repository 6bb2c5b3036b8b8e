#pragma once
// A stereo input ring for the units that record their input against the tempo.
// Its memory is reserved off the audio thread for the slowest tempo the core
// accepts, so a tempo change only moves the length in use and never allocates.
//
//   record:  slots write, write + 1, ... (mod length) take the block, held within
//            +36 dBFS (what replays is never louder than the plug-in takes in); a
//            block longer than the ring leaves it holding the block's newest samples.
//   fold:    any position p maps to p mod length in 0..length; non-finite to 0.

#include "core/effect/KvFloatBuffer.h"
#include "core/effect/KvSignalBounds.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

/// The slowest tempo the core accepts; rings are reserved for it.
inline constexpr double kvSlowestTempo = 45.0;

/// Samples per beat at the slowest tempo, as the host context computes it.
inline float kvSlowestSamplesPerBeat(float sampleRate)
{
    return float(double(sampleRate) / (kvSlowestTempo * 0.016666666666666666));
}

/// A ring position brought into 0..length (exclusive) with a full modulo.
inline double kvFoldPosition(double p, int32_t length)
{
    if (p >= 0.0 && p < double(length)) return p;
    if (length <= 0 || !std::isfinite(p)) return 0.0;
    p = std::fmod(p, double(length));
    if (p < 0.0) p += double(length);
    // A tiny negative remainder plus the length rounds to the length itself.
    return p < double(length) ? p : 0.0;
}

/// A truncated position kept inside the ring: f32 rounding can reach the length.
inline int32_t kvRingIndex(double p, int32_t length)
{
    const int32_t i = int32_t(p);
    return std::clamp(i, 0, std::max(length - 1, 0));
}

struct KvStereoRing
{
    KvFloatBuffer left;
    KvFloatBuffer right;
    int32_t length = 0; ///< slots in use
    int32_t write = 0;  ///< slot of the next input sample

    /// Off the audio thread: grows both channels to hold floats (never shrinks).
    void reserve(int64_t floats)
    {
        if (left.capacity >= floats && right.capacity >= floats) return;
        if (!left.resize(floats) || !right.resize(floats))
        {
            left.release();
            right.release();
        }
    }
    /// Off the audio thread: every slot a tempo can reach takes its memory now, so the
    /// audio thread never meets a fresh page, whatever the tempo and zone length.
    void populate()
    {
        left.populate(left.capacity);
        right.populate(right.capacity);
    }
    /// Floats both channels hold.
    int64_t capacity() const { return std::min(left.capacity, right.capacity); }
    /// Bytes reserved for both channels.
    int64_t bytes() const { return (left.capacity + right.capacity) * int64_t(sizeof(float)); }

    /// Audio thread: uses n slots (plus extra spare ones), at most what is reserved;
    /// the write position folds into the new length. Answers whether the length changed.
    bool setLength(int64_t n, int32_t extra)
    {
        const int64_t room = std::max<int64_t>(capacity() - extra, 0);
        const int32_t wanted = int32_t(std::clamp<int64_t>(n, 0, room));
        if (wanted == length) return false;
        length = wanted;
        if (length > 0)
        {
            left.size = length + extra; // within the capacity: no allocation
            right.size = length + extra;
            write %= length;
        }
        else
            write = 0;
        return true;
    }

    void record(const float* inLeft, const float* inRight, int32_t frames)
    {
        if (length <= 0 || frames <= 0) return;
        if (frames > length)
        {
            inLeft += frames - length;
            inRight += frames - length;
            write = int32_t((int64_t(write) + frames - length) % length);
            frames = length;
        }
        const int32_t first = std::min(frames, length - write);
        copy(write, inLeft, inRight, first);
        copy(0, inLeft + first, inRight + first, frames - first);
        write = int32_t((int64_t(write) + frames) % length);
    }

private:
    void copy(int32_t at, const float* l, const float* r, int32_t n)
    {
        kvBoundCopy(l, left.data + at, n, kvInputCeiling);
        kvBoundCopy(r, right.data + at, n, kvInputCeiling);
    }
};
