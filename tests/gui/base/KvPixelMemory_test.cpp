// Large images live in huge-page mappings of their own: they must read the same as
// cairo's own decode, start cleared, and give their mapping back with the last reference.
#include "gui/base/CBitmap.h"
#include "gui/base/KvPixelMemory.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace
{
// The address is rounded down to its page first, because msync accepts only page-aligned
// addresses: 0x12345 becomes 0x12000. msync then fails with ENOMEM when the page is not mapped, so
// every other outcome counts as mapped. errno is looked at only after a failure, since a
// successful call does not reset it.
bool isMapped(const void* address)
{
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(address) & ~uintptr_t(4095));
    return ::msync(page, 4096, MS_ASYNC) == 0 || errno != ENOMEM;
}

// The PNG is collected in memory, so the same bytes can later go to both decoders.
std::vector<unsigned char> pngOf(cairo_surface_t* s)
{
    std::vector<unsigned char> png;
    // cairo delivers the file in pieces through a C callback. A lambda can become such a function
    // pointer only without captures, so the vector travels as the closure argument.
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length)
        {
            auto* out = static_cast<std::vector<unsigned char>*>(closure);
            out->insert(out->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &png);
    return png;
}

// Holds a reference, so the byte vector must outlive the reader.
struct PngReader
{
    const std::vector<unsigned char>& png;
    // Bytes already handed out; it never exceeds the vector's size.
    size_t at = 0;
};

// cairo's read callback cannot report a short read: it fills all the requested bytes or returns an
// error.
cairo_status_t readPng(void* closure, unsigned char* data, unsigned int length)
{
    auto* r = static_cast<PngReader*>(closure);
    // Subtracting from the size, instead of adding to the position, keeps the test free of
    // overflow.
    if (length > r->png.size() - r->at) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, r->png.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
}

// A test card in the given format: every pixel differs from its neighbours.
cairo_surface_t* card(cairo_format_t format, int w, int h)
{
    cairo_surface_t* s = cairo_image_surface_create(format, w, h);
    // cairo requires a flush before its pixels are touched directly, so that no pending drawing
    // lands on top of them later.
    cairo_surface_flush(s);
    unsigned char* p = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // RGB24 has no alpha, so its top byte is simply filled. For ARGB32 the alpha runs
            // along the diagonals through all values, zero included.
            const uint32_t alpha = format == CAIRO_FORMAT_RGB24 ? 255u : uint32_t(x + y) & 255u;
            // ARGB32 is premultiplied, so no colour may exceed its alpha; the modulo by alpha + 1
            // ensures that. At x = 3, y = 2 alpha is 5, red is 23 % 6 = 5, green 2 and blue 2.
            // With alpha 0 the whole pixel is 0.
            const uint32_t c = (uint32_t(x * 7 + y) % (alpha + 1));
            const uint32_t v = alpha << 24 | c << 16 | (uint32_t(y) % (alpha + 1)) << 8 | c / 2;
            std::memcpy(p + y * stride + x * 4, &v, 4);
        }
    // Tells cairo that the pixels changed behind its back, before the surface is used again.
    cairo_surface_mark_dirty(s);
    return s;
}
} // namespace

// The sizes bracket the threshold: 1024 x 512 at four bytes a pixel is 2097152 bytes and must be
// huge, one row less is 2093056 bytes and must not.
TEST(KvPixelMemory, LargeSurfacesAreClearedAndGiveTheirMappingBack)
{
    struct Case
    {
        int w, h;
        bool huge;
    } cases[] = {{2048, 1440, true}, {1024, 512, true}, {1024, 511, false}, {48, 988, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        cairo_surface_t* s = kvCreateImageSurface(c.w, c.h);
        ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
        EXPECT_EQ(kvUsesHugePixelMemory(s), c.huge);
        EXPECT_EQ(cairo_image_surface_get_format(s), CAIRO_FORMAT_ARGB32);
        unsigned char* p = cairo_image_surface_get_data(s);
        const size_t bytes = size_t(cairo_image_surface_get_stride(s)) * size_t(c.h);
        // Compared before any drawing, since painting would hide memory that did not start
        // cleared.
        EXPECT_EQ(std::vector<unsigned char>(p, p + bytes), std::vector<unsigned char>(bytes, 0));
        cairo_t* cr = cairo_create(s);
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(s);
        // In memory, a little-endian ARGB32 pixel is blue, green, red, alpha, so red is the second
        // byte from the end.
        EXPECT_EQ(p[bytes - 2], 255); // the last pixel's red
        cairo_surface_destroy(s);
        // After the destroy, p serves only as an address and is not read. Small surfaces are left
        // out because ordinary heap memory can stay mapped after it is freed.
        if (c.huge)
        {
            EXPECT_FALSE(isMapped(p));
        }
    }
    // Zero and negative sizes are raised to one pixel and still give a usable surface.
    cairo_surface_t* least = kvCreateImageSurface(0, -3);
    EXPECT_EQ(cairo_image_surface_get_width(least), 1);
    EXPECT_EQ(cairo_image_surface_get_height(least), 1);
    cairo_surface_destroy(least);
}

TEST(KvPixelMemory, DecodedImagesMatchCairosOwnDecode)
{
    struct Case
    {
        cairo_format_t format;
        int w, h;
    } cases[] = {{CAIRO_FORMAT_ARGB32, 1100, 600},
                 {CAIRO_FORMAT_RGB24, 1100, 600},
                 {CAIRO_FORMAT_ARGB32, 30, 20},
                 {CAIRO_FORMAT_RGB24, 30, 20}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " format " << c.format);
        cairo_surface_t* source = card(c.format, c.w, c.h);
        const std::vector<unsigned char> png = pngOf(source);
        cairo_surface_destroy(source);

        auto* bitmap = new CBitmap(png.data(), png.size());
        ASSERT_EQ(bitmap->getWidth(), c.w);
        ASSERT_EQ(bitmap->getHeight(), c.h);
        cairo_surface_t* ours = bitmap->getSurface();
        EXPECT_EQ(cairo_image_surface_get_format(ours), CAIRO_FORMAT_ARGB32);
        // 1100 x 600 takes 2640000 bytes and 30 x 20 only 2400, so each format is decoded once
        // into either kind of memory.
        EXPECT_EQ(kvUsesHugePixelMemory(ours), c.w * c.h * 4 >= int(kvHugePixelBytes));

        // Cairo's own decode, as ARGB32: opaque images read with alpha 255.
        PngReader reader{png};
        // cairo may return an RGB24 surface for an opaque image, while the bitmap always has to be
        // ARGB32 here.
        cairo_surface_t* theirs = cairo_image_surface_create_from_png_stream(readPng, &reader);
        int32_t stride = 0;
        const uint8_t* mine = bitmap->lockPixels(stride);
        const unsigned char* ref = cairo_image_surface_get_data(theirs);
        const int refStride = cairo_image_surface_get_stride(theirs);
        int differing = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
            {
                uint32_t a = 0, b = 0;
                // Each side steps by its own stride, as the two surfaces need not pad their rows
                // alike.
                std::memcpy(&a, mine + y * stride + x * 4, 4);
                std::memcpy(&b, ref + y * refStride + x * 4, 4);
                // The top byte of an RGB24 pixel carries no meaning, so it is set to opaque before
                // the comparison.
                if (c.format == CAIRO_FORMAT_RGB24) b |= 0xFF000000u;
                // Counting the differences gives one failure with a total instead of a message for
                // each pixel.
                differing += a != b;
            }
        EXPECT_EQ(differing, 0);
        bitmap->unlockPixels();
        bitmap->forget();
        cairo_surface_destroy(theirs);
    }
}
