/*
 * Holds the file's bytes in data_ between open and close, so that seeks, reads and writes touch
 * memory only. mode_ decides whether close saves or just releases, and a refused write sets
 * failed_, which makes the save fail as a whole.
 */
#include "core/chunk/KvStreamableFile.h"

#include "core/chunk/KvChunk.h"
#include "platform/KvAtomicFile.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace
{
std::string folderOf(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}
} // namespace

bool KvStreamableFile::openRead(const std::string& path)
{
    close();
    if (path.size() < 2 || !kvReadWholeFile(path, data_, kKvChunkMaxBytes)) return false;
    path_ = path;
    mode_ = Mode::reading;
    return true;
}

bool KvStreamableFile::openWrite(const std::string& path)
{
    // A file still being written is saved by this before the new one takes its place.
    close();
    // Write and search permission on the folder are what replacing a file in it takes.
    if (path.size() < 2 || ::access(folderOf(path).c_str(), W_OK | X_OK) != 0) return false;
    path_ = path;
    mode_ = Mode::writing;
    return true;
}

bool KvStreamableFile::close()
{
    bool ok = true;
    if (mode_ == Mode::writing)
        ok = !failed_ && kvWriteFileAtomic(path_, data_.data(), data_.size());
    mode_ = Mode::closed;
    failed_ = false;
    pos_ = 0;
    path_.clear();
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<std::uint8_t>().swap(data_);
    return ok;
}

void KvStreamableFile::discard()
{
    // Leaving writing mode first makes close skip the save.
    mode_ = Mode::closed;
    close();
}

bool KvStreamableFile::seek(std::size_t pos)
{
    if (mode_ == Mode::closed || pos > data_.size()) return false;
    pos_ = pos;
    return true;
}

bool KvStreamableFile::read(void* bytes, std::size_t n)
{
    std::size_t have = mode_ == Mode::closed || pos_ >= data_.size() ? 0 : data_.size() - pos_;
    std::size_t got = std::min(have, n);
    if (got > 0) std::memcpy(bytes, data_.data() + pos_, got);
    if (got < n) std::memset(static_cast<std::uint8_t*>(bytes) + got, 0, n - got);
    pos_ += got;
    return got == n;
}

bool KvStreamableFile::write(const void* bytes, std::size_t n)
{
    if (mode_ != Mode::writing || data_.size() + n > kKvChunkMaxBytes)
    {
        failed_ = true;
        return false;
    }
    // Grows only past the end; rewriting earlier bytes, such as word 0, keeps the size.
    if (pos_ + n > data_.size()) data_.resize(pos_ + n);
    if (n > 0) std::memcpy(data_.data() + pos_, bytes, n);
    pos_ += n;
    return true;
}
