// zlib wrappers and the compressed chunk layout:
//   words 0-4  header, word 0 = H + 2 + floor(z/4), word 4 = 26453980
//   word H     L, the byte length of the plain body (words H.. before compression)
//   byte 4H+4  z bytes of zlib stream (deflate level 9), then zero pad

#include "core/chunk/KvChunk.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <zlib.h>

namespace
{
constexpr std::size_t kScratchBytes = 8192;
// Deflate cannot compress better than about 1032:1, so a stated length beyond
// that is a lie and must not size an allocation.
constexpr std::uint64_t kMaxInflateRatio = 1032;
// Level 9 searches hash chains of up to 4096 entries. Word streams full of
// small floats put nearly every position into a few long chains, which made a
// full state take seconds on the UI thread. Capping the search keeps level 9's
// lazy matching (and its stream header) at a few per cent of the size.
constexpr int kGoodLength = 32, kMaxLazy = 258, kNiceLength = 258, kMaxChain = 64;

bool deflateAll(z_stream& zs, const std::uint8_t* in, std::size_t length,
                std::vector<std::uint8_t>& out)
{
    std::uint8_t scratch[kScratchBytes];
    auto flushScratch = [&](std::size_t n)
    {
        out.insert(out.end(), scratch, scratch + n);
        zs.next_out = scratch;
        zs.avail_out = kScratchBytes;
    };
    flushScratch(0);
    while (length > 0)
    {
        uInt step = uInt(std::min<std::size_t>(length, UINT_MAX));
        zs.next_in = const_cast<Bytef*>(in);
        zs.avail_in = step;
        while (zs.avail_in > 0)
        {
            if (deflate(&zs, Z_NO_FLUSH) != Z_OK) return false;
            if (zs.avail_out == 0) flushScratch(kScratchBytes);
        }
        in += step;
        length -= step;
    }
    for (;;)
    {
        int rc = deflate(&zs, Z_FINISH);
        if (rc != Z_OK && rc != Z_STREAM_END) return false;
        if (rc == Z_STREAM_END) break;
        if (zs.avail_out == 0) flushScratch(kScratchBytes);
    }
    flushScratch(kScratchBytes - zs.avail_out);
    return true;
}
} // namespace

bool compressBuffer(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out)
{
    out.clear();
    if (!bytes && length > 0) return false;
    z_stream zs{};
    if (deflateInit(&zs, 9) != Z_OK) return false;
    if (deflateTune(&zs, kGoodLength, kMaxLazy, kNiceLength, kMaxChain) != Z_OK)
    {
        deflateEnd(&zs);
        return false;
    }
    bool ok = deflateAll(zs, static_cast<const std::uint8_t*>(bytes), length, out);
    ok = (deflateEnd(&zs) == Z_OK) && ok;
    if (!ok) out.clear();
    return ok;
}

std::int32_t uncompressBuffer(const void* source, std::size_t sourceLength, void* destination,
                              std::size_t capacity)
{
    if (!source || sourceLength == 0 || sourceLength > UINT_MAX || capacity > INT32_MAX ||
        (!destination && capacity > 0))
        return -1;
    std::uint8_t dummy = 0;
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) return -1;
    zs.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(source));
    zs.avail_in = uInt(sourceLength);
    zs.next_out = capacity > 0 ? static_cast<Bytef*>(destination) : &dummy;
    zs.avail_out = uInt(capacity);
    int rc = inflate(&zs, Z_FINISH);
    std::int32_t produced = std::int32_t(zs.total_out);
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? produced : -1;
}

bool KvChunk::compressBody(std::uint32_t bodyStart, std::size_t reserveBytes,
                           std::size_t* compressedBytes)
{
    if (compressedBytes) *compressedBytes = 0;
    if (countOnly) return true;
    std::uint8_t* b = mutableBytes();
    if (!b || hasError() || bodyStart < kKvChunkHeaderWords || bodyStart > cursor ||
        cursor > dataWords())
    {
        setError();
        return false;
    }
    std::size_t plainBytes = std::size_t(cursor - bodyStart) * 4;
    std::vector<std::uint8_t> z;
    if (reserveBytes > 0) z.reserve(reserveBytes);
    bool ok = plainBytes <= kKvChunkMaxBytes &&
              compressBuffer(b + std::size_t(bodyStart) * 4, plainBytes, z);
    std::uint64_t end = std::uint64_t(bodyStart) + 2 + z.size() / 4;
    if (ok && end <= UINT32_MAX && ensureStore(std::uint32_t(end)))
    {
        b = mutableBytes(); // the growable chunk may have moved its words
        std::uint8_t* streamAt = b + std::size_t(bodyStart + 1) * 4;
        std::memcpy(streamAt, z.data(), z.size());
        std::memset(streamAt + z.size(), 0,
                    std::size_t(end) * 4 - std::size_t(bodyStart + 1) * 4 - z.size());
        setWordAt(bodyStart, std::uint32_t(plainBytes));
        setWordAt(0, std::uint32_t(end));
        cursor = std::uint32_t(end);
        if (compressedBytes) *compressedBytes = z.size();
        return true;
    }
    // Keep the plain body: readers accept it under the plain magic.
    std::uint32_t stored = wordAt(4);
    std::uint32_t variant = (stored & ~3u) == kKvMagicCompressed ? (stored & 3u) : 0;
    setWordAt(4, kKvMagicPlain + variant);
    setWordAt(0, cursor);
    return false;
}

bool KvChunk::inflateBody()
{
    if (magic != kKvMagicCompressed) return true;
    if (sourceKind == kKvSourceFile || !hasBuffer() || hasError()) return false;
    std::uint32_t headerWords = cursor;
    std::uint32_t plainBytes = readUInt();
    std::uint32_t streamWords = remainingWords();
    std::uint64_t maxPlain = (std::uint64_t(streamWords) * 4 + 1) * kMaxInflateRatio;
    if (hasError() || headerWords != kKvChunkHeaderWords || plainBytes % 4 != 0 ||
        plainBytes > kKvChunkMaxBytes || plainBytes > maxPlain || streamWords == 0)
    {
        setError();
        return false;
    }
    std::vector<std::uint32_t> plain(headerWords + plainBytes / 4);
    std::memcpy(plain.data(), bytes(), std::size_t(headerWords) * 4);
    const std::uint8_t* stream = bytes() + std::size_t(headerWords + 1) * 4;
    std::int32_t got = uncompressBuffer(stream, std::size_t(streamWords) * 4,
                                        plain.data() + headerWords, plainBytes);
    if (got < 0 || std::uint32_t(got) != plainBytes)
    {
        setError();
        return false;
    }
    // A self-consistent plain stream: a second readHeader sees its true length.
    plain[0] = headerWords + plainBytes / 4;
    plain[4] = kKvMagicPlain;
    adoptWords(std::move(plain));
    magic = kKvMagicPlain;
    countOnly = false;
    cursor = headerWords;
    totalWords = headerWords + plainBytes / 4;
    setHeaderLimit(totalWords);
    return true;
}
