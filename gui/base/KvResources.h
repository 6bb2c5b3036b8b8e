#pragma once
// Images compiled into the module, found by resource id. Tables are added by the
// code that embeds them (generated at build time) before the first bitmap loads.

#include <cstddef>
#include <cstdint>

struct KvResource
{
    int32_t id;
    const unsigned char* data; // image bytes (KvImageStore.h)
    size_t size;
};

/// Adds a table (not copied: it must live as long as the module). Later tables win
/// for ids that appear twice.
void kvRegisterResources(const KvResource* table, size_t count);
/// The resource with id from the tables registered so far, or null.
const KvResource* kvFindResource(int32_t id);
