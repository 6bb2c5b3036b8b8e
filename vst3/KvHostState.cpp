/*
 * Reads and writes the two kinds of saved state. For the host state the whole rest of the stream
 * is loaded into memory, searched forwards for a chunk header and then checked at its very end for
 * the bypass trailer. The controller state is a fixed sequence of fields instead, read in the
 * order in which it is written.
 */
#include "vst3/KvHostState.h"

#include "base/source/fstreamer.h"

#include <cstring>
#include <new>

using namespace Steinberg;

namespace
{
const uint32_t kChunkMagics[] = {26101977u, 26101978u, 26453980u, 26453981u};
constexpr size_t kMagicOffset = 16;
constexpr size_t kTrailerBytes = 10;

bool isChunkMagic(const uint8_t* p)
{
    // Assembled byte by byte, because the search tries every offset and a header may lie
    // unaligned.
    uint32_t w = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    for (uint32_t m : kChunkMagics)
        if (w == m) return true;
    return false;
}
} // namespace

// True means only that the bytes were loaded. A missing chunk or trailer is no failure, so callers
// check hasChunk() and hasBypass themselves.
bool KvHostState::read(IBStream* stream)
{
    *this = KvHostState{};
    int64 start = 0;
    int64 end = 0;
    // A host may hand over a stream positioned after data of its own.
    if (!stream || stream->tell(&start) != kResultOk ||
        stream->seek(0, IBStream::kIBSeekEnd, &end) != kResultOk ||
        stream->seek(start, IBStream::kIBSeekSet, nullptr) != kResultOk)
        return false;
    const int64 length = end - start;
    // At least 21 bytes pass, which also leaves room for the 10-byte trailer below; the upper
    // limit keeps the length within int32.
    if (length <= int64(kMagicOffset + 4) || length > kMaxBytes) return false;
    bytes.reset(new (std::nothrow) uint8_t[size_t(length)]);
    if (!bytes) return false;
    int32 got = 0;
    if (stream->read(bytes.get(), int32(length), &got) != kResultOk || got != int32(length))
        return false;
    size = size_t(length);

    for (size_t o = 0; o + kMagicOffset + 4 < size; ++o)
        if (isChunkMagic(bytes.get() + o + kMagicOffset))
        {
            chunkOffset = o;
            break;
        }

    // The trailer is found from the end, so its position does not depend on the chunk's length.
    // The marker 10007 is 0x2717, stored as the bytes 17 27.
    const uint8_t* t = bytes.get() + size - kTrailerBytes;
    const int16 marker = int16(uint16(t[0]) | uint16(t[1]) << 8);
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | t[2 + i];
    double value;
    std::memcpy(&value, &bits, sizeof(value));
    // A NaN fails both comparisons and counts as no trailer.
    if (marker == kStateTrailerMarker && value >= 0.0 && value <= 1.0)
    {
        hasBypass = true;
        bypass = value;
    }
    return true;
}

// Writes 2 + 8 bytes, matching kTrailerBytes; nothing may follow them in the stream, or read will
// miss the trailer.
bool writeStateTrailer(IBStream* stream, double bypass)
{
    IBStreamer out(stream, kLittleEndian);
    return out.writeInt16(kStateTrailerMarker) && out.writeDouble(bypass);
}

bool KvControllerState::read(IBStream* stream)
{
    if (!stream) return false;
    IBStreamer in(stream, kLittleEndian);
    uint32 magic = 0;
    uint32 version = 0;
    // Values are gathered here first, so a failed read leaves the members as they were.
    double values[2] = {};
    if (!in.readInt32u(magic) || magic != kMagic || !in.readInt32u(version) || version < 1 ||
        !in.readDouble(values[0]) || !in.readDouble(values[1]))
        return false;
    for (double v : values)
        if (!(v >= 0.0 && v <= 1.0)) return false;
    startStop = values[0];
    programChange = values[1];
    return true;
}

bool KvControllerState::write(IBStream* stream) const
{
    if (!stream) return false;
    IBStreamer out(stream, kLittleEndian);
    return out.writeInt32u(kMagic) && out.writeInt32u(kVersion) && out.writeDouble(startStop) &&
           out.writeDouble(programChange);
}
