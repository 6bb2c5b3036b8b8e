#pragma once
// Chunk over a file (effect presets). Writes go to the file in order; with
// patchTotalAtClose set, closing writes the total word count into word 0 and
// then saves the file atomically. Reads are bounded by the file's size.
// The file position is the cursor: `cursor` itself only moves with the header.

#include "core/chunk/KvChunk.h"
#include "core/chunk/KvStreamableFile.h"

class KvStreamChunk : public KvChunk
{
public:
    /// Stores (never counts) and stamps the format version.
    KvStreamChunk();
    /// Closes the file as closeFile does; a caller that must know whether the
    /// save worked calls closeFile first.
    ~KvStreamChunk() override;

    /// Patch word 0 with the file's word count when the file is closed.
    bool patchTotalAtClose = false;
    KvStreamableFile file;

    /// Patches word 0 (when asked), then saves and closes. False when any
    /// write failed or the file could not be replaced; the old file then stays.
    bool closeFile();

    /// The next four bytes of the file; 0 and the error past its end.
    std::uint32_t readWord() { return readUInt(); }

    using KvChunk::readString;
    /// The pad after a string repeats the string's first bytes.
    void writeString(const char* text) override;
    /// A length of 0 leaves out unchanged.
    void readString(std::string& out) override;
    /// A length of 0 leaves out untouched.
    void readString(char* out, std::size_t capacity) override;
    void stepBack() override;
    std::uint32_t limitWords() const override;

protected:
    void putBytes(const void* src, std::size_t n, std::uint32_t words) override;
    bool getBytes(void* dst, std::size_t n, std::uint32_t words) override;
    std::uint32_t remainingWords() const override;
    void seekWord(std::uint32_t w) override;
    bool readable() const override { return file.isOpen(); }
    bool ensureStore(std::uint32_t) override { return file.isWriting(); }

private:
    std::size_t readEnd() const;
};
