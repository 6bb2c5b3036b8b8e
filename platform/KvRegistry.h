#pragma once
// The per-user settings store: one file per product under
// $XDG_CONFIG_HOME/Korvane/<product>/settings.conf, holding string and 32-bit
// values by name, with optional sub-keys such as "Host". Several plug-in
// instances and processes share the file: every write is a locked
// read-modify-write that replaces the file atomically, so no writer loses
// another's values. A damaged file reads as missing values, never a crash.
// Not for the audio thread (file I/O).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// An open key; null means the key could not be opened.
class KvRegistryKey;

/// Longest readable string value including its terminator, in bytes.
inline constexpr std::size_t kvRegistryReadBytes = 1025;

/// @name Key operations
/// Opens (creating its folder when missing) the product key, or one sub-key of
/// it when subKey is not empty. Null on failure.
KvRegistryKey* regOpenKey(const std::string& productName, const std::string& subKey = {});
/// Same, answering whether the key opened; out is null on failure.
bool regOpenKey(KvRegistryKey*& out, const std::string& productName, const std::string& subKey);
void regCloseKey(KvRegistryKey* key);

/// @name Values on an open key
/// False when the key is null or the value is missing or longer than 1024
/// characters; out is then unchanged. The stored type is not checked.
bool regReadString(const KvRegistryKey* key, const std::string& name, std::string& out);
/// False when the key is null or the store could not be written.
bool regWriteString(KvRegistryKey* key, const std::string& name, const std::string& text);
/// False (out unchanged) when the key is null or the value is missing or not a
/// 32-bit value.
bool regReadDword(const KvRegistryKey* key, const std::string& name, std::uint32_t& out);
bool regWriteDword(KvRegistryKey* key, const std::string& name, std::uint32_t value);

/// Appends the string values prefix0 .. prefix<count-1> of the product key that
/// exist, in order; missing ones are skipped. Always true.
bool regReadList(const std::string& prefix, std::vector<std::string>& list, int count);

/// @name Product-key shortcuts (open the product key, one operation, close)
bool readRegistryString(const std::string& name, std::string& out);
bool writeRegistryString(const std::string& name, const std::string& text);
bool readRegistryInt(const std::string& name, std::int32_t& out);
/// The stored 32-bit value, 0 when missing.
std::int32_t getRegistryInt(const std::string& name);
bool writeRegistryInt(const std::string& name, std::int32_t value);

/// The settings file of a product (for tests and diagnostics); empty if no
/// config folder is known.
std::string kvRegistryFilePath(const std::string& productName);
