/*
 * Makes a uniquely named folder under the system's temporary path, writes and reads test files in
 * it by relative path, and deletes the tree when the object goes. Copying is barred because two
 * owners would remove the same folder.
 */
#pragma once
// A real temporary folder for file tests, removed with everything in it.

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class KvTempFolder
{
public:
    KvTempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "pt_files_XXXXXX").string();
        // mkdtemp replaces the six X characters inside pattern itself, so the string then holds
        // the real name.
        if (::mkdtemp(pattern.data()) != nullptr) root = pattern + "/";
    }
    ~KvTempFolder()
    {
        std::error_code ec;
        // A test may have taken away the folder's own permissions, which would block the removal.
        // The error code keeps both calls from throwing filesystem errors in a destructor.
        std::filesystem::permissions(root, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root, ec);
    }
    KvTempFolder(const KvTempFolder&) = delete;
    KvTempFolder& operator=(const KvTempFolder&) = delete;

    /// The folder, ending in '/'.
    const std::string& path() const { return root; }

    std::string folder(const std::string& relative) const
    {
        std::filesystem::create_directories(root + relative);
        return root + relative + "/";
    }

    std::string write(const std::string& relative, const std::string& bytes) const
    {
        std::filesystem::path p = root + relative;
        std::filesystem::create_directories(p.parent_path());
        // The unnamed stream closes at the end of this statement, so the file is complete before
        // its path is returned.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    std::string writeWords(const std::string& relative,
                           const std::vector<std::uint32_t>& words) const
    {
        std::string bytes;
        // Lowest byte first on every machine: 0x01020304 becomes 04 03 02 01.
        for (auto w : words)
            for (int k = 0; k < 4; ++k)
                bytes.push_back(char((w >> (8 * k)) & 0xFF));
        return write(relative, bytes);
    }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // A file that cannot be opened reads as an empty string, just like an empty file.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::string root;
};
