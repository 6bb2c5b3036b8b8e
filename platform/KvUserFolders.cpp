/*
 * Finds the user's home, settings and documents folders from the environment, with the password
 * database and user-dirs.dirs as fallbacks. The look-ups build on each other: the documents folder
 * may need the config folder, which in turn may need the home folder. Relative paths are refused
 * at each stage, and nothing is cached, so each call sees the current environment.
 */
#include "platform/KvUserFolders.h"

#include "platform/KvAtomicFile.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace
{
// An unset variable and an empty one look the same to the callers.
std::string envValue(const char* name)
{
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

void dropTrailingSlashes(std::string& path)
{
    // Stops at one character so that the root folder "/" survives.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
}

// One line of user-dirs.dirs: XDG_DOCUMENTS_DIR="$HOME/Docs" or an absolute
// path in quotes. Anything else is not usable.
bool parseDocumentsLine(const std::string& line, const std::string& home, std::string& out)
{
    static const std::string key = "XDG_DOCUMENTS_DIR=";
    std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line.compare(start, key.size(), key) != 0) return false;
    std::string value = line.substr(start + key.size());
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.pop_back();
    // The size test rejects a lone quote, which would otherwise pass as both the opening and the
    // closing one.
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return false;
    value = value.substr(1, value.size() - 2);
    // With home "/home/u", "$HOME/Docs" becomes "/home/u/Docs". "$HOMEDIR/Docs" is refused, since
    // the name must end after five characters or be followed by '/'.
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/'))
        value = home + value.substr(5);
    else if (value.empty() || value.front() != '/')
        return false;
    out = value;
    return true;
}

bool documentsFromUserDirs(const std::string& home, std::string& out)
{
    std::string config = kvConfigFolder();
    std::vector<std::uint8_t> bytes;
    if (config.empty() || !kvReadWholeFile(config + "/user-dirs.dirs", bytes, 1 << 20))
        return false;
    std::string text(bytes.begin(), bytes.end());
    bool found = false;
    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string candidate;
        if (parseDocumentsLine(text.substr(pos, end - pos), home, candidate))
        {
            out = candidate; // the last definition wins, as in a shell
            found = true;
        }
        pos = end + 1;
    }
    return found;
}
} // namespace

std::string kvHomeFolder()
{
    std::string home = envValue("HOME");
    if (home.empty())
    {
        struct passwd pw = {};
        struct passwd* result = nullptr;
        std::vector<char> buf(16384);
        // A return of 0 with a null result means that the user has no entry. pw_dir points into
        // buf, so it is copied before buf goes away.
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 &&
            result != nullptr && result->pw_dir != nullptr)
            home = result->pw_dir;
    }
    if (!home.empty() && home.front() != '/') return std::string();
    dropTrailingSlashes(home);
    return home;
}

std::string kvConfigFolder()
{
    std::string config = envValue("XDG_CONFIG_HOME");
    if (!config.empty() && config.front() == '/')
    {
        dropTrailingSlashes(config);
        return config;
    }
    std::string home = kvHomeFolder();
    return home.empty() ? std::string() : home + "/.config";
}

bool kvDocumentsFolder(std::string& out)
{
    std::string home = kvHomeFolder();
    std::string docs = envValue("XDG_DOCUMENTS_DIR");
    // An absolute value from the environment is enough by itself, even when no home is known.
    if (docs.empty() || docs.front() != '/')
    {
        docs.clear();
        if (home.empty()) return false;
        if (!documentsFromUserDirs(home, docs)) docs = home + "/Documents";
    }
    dropTrailingSlashes(docs);
    out = docs;
    return true;
}

void kvAppendSlash(std::string& path)
{
    if (!path.empty() && path.back() != '/') path.push_back('/');
}
