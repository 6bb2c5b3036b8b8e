#include "gui/base/KvImageStore.h"

#include "gui/base/KvPixelMemory.h"

#include <cairo.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace
{
struct PngReader
{
    const unsigned char* data;
    size_t size;
    size_t pos = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<PngReader*>(closure);
    if (length > r->size - r->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

bool allOpaque(cairo_surface_t* s)
{
    cairo_surface_flush(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int32_t w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int32_t stride = cairo_image_surface_get_stride(s);
    if (!data) return false;
    uint8_t all = 0xFF;
    for (int32_t y = 0; y < h; ++y)
    {
        const uint8_t* row = data + size_t(y) * size_t(stride);
        for (int32_t x = 0; x < w; ++x)
            all &= row[x * 4 + 3];
        if (all != 0xFF) return false;
    }
    return true;
}

struct Entry
{
    std::once_flag once;
    KvStoredImage image;
};

struct Store
{
    std::mutex mutex;
    std::unordered_map<const unsigned char*, std::unique_ptr<Entry>> entries;
    std::atomic<uint64_t> decodes{0};
    std::atomic<size_t> bytes{0};

    ~Store()
    {
        for (auto& [data, entry] : entries)
            if (entry->image.surface) cairo_surface_destroy(entry->image.surface);
    }
};

Store& store()
{
    static Store s;
    return s;
}
} // namespace

cairo_surface_t* kvDecodePng(const unsigned char* data, size_t size)
{
    if (!data || size == 0) return nullptr;
    PngReader reader{data, size};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Opaque PNGs decode as RGB24; every bitmap is ARGB32 so pixel access is uniform.
    // Large images move to pixel memory of our own (huge pages).
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32 &&
        size_t(cairo_image_surface_get_stride(s)) * size_t(h) < kvHugePixelBytes)
        return s;
    cairo_surface_t* argb = kvCreateImageSurface(w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return argb;
}

bool kvPngSize(const unsigned char* png, size_t size, int32_t& width, int32_t& height)
{
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The signature, then the header chunk first: length 13, "IHDR", width, height.
    if (!png || size < 33 || std::memcmp(png, signature, 8) != 0 ||
        std::memcmp(png + 12, "IHDR", 4) != 0)
        return false;
    auto be32 = [png](size_t at)
    {
        return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 |
               uint32_t(png[at + 3]);
    };
    const uint32_t w = be32(16), h = be32(20);
    if (w == 0 || h == 0 || w > 32767 || h > 32767) return false;
    width = int32_t(w);
    height = int32_t(h);
    return true;
}

KvStoredImage kvStoredImage(const unsigned char* png, size_t size)
{
    if (!png || size == 0) return {};
    Store& s = store();
    Entry* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        std::unique_ptr<Entry>& slot = s.entries[png];
        if (!slot) slot = std::make_unique<Entry>();
        entry = slot.get();
    }
    // Outside the map's lock: a decode holds up only callers of the same image.
    std::call_once(entry->once,
                   [&]
                   {
                       cairo_surface_t* decoded = kvDecodePng(png, size);
                       if (decoded &&
                           cairo_image_surface_get_format(decoded) != CAIRO_FORMAT_ARGB32)
                       {
                           cairo_surface_destroy(decoded);
                           decoded = nullptr;
                       }
                       if (!decoded) return;
                       entry->image.opaque = allOpaque(decoded);
                       entry->image.surface = decoded;
                       s.decodes.fetch_add(1);
                       s.bytes.fetch_add(size_t(cairo_image_surface_get_stride(decoded)) *
                                         size_t(cairo_image_surface_get_height(decoded)));
                       // The decoder's own buffer of a large image was freed just now.
                       if (size_t(cairo_image_surface_get_stride(decoded)) *
                               size_t(cairo_image_surface_get_height(decoded)) >=
                           kvHugePixelBytes)
                           kvReturnFreedMemory();
                   });
    return entry->image;
}

uint64_t kvStoredImageDecodes()
{
    return store().decodes.load();
}

size_t kvStoredImageBytes()
{
    return store().bytes.load();
}

bool kvImageDecoded(const unsigned char* png)
{
    Store& s = store();
    Entry* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto it = s.entries.find(png);
        if (it == s.entries.end()) return false;
        entry = it->second.get();
    }
    // Set once by the decode, which the caller's own calls have finished.
    return entry->image.surface != nullptr;
}
