// Arbitrary bytes to every chunk reader: the header check, each read kind,
// inflating a compressed stream, the file carrier, and the zlib wrapper.
// Input: byte 0 = script length s, bytes 1..s = read operations, the rest the
// stream (deliberately unaligned). Also checks that any body survives
// compress -> inflate unchanged.

#include "core/chunk/KvChunk.h"
#include "core/chunk/KvDynamicWriteChunk.h"
#include "core/chunk/KvStreamChunk.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
void check(bool ok)
{
    // Aborting makes a broken rule end the run as a crash, and unlike assert it still works with
    // NDEBUG defined.
    if (!ok) std::abort();
}

// The low four bits of op pick the read and the high four give n, so 0x57 is readBytes with n = 5,
// asking for 20 bytes.
void runOp(KvChunk& c, std::uint8_t op)
{
    // The largest request into buf is 15 * 4 = 60 bytes, so it always fits.
    std::uint8_t buf[64];
    std::size_t n = op >> 4; // 0..15
    switch (op & 15)
    {
    case 0:
        c.readInt();
        break;
    case 1:
        c.readFloat();
        break;
    case 2:
        c.readUInt();
        break;
    case 3:
        c.readRect();
        break;
    case 4:
    {
        std::string s;
        c.readString(s);
        break;
    }
    case 5:
        c.readString();
        break;
    case 6:
    {
        char out[9];
        std::memset(out, 'z', sizeof out);
        // The capacity passed runs from 0 to 8, never above the 9 bytes of out, and includes zero.
        c.readString(out, n % sizeof out);
        break;
    }
    case 7:
        c.readBytes(buf, n * 4);
        break;
    case 8:
        // Multiples of 3 give lengths that need not fill whole words, such as 15 bytes for n = 5.
        c.readRaw(buf, n * 3);
        break;
    case 9:
        c.readRawPadded(buf, n * 3);
        break;
    case 10:
    {
        std::vector<std::uint8_t> blob;
        c.readBlob(blob);
        break;
    }
    case 11:
        c.stepBack();
        break;
    case 12:
        c.wordAt(std::uint32_t(n) * 37);
        break;
    case 13:
        c.readHeader(true);
        break;
    case 14:
        c.inflateBody();
        break;
    default:
        // Dropping the error lets later operations run on a chunk that has already failed.
        c.clearError();
        break;
    }
}

void readAll(KvChunk& c, const std::uint8_t* script, std::size_t scriptLength)
{
    // The script runs even when the header is refused or inflating fails, so the reads also meet a
    // chunk in that state.
    if (c.readHeader(true)) c.inflateBody();
    // Run the script, then keep reading until the stream is exhausted.
    for (std::size_t i = 0; i < scriptLength; ++i)
        runOp(c, script[i]);
    // The cap is needed because an operation such as clearError or a read of zero bytes can repeat
    // without reaching an error. An empty script falls back to op 0, readInt.
    for (int i = 0; i < 4096 && !c.hasError(); ++i)
        runOp(c, scriptLength ? script[i % scriptLength] : 0);
}

void readFile(const std::uint8_t* stream, std::size_t size, const std::uint8_t* script,
              std::size_t scriptLength)
{
    // The process id keeps fuzzers running side by side from overwriting each other's file.
    static const std::string path = "/tmp/chunk_fuzz." + std::to_string(::getpid());
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(stream, 1, size, f);
    std::fclose(f);
    KvStreamChunk c;
    if (c.file.openRead(path)) readAll(c, script, scriptLength);
    ::unlink(path.c_str());
}

void roundTrip(const std::uint8_t* body, std::size_t size)
{
    KvDynamicWriteChunk w;
    w.writeHeader(0, true);
    // Rounds down to whole words: a body of 10 bytes is written, and later compared, as 8.
    w.writeBytes(body, size & ~std::size_t(3));
    // Taken before compressing, as the length that inflating must give back.
    std::uint32_t plainWords = w.cursor;
    check(w.compressBody(kKvChunkHeaderWords));
    KvChunk r;
    r.copyBytes(w.bytes(), std::size_t(w.cursor) * 4);
    check(r.readHeader(true) && r.inflateBody() && r.totalWords == plainWords);
    std::vector<std::uint8_t> back(size & ~std::size_t(3));
    r.readBytes(back.data(), back.size());
    // An empty vector may hand memcmp a null pointer, hence the test for empty first.
    check(!r.hasError() && (back.empty() || std::memcmp(back.data(), body, back.size()) == 0));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    // Capped so that script and stream stay inside the input: with size 5 and a first byte of 40,
    // 40 % 32 = 8 becomes 4 and the stream is empty.
    std::size_t scriptLength = std::min<std::size_t>(data[0] % 32, size - 1);
    const std::uint8_t* script = data + 1;
    const std::uint8_t* stream = script + scriptLength;
    std::size_t streamSize = size - 1 - scriptLength;

    KvChunk foreign;
    foreign.attachForeign(stream, streamSize);
    readAll(foreign, script, scriptLength);

    readFile(stream, streamSize, script, scriptLength);

    std::vector<std::uint8_t> out(streamSize * 4 + 64);
    std::int32_t got = uncompressBuffer(stream, streamSize, out.data(), out.size());
    check(got >= -1 && got <= std::int32_t(out.size()));

    if (streamSize <= 4096) roundTrip(stream, streamSize);
    return 0;
}
