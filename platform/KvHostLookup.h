#pragma once
// Host name look-up with a deadline. The system's resolver has no time-out of
// its own that we control (time-outs times attempts times servers), so names
// are looked up asynchronously and waited for no longer than the caller allows.

#include <chrono>
#include <netinet/in.h>
#include <string>

class KvCancelSignal;

/// The first IPv4 address of host (an IPv4 literal is taken as it is). False
/// when the name does not resolve, the deadline passes or cancel is raised.
/// A look-up still running when we stop waiting is left to finish on its own
/// and released by a later call (or, if it never ends, at module unload).
bool kvLookUpIPv4(const std::string& host, std::chrono::steady_clock::time_point deadline,
                  const KvCancelSignal* cancel, in_addr& address);
