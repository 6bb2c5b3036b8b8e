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

/// Image bytes are PNG, or the pixel form our image generator compiles in: "KvPx", width,
/// height and flags (32-bit little endian; flag 1: every pixel opaque), then raw deflate of
/// the premultiplied B, G, R, A rows, each pixel stored as its byte-wise difference from
/// the one on its left. It decodes to the same pixels as the PNG it was made from, with
/// none of PNG's filters, checksums and premultiplying: a first frame waits for its images.
inline constexpr size_t kvPixelImageHeader = 16;

/// The pixels of these image bytes (the same bytes, the same pixels, for the process's
/// life); decoded by the first call.
KvStoredImage kvStoredImage(const unsigned char* image, size_t size);

/// The size the image's header gives; false when the bytes do not start like an image of
/// a size cairo can hold.
bool kvImageSize(const unsigned char* image, size_t size, int32_t& width, int32_t& height);

/// Decodes into a new ARGB32 surface the caller owns (large ones on huge pages); null
/// when the bytes are no image or are damaged. opaque, when given, tells whether every
/// pixel has full alpha.
cairo_surface_t* kvDecodeImage(const unsigned char* image, size_t size, bool* opaque = nullptr);

/// Images decoded by the store so far in this process, and the bytes their pixels hold
/// (tests, benchmarks).
uint64_t kvStoredImageDecodes();
size_t kvStoredImageBytes();
/// Whether these bytes have been decoded (tests).
bool kvImageDecoded(const unsigned char* image);
