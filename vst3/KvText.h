#pragma once
// Text conversions between the core's 8-bit strings and the host's UTF-16.
#include "pluginterfaces/base/ftypes.h"

#include <cstddef>

// Widens 8-bit text unit by unit into out (capacity in units, terminated).
void bytesToUtf16(const char* text, Steinberg::char16* out, size_t capacity);

// Converts UTF-16 to UTF-8 into out (capacity in bytes, terminated); cuts at a
// character boundary, never inside a multi-byte sequence. Unpaired surrogates
// become U+FFFD. Returns the bytes written without the terminator.
size_t utf16ToUtf8(const Steinberg::char16* text, char* out, size_t capacity);
