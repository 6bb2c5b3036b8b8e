/*
 * Reads and writes a preset or state stream as little-endian 32-bit words at one moving cursor,
 * over words it owns or over memory attached from elsewhere. The write calls end in emit, which
 * either only counts words or copies them into a buffer allocated beforehand, so the same sequence
 * can measure first and store second. Reads stop at the smaller of the buffer size and the length
 * claimed by the header. The error flag is sticky: after a failure, cursor reads answer zeros
 * until readHeader or a buffer change clears it.
 */
#include "core/chunk/KvChunk.h"

#include "core/base/KvBaseLibrary.h"
#include "platform/KvAtomicFile.h"
#include "platform/KvMessages.h"

#include <algorithm>
#include <bit>
#include <cstring>

// Words are copied with memcpy and no byte swap, so the memory layout is the file layout.
static_assert(std::endian::native == std::endian::little, "chunk words are little-endian");

namespace
{
// Widens before multiplying: 0x40000000 words would wrap to 0 bytes in 32 bits.
constexpr std::size_t wordBytes(std::uint32_t words)
{
    return std::size_t(words) * 4;
}

void reportInvalidFormat()
{
    showMessageFormatted("\t This is no valid %s format!", productName());
}
} // namespace

// ---------------------------------------------------------------- buffer

KvChunk::KvChunk(KvChunk&& other) noexcept
{
    *this = std::move(other);
}

KvChunk& KvChunk::operator=(KvChunk&& other) noexcept
{
    // Without this test, a self-move would empty the object in the clean-up at the end.
    if (this == &other) return *this;
    path = std::move(other.path);
    magic = other.magic;
    version = other.version;
    tempo = other.tempo;
    sampleRate = other.sampleRate;
    sourceKind = other.sourceKind;
    cursor = other.cursor;
    totalWords = other.totalWords;
    countOnly = other.countOnly;
    store_ = std::move(other.store_);
    foreign_ = other.foreign_;
    dataWords_ = other.dataWords_;
    headerLimit_ = other.headerLimit_;
    error_ = other.error_;
    // The source ends up empty and without a pointer to attached memory, so two chunks never share
    // one buffer.
    other.store_.clear();
    other.foreign_ = nullptr;
    other.dataWords_ = 0;
    other.cursor = 0;
    return *this;
}

void KvChunk::allocateWords(std::uint32_t n)
{
    releaseBuffer();
    store_.assign(n, 0u);
    dataWords_ = n;
}

void KvChunk::adoptWords(std::vector<std::uint32_t> words)
{
    releaseBuffer();
    store_ = std::move(words);
    dataWords_ = std::uint32_t(std::min<std::size_t>(store_.size(), UINT32_MAX));
}

// Whole words only: 10 bytes give 2 words and the last 2 bytes are dropped. Null data gives an
// empty buffer.
void KvChunk::copyBytes(const void* data, std::size_t byteCount)
{
    std::size_t n = data ? std::min<std::size_t>(byteCount / 4, UINT32_MAX) : 0;
    std::vector<std::uint32_t> w(n);
    if (n > 0) std::memcpy(w.data(), data, n * 4);
    adoptWords(std::move(w));
}

// Keeps the pointer without copying, so the memory must outlive its use here. Setting countOnly
// makes later writes move the cursor without storing anything.
void KvChunk::attachForeign(const void* data, std::size_t byteCount)
{
    releaseBuffer();
    foreign_ = static_cast<const std::uint8_t*>(data);
    dataWords_ = data ? std::uint32_t(std::min<std::size_t>(byteCount / 4, UINT32_MAX)) : 0;
    cursor = 0;
    countOnly = true;
}

void KvChunk::releaseBuffer()
{
    // The swap gives the memory back, where clear() would keep the capacity. The cursor and
    // countOnly stay as they are, so whoever reuses the chunk sets them.
    std::vector<std::uint32_t>().swap(store_);
    foreign_ = nullptr;
    dataWords_ = 0;
    headerLimit_ = UINT32_MAX;
    error_ = false;
}

const std::uint8_t* KvChunk::bytes() const
{
    if (foreign_) return foreign_;
    return store_.empty() ? nullptr : reinterpret_cast<const std::uint8_t*>(store_.data());
}

std::uint8_t* KvChunk::mutableBytes()
{
    return foreign_ || store_.empty() ? nullptr : reinterpret_cast<std::uint8_t*>(store_.data());
}

std::uint32_t* KvChunk::words()
{
    return foreign_ || store_.empty() ? nullptr : store_.data();
}

std::uint32_t KvChunk::limitWords() const
{
    // The header's claim can only shorten the readable range, never extend it past the real
    // buffer.
    return std::min(dataWords_, headerLimit_);
}

// Leaves the cursor alone and checks against the whole buffer, not the header's length. A bad
// index answers 0 and also makes later cursor reads fail.
std::uint32_t KvChunk::wordAt(std::uint32_t i)
{
    const std::uint8_t* b = bytes();
    if (!b || i >= dataWords_)
    {
        error_ = true;
        return 0;
    }
    std::uint32_t v;
    // memcpy because attached memory need not be aligned to 4 bytes.
    std::memcpy(&v, b + wordBytes(i), 4);
    return v;
}

bool KvChunk::setWordAt(std::uint32_t i, std::uint32_t v)
{
    std::uint8_t* b = mutableBytes();
    if (!b || i >= dataWords_)
    {
        error_ = true;
        return false;
    }
    std::memcpy(b + wordBytes(i), &v, 4);
    return true;
}

// ---------------------------------------------------------------- carrier primitives

void KvChunk::advance(std::uint32_t words)
{
    // The cursor sticks at the maximum instead of wrapping, which would make a huge stream look
    // small.
    if (words > UINT32_MAX - cursor)
    {
        error_ = true;
        cursor = UINT32_MAX;
        return;
    }
    cursor += words;
}

void KvChunk::emit(const void* src, std::size_t n, std::uint32_t words)
{
    if (countOnly)
        advance(words);
    else
        putBytes(src, n, words);
}

bool KvChunk::ensureStore(std::uint32_t endWord)
{
    // The store never grows while writing; allocateWords or adoptWords must have provided the
    // room.
    return !foreign_ && endWord <= dataWords_;
}

void KvChunk::putBytes(const void* src, std::size_t n, std::uint32_t words)
{
    // The bytes copied may reach past the words the cursor moves. With n = 6 and words = 1, two
    // words of room are needed although the cursor moves by one.
    std::uint64_t room = std::max<std::uint64_t>(words, (std::uint64_t(n) + 3) / 4);
    if (room == 0) return;
    if (std::uint64_t(cursor) + room > UINT32_MAX || !ensureStore(std::uint32_t(cursor + room)))
    {
        error_ = true;
        advance(words);
        return;
    }
    std::uint8_t* at = mutableBytes() + wordBytes(cursor);
    if (n > 0) std::memcpy(at, src, n);
    // Zeroes the padding, so no stale buffer content reaches the stream: 6 bytes in 2 words get 2
    // zero bytes.
    if (wordBytes(words) > n) std::memset(at + n, 0, wordBytes(words) - n);
    cursor += words;
}

bool KvChunk::getBytes(void* dst, std::size_t n, std::uint32_t words)
{
    std::uint32_t limit = limitWords();
    // Takes the further of the copied bytes and the skipped words, in 64 bits. At cursor 10 with n
    // = 6 and words = 1 the end is byte 46, so a limit of 11 words (44 bytes) fails the read.
    std::uint64_t end = std::max<std::uint64_t>(wordBytes(cursor) + std::uint64_t(n),
                                                wordBytes(cursor) + std::uint64_t(words) * 4);
    if (error_ || cursor > limit || end > wordBytes(limit))
    {
        if (n > 0) std::memset(dst, 0, n);
        error_ = true;
        // Moves to the limit so that remainingWords answers 0 after a failure.
        cursor = std::max(cursor, limit);
        return false;
    }
    if (n > 0) std::memcpy(dst, bytes() + wordBytes(cursor), n);
    cursor += words;
    return true;
}

std::uint32_t KvChunk::remainingWords() const
{
    std::uint32_t limit = limitWords();
    return cursor < limit ? limit - cursor : 0;
}

void KvChunk::seekWord(std::uint32_t w)
{
    cursor = w;
}

// ---------------------------------------------------------------- header

bool KvChunk::isKnownMagic(std::uint32_t m)
{
    return m == kKvMagicPlain || m == kKvMagicPlainInfo || m == kKvMagicCompressed ||
           m == kKvMagicCompressedInfo;
}

void KvChunk::writeHeader(std::uint8_t variant, bool compressed)
{
    version = std::uint32_t(formatVersion());
    if (countOnly)
    {
        advance(kKvChunkHeaderWords);
        return;
    }
    // The cursor is taken as the stream's length, so the body must already be written behind the
    // reserved header words. Afterwards the cursor stands behind the header; seek back to the end
    // before writeToFile.
    std::uint32_t total = cursor;
    seekWord(0);
    writeInt(total);
    writeInt(version);
    writeFloat(tempo);
    writeFloat(sampleRate);
    writeInt(compressed ? (kKvMagicCompressed | variant) : (kKvMagicPlain + variant));
}

bool KvChunk::readHeader(bool quiet)
{
    if (!readable()) return false;
    error_ = false;
    headerLimit_ = UINT32_MAX;
    seekWord(0);
    totalWords = readUInt();
    version = readUInt();
    tempo = readFloat();
    sampleRate = readFloat();
    magic = readUInt();
    if (!error_ && isKnownMagic(magic))
    {
        // Reads stop at the stream's own length (host data may carry a trailer).
        if (totalWords >= kKvChunkHeaderWords) headerLimit_ = totalWords;
        // A claimed length shorter than the header sets no limit, leaving the buffer size as the
        // only bound.
        return true;
    }
    if (!quiet) reportInvalidFormat();
    return false;
}

// ---------------------------------------------------------------- numbers

void KvChunk::writeInt(std::uint32_t v)
{
    emit(&v, 4, 1);
}

void KvChunk::writeFloat(float v)
{
    emit(&v, 4, 1);
}

std::uint32_t KvChunk::readUInt(std::uint32_t& out)
{
    // Single words are most of a state load: read them without the general carrier path.
    if (wordsInMemory_ && !error_ && cursor < std::min(dataWords_, headerLimit_))
    {
        std::memcpy(&out, bytes() + wordBytes(cursor), 4);
        ++cursor;
        return out;
    }
    out = 0;
    getBytes(&out, 4, 1);
    return out;
}

std::int32_t KvChunk::readInt(std::int32_t& out)
{
    std::uint32_t v = 0;
    readUInt(v);
    out = std::int32_t(v);
    return out;
}

std::int32_t KvChunk::readInt()
{
    std::int32_t v = 0;
    return readInt(v);
}

float KvChunk::readFloat()
{
    return std::bit_cast<float>(readUInt());
}

void KvChunk::stepBack()
{
    // Lets a caller re-read the last word; it does not clear an error.
    if (cursor > 0) seekWord(cursor - 1);
}

void KvChunk::writeRect(const KvChunkRect& r)
{
    writeInt(std::uint32_t(r.left));
    writeInt(std::uint32_t(r.top));
    writeInt(std::uint32_t(r.right));
    writeInt(std::uint32_t(r.bottom));
}

void KvChunk::readRect(KvChunkRect& out)
{
    out.left = readInt();
    out.top = readInt();
    out.right = readInt();
    out.bottom = readInt();
}

KvChunkRect KvChunk::readRect()
{
    KvChunkRect r;
    readRect(r);
    return r;
}

// ---------------------------------------------------------------- bytes, strings, blobs

void KvChunk::writeBytes(const void* bytes, std::size_t n)
{
    // A tail of 1 to 3 bytes is copied but not counted: after 6 bytes the cursor has moved 1 word
    // and the next write starts over the tail. readBytes steps the same way.
    emit(bytes, n, std::uint32_t(n / 4));
}

void KvChunk::writeRaw(const void* bytes, std::size_t n)
{
    writeBytes(bytes, n);
}

void KvChunk::readBytes(void* bytes, std::size_t n)
{
    getBytes(bytes, n, std::uint32_t(n / 4));
}

std::uint32_t KvChunk::readRaw(void* bytes, std::size_t n)
{
    readBytes(bytes, n);
    return std::uint32_t(n / 4);
}

std::uint32_t KvChunk::readRawPadded(void* bytes, std::size_t n)
{
    // Unlike readBytes, skips the partial word too: 6 bytes move the cursor 2 words and the answer
    // is 2, the bytes used in the last word.
    getBytes(bytes, n, std::uint32_t((n + 3) / 4));
    return std::uint32_t(n % 4);
}

void KvChunk::writeBlob(const void* bytes, std::size_t n)
{
    if (!bytes || n == 0 || n > kKvChunkMaxBytes)
    {
        // Null or empty data is a valid zero-length blob; only an oversized one counts as an
        // error.
        if (bytes && n > kKvChunkMaxBytes) error_ = true;
        writeInt(0);
        return;
    }
    // Includes the length word, hence words - 1 for the payload below.
    std::uint32_t words = kvChunkStringWords(n);
    if (!countOnly && (std::uint64_t(cursor) + words > UINT32_MAX || !ensureStore(cursor + words)))
    {
        // All or nothing: no length word without its bytes.
        error_ = true;
        advance(words);
        return;
    }
    writeInt(std::uint32_t(n));
    emit(bytes, n, words - 1);
}

void KvChunk::writeString(const char* text)
{
    writeBlob(text, text ? std::strlen(text) : 0);
}

void KvChunk::readString(std::string& out)
{
    std::uint32_t n = readUInt();
    if (n == 0)
    {
        // readUInt also answers 0 on failure; out keeps its old text then.
        if (!error_) out.clear();
        return;
    }
    // Checked before allocating, so a corrupt length cannot request a huge string. The sum is
    // 64-bit because n = 4294967295 plus 3 would wrap to 2 and pass as 0 words.
    if ((n + std::uint64_t(3)) / 4 > remainingWords())
    {
        error_ = true;
        return;
    }
    std::string s(n, '\0');
    // Assigning from c_str() cuts the text at its first zero byte.
    if (getBytes(s.data(), n, (n + 3) / 4)) out.assign(s.c_str());
}

std::string KvChunk::readString()
{
    std::string s;
    readString(s);
    return s;
}

void KvChunk::readString(char* out, std::size_t capacity)
{
    std::string s;
    // Reads first, so the stream moves on even when there is no buffer to fill. Long text is cut
    // to fit: capacity 8 keeps 7 characters and the terminator.
    readString(s);
    if (!out || capacity == 0 || error_) return;
    std::size_t n = std::min(s.size(), capacity - 1);
    std::memcpy(out, s.data(), n);
    out[n] = '\0';
}

// An empty blob succeeds with out empty; on failure out is empty too, so only the answer tells
// them apart.
bool KvChunk::readBlob(std::vector<std::uint8_t>& out)
{
    out.clear();
    std::uint32_t n = readUInt();
    if (error_) return false;
    if ((n + std::uint64_t(3)) / 4 > remainingWords())
    {
        error_ = true;
        return false;
    }
    out.resize(n);
    if (!getBytes(out.data(), n, (n + 3) / 4))
    {
        out.clear();
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- whole files

bool KvChunk::writeToFile(const std::string& filePath) const
{
    const std::uint8_t* b = bytes();
    // Writes from the start up to the cursor, not the whole buffer; a cursor past the buffer means
    // the data did not fit.
    if (!b || cursor > dataWords_) return false;
    return kvWriteFileAtomic(filePath, b, wordBytes(cursor));
}

bool KvChunk::readFromFile(const std::string& filePath, std::size_t maxBytes)
{
    std::vector<std::uint8_t> data;
    // Nothing has been touched yet, so a failed read keeps the previous buffer and path.
    if (!kvReadWholeFile(filePath, data, maxBytes)) return false;
    copyBytes(data.data(), data.size());
    path = filePath;
    cursor = 0;
    return true;
}
