/*
 * Turns compiled-in image bytes into cairo surfaces and caches them by the address of the bytes.
 * kvStoredImage finds or creates an entry under the map's lock, then decodes once outside it;
 * kvDecodeImage picks the decoder from the leading bytes and can also be used without the cache.
 * Both decoders return null on damaged input, and a cached failure stays cached. Cached surfaces
 * belong to the store, so callers must not destroy them.
 */
#include "gui/base/KvImageStore.h"

#include "gui/base/KvPixelMemory.h"

#include <cairo.h>
#include <emmintrin.h>
#include <zlib.h>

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
    // Compares with what is left instead of adding to pos, which could overflow; pos never passes
    // size, so the subtraction cannot wrap. A short read fails whole, without copying a part.
    if (length > r->size - r->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
const unsigned char kPixelMagic[4] = {'K', 'v', 'P', 'x'};

uint32_t le32(const unsigned char* p)
{
    // Built byte by byte, so data needs no alignment: 20 03 00 00 in hex gives 0x320, or 800.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool isPixelImage(const unsigned char* data, size_t size)
{
    // Asking for the full header here keeps the later reads at offsets 4, 8 and 12 in range.
    return data && size >= kvPixelImageHeader && std::memcmp(data, kPixelMagic, 4) == 0;
}

/// Turns a row of left differences back into pixels: a running byte-wise sum, four
/// pixels at a time (SSE2, part of the baseline).
void sumRow(uint8_t* row, size_t pixels)
{
    __m128i left = _mm_setzero_si128(); // the last pixel so far, in every lane
    size_t x = 0;
    for (; x + 4 <= pixels; x += 4)
    {
        __m128i* at = reinterpret_cast<__m128i*>(row + x * 4);
        __m128i v = _mm_loadu_si128(at);
        // Two shifted additions make a running sum of four pixels. Differences a, b, c, d become
        // a, a+b, b+c, c+d, and the next step turns these into a, a+b, a+b+c, a+b+c+d. Bytes wrap
        // at 256 without carrying into the neighbouring channel.
        v = _mm_add_epi8(v, _mm_slli_si128(v, 4));
        v = _mm_add_epi8(v, _mm_slli_si128(v, 8));
        v = _mm_add_epi8(v, left);
        _mm_storeu_si128(at, v);
        // Copies the fourth pixel into all lanes, as the next block adds it to each of its four.
        left = _mm_shuffle_epi32(v, 0xFF);
    }
    // The last one to three pixels go singly, touching just four bytes each so that nothing past
    // the row is written. A row of 5 takes one block and one pass here.
    for (; x < pixels; ++x)
    {
        __m128i v = _mm_cvtsi32_si128(0);
        std::memcpy(&v, row + x * 4, 4);
        left = _mm_add_epi8(v, left);
        std::memcpy(row + x * 4, &left, 4);
        left = _mm_shuffle_epi32(left, 0x00);
    }
}

/// Inflates straight into the surface's rows and undoes the left differences in place;
/// null unless the stream holds exactly the rows and ends there.
cairo_surface_t* decodePixels(const unsigned char* data, size_t size, bool* opaque)
{
    int32_t w = 0, h = 0;
    // zlib counts its input in 32 bits, so longer data is refused rather than cut short by the
    // cast below.
    if (!kvImageSize(data, size, w, h) || size - kvPixelImageHeader > UINT32_MAX) return nullptr;
    cairo_surface_t* s = kvCreateImageSurface(w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(s);
        return nullptr;
    }
    uint8_t* pixels = cairo_image_surface_get_data(s);
    const size_t stride = size_t(cairo_image_surface_get_stride(s));
    const size_t rowBytes = size_t(w) * 4;
    z_stream z{};
    // Negative window bits select raw deflate, with no zlib header or checksum around the data.
    bool ok = pixels && inflateInit2(&z, -MAX_WBITS) == Z_OK;
    if (ok)
    {
        z.next_in = const_cast<Bytef*>(data + kvPixelImageHeader);
        z.avail_in = uInt(size - kvPixelImageHeader);
        int status = Z_OK;
        for (int32_t y = 0; ok && y < h; ++y)
        {
            uint8_t* row = pixels + size_t(y) * stride;
            // Output is limited to one row at a time, which keeps any stride padding out of the
            // stream's way and lets the row be summed while it is still in cache.
            z.next_out = row;
            z.avail_out = uInt(rowBytes);
            status = inflate(&z, y + 1 == h ? Z_FINISH : Z_NO_FLUSH);
            // Each row must be filled completely, and the stream must end on the last row and not
            // before. With three rows, the first two have to give Z_OK and the third Z_STREAM_END.
            ok = z.avail_out == 0 && (status == Z_OK || status == Z_STREAM_END) &&
                 (status == Z_STREAM_END) == (y + 1 == h);
            if (ok) sumRow(row, size_t(w));
        }
        // Bytes left after the end of the stream count as damage too.
        ok = ok && z.avail_in == 0;
        inflateEnd(&z);
    }
    if (!ok)
    {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // The pixels were written behind cairo's back, so it has to be told before it uses the
    // surface.
    cairo_surface_mark_dirty(s);
    // Written on success only, and taken from the header's flag without scanning the pixels.
    if (opaque) *opaque = (le32(data + 12) & 1u) != 0;
    return s;
}

bool allOpaque(cairo_surface_t* s)
{
    // Pending drawing must reach memory before the pixels are read directly.
    cairo_surface_flush(s);
    const uint8_t* data = cairo_image_surface_get_data(s);
    const int32_t w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int32_t stride = cairo_image_surface_get_stride(s);
    if (!data) return false;
    // ANDing the alpha bytes keeps 0xFF only while each one is 0xFF; a single 0xFE clears a bit
    // for good. The test after each row ends the scan early on images with transparency.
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

// One image's slot. The once flag lets a single caller decode while others for the same image
// wait.
struct Entry
{
    std::once_flag once;
    KvStoredImage image;
};

struct Store
{
    std::mutex mutex;
    // Keyed by address, not content: equal bytes at two addresses are decoded twice. Entries are
    // never erased, and each has its own allocation, so a pointer to one stays valid after the
    // lock is released.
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

cairo_surface_t* decodePng(const unsigned char* data, size_t size)
{
    if (!data || size == 0) return nullptr;
    PngReader reader{data, size};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    // cairo reports failure through an error surface rather than null, and that surface is
    // released like any other.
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
    // SOURCE replaces the target's pixels, alpha included, instead of blending over them.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    // Has to precede the trim below, which can only give back memory that is already free.
    cairo_surface_destroy(s);
    // The decoder's own buffer of a large image was freed just now.
    if (size_t(cairo_image_surface_get_stride(argb)) * size_t(h) >= kvHugePixelBytes)
        kvReturnFreedMemory();
    return argb;
}
} // namespace

cairo_surface_t* kvDecodeImage(const unsigned char* data, size_t size, bool* opaque)
{
    if (isPixelImage(data, size)) return decodePixels(data, size, opaque);
    cairo_surface_t* png = decodePng(data, size);
    // PNG has no such flag in its header, so the decoded alpha is scanned, and only when the
    // caller asks.
    if (png && opaque) *opaque = allOpaque(png);
    return png;
}

bool kvImageSize(const unsigned char* image, size_t size, int32_t& width, int32_t& height)
{
    uint32_t w = 0, h = 0;
    if (isPixelImage(image, size))
    {
        w = le32(image + 4);
        h = le32(image + 8);
    }
    else
    {
        // The signature, then the header chunk first: length 13, "IHDR", width, height.
        if (!image || size < 33 || std::memcmp(image, kPngSignature, 8) != 0 ||
            std::memcmp(image + 12, "IHDR", 4) != 0)
            return false;
        auto be32 = [image](size_t at)
        {
            return uint32_t(image[at]) << 24 | uint32_t(image[at + 1]) << 16 |
                   uint32_t(image[at + 2]) << 8 | uint32_t(image[at + 3]);
        };
        // Width follows the 8-byte signature, 4-byte length and 4-byte chunk type, hence offset
        // 16. PNG stores it big endian: 00 00 03 20 in hex is 800.
        w = be32(16);
        h = be32(20);
    }
    // Checked while still unsigned, so a huge value cannot turn negative in the cast. The outputs
    // are written only after this, and a caller's values survive a failure.
    if (w == 0 || h == 0 || w > 32767 || h > 32767) return false;
    width = int32_t(w);
    height = int32_t(h);
    return true;
}

KvStoredImage kvStoredImage(const unsigned char* image, size_t size)
{
    if (!image || size == 0) return {};
    Store& s = store();
    Entry* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Creates an empty slot on first sight of the address; the lock covers just this lookup.
        std::unique_ptr<Entry>& slot = s.entries[image];
        if (!slot) slot = std::make_unique<Entry>();
        entry = slot.get();
    }
    // Outside the map's lock: a decode holds up only callers of the same image.
    std::call_once(entry->once,
                   [&]
                   {
                       bool opaque = false;
                       cairo_surface_t* decoded = kvDecodeImage(image, size, &opaque);
                       if (decoded &&
                           cairo_image_surface_get_format(decoded) != CAIRO_FORMAT_ARGB32)
                       {
                           cairo_surface_destroy(decoded);
                           decoded = nullptr;
                       }
                       // Returning normally still completes the once flag, so a broken image is
                       // not tried again and later calls get a null surface.
                       if (!decoded) return;
                       entry->image.opaque = opaque;
                       entry->image.surface = decoded;
                       s.decodes.fetch_add(1);
                       // Counts whole rows as laid out in memory: 100 x 50 pixels with a stride of
                       // 400 add 20000 bytes.
                       s.bytes.fetch_add(size_t(cairo_image_surface_get_stride(decoded)) *
                                         size_t(cairo_image_surface_get_height(decoded)));
                   });
    // Read without the lock: call_once makes the finished decode visible to each caller that
    // returns from it, and nothing changes the entry afterwards.
    return entry->image;
}

uint64_t kvStoredImageDecodes()
{
    // Failed decodes are not counted, as the counter moves only once a surface is stored.
    return store().decodes.load();
}

size_t kvStoredImageBytes()
{
    return store().bytes.load();
}

bool kvImageDecoded(const unsigned char* image)
{
    Store& s = store();
    Entry* entry = nullptr;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        // Uses find, not [], so that asking about an image does not create an entry for it. An
        // image that failed to decode has an entry but still answers false.
        auto it = s.entries.find(image);
        if (it == s.entries.end()) return false;
        entry = it->second.get();
    }
    // Set once by the decode, which the caller's own calls have finished.
    return entry->image.surface != nullptr;
}
