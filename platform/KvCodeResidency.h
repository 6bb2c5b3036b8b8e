#pragma once
// The plug-in's code and constant tables are file pages that the kernel maps on
// first use. A first use on the audio thread is a page fault there, so activation
// maps them all beforehand, where waiting does no harm.

#include <cstddef>

/// Off the audio thread: reads one byte of every read-only page (code, constants)
/// of the module holding this function, so later reads find them mapped. Answers
/// the number of pages read; 0 where the module cannot be found.
std::size_t kvMakeOwnCodeResident();
