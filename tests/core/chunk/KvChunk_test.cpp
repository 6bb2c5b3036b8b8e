/*
 * Pins down a stream of 32-bit words: a five-word header, then numbers, strings and blobs. One
 * record goes through memory, a growable buffer and a file, which holds all three to the same
 * contents. A memory writer makes two passes: the first only counts, then allocateWords and
 * countOnly = false let the second store. A reader calls readHeader first, because it sets the
 * read limit and the magic that inflateBody acts on. Short or damaged input must end in an error
 * that stays set, not in a read past the data.
 */
#include "core/chunk/KvChunk.h"
#include "core/chunk/KvDynamicWriteChunk.h"
#include "core/chunk/KvStreamChunk.h"
#include "platform/KvMessages.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <zlib.h>

namespace
{
// Takes the half-open range from..to by index, whatever the cursor says.
std::vector<std::uint32_t> wordsOf(KvChunk& c, std::uint32_t from, std::uint32_t to)
{
    std::vector<std::uint32_t> w;
    for (std::uint32_t i = from; i < to; ++i)
        w.push_back(c.wordAt(i));
    return w;
}

// Skips the counting pass, so the caller must know how many words the test will write.
KvChunk storingChunk(std::uint32_t words)
{
    KvChunk c;
    c.allocateWords(words);
    c.countOnly = false;
    return c;
}

// The chunk reads the vector's memory in place and does not own it, so the vector must outlive the
// chunk.
KvChunk foreignChunk(const std::vector<std::uint32_t>& w)
{
    KvChunk c;
    c.attachForeign(w.data(), w.size() * 4);
    return c;
}

// Gives the bit pattern, not a converted value: 120.0f becomes 0x42F00000.
std::uint32_t bits(float f)
{
    return std::bit_cast<std::uint32_t>(f);
}

struct TempDir
{
    std::filesystem::path dir;
    TempDir()
    {
        std::string t = (std::filesystem::temp_directory_path() / "kvchunkXXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        dir = ::mkdtemp(t.data());
    }
    ~TempDir() { std::filesystem::remove_all(dir); }
    std::string file(const char* name) const { return (dir / name).string(); }
};

std::vector<std::uint8_t> fileBytes(const std::string& path)
{
    // A missing file gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(n);
    for (auto& b : v)
        b = std::uint8_t(rng());
    return v;
}

// One record writer / reader used for every carrier: numbers, rectangle,
// strings, blobs, raw bytes.
const KvChunkRect kRect{-3, 4, 640, 480};
// Seven bytes leave the last word one byte short, so padding comes into play.
const std::uint8_t kBlob[7] = {1, 2, 3, 4, 5, 6, 7};
const std::uint32_t kRaw[2] = {0xDEADBEEF, 0x01020304};

// The order of these calls is the format; expectRecord has to read in exactly the same order.
void writeRecord(KvChunk& c)
{
    c.writeHeader(0, false);
    c.writeInt(554534);
    c.write(std::int32_t(-2));
    c.writeFloat(-0.25f);
    c.writeRect(kRect);
    c.writeString("Init Program");
    // A null string is stored as a single zero length word, like an empty one.
    c.writeString(nullptr);
    c.writeString("abcdefghij");
    c.writeBlob(kBlob, sizeof kBlob);
    c.writeBlob(nullptr, 0);
    c.writeRaw(kRaw, sizeof kRaw);
    // Comes last so that a wrong cursor after any earlier item shows up here.
    c.write(7.5f);
}

void expectRecord(KvChunk& c)
{
    ASSERT_TRUE(c.readHeader(true));
    EXPECT_EQ(c.version, 24u);
    EXPECT_EQ(c.magic, kKvMagicPlain);
    EXPECT_EQ(c.readInt(), 554534);
    EXPECT_EQ(c.readInt(), -2);
    EXPECT_EQ(c.readFloat(), -0.25f);
    EXPECT_EQ(c.readRect(), kRect);
    EXPECT_EQ(c.readString(), "Init Program");
    std::string keep = "x";
    c.readString(keep);
    // For length 0 a memory chunk empties the string, while a file chunk leaves it alone.
    EXPECT_TRUE(keep.empty() || c.sourceKind == kKvSourceFile);
    char name[32];
    c.readString(name, sizeof name);
    EXPECT_STREQ(name, "abcdefghij");
    std::vector<std::uint8_t> blob;
    EXPECT_TRUE(c.readBlob(blob));
    EXPECT_EQ(blob, std::vector<std::uint8_t>(kBlob, kBlob + sizeof kBlob));
    EXPECT_TRUE(c.readBlob(blob));
    // A zero-length blob is a success and clears the seven bytes read before.
    EXPECT_TRUE(blob.empty());
    std::uint32_t raw[2] = {};
    // The result counts words, so 8 bytes give 2.
    EXPECT_EQ(c.readRaw(raw, sizeof raw), 2u);
    EXPECT_EQ(raw[1], kRaw[1]);
    float last = 0;
    c.read(last);
    EXPECT_EQ(last, 7.5f);
    EXPECT_FALSE(c.hasError());
    // One read too many: it has to hit the end of the stream.
    c.readInt();
    EXPECT_TRUE(c.hasError()) << "the stream ends after the record";
}
} // namespace

// ---------------------------------------------------------------- word layouts

TEST(KvChunkLayout, StringsArePaddedToWords)
{
    struct Case
    {
        const char* text;
        std::vector<std::uint32_t> words;
    };
    // A length word comes first, then the text with its first character in the lowest byte.
    // "abcde" needs three words: 5, four letters, and the "e" with three zero bytes.
    const Case cases[] = {{"abc", {3, 0x00636261}},
                          {"abcd", {4, 0x64636261}},
                          {"abcde", {5, 0x64636261, 0x00000065}},
                          {"", {0}},
                          {nullptr, {0}}};
    for (const Case& k : cases)
    {
        KvChunk c = storingChunk(4);
        c.writeString(k.text);
        EXPECT_EQ(c.cursor, k.words.size()) << (k.text ? k.text : "null");
        EXPECT_EQ(wordsOf(c, 0, std::uint32_t(k.words.size())), k.words);

        // Counting must move the cursor exactly as storing does, or the second pass would not fit
        // its buffer. The marker shows that nothing was stored.
        KvChunk counting = storingChunk(4);
        counting.setWordAt(0, 0xAAAAAAAA);
        counting.countOnly = true;
        counting.writeString(k.text);
        EXPECT_EQ(counting.cursor, k.words.size());
        EXPECT_EQ(counting.wordAt(0), 0xAAAAAAAAu) << "counting stores nothing";
    }
}

TEST(KvChunkLayout, NumbersRectAndBlob)
{
    KvChunk c = storingChunk(16);
    c.writeInt(0xFFFFFFFE);
    c.write(std::int32_t(-1));
    c.writeFloat(120.0f);
    c.writeRect({1, -2, 3, -4});
    const std::uint8_t blob[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    c.writeBlob(blob, 5);
    c.writeBlob(nullptr, 0);
    // Three numbers and the rectangle take 7 words, the 5-byte blob 1 + 2, and the empty blob its
    // length word alone.
    EXPECT_EQ(c.cursor, 11u);
    EXPECT_EQ(wordsOf(c, 0, 11),
              (std::vector<std::uint32_t>{0xFFFFFFFE, 0xFFFFFFFF, 0x42F00000, 1, 0xFFFFFFFE, 3,
                                          0xFFFFFFFC, 5, 0x44332211, 0x55, 0}));
}

TEST(KvChunkLayout, HeaderStoresCursorAsWordCount)
{
    KvChunk c = storingChunk(40);
    // The header takes its word count from wherever the cursor stands, then moves it to 5. A
    // storing pass therefore sets the cursor to the counted size first, or patches word 0
    // afterwards.
    c.cursor = 37;
    c.writeHeader(0, false);
    EXPECT_EQ(c.cursor, 5u);
    EXPECT_EQ(wordsOf(c, 0, 5),
              (std::vector<std::uint32_t>{37, 24, 0x42F00000, 0x472C4400, 0x018E48D9}));

    // The flag picks the compressed magic and the first argument adds one to it: 1 with true gives
    // 26453981.
    const std::pair<std::uint8_t, bool> magics[] = {{1, false}, {0, true}, {1, true}};
    const std::uint32_t expected[] = {26101978, 0x0193A7DC, 26453981};
    for (int i = 0; i < 3; ++i)
    {
        c.cursor = 9;
        c.writeHeader(magics[i].first, magics[i].second);
        EXPECT_EQ(c.wordAt(4), expected[i]);
    }
}

TEST(KvChunkLayout, CountingPassReservesHeader)
{
    KvChunk c;
    EXPECT_TRUE(c.countOnly);
    c.writeHeader(0, true);
    c.writeRect({});
    c.writeBlob(kBlob, 7);
    c.writeBytes(kRaw, 8);
    // Header 5, rectangle 4, blob 1 + 2, and 8 plain bytes that get no length word.
    EXPECT_EQ(c.cursor, 5u + 4 + 3 + 2);
    EXPECT_EQ(c.version, 24u);
    EXPECT_FALSE(c.hasBuffer());
    EXPECT_FALSE(c.hasError());
}

// ---------------------------------------------------------------- header check

TEST(KvChunkHeader, AcceptsExactlyTheFourMagics)
{
    // The direct neighbours of the good values are included, so a loose range check would fail.
    const std::pair<std::uint32_t, bool> cases[] = {
        {26101977, true},  {26101978, true},  {26453980, true},  {26453981, true},
        {26101979, false}, {26453982, false}, {26101976, false}, {0, false}};
    for (auto [m, ok] : cases)
    {
        std::vector<std::uint32_t> w = {10, 24, bits(120.0f), bits(44100.0f), m};
        KvChunk c = foreignChunk(w);
        EXPECT_EQ(c.readHeader(true), ok) << m;
        // The magic is kept even when it is refused.
        EXPECT_EQ(c.magic, m);
        if (ok)
        {
            EXPECT_EQ(c.cursor, 5u);
            EXPECT_EQ(c.totalWords, 10u);
            EXPECT_EQ(c.tempo, 120.0f);
            EXPECT_EQ(c.sampleRate, 44100.0f);
        }
    }
}

TEST(KvChunkHeader, UnknownMagicIsReportedUnlessQuiet)
{
    KvRecordingMessageSink sink;
    setMessageSink(&sink);
    std::vector<std::uint32_t> w = {10, 24, bits(120.0f), bits(44100.0f), 26101977 + 2};
    KvChunk quiet = foreignChunk(w);
    EXPECT_FALSE(quiet.readHeader(true));
    EXPECT_TRUE(sink.entries().empty());

    KvChunk loud = foreignChunk(w);
    EXPECT_FALSE(loud.readHeader(false));
    KvChunk empty;
    EXPECT_FALSE(empty.readHeader(false)) << "no words: no message";
    // Detached before the assertion below, which leaves the test on failure and would otherwise
    // leave a pointer to a dead local.
    setMessageSink(nullptr);
    ASSERT_EQ(sink.entries().size(), 1u);
    EXPECT_EQ(sink.entries()[0].text, "\t This is no valid Parvatone2 format!");
    EXPECT_EQ(sink.entries()[0].caption, "Parvatone2");
}

TEST(KvChunkHeader, NothingToReadOrTooShort)
{
    KvChunk empty;
    EXPECT_FALSE(empty.readHeader(true));
    // With no words at all the magic keeps its unset value.
    EXPECT_EQ(empty.magic, kKvMagicUnset);

    // One word short of a header, which is an error and not just nothing to read.
    std::vector<std::uint32_t> four = {4, 24, 0, 0};
    KvChunk shortOne = foreignChunk(four);
    EXPECT_FALSE(shortOne.readHeader(true));
    EXPECT_TRUE(shortOne.hasError());
}

TEST(KvChunkHeader, ReadsStopAtTheHeadersWordCount)
{
    // Host data may carry bytes after the stream; they are not part of it.
    std::vector<std::uint32_t> w = {7, 24, 0, 0, kKvMagicPlain, 1, 2, 3, 4, 5};
    KvChunk c = foreignChunk(w);
    ASSERT_TRUE(c.readHeader(true));
    EXPECT_EQ(c.limitWords(), 7u);
    EXPECT_EQ(c.readInt(), 1);
    EXPECT_EQ(c.readInt(), 2);
    EXPECT_FALSE(c.hasError());
    // The word at index 7 holds 3, but the header's count of 7 ends the stream before it.
    EXPECT_EQ(c.readInt(), 0);
    EXPECT_TRUE(c.hasError());

    // A count beyond the data bounds nothing beyond the data.
    w[0] = 1000;
    KvChunk longer = foreignChunk(w);
    ASSERT_TRUE(longer.readHeader(true));
    // The limit is the smaller of the claimed 1000 and the 10 words present.
    EXPECT_EQ(longer.limitWords(), 10u);
}

// ---------------------------------------------------------------- bounded reads

TEST(KvChunkBounds, ReadPastEndGivesZeroAndStickyError)
{
    std::vector<std::uint32_t> w = {0x11111111};
    KvChunk c = foreignChunk(w);
    EXPECT_EQ(c.readInt(), 0x11111111);
    EXPECT_FALSE(c.hasError());
    EXPECT_EQ(c.readInt(), 0);
    EXPECT_EQ(c.readFloat(), 0.0f);
    EXPECT_EQ(c.readRect(), KvChunkRect{});
    EXPECT_TRUE(c.hasError());
    // Makes the word readable again, yet the good read that follows must not clear the error.
    c.stepBack();
    c.readInt();
    EXPECT_TRUE(c.hasError()) << "the error stays until cleared";
    std::uint8_t buf[8];
    // Filled with a marker first, so the zeros can only come from the failed read of 8 bytes where
    // 4 exist.
    std::memset(buf, 0xEE, sizeof buf);
    c.cursor = 0;
    c.readBytes(buf, 8);
    EXPECT_EQ(buf[0], 0) << "a failed byte read is zero-filled";
    EXPECT_EQ(buf[7], 0);
}

TEST(KvChunkBounds, LengthWordsAreCheckedAgainstWhatRemains)
{
    struct Case
    {
        std::uint32_t n;
        bool fits;
    };
    // 20 bytes follow the length, so 21 is the first value that must fail. The huge ones catch
    // rounding that wraps: 0xFFFFFFFF + 3 is 2 in 32 bits.
    for (Case k :
         {Case{0x7FFFFFFF, false}, Case{0xFFFFFFFF, false}, Case{21, false}, Case{20, true}})
    {
        // 6 words: the length and 5 words (20 bytes) of text.
        std::vector<std::uint32_t> w = {k.n,        0x61616161, 0x61616161,
                                        0x61616161, 0x61616161, 0x61616161};
        SCOPED_TRACE(k.n);
        KvChunk a = foreignChunk(w);
        std::string s = "keep";
        a.readString(s);
        EXPECT_EQ(a.hasError(), !k.fits);
        // After a failed read the string keeps its old text, but the blob below comes back empty.
        EXPECT_EQ(s, k.fits ? std::string(20, 'a') : "keep");

        KvChunk b = foreignChunk(w);
        std::vector<std::uint8_t> blob = {1};
        EXPECT_EQ(b.readBlob(blob), k.fits);
        EXPECT_EQ(blob.size(), k.fits ? 20u : 0u);

        KvChunk d = foreignChunk(w);
        char out[8] = "keep";
        d.readString(out, sizeof out);
        EXPECT_EQ(d.hasError(), !k.fits);
        // The array of 8 takes 7 characters and the terminator.
        EXPECT_STREQ(out, k.fits ? "aaaaaaa" : "keep");

        KvChunk e = foreignChunk(w);
        // Capped at 64 so that the huge lengths do not allocate; 64 still exceeds the 20 bytes
        // present.
        std::vector<std::uint8_t> raw(k.n < 64 ? k.n : 64);
        e.readInt();
        // The result is the size's remainder by 4, failed read or not: 21 gives 1, 20 and 64 give
        // 0.
        EXPECT_EQ(e.readRawPadded(raw.data(), raw.size()), raw.size() % 4);
        EXPECT_EQ(e.hasError(), !k.fits);
    }
}

TEST(KvChunkBounds, StringIntoFixedArrayIsCut)
{
    KvChunk c = storingChunk(8);
    c.writeString("abcdefghij");
    c.cursor = 0;
    char out[5];
    c.readString(out, sizeof out);
    EXPECT_STREQ(out, "abcd");
    // The text is cut to 4 characters, but the cursor still passes the whole string, 1 + 3 words,
    // so the next read starts in the right place.
    EXPECT_EQ(c.cursor, 4u);
    EXPECT_FALSE(c.hasError());
}

TEST(KvChunkBounds, StoringWritesStayInsideTheBuffer)
{
    KvChunk c = storingChunk(3);
    c.writeInt(1);
    c.writeString("abcdefgh"); // needs 3 words, 2 are left
    EXPECT_TRUE(c.hasError());
    // Even the length word, which would have fitted, is held back.
    EXPECT_EQ(c.wordAt(1), 0u) << "a write that does not fit stores nothing";

    std::vector<std::uint32_t> host = {1, 2, 3};
    KvChunk reader = foreignChunk(host);
    EXPECT_TRUE(reader.notOwned());
    // Without this the write would merely count; now it tries to store and is refused, because the
    // words are not the chunk's own.
    reader.countOnly = false;
    reader.writeInt(99);
    EXPECT_TRUE(reader.hasError());
    EXPECT_FALSE(reader.setWordAt(0, 99));
    EXPECT_EQ(host[0], 1u) << "foreign words are never written";
    EXPECT_EQ(reader.words(), nullptr);
}

TEST(KvChunkBounds, MoveKeepsWordsAndEmptiesSource)
{
    KvChunk a = storingChunk(4);
    a.writeInt(42);
    KvChunk b(std::move(a));
    EXPECT_FALSE(a.hasBuffer());
    EXPECT_EQ(a.dataWords(), 0u);
    EXPECT_EQ(b.wordAt(0), 42u);
    EXPECT_EQ(b.cursor, 1u);
}

// ---------------------------------------------------------------- zlib

TEST(KvChunkZlib, RoundTripAndFailures)
{
    // A pattern that repeats every 251 bytes, so it compresses well.
    std::vector<std::uint8_t> plain(50000);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = std::uint8_t((i * 7) % 251);
    std::vector<std::uint8_t> z;
    ASSERT_TRUE(compressBuffer(plain.data(), plain.size(), z));
    ASSERT_GT(z.size(), 2u);
    EXPECT_EQ(z[0], 0x78);
    EXPECT_EQ(z[1], 0xDA) << "level 9";

    std::vector<std::uint8_t> out(plain.size());
    EXPECT_EQ(uncompressBuffer(z.data(), z.size(), out.data(), out.size()),
              std::int32_t(plain.size()));
    EXPECT_EQ(out, plain);
    // Failure is -1: no input, a stream cut by one byte, an output one byte too small, and noise.
    EXPECT_EQ(uncompressBuffer(z.data(), 0, out.data(), out.size()), -1);
    EXPECT_EQ(uncompressBuffer(z.data(), z.size() - 1, out.data(), out.size()), -1);
    EXPECT_EQ(uncompressBuffer(z.data(), z.size(), out.data(), out.size() - 1), -1);
    std::vector<std::uint8_t> garbage = randomBytes(300, 5);
    EXPECT_EQ(uncompressBuffer(garbage.data(), garbage.size(), out.data(), out.size()), -1);

    // Empty input still makes a valid stream, which inflates to 0 bytes and so differs from the
    // failure value.
    std::vector<std::uint8_t> none;
    ASSERT_TRUE(compressBuffer(nullptr, 0, none));
    EXPECT_EQ(uncompressBuffer(none.data(), none.size(), nullptr, 0), 0);
}

TEST(KvChunkZlib, InflatesStreamsOfOtherLevels)
{
    std::vector<std::uint8_t> plain = randomBytes(4000, 1);
    // Half noise and half one repeated letter, to give the levels both kinds of data.
    plain.insert(plain.end(), 4000, 'x');
    for (int level : {0, 1, 6, 9})
    {
        // Starts as the worst-case size; compress2 replaces it with the real one.
        uLongf n = compressBound(uLong(plain.size()));
        std::vector<std::uint8_t> z(n);
        ASSERT_EQ(compress2(z.data(), &n, plain.data(), uLong(plain.size()), level), Z_OK);
        std::vector<std::uint8_t> out(plain.size());
        EXPECT_EQ(uncompressBuffer(z.data(), n, out.data(), out.size()), std::int32_t(plain.size()))
            << level;
        EXPECT_EQ(out, plain);
    }
}

// ---------------------------------------------------------------- compressed layout

namespace
{
// Writes a state-like stream with `bodyWords` words after the header, two passes.
KvChunk writeCompressed(std::uint32_t bodyWords, unsigned seed, bool compressed = true)
{
    std::mt19937 rng(seed);
    std::vector<std::uint32_t> body(bodyWords);
    for (auto& w : body)
        w = rng() % 7; // compressible, not trivially
    auto pass = [&](KvChunk& c)
    {
        c.writeHeader(0, compressed);
        for (std::uint32_t w : body)
            c.writeInt(w);
    };
    KvChunk c;
    pass(c);
    // The count from the first pass sizes the buffer that the second pass fills.
    std::uint32_t n = c.cursor;
    c.allocateWords(n);
    c.countOnly = false;
    pass(c);
    // Runs after the storing pass, because it replaces the finished body behind the five header
    // words.
    if (compressed) c.compressBody(kKvChunkHeaderWords);
    return c;
}
} // namespace

TEST(KvChunkCompressed, LayoutAndRoundTrip)
{
    bool sawSpareWord = false, sawPartialWord = false;
    // Eighty body sizes, so that the compressed length is sometimes a multiple of 4 and sometimes
    // not; the two flags prove that both happened.
    for (std::uint32_t bodyWords = 400; bodyWords < 480; ++bodyWords)
    {
        KvChunk plain = writeCompressed(bodyWords, bodyWords, false);
        KvChunk c = writeCompressed(bodyWords, bodyWords);
        std::vector<std::uint8_t> z;
        // Byte 20 is where the header ends; the header itself stays uncompressed.
        compressBuffer(plain.bytes() + 20, bodyWords * 4, z);
        // Five header words, the raw length, the stream's whole words and one more. A 101-byte
        // stream gives 32 words and 3 pad bytes; a 100-byte stream also gives 32, with a full
        // spare word.
        std::uint32_t expectWords = 5 + 2 + std::uint32_t(z.size() / 4);
        ASSERT_EQ(c.cursor, expectWords);
        EXPECT_EQ(c.wordAt(0), expectWords);
        EXPECT_EQ(c.wordAt(4), 26453980u);
        // The header's magic marks the body as compressed, and word 5 holds its raw size in bytes.
        EXPECT_EQ(c.wordAt(5), bodyWords * 4);
        EXPECT_EQ(std::memcmp(c.bytes() + 24, z.data(), z.size()), 0);
        for (std::size_t i = 24 + z.size(); i < std::size_t(expectWords) * 4; ++i)
            EXPECT_EQ(c.bytes()[i], 0) << "pad after the stream";
        (z.size() % 4 == 0 ? sawSpareWord : sawPartialWord) = true;

        std::vector<std::uint32_t> host(c.words(), c.words() + c.cursor);
        KvChunk reader = foreignChunk(host);
        ASSERT_TRUE(reader.readHeader(true));
        ASSERT_TRUE(reader.inflateBody());
        // Inflating moves the reader to a buffer of its own, so it now reads like a plain chunk
        // while the source words stay as they were.
        EXPECT_FALSE(reader.notOwned());
        EXPECT_FALSE(reader.countOnly);
        EXPECT_EQ(reader.magic, kKvMagicPlain);
        EXPECT_EQ(reader.cursor, 5u);
        EXPECT_EQ(reader.totalWords, 5 + bodyWords);
        std::vector<std::uint32_t> expect = wordsOf(plain, 0, 5 + bodyWords);
        // Word 0 of the plain chunk holds wherever the cursor stood when its header was written,
        // so the true count is put in for the comparison.
        expect[0] = 5 + bodyWords;
        EXPECT_EQ(wordsOf(reader, 0, 5 + bodyWords), expect);
        EXPECT_EQ(host[4], 26453980u) << "the host's words are untouched";
    }
    EXPECT_TRUE(sawSpareWord);
    EXPECT_TRUE(sawPartialWord);
}

TEST(KvChunkCompressed, IncompressibleBodyFallsBackToPlain)
{
    // Noise does not shrink, and the length word and stream overhead come on top, so the result is
    // bigger than its source.
    std::vector<std::uint8_t> noise = randomBytes(4000, 9);
    auto pass = [&](KvChunk& c)
    {
        c.writeHeader(0, true);
        c.writeBytes(noise.data(), noise.size());
    };
    KvChunk c;
    pass(c);
    c.allocateWords(c.cursor);
    c.countOnly = false;
    pass(c);
    // Starts at 1 to show that a refused compression sets it to 0.
    std::size_t z = 1;
    EXPECT_FALSE(c.compressBody(5, 0, &z)) << "the stream does not fit the counted size";
    EXPECT_EQ(z, 0u);
    // The fallback also rewrites the magic and the count, 5 + 1000 words, so a reader takes the
    // chunk as plain and inflateBody succeeds with nothing to do.
    EXPECT_EQ(c.wordAt(4), kKvMagicPlain);
    EXPECT_EQ(c.wordAt(0), 1005u);
    ASSERT_TRUE(c.readHeader(true));
    EXPECT_TRUE(c.inflateBody());
    std::vector<std::uint8_t> back(noise.size());
    c.readBytes(back.data(), back.size());
    EXPECT_EQ(back, noise);

    // The growable chunk makes room instead.
    KvDynamicWriteChunk g;
    // A growable chunk stores at once and needs no counting pass.
    pass(g);
    EXPECT_TRUE(g.compressBody(5, 0, &z));
    EXPECT_GT(z, noise.size());
    EXPECT_EQ(g.wordAt(0), 5 + 2 + z / 4);
    ASSERT_TRUE(g.readHeader(true));
    ASSERT_TRUE(g.inflateBody());
    g.readBytes(back.data(), back.size());
    EXPECT_EQ(back, noise);
}

TEST(KvChunkCompressed, DamagedStreamsAreRefusedAndChangeNothing)
{
    KvChunk good = writeCompressed(1000, 3);
    // Each case damages its own copy of these words.
    const std::vector<std::uint32_t> base(good.words(), good.words() + good.cursor);
    struct Case
    {
        const char* what;
        std::function<void(std::vector<std::uint32_t>&)> damage;
    };
    // The raw length must be a multiple of 4 and match what the stream really yields. 0xFFFFFFFC
    // passes the first test, so its size has to stop it. 200 MiB is far beyond what deflate can
    // get from this stream, as its ratio tops out near 1000 to 1.
    const Case cases[] = {
        {"cut stream",
         [](auto& w)
         {
             w.resize(w.size() - 3);
             // The count is corrected, so only the stream itself can give the cut away.
             w[0] = std::uint32_t(w.size());
         }},
        {"length too long", [](auto& w) { w[5] += 4; }},
        {"length too short", [](auto& w) { w[5] -= 4; }},
        {"length not words", [](auto& w) { w[5] += 1; }},
        {"length huge", [](auto& w) { w[5] = 0xFFFFFFFC; }},
        {"length beyond ratio", [](auto& w) { w[5] = 200u << 20; }},
        {"flipped stream byte", [](auto& w) { w[20] ^= 0x00100000; }},
        {"header count cuts stream", [](auto& w) { w[0] = 8; }},
        {"no stream",
         [](auto& w)
         {
             // Leaves the header and the raw length, with no stream behind them.
             w.resize(6);
             w[0] = 6;
         }},
    };
    for (const Case& k : cases)
    {
        std::vector<std::uint32_t> w = base;
        k.damage(w);
        const std::vector<std::uint32_t> before = w;
        KvChunk c = foreignChunk(w);
        // The header alone looks fine in every case; the damage shows only when inflating.
        ASSERT_TRUE(c.readHeader(true)) << k.what;
        EXPECT_FALSE(c.inflateBody()) << k.what;
        EXPECT_TRUE(c.hasError()) << k.what;
        // A refused inflate leaves the chunk on the foreign words with the compressed magic, as if
        // it had not been tried.
        EXPECT_TRUE(c.notOwned()) << k.what;
        EXPECT_EQ(c.magic, kKvMagicCompressed);
        EXPECT_EQ(w, before);
    }
}

TEST(KvChunkCompressed, VariantOneIsNotInflated)
{
    KvChunk c = writeCompressed(100, 4);
    // Only the magic changes; the body is still compressed.
    c.setWordAt(4, kKvMagicCompressedInfo);
    ASSERT_TRUE(c.readHeader(true));
    EXPECT_TRUE(c.inflateBody());
    EXPECT_EQ(c.magic, kKvMagicCompressedInfo);
    EXPECT_EQ(c.cursor, 5u);
    // The first word after the header is the raw length, 100 words of 4 bytes.
    EXPECT_EQ(c.readUInt(), 400u) << "read as it stands";
}

// ---------------------------------------------------------------- carriers

TEST(KvChunkCarriers, MemoryTwoPassRoundTrip)
{
    KvChunk c;
    writeRecord(c);
    std::uint32_t n = c.cursor;
    c.allocateWords(n);
    c.countOnly = false;
    // The header stores the cursor as its count, so it must stand at the total before the second
    // pass.
    c.cursor = n;
    writeRecord(c);
    EXPECT_EQ(c.cursor, n) << "both passes agree";
    EXPECT_EQ(c.wordAt(0), n);
    EXPECT_FALSE(c.hasError());
    // readHeader starts from word 0, so the cursor needs no rewinding.
    expectRecord(c);

    std::vector<std::uint32_t> host(c.words(), c.words() + n);
    // The record check ends with a read that must fail, so this also proves that the header's
    // count ends the stream and not the data's size.
    host.push_back(0xABCDEF01); // trailer after the stream
    KvChunk reader = foreignChunk(host);
    expectRecord(reader);
}

TEST(KvChunkCarriers, GrowableRoundTripAndGrowth)
{
    KvDynamicWriteChunk g;
    EXPECT_EQ(g.sourceKind, kKvSourceGrowable);
    EXPECT_FALSE(g.countOnly);
    EXPECT_EQ(g.capacity(), 0);
    writeRecord(g);
    EXPECT_EQ(g.wordAt(0), 0u) << "header written at cursor 0";
    std::uint32_t n = g.cursor;
    // A one-pass writer knows the total only now, so word 0 is filled in afterwards.
    g.setWordAt(0, n);
    expectRecord(g);

    KvChunk copy;
    // Shows that words from a growable chunk can be read by an ordinary one.
    copy.copyBytes(g.bytes(), std::size_t(n) * 4);
    expectRecord(copy);

    struct Case
    {
        int ints;
        std::int32_t capacity;
    };
    // Capacity doubles as soon as a write would fill the buffer, so one word stays spare: 127
    // words fit in 128, but 128 need 256.
    for (Case k : {Case{127, 128}, Case{128, 256}, Case{200, 256}, Case{255, 256}, Case{256, 512}})
    {
        KvDynamicWriteChunk d;
        for (int i = 0; i < k.ints; ++i)
            d.writeInt(std::uint32_t(i));
        EXPECT_EQ(d.capacity(), k.capacity) << k.ints;
        EXPECT_EQ(d.wordAt(std::uint32_t(k.ints - 1)), std::uint32_t(k.ints - 1));
    }
    KvDynamicWriteChunk blob;
    std::vector<std::uint8_t> bytes(1000, 7);
    blob.writeBlob(bytes.data(), bytes.size());
    EXPECT_EQ(blob.capacity(), 256);
    // One length word and 250 words of data, which fit in the 256.
    EXPECT_EQ(blob.cursor, 251u);
}

TEST(KvChunkCarriers, FileRoundTrip)
{
    TempDir t;
    std::string path = t.file("a.kves");
    {
        KvStreamChunk w;
        EXPECT_EQ(w.sourceKind, kKvSourceFile);
        EXPECT_FALSE(w.countOnly);
        ASSERT_TRUE(w.file.openWrite(path));
        writeRecord(w);
        // The total is known only when the file is closed, so word 0 is patched then. The end of
        // this block closes the file, which must happen before it is read back.
        w.patchTotalAtClose = true;
    }
    std::vector<std::uint8_t> bytes = fileBytes(path);
    ASSERT_EQ(bytes.size() % 4, 0u);
    std::uint32_t word0;
    std::memcpy(&word0, bytes.data(), 4);
    // The patched count covers the whole file, header included.
    EXPECT_EQ(word0, bytes.size() / 4);

    KvStreamChunk r;
    ASSERT_TRUE(r.file.openRead(path));
    expectRecord(r);

    KvChunk m;
    ASSERT_TRUE(m.readFromFile(path));
    EXPECT_EQ(m.path, path);
    expectRecord(m);
}

TEST(KvChunkCarriers, FileLayoutPatchedAtClose)
{
    TempDir t;
    std::string path = t.file("p.kves");
    // Twelve bytes of older content, to show when the file on disk is replaced.
    std::ofstream(path) << "old contents";
    KvStreamChunk w;
    ASSERT_TRUE(w.file.openWrite(path));
    w.writeHeader(0, false);
    w.patchTotalAtClose = true;
    w.writeInt(1001);
    w.writeString("abcdefghij");
    EXPECT_EQ(fileBytes(path).size(), 12u) << "the old file stays until the save completes";
    ASSERT_TRUE(w.closeFile());

    std::vector<std::uint8_t> b = fileBytes(path);
    // Header 5, the number 1, the string's length 1 and its padded text 3: ten words.
    ASSERT_EQ(b.size(), 40u);
    std::vector<std::uint32_t> words(10);
    std::memcpy(words.data(), b.data(), 40);
    EXPECT_EQ(words[0], 10u);
    EXPECT_EQ(words[1], 24u);
    EXPECT_EQ(words[2], 0x42F00000u);
    EXPECT_EQ(words[3], 0x472C4400u);
    EXPECT_EQ(words[4], 26101977u);
    EXPECT_EQ(words[5], 1001u);
    EXPECT_EQ(words[6], 10u);
    // The 10 letters start at byte 28 and are padded to 12 with the first two again, where a
    // memory chunk pads with zeros.
    EXPECT_EQ(std::string(b.begin() + 28, b.end()), "abcdefghijab") << "pad repeats the text";
}

TEST(KvChunkCarriers, MemoryWordsToFileAndBack)
{
    TempDir t;
    KvChunk c = storingChunk(8);
    c.writeHeader(0, false);
    c.writeString("abc");
    c.setWordAt(0, c.cursor);
    ASSERT_TRUE(c.writeToFile(t.file("state.kvpt")));
    // Header 5 and string 2 make 7 words; the eighth allocated word is not saved.
    EXPECT_EQ(fileBytes(t.file("state.kvpt")).size(), 28u) << "only the words written";
    // A missing folder is not created, so the save fails.
    EXPECT_FALSE(c.writeToFile(t.file("missing/state.kvpt")));

    KvChunk r;
    EXPECT_FALSE(r.readFromFile(t.file("missing.kvpt")));
    ASSERT_TRUE(r.readFromFile(t.file("state.kvpt")));
    ASSERT_TRUE(r.readHeader(true));
    EXPECT_EQ(r.readString(), "abc");
    EXPECT_FALSE(r.hasError());

    // Reads past the end on purpose, to have an error that allocateWords can clear.
    r.readInt();
    ASSERT_TRUE(r.hasError());
    r.allocateWords(2);
    EXPECT_FALSE(r.hasError()) << "new words, fresh start";
}

TEST(KvChunkCarriers, FileFailuresAndQuirks)
{
    TempDir t;
    KvStreamChunk c;
    EXPECT_FALSE(c.file.openRead(t.file("missing")));
    EXPECT_FALSE(c.file.openWrite(t.file("no/such/folder/x.kves")));
    // A bare name without a folder is refused too.
    EXPECT_FALSE(c.file.openWrite("x"));
    EXPECT_FALSE(c.readHeader(true)) << "no file, nothing to read";

    // A truncated file reads as far as it goes, then zeros and the error.
    std::string path = t.file("short.kves");
    {
        KvStreamChunk w;
        ASSERT_TRUE(w.file.openWrite(path));
        w.writeHeader(0, false);
        w.writeString("");
        // Poses as a string length of 5 with only the four bytes of the next word behind it.
        w.writeInt(5);
        w.writeInt(0x61616161);
        ASSERT_TRUE(w.closeFile());
    }
    KvStreamChunk r;
    ASSERT_TRUE(r.file.openRead(path));
    ASSERT_TRUE(r.readHeader(true));
    std::string keep = "keep";
    r.readString(keep);
    EXPECT_EQ(keep, "keep") << "a file chunk leaves the string for length 0";
    r.readString(keep);
    EXPECT_TRUE(r.hasError()) << "5 bytes claimed, 4 present";
    EXPECT_EQ(keep, "keep");
    // After the error, reads go on giving zero.
    EXPECT_EQ(r.readWord(), 0u);
}
