#pragma once
// The host state as both the component and the controller read it: the core's
// chunk, found by its header magic, then an int16 10007 and the bypass value
// as a little-endian double. Read from the stream's current position to its end.
#include "pluginterfaces/base/ibstream.h"

#include <cstddef>
#include <cstdint>
#include <memory>

constexpr Steinberg::int16 kStateTrailerMarker = 10007;

struct KvHostState
{
    static constexpr Steinberg::int64 kMaxBytes = 64 << 20;
    static constexpr size_t kNoChunk = ~size_t(0);

    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
    size_t chunkOffset = kNoChunk; ///< first offset whose header carries a chunk magic
    bool hasBypass = false;        ///< the trailer was there and its value lies in 0..1
    double bypass = 0.0;

    bool hasChunk() const { return chunkOffset != kNoChunk; }
    /// False when the stream cannot be measured or read, is too short to hold a chunk
    /// header, or is larger than any state.
    bool read(Steinberg::IBStream* stream);
};

/// Appends the trailer (marker and bypass value) to a stream.
bool writeStateTrailer(Steinberg::IBStream* stream, double bypass);

/// The controller's own state: the values no component state carries. Magic "KvCs",
/// version 1, then StartStop and "Midi Program Change" as little-endian doubles.
struct KvControllerState
{
    static constexpr uint32_t kMagic = 0x7343764Bu; // "KvCs"
    static constexpr uint32_t kVersion = 1;

    double startStop = 0.0;
    double programChange = 0.0;

    /// False (and nothing taken) unless the stream holds a whole state of this or a
    /// later version with values in 0..1.
    bool read(Steinberg::IBStream* stream);
    bool write(Steinberg::IBStream* stream) const;
};
