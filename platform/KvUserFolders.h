#pragma once
// The user's folders as the desktop names them. Paths use '/'.

#include <string>

/// The user's home folder: $HOME, else the password database. Empty if unknown.
std::string kvHomeFolder();

/// The folder for per-user settings: $XDG_CONFIG_HOME if absolute, else
/// home + "/.config". Empty if unknown.
std::string kvConfigFolder();

/// The user's documents folder: $XDG_DOCUMENTS_DIR, else the XDG_DOCUMENTS_DIR
/// line of user-dirs.dirs in the config folder, else home + "/Documents".
/// Answers false (out unchanged) when no home is known. No trailing '/'.
bool kvDocumentsFolder(std::string& out);

/// Appends '/' unless path is empty or already ends with one.
void kvAppendSlash(std::string& path);
