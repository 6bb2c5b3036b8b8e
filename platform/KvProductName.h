#pragma once
// The product's name as the platform layers need it (settings key, message
// captions). Set once at start-up by the base library; readable from any thread.

#include <string_view>

/// Replaces the product name (cut to 63 bytes at a character boundary). Earlier
/// names stay valid and unchanged, so a pointer a reader already holds never
/// dangles; once 16 different names were set, a new one is ignored.
void kvSetProductName(std::string_view name);

/// The current product name, zero-terminated; "Parvatone2" until set.
const char* kvProductName();
