#pragma once
// Images compiled into the module, found by resource id. Tables are added by the
// code that embeds them (generated at build time) before the first bitmap loads.

#include <cstddef>
#include <cstdint>

struct KvResource
{
    int32_t id;
    const unsigned char* data; // PNG bytes
    size_t size;
};

/// Adds a table (not copied: it must live as long as the module). Later tables win
/// for ids that appear twice.
void kvRegisterResources(const KvResource* table, size_t count);
/// The resource with id, or null. Registered tables come first, then the product's
/// own images.
const KvResource* kvFindResource(int32_t id);

/// The editor's own images (ids 1000 to 1134), drawn by our generator at build time
/// and compiled in.
extern const KvResource kvProductArt[];
extern const size_t kvProductArtCount;
