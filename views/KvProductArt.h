#pragma once
// The editor's own images (ids 1000 to 1134), drawn by ptartgen at build time and
// compiled into the views library, which registers them before the editor's first
// bitmap loads.
#include "gui/base/KvResources.h"

#include <cstddef>

extern const KvResource kvProductArt[];
extern const size_t kvProductArtCount;

/// Adds the table to the resources (kvRegisterResources); calling it again changes
/// nothing.
void kvRegisterProductArt();
