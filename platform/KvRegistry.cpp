/*
 * Keeps settings as quoted text lines in a file, parsed into a map of sections that hold values by
 * name. Reads pass through lookUp to loadStore, which reuses an already parsed store while the
 * file's stat stamp still matches. Writes meet in storeValue, which takes the lock file, parses
 * the settings afresh, changes one value and replaces the whole file before it lets the lock go.
 * The parsed stores sit in a cache that threads share under cacheMutex. The shortcuts at the end
 * open a key for the current product name, do one operation and close it.
 */
#include "platform/KvRegistry.h"

#include "platform/KvAtomicFile.h"
#include "platform/KvProductName.h"
#include "platform/KvUserFolders.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// Holds only paths and a section name, no descriptor and no values. Each read or write goes back
// to the file or the cache, so an open key sees what others have written since.
class KvRegistryKey
{
public:
    std::string file;    // settings.conf
    // The lock needs a file of its own: a write replaces settings.conf by a new file, and a lock
    // on the old one would no longer keep out a writer that opens the new one.
    std::string lock;    // settings.lock, flock'ed around every write
    std::string section; // "" for the product key, else the sub-key
};

namespace
{
// Settings files are small; anything larger is damaged and reads as empty.
constexpr std::size_t maxStoreBytes = std::size_t(8) << 20;

// isDword decides which of dword and text counts; the other is ignored, also when two values are
// compared.
struct Value
{
    bool isDword = false;
    std::uint32_t dword = 0;
    std::string text;
    bool operator==(const Value& other) const
    {
        return isDword == other.isDword && (isDword ? dword == other.dword : text == other.text);
    }
};

using Section = std::map<std::string, Value>;
using Store = std::map<std::string, Section>;

// ---- text format: [Sub-key] lines and "name" = s:"text" / "name" = d:123 ----

void appendQuoted(std::string& out, const std::string& s)
{
    // Escaping keeps a value on one line, which parseStore relies on when it splits at newlines: a
    // newline in the text is written as \x0A. Bytes from 0x80 up pass unchanged, so UTF-8
    // survives; the unsigned loop variable keeps them from counting as below 0x20.
    out.push_back('"');
    for (unsigned char c : s)
    {
        if (c == '"' || c == '\\')
        {
            out.push_back('\\');
            out.push_back(char(c));
        }
        else if (c < 0x20 || c == 0x7f)
        {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
            out += hex;
        }
        else
            out.push_back(char(c));
    }
    out.push_back('"');
}

// Answers -1 for anything but a hex digit, which parseQuoted uses as its test.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads a quoted string at line[pos]; pos ends after the closing quote.
bool parseQuoted(std::string_view line, std::size_t& pos, std::string& out)
{
    // On false, out may already hold part of the text, so callers must drop it.
    if (pos >= line.size() || line[pos] != '"') return false;
    out.clear();
    for (++pos; pos < line.size(); ++pos)
    {
        char c = line[pos];
        if (c == '"')
        {
            ++pos;
            return true;
        }
        if (c != '\\')
        {
            out.push_back(c);
            continue;
        }
        if (++pos >= line.size()) return false;
        char e = line[pos];
        if (e == '"' || e == '\\')
            out.push_back(e);
        else if (e == 'x' && pos + 2 < line.size() && hexDigit(line[pos + 1]) >= 0 &&
                 hexDigit(line[pos + 2]) >= 0)
        {
            // For \x41 this gives 4 * 16 + 1 = 65, the letter A. pos then rests on the last digit
            // and the loop's own step moves past it.
            out.push_back(char(hexDigit(line[pos + 1]) * 16 + hexDigit(line[pos + 2])));
            pos += 2;
        }
        else
            return false;
    }
    // The line ended before a closing quote.
    return false;
}

void skipBlanks(std::string_view line, std::size_t& pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
}

bool parseDword(std::string_view line, std::size_t& pos, std::uint32_t& out)
{
    // At most 11 digits are taken, so the 64-bit sum cannot overflow before the range check:
    // 4294967295 passes and 4294967296 fails. A twelfth digit stays unread and makes
    // parseValueLine refuse the line.
    std::uint64_t v = 0;
    std::size_t start = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9' && pos - start < 11)
        v = v * 10 + std::uint64_t(line[pos++] - '0');
    if (pos == start || v > 0xFFFFFFFFull) return false;
    out = std::uint32_t(v);
    return true;
}

bool parseValueLine(std::string_view line, std::string& name, Value& value)
{
    // The whole line must match. In "Gain" = d:42 the name ends at pos 6, the type letter is at 9,
    // the digits start at 11 and pos ends at 13, the line's length.
    std::size_t pos = 0;
    if (!parseQuoted(line, pos, name)) return false;
    skipBlanks(line, pos);
    if (pos >= line.size() || line[pos++] != '=') return false;
    skipBlanks(line, pos);
    // Makes sure that both the type letter and the colon exist before they are read.
    if (pos + 2 > line.size() || line[pos + 1] != ':') return false;
    char type = line[pos];
    pos += 2;
    value = Value{};
    bool ok = false;
    if (type == 's')
        ok = parseQuoted(line, pos, value.text);
    else if (type == 'd')
        ok = value.isDword = parseDword(line, pos, value.dword);
    skipBlanks(line, pos);
    // Anything but blanks after the value makes the line invalid, so a half-garbled number is not
    // taken for a shorter one.
    return ok && pos == line.size();
}

// Lines that do not parse are dropped: a damaged file keeps whatever is readable.
Store parseStore(std::string_view text)
{
    Store store;
    // Values above the first header belong to the product key, whose section name is empty. The
    // pointer stays valid while sections are added, because a std::map does not move its elements.
    Section* current = &store[std::string()];
    std::size_t pos = 0;
    while (pos < text.size())
    {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        // After a last line without a newline this lies past the end, which ends the loop.
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string name;
        Value value;
        // A header that occurs twice continues the same section, and of two lines with the same
        // name the later one wins. The leading # line matches neither form and is dropped.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
            current = &store[std::string(line.substr(1, line.size() - 2))];
        else if (parseValueLine(line, name, value))
            (*current)[std::move(name)] = std::move(value);
    }
    return store;
}

std::string serializeStore(const Store& store)
{
    std::string out = "# Settings of " + std::string(kvProductName()) + "\n";
    // The map sorts the empty section name first. The product key's values must come before any
    // header, since they have none of their own and would otherwise be read back into the section
    // above them.
    for (const auto& [sectionName, section] : store)
    {
        // A section without values gets no header, so it is gone after the next write.
        if (section.empty()) continue;
        if (!sectionName.empty()) out += "[" + sectionName + "]\n";
        for (const auto& [name, value] : section)
        {
            appendQuoted(out, name);
            if (value.isDword)
                out += " = d:" + std::to_string(value.dword);
            else
            {
                out += " = s:";
                appendQuoted(out, value.text);
            }
            out.push_back('\n');
        }
    }
    return out;
}

// ---- reading through a cache that notices every replace of the file ----

struct FileStamp
{
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    std::int64_t mtimeNs = 0;
    // All four fields must match; a new file of the same size still differs by inode or time.
    bool operator==(const FileStamp&) const = default;
};

// The shared pointer lets a reader go on with its store after another thread has replaced the
// entry.
struct CacheEntry
{
    FileStamp stamp;
    std::shared_ptr<const Store> store;
};

// Guards the map of entries only. The stores are const once shared, so they are searched without
// the lock.
std::mutex cacheMutex;
std::map<std::string, CacheEntry>& cache()
{
    static std::map<std::string, CacheEntry> entries;
    return entries;
}
// Built while the module loads, so it is destroyed after everything made later (the
// worker among them) and freed when the module is unloaded.
[[maybe_unused]] const bool cacheReady = (cache(), true);

bool stampOf(const std::string& path, FileStamp& stamp)
{
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0) return false;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    // Seconds and nanoseconds become one number: 2 s and 5 ns give 2000000005.
    stamp.mtimeNs = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

// Keeps one entry for a path; a newer store takes the place of the older one.
void remember(const std::string& path, const FileStamp& stamp, std::shared_ptr<const Store> store)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    cache()[path] = CacheEntry{stamp, std::move(store)};
}

// Reads and parses the file; a missing, unreadable or oversized file is empty.
// stamp receives the file's stamp if the file stayed the same while it was read.
Store readStore(const std::string& path, FileStamp& stamp, bool& stable)
{
    // The file is stamped before and after reading. If the two differ, it was replaced in between
    // and the content cannot be tied to either stamp, so stable stays false and loadStore does not
    // cache it.
    stable = false;
    std::vector<std::uint8_t> bytes;
    if (!stampOf(path, stamp) || !kvReadWholeFile(path, bytes, maxStoreBytes)) return Store{};
    FileStamp after;
    stable = stampOf(path, after) && after == stamp;
    return parseStore(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Every replace makes a new file, so an unchanged stamp means unchanged content
// (short of inode reuse within one timestamp tick; writers therefore never use
// the cache).
std::shared_ptr<const Store> loadStore(const std::string& path)
{
    FileStamp stamp;
    if (!stampOf(path, stamp)) return std::make_shared<const Store>();
    {
        // The lock is not held while the file is read, so two threads may parse it at once. If the
        // slower one stores an older stamp, the next call finds a mismatch and reads again.
        std::lock_guard<std::mutex> lock(cacheMutex);
        auto it = cache().find(path);
        if (it != cache().end() && it->second.stamp == stamp) return it->second.store;
    }
    bool stable = false;
    auto store = std::make_shared<const Store>(readStore(path, stamp, stable));
    if (stable) remember(path, stamp, store);
    return store;
}

bool lookUp(const KvRegistryKey* key, const std::string& name, Value& out)
{
    if (key == nullptr) return false;
    // The local shared pointer keeps the store alive while the iterators below point into it.
    auto store = loadStore(key->file);
    auto section = store->find(key->section);
    if (section == store->end()) return false;
    auto value = section->second.find(name);
    if (value == section->second.end()) return false;
    out = value->second;
    return true;
}

// ---- writing: lock, fresh read, change, atomic replace ----

class LockFile
{
public:
    explicit LockFile(const std::string& path)
    {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // Waits until the present holder lets go. A flock belongs to the open file, not to the
        // process, so two LockFile objects in one process exclude each other too.
        while (fd >= 0 && ::flock(fd, LOCK_EX) != 0)
        {
            if (errno != EINTR)
            {
                ::close(fd);
                // Marks the lock as not held, which makes storeValue give up without writing.
                fd = -1;
            }
        }
    }
    ~LockFile()
    {
        if (fd >= 0) ::close(fd); // releases the lock
    }
    // A copy would close the same descriptor twice and drop the lock early.
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    bool held() const { return fd >= 0; }

private:
    int fd = -1;
};

bool holds(const Store& store, const std::string& section, const std::string& name,
           const Value& value)
{
    auto values = store.find(section);
    if (values == store.end()) return false;
    auto found = values->second.find(name);
    // The type counts as well: the text 5 and the number 5 are different values, and storing one
    // over the other does write.
    return found != values->second.end() && found->second == value;
}

// Every instance stores its settings when it starts: a value the file already holds
// is not written again, so a session of many instances leaves the file alone.
bool storeValue(KvRegistryKey* key, const std::string& name, const Value& value)
{
    if (key == nullptr) return false;
    // Must be taken before the read below and kept until return. A value that another process
    // wrote between an unlocked read and the replace would be lost.
    LockFile lock(key->lock);
    if (!lock.held()) return false;
    FileStamp stamp;
    bool stable = false;
    Store store = readStore(key->file, stamp, stable);
    if (holds(store, key->section, name, value)) return true;
    store[key->section][name] = value; // replaces the value whatever its old type
    std::string text = serializeStore(store);
    if (!kvWriteFileAtomic(key->file, text.data(), text.size())) return false;
    if (stampOf(key->file, stamp)) // still locked: the new file is ours
        remember(key->file, stamp, std::make_shared<const Store>(std::move(store)));
    return true;
}

// The name becomes a single folder name, so a slash, . or .. would lead to another folder.
bool validProductName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/') return false;
    return true;
}

// Brackets and control bytes would break the header line that carries the name. An empty name
// passes and means the product key itself.
bool validSubKey(const std::string& subKey)
{
    for (unsigned char c : subKey)
        if (c < 0x20 || c == 0x7f || c == '[' || c == ']') return false;
    return true;
}

bool isFolder(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool makeFolders(const std::string& path)
{
    if (isFolder(path)) return true; // the usual case: no mkdir calls on every open
    // Makes each parent in turn: for /a/b it tries /a at pos 2 and /a/b at pos 4. Starting at 1
    // skips the root's slash.
    for (std::size_t pos = 1; pos <= path.size(); ++pos)
    {
        if (pos < path.size() && path[pos] != '/') continue;
        std::string part = path.substr(0, pos);
        // EEXIST is no failure, since another process may have made the folder meanwhile. If a
        // plain file has the name, the check at the end answers false.
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return isFolder(path);
}

// An empty result means there is no usable folder; callers test for it before they append a file
// name.
std::string storeFolder(const std::string& productName)
{
    std::string config = kvConfigFolder();
    if (config.empty() || !validProductName(productName)) return std::string();
    return config + "/Korvane/" + productName;
}
} // namespace

std::string kvRegistryFilePath(const std::string& productName)
{
    std::string folder = storeFolder(productName);
    return folder.empty() ? folder : folder + "/settings.conf";
}

// The caller owns the key and gives it back with regCloseKey. Only the folder is made here; the
// settings file appears with the first write.
KvRegistryKey* regOpenKey(const std::string& productName, const std::string& subKey)
{
    std::string folder = storeFolder(productName);
    if (folder.empty() || !validSubKey(subKey) || !makeFolders(folder)) return nullptr;
    auto* key = new KvRegistryKey;
    key->file = folder + "/settings.conf";
    key->lock = folder + "/settings.lock";
    key->section = subKey;
    return key;
}

bool regOpenKey(KvRegistryKey*& out, const std::string& productName, const std::string& subKey)
{
    out = regOpenKey(productName, subKey);
    return out != nullptr;
}

// Null is fine here, so the shortcuts close whatever regOpenKey gave them.
void regCloseKey(KvRegistryKey* key)
{
    delete key;
}

bool regReadString(const KvRegistryKey* key, const std::string& name, std::string& out)
{
    Value value;
    if (!lookUp(key, name, value)) return false;
    std::string text = value.text;
    if (value.isDword)
    {
        // Read as text, a 32-bit value gives its little-endian bytes.
        text.clear();
        // The lowest byte comes first: 0x4142 gives the bytes 42 41 00 00, which the cut below
        // turns into the text BA.
        for (int i = 0; i < 4; ++i)
            text.push_back(char((value.dword >> (8 * i)) & 0xFF));
    }
    else if (text.size() + 1 > kvRegistryReadBytes)
        return false;
    // Text ends at its first zero byte, as a C string would. The size limit above is tested on the
    // full stored text: 1024 bytes pass, 1025 do not.
    out = text.substr(0, text.find('\0'));
    return true;
}

bool regWriteString(KvRegistryKey* key, const std::string& name, const std::string& text)
{
    Value value;
    value.text = text;
    return storeValue(key, name, value);
}

bool regReadDword(const KvRegistryKey* key, const std::string& name, std::uint32_t& out)
{
    Value value;
    if (!lookUp(key, name, value) || !value.isDword) return false;
    out = value.dword;
    return true;
}

bool regWriteDword(KvRegistryKey* key, const std::string& name, std::uint32_t value)
{
    Value v;
    v.isDword = true;
    v.dword = value;
    return storeValue(key, name, v);
}

bool regReadList(const std::string& prefix, std::vector<std::string>& list, int count)
{
    KvRegistryKey* key = regOpenKey(kvProductName());
    // A null key makes each read fail, so the list stays as it was. With gaps, an entry's position
    // in the list does not tell its number.
    for (int i = 0; i < count; ++i)
    {
        std::string text;
        if (regReadString(key, prefix + std::to_string(i), text)) list.push_back(text);
    }
    regCloseKey(key);
    return true;
}

bool readRegistryString(const std::string& name, std::string& out)
{
    // A key that did not open needs no check of its own: the read answers false for null.
    KvRegistryKey* key = regOpenKey(kvProductName());
    bool ok = regReadString(key, name, out);
    regCloseKey(key);
    return ok;
}

bool writeRegistryString(const std::string& name, const std::string& text)
{
    KvRegistryKey* key = regOpenKey(kvProductName());
    bool ok = regWriteString(key, name, text);
    regCloseKey(key);
    return ok;
}

bool readRegistryInt(const std::string& name, std::int32_t& out)
{
    KvRegistryKey* key = regOpenKey(kvProductName());
    std::uint32_t v = 0;
    bool ok = regReadDword(key, name, v);
    if (ok) out = std::int32_t(v);
    regCloseKey(key);
    return ok;
}

std::int32_t getRegistryInt(const std::string& name)
{
    std::int32_t v = 0;
    // A stored 0 and a missing value look the same here; readRegistryInt tells them apart.
    return readRegistryInt(name, v) ? v : 0;
}

bool writeRegistryInt(const std::string& name, std::int32_t value)
{
    KvRegistryKey* key = regOpenKey(kvProductName());
    // Negative numbers go through the unsigned form: -1 is stored as d:4294967295 and
    // readRegistryInt turns it back into -1.
    bool ok = regWriteDword(key, name, std::uint32_t(value));
    regCloseKey(key);
    return ok;
}
