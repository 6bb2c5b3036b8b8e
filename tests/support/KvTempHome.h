#pragma once
// A private HOME and XDG_CONFIG_HOME for one test, removed afterwards, so tests
// that touch user folders never see the developer's files or each other's.

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KvTempHome
{
public:
    /// base: where to make the folder; TMPDIR or /tmp when empty.
    explicit KvTempHome(std::string base = {})
    {
        const char* tmp = std::getenv("TMPDIR");
        if (base.empty()) base = tmp != nullptr && *tmp == '/' ? tmp : "/tmp";
        std::string pattern = base + "/pt-home-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (::mkdtemp(buf.data()) != nullptr) root = buf.data();
        set("HOME", root);
        set("XDG_CONFIG_HOME", root + "/.config");
        unset("XDG_DOCUMENTS_DIR");
    }
    ~KvTempHome()
    {
        for (const auto& [name, value] : saved)
        {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::error_code ec;
        if (!root.empty()) std::filesystem::remove_all(root, ec);
    }
    KvTempHome(const KvTempHome&) = delete;
    KvTempHome& operator=(const KvTempHome&) = delete;

    /// Sets an environment variable until the end of the test.
    void set(const std::string& name, const std::string& value)
    {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name)
    {
        remember(name);
        ::unsetenv(name.c_str());
    }

    /// A memory-backed base when there is one: for tests of many small
    /// writes, where each write's fsync would otherwise wait for the disk.
    static std::string memoryBase()
    {
        std::error_code ec;
        return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : std::string();
    }

    std::string root;

private:
    void remember(const std::string& name)
    {
        if (saved.count(name) != 0) return;
        const char* v = std::getenv(name.c_str());
        saved[name] = v != nullptr ? std::optional<std::string>(v) : std::nullopt;
    }
    std::map<std::string, std::optional<std::string>> saved;
};
