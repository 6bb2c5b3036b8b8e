// The store of decoded images: one decode per image for the whole process, whichever
// thread asks first, and bitmaps of the same id that write get copies of their own.
#include "gui/base/CBitmap.h"
#include "gui/base/KvImageStore.h"
#include "gui/base/KvResources.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
// A PNG of w x h, half transparent, made here so no other test has decoded its bytes.
std::vector<unsigned char> makePng(int w, int h)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_set_source_rgba(cr, 0.2, 0.6, 0.9, 0.5);
    cairo_paint(cr);
    cairo_destroy(cr);
    std::vector<unsigned char> out;
    cairo_surface_write_to_png_stream(
        s,
        [](void* closure, const unsigned char* data, unsigned int length)
        {
            auto* v = static_cast<std::vector<unsigned char>*>(closure);
            v->insert(v->end(), data, data + length);
            return CAIRO_STATUS_SUCCESS;
        },
        &out);
    cairo_surface_destroy(s);
    return out;
}
} // namespace

TEST(KvImageStore, ManyThreadsAskingAtOnceGetOneDecode)
{
    const std::vector<unsigned char> png = makePng(300, 200);
    const uint64_t before = kvStoredImageDecodes();
    std::vector<cairo_surface_t*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&, i] { seen[i] = kvStoredImage(png.data(), png.size()).surface; });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(kvStoredImageDecodes(), before + 1);
    ASSERT_NE(seen[0], nullptr);
    for (cairo_surface_t* s : seen)
        EXPECT_EQ(s, seen[0]);
    EXPECT_EQ(cairo_image_surface_get_width(seen[0]), 300);
    EXPECT_FALSE(kvStoredImage(png.data(), png.size()).opaque);
}

TEST(KvImageStore, BitmapsShareUntilOneWritesAndReadTheHeaderOnly)
{
    static const std::vector<unsigned char> png = makePng(16, 8);
    static const KvResource table[] = {{9301, png.data(), png.size()}};
    kvRegisterResources(table, 1);
    const uint64_t before = kvStoredImageDecodes();
    CBitmap a(9301), b(9301);
    // Made, sized and counted as loaded without a decode.
    EXPECT_TRUE(a.isLoaded());
    EXPECT_EQ(a.getWidth(), 16);
    EXPECT_EQ(a.getHeight(), 8);
    EXPECT_FALSE(kvImageDecoded(png.data()));
    EXPECT_EQ(kvStoredImageDecodes(), before);

    EXPECT_EQ(a.getSurface(), b.getSurface()); // one decode, the same pixels
    EXPECT_EQ(kvStoredImageDecodes(), before + 1);
    int32_t stride = 0;
    uint8_t* pixels = b.lockPixels(stride);
    ASSERT_NE(pixels, nullptr);
    EXPECT_FALSE(b.sharesStoredPixels());
    const uint8_t was = pixels[0];
    pixels[0] = uint8_t(was + 1);
    b.unlockPixels();
    EXPECT_TRUE(a.sharesStoredPixels());
    int32_t strideA = 0;
    CBitmap c(9301); // a later bitmap still sees the decoded image, not b's change
    EXPECT_EQ(c.lockPixels(strideA)[0], was);
    c.unlockPixels();
    EXPECT_EQ(kvStoredImageDecodes(), before + 1);
}

void kvRegisterTestArt(); // generated at build time by ptartgen, in the pixel form

// The generated images come in the pixel form: its header sizes the bitmap before any
// decode, and bytes whose stream does not fill exactly the rows the header gives decode to
// nothing, never to a part of an image.
TEST(KvImageStore, ThePixelFormDecodesOnlyWhenItsStreamFillsItsHeader)
{
    kvRegisterTestArt();
    const KvResource* knob = kvFindResource(9120); // 48 x 48, soft edge
    ASSERT_NE(knob, nullptr);
    const std::vector<unsigned char> good(knob->data, knob->data + knob->size);
    ASSERT_EQ(std::string(good.begin(), good.begin() + 4), "KvPx");
    int32_t w = 0, h = 0;
    ASSERT_TRUE(kvImageSize(good.data(), good.size(), w, h));
    EXPECT_EQ(w, 48);
    EXPECT_EQ(h, 48);
    bool opaque = true;
    cairo_surface_t* s = kvDecodeImage(good.data(), good.size(), &opaque);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(opaque);
    const uint8_t* px = cairo_image_surface_get_data(s);
    const int32_t stride = cairo_image_surface_get_stride(s);
    EXPECT_EQ(px[0 * stride + 0 * 4 + 3], 0);      // outside the disc
    EXPECT_EQ(px[24 * stride + 10 * 4 + 3], 0xFF); // on the face
    cairo_surface_destroy(s);

    struct Damage
    {
        const char* what;
        std::function<void(std::vector<unsigned char>&)> apply;
    };
    const Damage cases[] = {
        {"stream cut by one byte", [](auto& b) { b.pop_back(); }},
        {"header only", [](auto& b) { b.resize(kvPixelImageHeader); }},
        {"a byte after the stream", [](auto& b) { b.push_back(0); }},
        {"one row more in the header", [](auto& b) { ++b[8]; }},
        {"one row less in the header", [](auto& b) { --b[8]; }},
        {"one column more in the header", [](auto& b) { ++b[4]; }},
        {"no width", [](auto& b) { b[4] = 0; }},
    };
    // The store keys its images by address: damaged bytes live as long as the process, so
    // no later image at the same address meets their entry.
    static std::vector<std::vector<unsigned char>> damaged(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const Damage& d = cases[i];
        SCOPED_TRACE(d.what);
        std::vector<unsigned char>& bytes = damaged[i];
        bytes = good;
        d.apply(bytes);
        EXPECT_EQ(kvDecodeImage(bytes.data(), bytes.size()), nullptr);
        EXPECT_EQ(kvStoredImage(bytes.data(), bytes.size()).surface, nullptr);
    }
}
