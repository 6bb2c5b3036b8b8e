#pragma once
// Test helpers: run a record writer into plain words (count, then store) and read
// words back through a chunk with a chosen format version and header tempo.

#include "core/chunk/KvChunk.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

inline std::vector<uint32_t> writtenWords(const std::function<void(KvChunk&)>& writer,
                                          float tempo = 120.0f)
{
    KvChunk counter;
    counter.tempo = tempo;
    writer(counter);
    const uint32_t n = counter.cursor;
    KvChunk chunk;
    chunk.tempo = tempo;
    chunk.allocateWords(n);
    chunk.countOnly = false;
    chunk.cursor = 0;
    writer(chunk);
    std::vector<uint32_t> words(n);
    for (uint32_t i = 0; i < n; ++i)
        words[i] = chunk.wordAt(i);
    return words;
}

/// A reader over a copy of words (owned by the returned chunk).
inline std::unique_ptr<KvChunk> wordReader(const std::vector<uint32_t>& words,
                                           uint32_t version = 24, float tempo = 120.0f)
{
    auto chunk = std::make_unique<KvChunk>();
    chunk->adoptWords(words);
    chunk->cursor = 0;
    chunk->version = version;
    chunk->tempo = tempo;
    return chunk;
}

inline uint32_t floatWord(float f)
{
    uint32_t w;
    static_assert(sizeof w == sizeof f);
    std::memcpy(&w, &f, sizeof w);
    return w;
}

inline float wordFloat(uint32_t w)
{
    float f;
    std::memcpy(&f, &w, sizeof f);
    return f;
}
