#pragma once
// The product's name as the platform layers need it (settings key, message
// captions). Set once at start-up by the base library; readable from any thread.

#include <string_view>

/// Replaces the product name. Earlier names stay valid, so a pointer a reader
/// already holds never dangles.
void kvSetProductName(std::string_view name);

/// The current product name, zero-terminated; "Parvatone2" until set.
const char* kvProductName();
