#pragma once
// Whole-file reads and crash-safe whole-file writes. Used by every saver of
// user data (settings, states, presets): the old file survives any failure.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/// Writes data to a temporary file beside path, fsyncs it, renames it over path and
/// syncs the folder. A symbolic link is written through: the file it points to is
/// replaced and the link stays. An existing file keeps its permission bits. Returns
/// false, leaving any old file as it was and no temporary file, if any step fails.
bool kvWriteFileAtomic(const std::string& path, const void* data, std::size_t size);

/// Reads the whole file into out. Fails (out cleared) if the file is missing,
/// unreadable, or larger than maxBytes.
bool kvReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out,
                     std::size_t maxBytes = std::size_t(1) << 30);
