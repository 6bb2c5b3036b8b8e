// The window's scalers against a plain reference resampling, byte for byte, and the
// repaint of damaged parts: a partial repaint leaves the same window image as a
// full one (no stale seams), at scales below and above 1.
#include "gui/base/CDrawContext.h"
#include "gui/base/CFrame.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/CView.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvScaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
// One 32-bit word a pixel and rows without gaps, which is why the stride is width times four.
struct Image
{
    int32_t width, height;
    std::vector<uint32_t> pixels;
    // The result points into the vector, so it is valid only while the image lives and its pixels
    // are not resized.
    KvPixelsIn in() const
    {
        return {reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4};
    }
    // Byte 0 is the lowest of the word and byte 3 the highest, which is also their order in memory
    // on a little-endian machine.
    uint8_t byte(int32_t x, int32_t y, int c) const
    {
        return uint8_t(pixels[size_t(y) * size_t(width) + size_t(x)] >> (8 * c));
    }
};

// A fixed seed gives the same image in each run, because the standard fixes the sequence of
// mt19937. All four bytes are random, so colours may exceed the alpha; the scalers are checked as
// plain byte arithmetic.
Image randomImage(int32_t w, int32_t h, uint32_t seed)
{
    std::mt19937 rng(seed);
    Image img{w, h, std::vector<uint32_t>(size_t(w) * size_t(h))};
    for (auto& p : img.pixels)
        p = rng();
    return img;
}

// The rule written out plainly, one pixel and one byte at a time.
std::vector<uint32_t> referenceScale(const Image& base, const KvWindowScale& s)
{
    std::vector<uint32_t> out(size_t(s.scaledWidth) * size_t(s.scaledHeight));
    // The steps come from the two actual sizes, not from 1 / scale, because the scaled size is a
    // whole number of pixels. For a base of 2 and a window of 3 the step is 0.667.
    const float stepX = float(base.width) / float(s.scaledWidth);
    const float stepY = float(base.height) / float(s.scaledHeight);
    for (int32_t y = 0; y < s.scaledHeight; ++y)
        for (int32_t x = 0; x < s.scaledWidth; ++x)
        {
            uint32_t value = 0;
            // Mode 0 copies pixel by pixel, so it needs a window as large as the base.
            if (s.mode == 0)
                value = base.pixels[size_t(y) * size_t(base.width) + size_t(x)];
            else if (s.mode == 1)
            {
                // Mode 1 repeats each base pixel in a k x k block: at scale 2, window column 5
                // reads base column 5 / 2 = 2.
                const int32_t k = int32_t(s.scale);
                value = base.pixels[size_t(y / k) * size_t(base.width) + size_t(x / k)];
            }
            else
            {
                // Mode 2 blends the four base pixels around the window pixel's position. From a
                // base of 2 to a window of 3, x = 2 lies at u = 1.333, so iu is 1 and fu is 0.333.
                const float u = float(x) * stepX, v = float(y) * stepY;
                const int32_t iu = std::min(int32_t(u), base.width - 1);
                const int32_t iv = std::min(int32_t(v), base.height - 1);
                const float fu = u - float(iu), fv = v - float(iv);
                // Past the last column or row the edge pixel stands in for its missing neighbour.
                // In the example above iu + 1 = 2 is cut back to 1, and both samples are the same
                // pixel.
                const int32_t iu1 = std::min(iu + 1, base.width - 1);
                const int32_t iv1 = std::min(iv + 1, base.height - 1);
                // Each weight is rounded to 1/256 on its own, halves to even in the default
                // rounding mode. With fu = fv = 1/3 they are 114, 57, 57 and 28. The brackets fix
                // the order of the float products; another order can round differently, and the
                // comparison is byte for byte.
                const int32_t w00 = int32_t(std::nearbyint((256.0f * (1.0f - fv)) * (1.0f - fu)));
                const int32_t w10 = int32_t(std::nearbyint((256.0f * (1.0f - fv)) * fu));
                const int32_t w01 = int32_t(std::nearbyint((256.0f * fv) * (1.0f - fu)));
                const int32_t w11 = int32_t(std::nearbyint((256.0f * fv) * fu));
                for (int c = 0; c < 4; ++c)
                {
                    const int32_t sum = w00 * base.byte(iu, iv, c) + w10 * base.byte(iu1, iv, c) +
                                        w01 * base.byte(iu, iv1, c) + w11 * base.byte(iu1, iv1, c);
                    // The division truncates, and the clamp keeps a byte from spilling into the
                    // next one above it in the word.
                    value |= uint32_t(std::min(sum / 256, 255)) << (8 * c);
                }
            }
            out[size_t(y) * size_t(s.scaledWidth) + size_t(x)] = value;
        }
    return out;
}

std::vector<uint32_t> scaleWhole(const Image& base, const KvWindowScale& s)
{
    // The fill value makes a pixel the scaler never wrote show up as a difference.
    std::vector<uint32_t> out(size_t(s.scaledWidth) * size_t(s.scaledHeight), 0xDEADBEEF);
    kvScaleRect(base.in(), s, CRect(0, 0, s.scaledWidth, s.scaledHeight),
                {reinterpret_cast<uint8_t*>(out.data()), s.scaledWidth * 4, CPoint()});
    return out;
}

// The 2 x 2 box step written out plainly.
Image referenceHalve(const Image& src)
{
    // Odd sizes round up so that the last column and row are kept: 211 x 97 becomes 106 x 49.
    Image half{(src.width + 1) / 2, (src.height + 1) / 2, {}};
    half.pixels.resize(size_t(half.width) * size_t(half.height));
    for (int32_t y = 0; y < half.height; ++y)
        for (int32_t x = 0; x < half.width; ++x)
        {
            // At an odd edge the last column or row is counted twice. With width 211, x = 105
            // reads column 210 and min(211, 210) = 210 again.
            const int32_t x1 = std::min(2 * x + 1, src.width - 1);
            const int32_t y1 = std::min(2 * y + 1, src.height - 1);
            uint32_t value = 0;
            for (int c = 0; c < 4; ++c)
            {
                const int sum = src.byte(2 * x, 2 * y, c) + src.byte(x1, 2 * y, c) +
                                src.byte(2 * x, y1, c) + src.byte(x1, y1, c);
                // Adding 2 rounds to the nearest value: one 255 among three zeros gives 257 / 4 =
                // 64. Four times 255 gives 1022 / 4 = 255, so no clamp is needed.
                value |= uint32_t((sum + 2) / 4) << (8 * c);
            }
            half.pixels[size_t(y) * size_t(half.width) + size_t(x)] = value;
        }
    return half;
}

// What the window shows: at or below half size the base halved until the remaining
// scale is above 0.5, then the bilinear rule from the smallest half.
std::vector<uint32_t> referenceWindow(const Image& base, const KvWindowScale& s)
{
    // Above half size nothing is halved and the window is the plain scaling of the base.
    if (s.scale > 0.5f) return referenceScale(base, s);
    Image half = base;
    // At 0.45 one halving leaves 0.9; at 0.25 two leave 1.0. Exactly 0.5 is still halved. The
    // scale must be positive, since doubling zero or less would never end the loop.
    for (float remaining = s.scale; remaining <= 0.5f; remaining *= 2.0f)
        half = referenceHalve(half);
    // Only the source shrinks; the window keeps its size, so the steps adapt to the smaller image.
    // A base 256 wide at 0.5 is halved to 128 for a window of 128, which gives a step of 1.
    KvWindowScale fromHalf = s;
    fromHalf.baseWidth = half.width;
    fromHalf.baseHeight = half.height;
    fromHalf.mode = 2;
    return referenceScale(half, fromHalf);
}

// Takes the same path as a window with a new scaler: set the scale, report damage, then scale.
// takeDamage has to precede scaleRect, because it brings the halves up to date with the base and
// scaleRect reads them.
std::vector<uint32_t> windowWhole(const Image& base, const KvWindowScale& s)
{
    KvWindowScaler scaler;
    scaler.set(s);
    // The damage is a single pixel on purpose. A scaler that has just been set has no halves yet,
    // so it must answer with the whole window when it halves at all.
    const CRect first = scaler.takeDamage(base.in(), CRect(0, 0, 1, 1));
    if (scaler.halvings() > 0)
    {
        // The first damage halves it all.
        EXPECT_EQ(first, CRect(0, 0, s.scaledWidth, s.scaledHeight));
    }
    std::vector<uint32_t> out(size_t(s.scaledWidth) * size_t(s.scaledHeight), 0xDEADBEEF);
    scaler.scaleRect(base.in(), CRect(0, 0, s.scaledWidth, s.scaledHeight),
                     {reinterpret_cast<uint8_t*>(out.data()), s.scaledWidth * 4, CPoint()});
    return out;
}

size_t countDifferent(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i];
    // A difference in length counts too, so a missing part cannot pass as equal. The larger size
    // comes first because the sizes are unsigned and would wrap.
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}
} // namespace

TEST(KvScaler, BlitModeByScale)
{
    // Whole scales up to 6 in this list repeat pixels, while 7 is already blended. The last entry
    // is the float next above 1, which must not be taken for 1.
    const struct
    {
        float scale;
        int32_t mode;
    } cases[] = {{1.0f, 0}, {2.0f, 1},  {3.0f, 1}, {6.0f, 1},      {1.5f, 2},
                 {0.9f, 2}, {0.45f, 2}, {7.0f, 2}, {1.0000001f, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(kvBlitMode(c.scale), c.mode) << c.scale;
}

TEST(KvScaler, EachModeMatchesTheReferenceByteForByte)
{
    // An odd base size, so no scale divides it evenly.
    const Image base = randomImage(211, 97, 7);
    // 0.45 and 0.25 are compared with referenceScale and not with referenceWindow, because
    // kvScaleRect reads the base directly; halving belongs to KvWindowScaler.
    for (float scale : {0.9f, 1.0f, 1.5f, 2.0f, 0.45f, 1.3f, 0.25f})
    {
        const KvWindowScale s = KvWindowScale::make(scale, base.width, base.height);
        EXPECT_EQ(countDifferent(scaleWhole(base, s), referenceScale(base, s)), 0u)
            << "scale " << scale;
    }
}

// Partial repaints rest on this: a rectangle scaled alone must give the bytes it has in the whole
// image, wherever its edges fall.
TEST(KvScaler, AnyWindowRectangleGivesTheWholeImagesBytes)
{
    const Image base = randomImage(101, 67, 11);
    std::mt19937 rng(5);
    for (float scale : {0.9f, 1.0f, 1.5f, 2.0f, 3.0f})
    {
        const KvWindowScale s = KvWindowScale::make(scale, base.width, base.height);
        const auto whole = scaleWhole(base, s);
        for (int i = 0; i < 40; ++i)
        {
            const int32_t l = int32_t(rng() % uint32_t(s.scaledWidth));
            const int32_t t = int32_t(rng() % uint32_t(s.scaledHeight));
            // Beyond the window on purpose: nothing is written outside it.
            const CRect r(l, t, l + 1 + int32_t(rng() % 90), t + 1 + int32_t(rng() % 90));
            // The buffer starts as the finished image and only the part inside the window is
            // spoiled. After the call it must equal the whole again: a pixel left out keeps the
            // marker value, and a stray write with a wrong value shows as well.
            std::vector<uint32_t> part = whole;
            CRect inside = r;
            inside.bound(CRect(0, 0, s.scaledWidth, s.scaledHeight));
            for (int32_t y = inside.top; y < inside.bottom; ++y)
                for (int32_t x = inside.left; x < inside.right; ++x)
                    part[size_t(y) * size_t(s.scaledWidth) + size_t(x)] = 0x12345678;
            // Gets the unclipped rectangle, so the clipping under test is the scaler's own.
            kvScaleRect(base.in(), s, r,
                        {reinterpret_cast<uint8_t*>(part.data()), s.scaledWidth * 4, CPoint()});
            ASSERT_EQ(countDifferent(part, whole), 0u)
                << "scale " << scale << " rect " << l << "," << t << " " << r.width() << "x"
                << r.height();
        }
    }
}

TEST(KvScaler, CheckerAndUniformImages)
{
    // A 2 x 2 checker at 1.5 is a 3 x 3 image.
    Image checker{2, 2, {0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF}};
    const KvWindowScale s = KvWindowScale::make(1.5f, 2, 2);
    ASSERT_EQ(s.scaledWidth, 3);
    const auto scaled = scaleWhole(checker, s);
    EXPECT_EQ(scaled, referenceScale(checker, s));
    // Window pixel (0, 0) falls exactly on the first base pixel, with weight 256 and three zero
    // weights.
    EXPECT_EQ(scaled[0], 0xFFFFFFFFu);
    EXPECT_EQ(scaled[8], 0xFFFFFFFFu); // the last column and row replicate the edge

    // Weights sum to 256 give or take one, and a sum is clamped at 255.
    for (uint32_t v : {0x00000000u, 0xFFFFFFFFu, 0x80C83219u})
        for (float scale : {0.9f, 1.5f, 1.7f})
        {
            Image flat{64, 40, std::vector<uint32_t>(64 * 40, v)};
            const KvWindowScale fs = KvWindowScale::make(scale, 64, 40);
            for (uint32_t p : scaleWhole(flat, fs))
                for (int c = 0; c < 4; ++c)
                {
                    const int in = int(v >> (8 * c)) & 0xFF, out = int(p >> (8 * c)) & 0xFF;
                    // The bounds allow a weight sum of 255 to 257. For 200 they are 200 * 255 /
                    // 256 = 199 and 200 * 257 / 256 = 200; for 255 they are 254 and 255.
                    ASSERT_GE(out, in * 255 / 256) << scale;
                    ASSERT_LE(out, std::min(255, in * 257 / 256)) << scale;
                }
        }
}

TEST(KvScaler, DamageAndWideningRules)
{
    const KvWindowScale s15 = KvWindowScale::make(1.5f, 2048, 1440);
    // Times 1.5 the edges are 15 and 30, and the result reaches two pixels further left and up and
    // one further right and down. The margin is needed because blending reads neighbours: window
    // pixel 14 lies at 9.33 and mixes base pixels 9 and 10, so it changes with base pixel 10.
    EXPECT_EQ(kvWindowDamage(CRect(10, 10, 20, 20), s15), CRect(13, 13, 31, 31));
    EXPECT_EQ(kvWindowDamage(CRect(0, 0, 5, 5), s15), CRect(0, 0, 9, 9)); // no negative side
    EXPECT_EQ(kvWindowDamage(CRect(2040, 1430, 2048, 1440), s15),
              CRect(3058, 2143, 3072, 2160)); // clamped to the window
    const KvWindowScale s2 = KvWindowScale::make(2.0f, 2048, 1440);
    // Whole scales read no neighbours, so the edges are just multiplied, without a margin.
    EXPECT_EQ(kvWindowDamage(CRect(10, 10, 20, 20), s2), CRect(20, 20, 40, 40));
    const KvWindowScale s1 = KvWindowScale::make(1.0f, 2048, 1440);
    EXPECT_EQ(kvWindowDamage(CRect(10, 10, 20, 20), s1), CRect(10, 10, 20, 20));

    CRect source;
    // Left and top go down to a multiple of 2 and right and bottom go up, so no block is cut. The
    // source is the widened rectangle divided by 2.
    EXPECT_EQ(kvWidenToMultiple(CRect(3, 5, 101, 99), 2, source), CRect(2, 4, 102, 100));
    EXPECT_EQ(source, CRect(1, 2, 51, 50));

    // The second argument is the inverse of the scale. 301 / 1.5 is 200.67 and 151 / 1.5 is
    // 100.67, and both are rounded down to the base pixel under the point.
    EXPECT_EQ(kvWindowToBase(CPoint(301, 151), 1.0f / 1.5f), CPoint(200, 100));
    EXPECT_EQ(kvWindowToBase(CPoint(301, 151), 1.0f), CPoint(301, 151));
}

namespace
{
// A view whose colour noise changes on demand, to repaint one part of the frame.
class Noise : public CView
{
public:
    explicit Noise(const CRect& r) : CView(r) {}
    void draw(CDrawContext* c) override
    {
        // The colour depends only on the seed and the position, so a repaint without a new seed
        // gives the same colour, while tiles in different places differ.
        std::mt19937 rng(seed + uint32_t(size.left * 31 + size.top));
        c->setFillColor(CColor{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255});
        c->drawRect(size, KvDrawStyle::Filled);
    }
    // Changing it does not repaint by itself; the caller has to invalidate the view's rectangle.
    uint32_t seed = 1;
};
} // namespace

TEST(KvScaler, PartialRepaintsLeaveNoSeams)
{
    // Odd tile sides put damage edges on odd base pixels, inside a 2 x 2 block.
    const struct
    {
        float scale;
        int32_t tileWidth, tileHeight;
    } cases[] = {{0.45f, 30, 20}, {0.9f, 30, 20},  {1.5f, 30, 20},  {2.0f, 30, 20}, {1.3f, 30, 20},
                 {0.5f, 23, 13},  {0.45f, 23, 13}, {0.25f, 23, 13}, {0.3f, 23, 13}};
    for (const auto& c : cases)
    {
        CFrame frame(CRect(0, 0, 300, 200), nullptr);
        std::vector<Noise*> tiles;
        // The loops run until the frame is covered, so the last tiles may stick out: with 23 x 13
        // tiles the last one starts at (299, 195) in a frame of 300 x 200.
        for (int32_t y = 0; y < 200; y += c.tileHeight)
            for (int32_t x = 0; x < 300; x += c.tileWidth)
            {
                tiles.push_back(new Noise(CRect(x, y, x + c.tileWidth, y + c.tileHeight)));
                frame.addView(tiles.back());
            }
        auto owned = std::make_unique<KvHeadlessWindow>();
        // open takes over the window, so a plain pointer is kept for reading its image afterwards.
        KvHeadlessWindow* window = owned.get();
        const KvWindowScale s = KvWindowScale::make(c.scale, 300, 200);
        ASSERT_TRUE(window->prepareScale(s));
        frame.open(std::move(owned));
        window->setScale(s);
        frame.idle();
        std::mt19937 rng(3);
        for (int round = 0; round < 20; ++round)
        {
            Noise* tile = tiles[rng() % tiles.size()];
            // The seed changes first, then the tile is invalidated, and idle repaints. An idle in
            // each round keeps the repaints separate, so that no two damaged tiles are merged into
            // one larger repaint.
            tile->seed += 1;
            frame.invalidRect(tile->getViewSize());
            frame.idle();
        }
        COffscreenContext* back = frame.getBackBuffer();
        Image base{300, 200, std::vector<uint32_t>(300 * 200)};
        // Copied row by row, because the back buffer's stride need not be 300 * 4.
        for (int32_t y = 0; y < 200; ++y)
            std::memcpy(&base.pixels[size_t(y) * 300], back->pixels() + y * back->stride(),
                        300 * 4);
        // The window's image, pieced together from twenty partial repaints, is held against one
        // fresh scaling of the final base. A seam left by any round that later ones did not cover
        // would be counted.
        EXPECT_EQ(countDifferent(window->scaled, windowWhole(base, s)), 0u)
            << "scale " << c.scale << " tiles " << c.tileWidth << "x" << c.tileHeight;
    }
}

TEST(KvScaler, HalvingMatchesTheBoxReference)
{
    // 0.26 is halved once, since 0.52 is above a half, and 0.25 twice, since 0.5 is not. Zero and
    // negative scales must give no halvings, not an endless doubling.
    const struct
    {
        float scale;
        int32_t halvings;
    } counts[] = {{2.0f, 0},  {0.9f, 0},  {0.51f, 0},  {0.5f, 1}, {0.45f, 1}, {0.26f, 1},
                  {0.25f, 2}, {0.24f, 2}, {0.125f, 3}, {0.0f, 0}, {-1.0f, 0}};
    for (const auto& c : counts)
        EXPECT_EQ(KvWindowScaler::halvings(c.scale), c.halvings) << c.scale;

    std::mt19937 rng(9);
    // An odd size, an even size, and a single pixel, which halves to itself.
    for (const auto& size : {std::pair{211, 97}, std::pair{64, 40}, std::pair{1, 1}})
    {
        const Image src = randomImage(size.first, size.second, 13);
        const Image half = referenceHalve(src);
        std::vector<uint32_t> whole(half.pixels.size(), 0xDEADBEEF);
        kvHalveRect(src.in(), CRect(0, 0, half.width, half.height),
                    {reinterpret_cast<uint8_t*>(whole.data()), half.width * 4, CPoint()});
        EXPECT_EQ(countDifferent(whole, half.pixels), 0u) << size.first << "x" << size.second;
        // A part, at odd and even edges, writes its own pixels and nothing else.
        for (int i = 0; i < 30; ++i)
        {
            const int32_t l = int32_t(rng() % uint32_t(half.width));
            const int32_t t = int32_t(rng() % uint32_t(half.height));
            // Unlike the scaler's rectangles, these are cut to the half image before the call, so
            // no clipping is asked of kvHalveRect.
            const CRect r(l, t, std::min(half.width, l + 1 + int32_t(rng() % 40)),
                          std::min(half.height, t + 1 + int32_t(rng() % 40)));
            // The same trick as for the scaler: spoil only the rectangle, redo it, and expect the
            // complete half image back.
            std::vector<uint32_t> part = half.pixels;
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x)
                    part[size_t(y) * size_t(half.width) + size_t(x)] = 0x12345678;
            kvHalveRect(src.in(), r,
                        {reinterpret_cast<uint8_t*>(part.data()), half.width * 4, CPoint()});
            ASSERT_EQ(countDifferent(part, half.pixels), 0u) << l << "," << t;
        }
    }
}

TEST(KvScaler, TheWindowMatchesItsReferenceAtEveryScale)
{
    // At or below half size: the halves, then the bilinear rule; above: today's bytes.
    for (const auto& size : {std::pair{211, 97}, std::pair{256, 180}})
    {
        const Image base = randomImage(size.first, size.second, 17);
        for (float scale : {0.5f, 0.45f, 0.3f, 0.25f, 0.125f})
        {
            const KvWindowScale s = KvWindowScale::make(scale, base.width, base.height);
            EXPECT_EQ(countDifferent(windowWhole(base, s), referenceWindow(base, s)), 0u)
                << size.first << " at " << scale;
        }
        // Above half size the window scaler has to give exactly what kvScaleRect gives from the
        // base.
        for (float scale : {0.51f, 0.9f, 1.0f, 1.3f, 1.5f, 2.0f, 3.0f})
        {
            const KvWindowScale s = KvWindowScale::make(scale, base.width, base.height);
            EXPECT_EQ(countDifferent(windowWhole(base, s), scaleWhole(base, s)), 0u)
                << size.first << " at " << scale;
        }
    }
}

TEST(KvScaler, ThinLinesSurviveAtHalfSizeAndBelow)
{
    // A 1-px line, dark on light and light on dark, on odd (and even) rows and columns.
    for (const auto& colours : {std::pair{0xFFFFFFFFu, 0xFF000000u}, {0xFF202020u, 0xFFF0F0F0u}})
        for (float scale : {0.5f, 0.45f, 0.25f})
            for (int32_t at = 101; at < 125; ++at)
            {
                Image base{300, 200, std::vector<uint32_t>(300 * 200, colours.first)};
                for (int32_t i = 0; i < 300; ++i)
                    base.pixels[size_t(at) * 300 + size_t(i)] = colours.second; // row
                for (int32_t i = 0; i < 200; ++i)
                    base.pixels[size_t(i) * 300 + size_t(at)] = colours.second; // column
                const KvWindowScale s = KvWindowScale::make(scale, 300, 200);
                const auto shown = windowWhole(base, s);
                const int background = int(colours.first & 0xFF);
                // At least a fifth of the line's own contrast: a quarter at 0.25, and at
                // 0.45 half of it spread over two window pixels (at worst 0.22).
                const int margin = std::abs(int(colours.second & 0xFF) - background) / 5;
                // Only the lowest byte is compared, which is enough because both colours of each
                // pair are grey.
                auto contrast = [&](int32_t x, int32_t y) {
                    return std::abs(
                        int(shown[size_t(y) * size_t(s.scaledWidth) + size_t(x)] & 0xFF) -
                        background);
                };
                // Where the line falls in the window: 101 at 0.45 is 45.45, so 45. The searches
                // below look two pixels to either side, and the chosen positions keep them inside
                // the window.
                const int32_t near = int32_t(float(at) * scale);
                // Along the column (rows away from the row line) and along the row.
                for (int32_t y = 0; y < s.scaledHeight; y += 7)
                {
                    // Pixels close to the crossing line are skipped, as its contrast would hide a
                    // gap in the line being followed.
                    if (std::abs(y - near) < 3) continue;
                    int best = 0;
                    // The strongest pixel across the line counts, since filtering may shift the
                    // line or spread it over two pixels.
                    for (int32_t x = near - 2; x <= near + 2; ++x)
                        best = std::max(best, contrast(x, y));
                    ASSERT_GE(best, margin) << "column " << at << " at " << scale << " row " << y;
                }
                for (int32_t x = 0; x < s.scaledWidth; x += 7)
                {
                    if (std::abs(x - near) < 3) continue;
                    int best = 0;
                    for (int32_t y = near - 2; y <= near + 2; ++y)
                        best = std::max(best, contrast(x, y));
                    ASSERT_GE(best, margin) << "row " << at << " at " << scale << " column " << x;
                }
                if (scale == 0.5f && at % 2 == 1)
                {
                    // The bilinear pass alone reads only even rows and columns.
                    const auto skipped = scaleWhole(base, s);
                    // At 0.5 the step is exactly 2 and the fractions are 0. For a line at column
                    // 101, window column 50 reads base column 100 and shows the pure background,
                    // so without halving the line would vanish.
                    EXPECT_EQ(skipped[size_t(10) * size_t(s.scaledWidth) + size_t(near)],
                              colours.first);
                }
            }
}

TEST(KvScaler, UniformImagesStayUniformBelowHalfSize)
{
    for (uint32_t v : {0x00000000u, 0xFFFFFFFFu, 0x80C83219u})
        for (float scale : {0.5f, 0.45f, 0.3f, 0.25f})
        {
            Image flat{211, 97, std::vector<uint32_t>(211 * 97, v)};
            const KvWindowScale s = KvWindowScale::make(scale, 211, 97);
            for (uint32_t p : windowWhole(flat, s))
                for (int c = 0; c < 4; ++c)
                {
                    const int in = int(v >> (8 * c)) & 0xFF, out = int(p >> (8 * c)) & 0xFF;
                    // Halving leaves a uniform value as it is, (4v + 2) / 4 = v, so only the
                    // rounded weights of the final blend can move it, within the same bounds as
                    // above.
                    ASSERT_GE(out, in * 255 / 256) << scale;
                    ASSERT_LE(out, std::min(255, in * 257 / 256)) << scale;
                }
        }
    // Where the halves meet the window size exactly, nothing is filtered at all.
    Image flat{256, 180, std::vector<uint32_t>(256 * 180, 0x80C83219u)};
    // 256 x 180 halves to 128 x 90 and then to 64 x 45, just the window sizes. The step is 1, the
    // only weight left is 256, and each byte returns unchanged.
    for (float scale : {0.5f, 0.25f})
        for (uint32_t p : windowWhole(flat, KvWindowScale::make(scale, 256, 180)))
            ASSERT_EQ(p, 0x80C83219u) << scale;
}

TEST(KvScaler, DamagedPartsOfTheHalvesRepaintLikeAWholeRepaint)
{
    // Random damage with odd and even edges; after each, the window equals a fresh
    // whole scaling of the changed base image.
    for (float scale : {0.5f, 0.45f, 0.25f, 0.3f, 0.9f})
    {
        Image base = randomImage(211, 97, 21);
        const KvWindowScale s = KvWindowScale::make(scale, base.width, base.height);
        KvWindowScaler scaler;
        // Reserving comes before set and can fail, so its result is checked before the scaler is
        // used.
        ASSERT_TRUE(scaler.reserve(s));
        scaler.set(s);
        // Kept across all rounds, so a part the scaler fails to refresh stays stale and is found.
        std::vector<uint32_t> shown(size_t(s.scaledWidth) * size_t(s.scaledHeight));
        const KvPixelsOut out{reinterpret_cast<uint8_t*>(shown.data()), s.scaledWidth * 4,
                              CPoint()};
        // takeDamage runs first, as an argument of scaleRect: it updates the halves and returns
        // the window rectangle that has to be redrawn from them.
        scaler.scaleRect(base.in(), scaler.takeDamage(base.in(), CRect(0, 0, 211, 97)), out);
        std::mt19937 rng(4);
        for (int round = 0; round < 40; ++round)
        {
            const int32_t l = int32_t(rng() % 211), t = int32_t(rng() % 97);
            // Sides of 1 to 30 pixels, cut at the base image's edges.
            const CRect r(l, t, std::min(211, l + 1 + int32_t(rng() % 30)),
                          std::min(97, t + 1 + int32_t(rng() % 30)));
            for (int32_t y = r.top; y < r.bottom; ++y)
                for (int32_t x = r.left; x < r.right; ++x)
                    base.pixels[size_t(y) * 211 + size_t(x)] = rng();
            // The base must hold its new pixels before this call, because the damaged part of the
            // halves is computed from it here.
            scaler.scaleRect(base.in(), scaler.takeDamage(base.in(), r), out);
            // windowWhole builds a new scaler each time, so its result cannot contain anything
            // left over from earlier rounds.
            ASSERT_EQ(countDifferent(shown, windowWhole(base, s)), 0u)
                << "scale " << scale << " round " << round;
        }
    }
}
