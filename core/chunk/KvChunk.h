#pragma once
// The word stream behind everything the plug-in stores or exchanges: host
// state, preset files, effect presets, undo snapshots. 32-bit little-endian
// words behind a five-word header. Record writers and readers use one virtual
// interface and never know which carrier holds the words:
//   KvChunk              words in memory (also the reader for every stream)
//   KvStreamChunk        a file (core/KvStreamChunk.h)
//   KvDynamicWriteChunk  growable memory for undo snapshots (core/KvDynamicWriteChunk.h)
//
// Reads are bounded. A chunk knows how many words it may read (the data it was
// given, narrowed to the header's word count by readHeader). A read past the
// end, or a string/blob length that runs past it, yields 0 / nothing and raises
// a sticky error (hasError()); from then on every read yields 0, so counts read
// later end their loops at once. Loaders check the flag at each section boundary
// and refuse the data. Storing writes are bounded the same way.
//
// Chunks are plain objects for one thread at a time (UI or loader thread).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Header layout and magic numbers. Stored states and files depend on them.
constexpr std::uint32_t kKvChunkHeaderWords = 5;
constexpr std::uint32_t kKvMagicPlain = 26101977;          ///< + variant
constexpr std::uint32_t kKvMagicPlainInfo = 26101978;      ///< variant 1: info block follows
constexpr std::uint32_t kKvMagicCompressed = 26453980;     ///< | variant
constexpr std::uint32_t kKvMagicCompressedInfo = 26453981; ///< accepted, never written or inflated
constexpr std::uint32_t kKvMagicUnset = 26453978;          ///< no header read yet
/// Largest plain body a compressed stream may claim, and largest file a file
/// chunk reads (a full state is about 8 MB).
constexpr std::uint32_t kKvChunkMaxBytes = 256u << 20;

enum KvChunkSourceKind : std::int32_t
{
    kKvSourceMemory = 0,
    kKvSourceFile = 1,
    kKvSourceGrowable = 3,
};

/// The five header words, as stored.
struct KvChunkHeader
{
    std::uint32_t totalWords = 0;
    std::uint32_t version = 24; ///< the base library's formatVersion()
    float tempo = 120.0f;
    float sampleRate = 44100.0f;
    std::uint32_t magic = kKvMagicPlain;
};

/// Rectangle as four i32 words, in field order.
struct KvChunkRect
{
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    bool operator==(const KvChunkRect&) const = default;
};

/// zlib deflate (level 9) of the whole input into out. False on a zlib error
/// (out then holds no usable stream); the writer then stores the plain body.
bool compressBuffer(const void* bytes, std::size_t length, std::vector<std::uint8_t>& out);

/// Inflates one zlib stream into destination. Answers the bytes produced, or -1
/// for empty input, a stream that does not end cleanly, or one that does not
/// fit into capacity.
std::int32_t uncompressBuffer(const void* source, std::size_t sourceLength, void* destination,
                              std::size_t capacity);

/// Words a string or blob of n bytes takes: the length word plus ceil(n/4).
constexpr std::uint32_t kvChunkStringWords(std::size_t n)
{
    return 1u + std::uint32_t((n + 3) / 4);
}

class KvChunk
{
public:
    /// @name Header values of the last header read or written
    std::string path; ///< file the words came from (preset loaders, library)
    std::uint32_t magic = kKvMagicUnset;
    std::uint32_t version = 0;
    float tempo = 120.0f;
    float sampleRate = 44100.0f;
    std::int32_t sourceKind = kKvSourceMemory;
    /// Index of the next word to read or write.
    std::uint32_t cursor = 0;
    /// Word 0 of the last header read.
    std::uint32_t totalWords = 0;
    /// Writes only advance cursor and store nothing (the counting pass).
    bool countOnly = true;

    KvChunk() = default;
    virtual ~KvChunk() = default;
    KvChunk(const KvChunk&) = delete;
    KvChunk& operator=(const KvChunk&) = delete;
    /// Moves the words and values; the source is left empty.
    KvChunk(KvChunk&& other) noexcept;
    KvChunk& operator=(KvChunk&& other) noexcept;

    /// @name Buffer (each replacement also clears the error flag)
    /// Owned, zero-filled array of n words (the storing pass). cursor and
    /// countOnly are left as they are.
    void allocateWords(std::uint32_t n);
    /// Takes the words as the owned buffer.
    void adoptWords(std::vector<std::uint32_t> words);
    /// Owned copy of byteCount bytes (a trailing partial word is dropped).
    void copyBytes(const void* data, std::size_t byteCount);
    /// Reads words owned by someone else (host data, a stored snapshot): they
    /// are never written or freed. Sets cursor 0 and countOnly so no write can
    /// reach them. byteCount bounds every read.
    void attachForeign(const void* data, std::size_t byteCount);
    /// Drops the buffer (freed unless foreign).
    void releaseBuffer();
    bool hasBuffer() const { return bytes() != nullptr; }
    bool notOwned() const { return foreign_ != nullptr; }
    /// First byte of the words (what getChunk hands to the host), or null.
    const std::uint8_t* bytes() const;
    /// Owned words for in-place edits; null for foreign or no buffer.
    std::uint32_t* words();
    /// Words of data held (allocated, adopted or attached).
    std::uint32_t dataWords() const { return dataWords_; }
    /// Words reads may reach: dataWords, narrowed by readHeader to the header's count.
    virtual std::uint32_t limitWords() const;
    /// Word i of the data, or 0 (and the error) when i is past the end.
    std::uint32_t wordAt(std::uint32_t i);
    /// Stores v as word i of an owned buffer; false (and the error) otherwise.
    bool setWordAt(std::uint32_t i, std::uint32_t v);

    /// @name Sticky error: a read past the end, a bad length, a failed store
    bool hasError() const { return error_; }
    void setError() { error_ = true; }
    void clearError() { error_ = false; }

    /// @name Header
    /// Counting: reserves the five words. Storing: word 0 = cursor at the call
    /// (the counted total), formatVersion() (24), tempo, sampleRate, magic
    /// (compressed ? 26453980 | variant : 26101977 + variant); cursor ends at 5.
    void writeHeader(std::uint8_t variant, bool compressed);
    /// Rewinds and reads the five words. True for the four known magics
    /// (cursor at 5). Otherwise shows "\t This is no valid Parvatone2 format!"
    /// unless quiet, and answers false. Clears the error flag first.
    bool readHeader(bool quiet);
    static bool isKnownMagic(std::uint32_t m);

    /// @name Compressed layout: [header][L][zlib stream of the L plain bytes]
    /// Storing pass of a compressed writer, after the whole body from word
    /// bodyStart has been written: deflates it and rewrites the chunk in the
    /// compressed layout (word 0, word bodyStart = L, stream from the next word,
    /// cursor at the end). On a zlib error, or when the stream would not fit,
    /// the chunk keeps the plain body, word 4 becomes the plain magic, word 0
    /// the plain length, and the answer is false. Nothing happens when counting.
    /// compressedBytes receives the stream's size (0 on fallback).
    bool compressBody(std::uint32_t bodyStart, std::size_t reserveBytes = 0,
                      std::size_t* compressedBytes = nullptr);
    /// After readHeader on a compressed stream (magic 26453980): replaces the
    /// buffer by the plain stream (owned, header kept with the plain magic,
    /// cursor at the body, countOnly cleared). The stated length must be within
    /// bounds and inflate must produce exactly it; otherwise the chunk is left
    /// unchanged with the error raised and the answer is false. Other magics
    /// answer true and change nothing; file chunks answer false.
    bool inflateBody();

    /// @name Word operations (every carrier)
    virtual void writeFloat(float v);
    virtual std::int32_t readInt(std::int32_t& out);
    virtual float readFloat();
    virtual void stepBack();
    virtual void writeRect(const KvChunkRect& r);
    virtual void readRect(KvChunkRect& out);
    virtual KvChunkRect readRect();
    virtual void writeInt(std::uint32_t v);
    virtual std::uint32_t readUInt(std::uint32_t& out);
    virtual std::int32_t readInt();
    std::uint32_t readUInt()
    {
        std::uint32_t v = 0;
        return readUInt(v);
    }
    void write(float v) { writeFloat(v); }
    void write(std::int32_t v) { writeInt(std::uint32_t(v)); }
    void write(std::uint32_t v) { writeInt(v); }
    void read(std::int32_t& out) { readInt(out); }
    void read(std::uint32_t& out) { readUInt(out); }
    void read(float& out) { out = readFloat(); }
    /// n bytes, no length word; cursor + n/4 (callers pass multiples of 4).
    virtual void writeBytes(const void* bytes, std::size_t n);
    virtual void readBytes(void* bytes, std::size_t n);
    /// Length word n, then the n bytes padded to a word; null and "" store [0].
    virtual void writeString(const char* text);
    void writeString(const std::string& text) { writeString(text.c_str()); }
    virtual void writeRaw(const void* bytes, std::size_t n);
    /// Reads a string; a length of 0 empties out. A bad length leaves out
    /// unchanged and raises the error.
    virtual void readString(std::string& out);
    virtual std::string readString();
    /// Copies the string cut to capacity - 1 bytes, terminated.
    virtual void readString(char* out, std::size_t capacity);
    /// n bytes; answers n/4.
    virtual std::uint32_t readRaw(void* bytes, std::size_t n);
    /// n bytes, then skips the pad to the next word; answers n mod 4.
    virtual std::uint32_t readRawPadded(void* bytes, std::size_t n);
    /// Length word n, then the n bytes padded; a null blob stores [0].
    virtual void writeBlob(const void* bytes, std::size_t n);
    /// Reads a blob written by writeBlob; false (out emptied, error raised) when
    /// its length runs past the data.
    bool readBlob(std::vector<std::uint8_t>& out);

    /// @name Whole-file helpers for memory chunks
    /// Writes words [0, cursor) to path, atomically.
    bool writeToFile(const std::string& path) const;
    /// Reads a whole file (at most maxBytes) as owned words; sets path.
    bool readFromFile(const std::string& path, std::size_t maxBytes = kKvChunkMaxBytes);

protected:
    /// @name Carrier primitives
    /// Stores n bytes at the write position and advances it by `words`
    /// (memory: the bytes between n and 4*words are zeroed). Not called when counting.
    virtual void putBytes(const void* src, std::size_t n, std::uint32_t words);
    /// Copies n bytes from the read position and advances it by `words`.
    /// Past the end: dst zero-filled, error raised, false.
    virtual bool getBytes(void* dst, std::size_t n, std::uint32_t words);
    /// Whole words left to read.
    virtual std::uint32_t remainingWords() const;
    /// Moves the read/write position to word w.
    virtual void seekWord(std::uint32_t w);
    /// Whether there is anything to read.
    virtual bool readable() const { return hasBuffer(); }
    /// Whether words [0, endWord) can be stored (the growable chunk grows).
    virtual bool ensureStore(std::uint32_t endWord);

    /// Write through the count-only rule: count or store.
    void emit(const void* src, std::size_t n, std::uint32_t words);
    void advance(std::uint32_t words);
    std::uint8_t* mutableBytes();
    /// Called by readHeader after the header: narrow reads to totalWords.
    void setHeaderLimit(std::uint32_t words) { headerLimit_ = words; }
    std::uint32_t headerLimit() const { return headerLimit_; }
    /// False for carriers that override the primitives (a file): word reads then
    /// always go through getBytes.
    bool wordsInMemory_ = true;
    /// Sets the words held (the growable chunk's written extent).
    void setDataWords(std::uint32_t n) { dataWords_ = n; }
    std::vector<std::uint32_t>& store() { return store_; }

private:
    std::vector<std::uint32_t> store_;
    const std::uint8_t* foreign_ = nullptr;
    std::uint32_t dataWords_ = 0;
    std::uint32_t headerLimit_ = UINT32_MAX;
    bool error_ = false;
};
