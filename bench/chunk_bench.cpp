// Word-stream chunk costs at state size: a full state (12 patterns x 14 lanes
// x 32 zones) is about 2 million words, the default state about 63 thousand.
// Goals: default state written and compressed under 5 ms; a full state under
// 200 ms either way.

#include "core/chunk/KvChunk.h"
#include "core/chunk/KvDynamicWriteChunk.h"

#include <benchmark/benchmark.h>

#include <bit>
#include <random>
#include <string>

namespace
{
constexpr std::uint32_t kFullStateWords = 2'000'000;
constexpr std::uint32_t kDefaultStateWords = 62'700;
// One type, one value, 32 steps and 9 trailing words: 1 + 1 + 32 + 9 = 43.
constexpr std::uint32_t kRecordWords = 43;

// Parameter-record-like words: a type, a value, 32 step values, envelope
// settings, a short name now and then. In the default state the steps are flat;
// in a full state a third of the records have edited steps. Fixed seed.
struct StateLike
{
    std::vector<std::uint32_t> words;
    explicit StateLike(std::uint32_t count)
    {
        std::mt19937 rng(1234);
        bool full = count > kDefaultStateWords;
        words.reserve(count);
        while (words.size() < count)
        {
            words.push_back(rng() % 4);
            words.push_back(std::bit_cast<std::uint32_t>(float(rng() % 128) / 127.0f));
            // The default state never reaches the second test, so it draws no random number here
            // and all its records stay flat.
            bool edited = full && rng() % 3 == 0;
            std::uint32_t flat = std::bit_cast<std::uint32_t>(float(rng() % 5) * 0.25f);
            for (int s = 0; s < 32; ++s)
                words.push_back(edited ? std::bit_cast<std::uint32_t>(float(rng() % 5) * 0.25f)
                                       : flat);
            // k runs from 34 to 42: zeros at 36, 39 and 42, small floats such as 0.34 elsewhere.
            for (std::uint32_t k = 34; k < kRecordWords; ++k)
                words.push_back(k % 3 ? std::bit_cast<std::uint32_t>(0.01f * float(k)) : 0u);
        }
        // Whole records overshoot the count: 62,700 words take 1,459 records, or 62,737 words, and
        // the last 37 are cut off.
        words.resize(count);
    }
};

// Every thousandth entry, the first included, is a string written in place of its word, so 62,700
// entries hold 63 strings. readBody must follow the same pattern or it would read strings as
// numbers.
void writeBody(KvChunk& c, const std::vector<std::uint32_t>& words, bool compressed)
{
    c.writeHeader(0, compressed);
    for (std::size_t i = 0; i < words.size(); ++i)
    {
        if (i % 1000 == 0)
            c.writeString("Zone Name");
        else
            c.writeInt(words[i]);
    }
}

// The first pass only counts, leaving the total in the cursor; the second writes into an
// allocation of that size. Both must issue the same writes, or the allocation would not fit.
void twoPass(KvChunk& c, const std::vector<std::uint32_t>& words, bool compressed)
{
    c.cursor = 0;
    c.countOnly = true;
    writeBody(c, words, compressed);
    std::uint32_t n = c.cursor;
    c.allocateWords(n);
    c.countOnly = false;
    writeBody(c, words, compressed);
}

KvChunk compressedState(const StateLike& s)
{
    KvChunk c;
    twoPass(c, s.words, true);
    c.compressBody(kKvChunkHeaderWords);
    return c;
}

void BM_WriteTwoPass(benchmark::State& state)
{
    StateLike s(std::uint32_t(state.range(0)));
    KvChunk c;
    for (auto _ : state)
    {
        twoPass(c, s.words, false);
        benchmark::DoNotOptimize(c.bytes());
    }
    // Counts the source words at 4 bytes each, leaving out the header and the real length of the
    // strings.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0) * 4);
}
BENCHMARK(BM_WriteTwoPass)
    ->Arg(kDefaultStateWords)
    ->Arg(kFullStateWords)
    ->Unit(benchmark::kMillisecond);

void BM_WriteAndCompress(benchmark::State& state)
{
    StateLike s(std::uint32_t(state.range(0)));
    KvChunk c;
    std::size_t z = 0;
    for (auto _ : state)
    {
        twoPass(c, s.words, true);
        // z carries the compressed size from one iteration to the next: the first call passes 4,
        // later ones the last size plus 4.
        c.compressBody(kKvChunkHeaderWords, z + 4, &z);
        benchmark::DoNotOptimize(c.bytes());
    }
    // Source bytes over the last compressed size: 8,000,000 bytes packed into 2,000,000 would give
    // 4.
    state.counters["ratio"] = double(state.range(0)) * 4 / double(z);
}
BENCHMARK(BM_WriteAndCompress)
    ->Arg(kDefaultStateWords)
    ->Arg(kFullStateWords)
    ->Unit(benchmark::kMillisecond);

// The sum gives the reads a result the caller can keep alive; it may wrap, which is well defined
// for unsigned values.
std::uint32_t readBody(KvChunk& c, std::size_t count)
{
    std::uint32_t sum = 0;
    std::string name;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (i % 1000 == 0)
            c.readString(name);
        else
            sum += c.readUInt();
    }
    return sum;
}

void BM_DecompressAndRead(benchmark::State& state)
{
    StateLike s(std::uint32_t(state.range(0)));
    KvChunk stored = compressedState(s);
    for (auto _ : state)
    {
        KvChunk c;
        // Each iteration attaches a new chunk to the same stored bytes, so it starts from the
        // compressed stream again. The cursor counts words, hence the factor 4.
        c.attachForeign(stored.bytes(), std::size_t(stored.cursor) * 4);
        if (!c.readHeader(true) || !c.inflateBody()) state.SkipWithError("stream did not inflate");
        benchmark::DoNotOptimize(readBody(c, s.words.size()));
        // The reads return no status of their own here, so the error state is checked once after
        // the last one.
        if (c.hasError()) state.SkipWithError("stream did not read back");
    }
}
BENCHMARK(BM_DecompressAndRead)
    ->Arg(kDefaultStateWords)
    ->Arg(kFullStateWords)
    ->Unit(benchmark::kMillisecond);

void BM_ReadPlain(benchmark::State& state)
{
    StateLike s(kFullStateWords);
    KvChunk stored;
    twoPass(stored, s.words, false);
    for (auto _ : state)
    {
        // Nothing else here resets the cursor, so each iteration relies on this call to start
        // again from the beginning.
        stored.readHeader(true);
        benchmark::DoNotOptimize(readBody(stored, s.words.size()));
    }
}
BENCHMARK(BM_ReadPlain)->Unit(benchmark::kMillisecond);

void BM_GrowableWrite(benchmark::State& state)
{
    StateLike s(kFullStateWords);
    for (auto _ : state)
    {
        // A new chunk each time, with no counting pass, so the figure includes growing from empty.
        KvDynamicWriteChunk g;
        writeBody(g, s.words, false);
        benchmark::DoNotOptimize(g.bytes());
    }
}
BENCHMARK(BM_GrowableWrite)->Unit(benchmark::kMillisecond);
} // namespace
