/*
 * Moves a chunk's words through the file carrier, whose byte position is the real cursor. putBytes
 * and getBytes carry the data in whole words, and reads stop at the file size or the header's
 * limit, whichever is smaller. closeFile turns an error recorded on the way into a discarded save.
 */
#include "core/chunk/KvStreamChunk.h"

#include "core/base/KvBaseLibrary.h"

#include <algorithm>
#include <cstring>

KvStreamChunk::KvStreamChunk()
{
    sourceKind = kKvSourceFile;
    wordsInMemory_ = false;
    countOnly = false;
    version = std::uint32_t(formatVersion());
}

KvStreamChunk::~KvStreamChunk()
{
    // Has to run before the member file is destroyed: that one's own close knows nothing of the
    // chunk's error and would save.
    closeFile();
}

bool KvStreamChunk::closeFile()
{
    if (!file.isOpen()) return false;
    if (!file.isWriting()) return file.close();
    if (patchTotalAtClose)
    {
        // The total includes word 0 itself: 40 bytes give 10. It is patched before the error test,
        // so that a failed patch also stops the save.
        std::uint32_t total = std::uint32_t(file.size() / 4);
        if (!file.seek(0) || !file.write(&total, 4)) setError();
        patchTotalAtClose = false;
    }
    if (hasError())
    {
        file.discard();
        return false;
    }
    return file.close();
}

std::size_t KvStreamChunk::readEnd() const
{
    return std::min<std::size_t>(file.size(), std::size_t(headerLimit()) * 4);
}

std::uint32_t KvStreamChunk::limitWords() const
{
    return std::uint32_t(readEnd() / 4);
}

std::uint32_t KvStreamChunk::remainingWords() const
{
    std::size_t end = readEnd();
    return file.tell() < end ? std::uint32_t((end - file.tell()) / 4) : 0;
}

void KvStreamChunk::seekWord(std::uint32_t w)
{
    cursor = w;
    if (!file.seek(std::size_t(w) * 4)) setError();
}

void KvStreamChunk::stepBack()
{
    if (file.tell() < 4 || !file.seek(file.tell() - 4)) setError();
}

void KvStreamChunk::putBytes(const void* src, std::size_t n, std::uint32_t words)
{
    static const std::uint8_t zeros[4] = {};
    bool ok = file.isWriting() && file.write(src, n);
    std::size_t padded = std::size_t(words) * 4;
    // With n = 5 and words = 2, a single write of 3 zeros fills up to 8 bytes.
    for (std::size_t at = n; ok && at < padded; at += 4)
        ok = file.write(zeros, std::min<std::size_t>(4, padded - at));
    if (!ok) setError();
}

bool KvStreamChunk::getBytes(void* dst, std::size_t n, std::uint32_t words)
{
    std::size_t step = std::max(n, std::size_t(words) * 4);
    std::size_t end = readEnd();
    // The position is compared with end first, since end - file.tell() would wrap around beyond
    // it.
    if (hasError() || file.tell() > end || step > end - file.tell())
    {
        if (n > 0) std::memset(dst, 0, n);
        setError();
        // Moves to the end so that a following read does not resume in the middle of the data.
        file.seek(std::max(file.tell(), end));
        return false;
    }
    std::size_t start = file.tell();
    file.read(dst, n);
    file.seek(start + step);
    return true;
}

void KvStreamChunk::writeString(const char* text)
{
    std::size_t n = text ? std::strlen(text) : 0;
    if (n == 0 || n > kKvChunkMaxBytes)
    {
        if (n > kKvChunkMaxBytes) setError();
        writeInt(0);
        return;
    }
    writeInt(std::uint32_t(n));
    std::size_t padded = (n + 3) / 4 * 4;
    std::string bytes(text, n);
    // "ABCDE" is padded with "ABC"; a lone "A" gets one "A" and two zeros, because reading on
    // would leave the text.
    for (std::size_t i = n; i < padded; ++i)
        bytes.push_back(i - n < n ? text[i - n] : '\0');
    emit(bytes.data(), padded, std::uint32_t(padded / 4));
}

void KvStreamChunk::readString(std::string& out)
{
    std::uint32_t n = readUInt();
    if (n == 0 || hasError()) return;
    // The length was only peeked at; the base class reads it again together with the text.
    stepBack();
    KvChunk::readString(out);
}

void KvStreamChunk::readString(char* out, std::size_t capacity)
{
    std::uint32_t n = readUInt();
    if (n == 0 || hasError()) return;
    stepBack();
    KvChunk::readString(out, capacity);
}
