// The three ways a bitmap draws, each with a source offset, and images found by
// resource id.
#include "gui/KvDrawing.h"
#include "gui/base/CBitmap.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvResources.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A 4 x 4 bitmap: left half opaque red, right half half-transparent blue.
CBitmap* makeBitmap()
{
    auto* b = new CBitmap(4, 4);
    int32_t stride = 0;
    uint8_t* p = b->lockPixels(stride);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            uint8_t* px = p + y * stride + x * 4;
            if (x < 2)
                px[0] = 0, px[1] = 0, px[2] = 255, px[3] = 255;
            else
                px[0] = 128, px[1] = 0, px[2] = 0, px[3] = 128;
        }
    b->unlockPixels();
    return b;
}

/// Sets every pixel of b to colour(x, y): bytes B, G, R, A, premultiplied.
template <typename Colour> void fillPixels(CBitmap& b, Colour colour)
{
    int32_t stride = 0;
    uint8_t* p = b.lockPixels(stride);
    for (int32_t y = 0; y < b.getHeight(); ++y)
        for (int32_t x = 0; x < b.getWidth(); ++x)
        {
            const std::array<uint8_t, 4> c = colour(x, y);
            std::memcpy(p + y * stride + x * 4, c.data(), 4);
        }
    b.unlockPixels();
}
} // namespace

TEST(CBitmap, DrawBlendsWithTheImagesAlpha)
{
    CBitmap* b = makeBitmap();
    COffscreenContext onWhite(10, 10, kWhiteCColor), onClear(10, 10, kTransparentCColor);
    b->draw(&onWhite, CRect(0, 0, 10, 10));
    b->drawTransparent(&onClear, CRect(0, 0, 10, 10));
    EXPECT_EQ(onWhite.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(onWhite.pixel(3, 0), 0xFF7F7FFFu); // blue over white
    EXPECT_EQ(onClear.pixel(3, 0), 0x80000080u); // onto nothing: the image as it is
    EXPECT_EQ(onWhite.pixel(4, 0), 0xFFFFFFFFu); // outside the image: untouched
    b->forget();
}

TEST(CBitmap, SourceOffsetSelectsThePart)
{
    CBitmap* b = makeBitmap();
    COffscreenContext ctx(10, 10, kTransparentCColor);
    b->draw(&ctx, CRect(5, 5, 9, 9), CPoint(2, 0));
    EXPECT_EQ(ctx.pixel(5, 5), 0x80000080u);
    EXPECT_EQ(ctx.pixel(7, 5), 0u); // the source ends after two columns
    b->forget();
}

TEST(CBitmap, AlphaBlendScalesTheImagesAlpha)
{
    CBitmap* b = makeBitmap();
    COffscreenContext ctx(10, 10, kBlackCColor);
    b->drawAlphaBlend(&ctx, CRect(0, 0, 4, 4), CPoint(), 128);
    const uint32_t red = (ctx.pixel(0, 0) >> 16) & 0xFF;
    EXPECT_NEAR(red, 128, 1);
    b->drawAlphaBlend(&ctx, CRect(0, 5, 4, 9), CPoint(), 0);
    EXPECT_EQ(ctx.pixel(0, 5), 0xFF000000u);
    b->forget();
}

TEST(CBitmap, ResourcesLoadByIdAndBadDataDoesNot)
{
    // A PNG of one opaque green pixel.
    static const unsigned char kGreenPng[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
        0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9C, 0x63, 0x60, 0xF8, 0xCF, 0x00, 0x00, 0x02, 0x02, 0x01, 0x00, 0x7B, 0x09, 0x81,
        0x78, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    static const unsigned char kTruncated[] = {0x89, 0x50, 0x4E, 0x47};
    static const KvResource table[] = {{9001, kGreenPng, sizeof kGreenPng},
                                       {9002, kTruncated, sizeof kTruncated}};
    kvRegisterResources(table, 2);
    CBitmap good(9001), bad(9002), missing(9003);
    ASSERT_TRUE(good.isLoaded());
    EXPECT_EQ(good.getWidth(), 1);
    COffscreenContext ctx(1, 1);
    good.draw(&ctx, CRect(0, 0, 1, 1));
    EXPECT_EQ(ctx.pixel(0, 0), 0xFF00FF00u);
    EXPECT_FALSE(bad.isLoaded());
    EXPECT_FALSE(missing.isLoaded());
    int32_t stride;
    EXPECT_EQ(missing.lockPixels(stride), nullptr);
}

void kvRegisterTestArt(); // generated at build time by ptartgen

TEST(CBitmap, GeneratedImagesLoadByIdAndPrivateCopiesTintAlone)
{
    kvRegisterTestArt();
    CBitmap* shared = new CBitmap(9100);
    CBitmap* copy = new CBitmap(9100); // loaded again from the same id
    ASSERT_TRUE(shared->isLoaded());
    EXPECT_EQ(shared->getWidth(), 8);
    EXPECT_EQ(shared->getHeight(), 8);
    COffscreenContext before(8, 8);
    shared->draw(&before, CRect(0, 0, 8, 8));
    EXPECT_EQ(before.pixel(7, 7), 0xFFFFFFFFu); // inside the quarter disc
    EXPECT_EQ(before.pixel(0, 0), 0u);          // the rounded-off corner

    // Tinting the copy leaves the shared image as it was.
    tintBitmap(copy, CColor{255, 0, 0, 255});
    COffscreenContext after(8, 8), tinted(8, 8);
    shared->draw(&after, CRect(0, 0, 8, 8));
    copy->draw(&tinted, CRect(0, 0, 8, 8));
    EXPECT_EQ(after.pixel(7, 7), 0xFFFFFFFFu);
    EXPECT_EQ(tinted.pixel(7, 7), 0xFFFE0000u);
    EXPECT_TRUE(CBitmap(9120).isLoaded());
    shared->forget();
    copy->forget();
}

// Tinting keeps every alpha and gives each colour byte color x alpha / 256; fully
// transparent pixels stay as they were. Every alpha, on widths that end on and off a
// group of four pixels.
TEST(CBitmap, TintGivesColourTimesAlphaOver256ForEveryAlpha)
{
    const CColor colours[] = {
        {255, 255, 255, 255}, {0, 0, 0, 255}, {127, 64, 200, 255}, {1, 254, 128, 17}};
    for (int32_t width : {256, 259, 3})
        for (const CColor& c : colours)
        {
            SCOPED_TRACE(std::to_string(width) + " wide, " + std::to_string(c.red) + " " +
                         std::to_string(c.green) + " " + std::to_string(c.blue));
            CBitmap b(width, 2);
            int32_t stride = 0;
            uint8_t* px = b.lockPixels(stride);
            ASSERT_NE(px, nullptr);
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < width; ++x)
                {
                    uint8_t* p = px + y * stride + x * 4;
                    const uint8_t a = uint8_t(x + y * 7);
                    p[3] = a;
                    // A transparent pixel with colour shows it is left alone.
                    for (int32_t i = 0; i < 3; ++i)
                        p[i] = a == 0 ? uint8_t(40 + i) : uint8_t((a * (i + 1)) / 3);
                }
            b.unlockPixels();
            const std::vector<uint8_t> before(px, px + size_t(stride) * 2);
            b.tint(c);
            px = b.lockPixels(stride);
            int32_t wrong = 0;
            for (int32_t y = 0; y < 2; ++y)
                for (int32_t x = 0; x < width; ++x)
                {
                    const uint8_t* was = before.data() + y * stride + x * 4;
                    const uint8_t* p = px + y * stride + x * 4;
                    const unsigned a = was[3];
                    const uint8_t want[4] = {a ? uint8_t(c.blue * a / 256) : was[0],
                                             a ? uint8_t(c.green * a / 256) : was[1],
                                             a ? uint8_t(c.red * a / 256) : was[2], was[3]};
                    wrong += std::memcmp(p, want, 4) != 0;
                }
            b.unlockPixels();
            EXPECT_EQ(wrong, 0);
        }
}

// A tinted embedded image keeps only its alpha and tints what each draw shows: every
// way of drawing gives the pixels of a full tinted copy, and so do its pixels when read.
TEST(CBitmap, ImagesTintedWhenDrawnMatchAFullTintedCopy)
{
    kvRegisterTestArt();
    const size_t bytesBefore = CBitmap::tintWhenDrawnBytes;
    CBitmap::tintWhenDrawnBytes = 0; // the test images are small
    struct Draw
    {
        const char* name;
        void (*draw)(CBitmap& b, CDrawContext& c);
    };
    const Draw draws[] = {
        {"whole", [](CBitmap& b, CDrawContext& c) { b.draw(&c, CRect(3, 2, 60, 60)); }},
        {"part at an offset",
         [](CBitmap& b, CDrawContext& c) { b.draw(&c, CRect(10, 10, 25, 17), CPoint(20, 30)); }},
        {"clipped",
         [](CBitmap& b, CDrawContext& c)
         {
             c.setClipRect(CRect(5, 9, 21, 14));
             b.draw(&c, CRect(0, 0, 60, 60));
         }},
        {"alpha blended",
         [](CBitmap& b, CDrawContext& c) { b.drawAlphaBlend(&c, CRect(1, 1, 40, 40), {}, 99); }},
        {"repeated",
         [](CBitmap& b, CDrawContext& c) { b.drawRepeatedAcross(&c, CRect(0, 4, 64, 40), 5); }},
        {"scaled",
         [](CBitmap& b, CDrawContext& c)
         {
             cairo_scale(c.cairo(), 1.5, 1.25);
             b.draw(&c, CRect(0, 0, 30, 30), CPoint(7, 3));
         }},
    };
    const CColor colours[] = {{255, 0, 0, 255}, {17, 200, 99, 255}};
    for (int32_t id : {9100, 9120})
        for (const Draw& d : draws)
        {
            SCOPED_TRACE(std::to_string(id) + ", " + d.name);
            CBitmap tinted(id);
            tintBitmap(&tinted, CColor{1, 2, 3, 255}); // replaced by the second colour
            // The reference: the same pixels in a blank image, tinted in full.
            CBitmap stored(id);
            CBitmap full(stored.getWidth(), stored.getHeight());
            COffscreenContext copy(stored.getWidth(), stored.getHeight());
            stored.draw(&copy, CRect(0, 0, stored.getWidth(), stored.getHeight()));
            fillPixels(full,
                       [&](int x, int y)
                       {
                           const uint8_t* p = copy.pixels() + y * copy.stride() + x * 4;
                           return std::array<uint8_t, 4>{p[0], p[1], p[2], p[3]};
                       });
            for (const CColor& c : colours)
            {
                tintBitmap(&tinted, c);
                tintBitmap(&full, c);
                COffscreenContext got(64, 64, CColor{40, 50, 60, 200});
                COffscreenContext want(64, 64, CColor{40, 50, 60, 200});
                d.draw(tinted, got);
                d.draw(full, want);
                EXPECT_EQ(std::memcmp(got.pixels(), want.pixels(), size_t(want.stride()) * 64), 0);
            }
            tinted.isOpaque(); // decoded, if no draw above showed a pixel of it
            EXPECT_TRUE(tinted.tintsWhenDrawn());
            int32_t stride = 0, fullStride = 0;
            const uint8_t* read = tinted.lockPixels(stride);
            const uint8_t* wanted = full.lockPixels(fullStride);
            ASSERT_NE(read, nullptr);
            EXPECT_FALSE(tinted.tintsWhenDrawn());
            for (int32_t y = 0; y < full.getHeight(); ++y)
                EXPECT_EQ(std::memcmp(read + y * stride, wanted + y * fullStride,
                                      size_t(full.getWidth()) * 4),
                          0);
        }
    CBitmap::tintWhenDrawnBytes = bytesBefore;
}

TEST(CBitmap, RepeatedDrawsEqualOneDrawPerRepeat)
{
    // 3 x 4 with a different, partly transparent colour in every pixel.
    CBitmap tile(3, 4);
    fillPixels(
        tile,
        [](int x, int y)
        {
            const auto a = uint8_t(60 + 40 * x + 10 * y);
            return std::array<uint8_t, 4>{uint8_t(a / 3), uint8_t(a / 2), uint8_t(a / 4 * y), a};
        });
    EXPECT_FALSE(tile.isOpaque());

    COffscreenContext grey(20, 12, CColor{90, 90, 90, 255}),
        oneByOne(20, 12, CColor{90, 90, 90, 255});
    // A clip cuts the run on the left, and only the image's rows from 1 are drawn.
    grey.setClipRect(CRect(2, 0, 20, 12));
    oneByOne.setClipRect(CRect(2, 0, 20, 12));
    tile.drawRepeatedAcross(&grey, CRect(1, 2, 15, 12), 1);
    for (int32_t x = 1; x < 15; x += 3)
        tile.draw(&oneByOne, CRect(x, 2, std::min(x + 3, 15), 12), CPoint(0, 1));
    tile.drawRepeatedDown(&grey, CRect(16, 1, 20, 11));
    for (int32_t y = 1; y < 11; y += 4)
        tile.draw(&oneByOne, CRect(16, y, 20, std::min(y + 4, 11)));
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 20; ++x)
            ASSERT_EQ(grey.pixel(x, y), oneByOne.pixel(x, y)) << x << "," << y;
    EXPECT_EQ(grey.pixel(1, 3), 0xFF5A5A5Au);  // left of the clip
    EXPECT_EQ(grey.pixel(5, 6), 0xFF5A5A5Au);  // below the image's last row
    EXPECT_EQ(grey.pixel(19, 5), 0xFF5A5A5Au); // right of the image's one column
}

TEST(CBitmap, OpaqueImagesDrawAsTheyWouldBlend)
{
    CBitmap image(4, 4);
    int32_t stride = 0;
    uint8_t* p = image.lockPixels(stride);
    for (int i = 0; i < 16; ++i)
        p[(i / 4) * stride + (i % 4) * 4 + 0] = uint8_t(16 * i),
                                           p[(i / 4) * stride + (i % 4) * 4 + 3] = 255;
    image.unlockPixels();
    EXPECT_TRUE(image.isOpaque());

    COffscreenContext ctx(8, 8, kWhiteCColor);
    image.draw(&ctx, CRect(2, 2, 8, 8), CPoint(1, 1));
    EXPECT_EQ(ctx.pixel(2, 2), 0xFF000050u); // the image's (1, 1)
    EXPECT_EQ(ctx.pixel(4, 4), 0xFF0000F0u);
    EXPECT_EQ(ctx.pixel(5, 5), 0xFFFFFFFFu); // past the image: untouched
    EXPECT_EQ(ctx.pixel(1, 1), 0xFFFFFFFFu);

    // One pixel made see-through: it blends again.
    p = image.lockPixels(stride);
    p[3] = 0;
    image.unlockPixels();
    EXPECT_FALSE(image.isOpaque());
    COffscreenContext red(4, 4, CColor{255, 0, 0, 255});
    image.draw(&red, CRect(0, 0, 4, 4));
    EXPECT_EQ(red.pixel(0, 0) & 0x00FF0000u, 0x00FF0000u);
}

TEST(CBitmap, DirectPaintsGiveCairosOwnPixels)
{
    // A translucent gradient and an opaque one, drawn every way the editor draws them:
    // offsets, clips, a moved origin, runs, edges past the target, blends with alpha.
    CBitmap soft(7, 5), solid(6, 4);
    fillPixels(soft,
               [](int x, int y)
               {
                   const auto a = uint8_t(20 + 33 * x + 7 * y);
                   return std::array<uint8_t, 4>{uint8_t(a * x / 7), uint8_t(a / 2),
                                                 uint8_t(a * y / 5), a};
               });
    fillPixels(solid,
               [](int x, int y) {
                   return std::array<uint8_t, 4>{uint8_t(40 * x), uint8_t(60 * y), 99, 255};
               });
    ASSERT_TRUE(solid.isOpaque());

    const auto paintAll = [&](COffscreenContext& c)
    {
        soft.draw(&c, CRect(3, 3, 12, 9));
        soft.draw(&c, CRect(-2, -1, 4, 3), CPoint(1, 2));    // off the top left
        solid.draw(&c, CRect(28, 20, 40, 30), CPoint(2, 1)); // off the bottom right
        soft.drawTransparent(&c, CRect(10, 10, 20, 14));
        soft.drawAlphaBlend(&c, CRect(12, 2, 19, 7), CPoint(), 140);
        c.setClipRect(CRect(5, 5, 25, 18));
        solid.draw(&c, CRect(2, 8, 9, 12));
        soft.drawRepeatedAcross(&c, CRect(1, 12, 30, 16), 1);
        solid.drawRepeatedDown(&c, CRect(20, 0, 24, 30));
        c.setOffset(CPoint(3, -2));
        soft.draw(&c, CRect(6, 9, 13, 14), CPoint(0, 1));
        solid.drawRepeatedAcross(&c, CRect(0, 18, 27, 22));
        c.resetClipRect();
        soft.drawRepeatedDown(&c, CRect(25, -3, 32, 26));
        c.setOffset(CPoint());
    };
    COffscreenContext direct(30, 24, CColor{70, 130, 30, 255}),
        cairo(30, 24, CColor{70, 130, 30, 255});
    paintAll(direct);
    CBitmap::directPaints = false;
    paintAll(cairo);
    CBitmap::directPaints = true;
    for (int32_t y = 0; y < 24; ++y)
        for (int32_t x = 0; x < 30; ++x)
            ASSERT_EQ(direct.pixel(x, y), cairo.pixel(x, y)) << x << "," << y;
}
