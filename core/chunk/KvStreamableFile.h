#pragma once
// File carrier of the file chunk. Reads load the whole file (bounded), so every
// read knows the file's size. Writes collect the bytes and replace the file
// atomically at close: a failed save never destroys the old file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class KvStreamableFile
{
public:
    KvStreamableFile() = default;
    ~KvStreamableFile() { close(); }
    KvStreamableFile(const KvStreamableFile&) = delete;
    KvStreamableFile& operator=(const KvStreamableFile&) = delete;

    /// Both close any open file first and refuse a path shorter than 2
    /// characters. openRead fails for a missing, unreadable or oversized file;
    /// openWrite for a folder that does not exist or is not writable.
    bool openRead(const std::string& path);
    bool openWrite(const std::string& path);
    /// Ends the file. For a written file this is the save: true only when the
    /// whole file was written and renamed over the old one.
    bool close();
    /// Closes without saving anything.
    void discard();
    bool isOpen() const { return mode_ != Mode::closed; }
    bool isWriting() const { return mode_ == Mode::writing; }

    void rewind() { pos_ = 0; }
    /// Current byte position.
    std::size_t tell() const { return pos_; }
    bool seek(std::size_t pos);
    /// Bytes in the file (read) or written so far.
    std::size_t size() const { return data_.size(); }
    /// Answers whether n bytes were read; a short read zero-fills the rest.
    bool read(void* bytes, std::size_t n);
    /// Writes at the current position (overwriting or extending).
    bool write(const void* bytes, std::size_t n);

private:
    enum class Mode
    {
        closed,
        reading,
        writing
    };
    std::string path_;
    std::vector<std::uint8_t> data_;
    std::size_t pos_ = 0;
    Mode mode_ = Mode::closed;
    bool failed_ = false;
};
