#pragma once
// The decoded pixels of the images compiled into the module, decoded once per process:
// the first bitmap that needs an image's pixels decodes it, every later bitmap of any
// editor shares them. Images no view draws are never decoded. Safe from any thread (a
// second caller waits for a decode in progress); the pixels are read only, bitmaps that
// write copy them first.

#include "gui/base/KvCairoTypes.h"

#include <cstddef>
#include <cstdint>

struct KvStoredImage
{
    cairo_surface_t* surface = nullptr; ///< ARGB32, owned by the store; null when broken
    bool opaque = false;                ///< every pixel has full alpha
};

/// The pixels of these PNG bytes (the same bytes, the same pixels, for the process's
/// life); decoded by the first call.
KvStoredImage kvStoredImage(const unsigned char* png, size_t size);

/// The size a PNG's header gives; false when the bytes do not start like a PNG of a size
/// cairo can hold.
bool kvPngSize(const unsigned char* png, size_t size, int32_t& width, int32_t& height);

/// Decodes into a new ARGB32 surface the caller owns (large ones on huge pages); null
/// when the bytes are no PNG.
cairo_surface_t* kvDecodePng(const unsigned char* png, size_t size);

/// Images decoded by the store so far in this process, and the bytes their pixels hold
/// (tests, benchmarks).
uint64_t kvStoredImageDecodes();
size_t kvStoredImageBytes();
/// Whether these bytes have been decoded (tests).
bool kvImageDecoded(const unsigned char* png);
