#pragma once
// Starting helper programs (xdg-open, zenity) without a shell. Children get
// default signal handling and none of the host's open files beyond 0..2.
// UI thread or worker only: spawning is not real-time safe.

#include <cstddef>
#include <string>
#include <vector>

/// Starts argv[0] (searched on PATH) with the given arguments and returns at
/// once; the child is reaped later by kvReapChildren. False if it could not
/// be started.
bool kvSpawnDetached(const std::vector<std::string>& argv);

/// Collects started children that have ended. Called by kvSpawnDetached; the
/// editor's timer may call it too. Never blocks.
void kvReapChildren();

/// Starts argv, waits for it to end and answers its exit code. When output is
/// given it receives the child's standard output (at most maxOutput bytes are
/// kept). False if it could not be started or was killed by a signal.
bool kvRunAndWait(const std::vector<std::string>& argv, int& exitCode,
                  std::string* output = nullptr, std::size_t maxOutput = std::size_t(1) << 20);

/// Opens a folder, file or web address with the desktop's default handler
/// (xdg-open).
bool kvOpenWithDesktop(const std::string& target);
