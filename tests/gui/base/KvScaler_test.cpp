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
struct Image
{
    int32_t width, height;
    std::vector<uint32_t> pixels;
    KvPixelsIn in() const
    {
        return {reinterpret_cast<const uint8_t*>(pixels.data()), width, height, width * 4};
    }
    uint8_t byte(int32_t x, int32_t y, int c) const
    {
        return uint8_t(pixels[size_t(y) * size_t(width) + size_t(x)] >> (8 * c));
    }
};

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
    const float stepX = float(base.width) / float(s.scaledWidth);
    const float stepY = float(base.height) / float(s.scaledHeight);
    for (int32_t y = 0; y < s.scaledHeight; ++y)
        for (int32_t x = 0; x < s.scaledWidth; ++x)
        {
            uint32_t value = 0;
            if (s.mode == 0)
                value = base.pixels[size_t(y) * size_t(base.width) + size_t(x)];
            else if (s.mode == 1)
            {
                const int32_t k = int32_t(s.scale);
                value = base.pixels[size_t(y / k) * size_t(base.width) + size_t(x / k)];
            }
            else
            {
                const float u = float(x) * stepX, v = float(y) * stepY;
                const int32_t iu = std::min(int32_t(u), base.width - 1);
                const int32_t iv = std::min(int32_t(v), base.height - 1);
                const float fu = u - float(iu), fv = v - float(iv);
                const int32_t iu1 = std::min(iu + 1, base.width - 1);
                const int32_t iv1 = std::min(iv + 1, base.height - 1);
                const int32_t w00 = int32_t(std::nearbyint((256.0f * (1.0f - fv)) * (1.0f - fu)));
                const int32_t w10 = int32_t(std::nearbyint((256.0f * (1.0f - fv)) * fu));
                const int32_t w01 = int32_t(std::nearbyint((256.0f * fv) * (1.0f - fu)));
                const int32_t w11 = int32_t(std::nearbyint((256.0f * fv) * fu));
                for (int c = 0; c < 4; ++c)
                {
                    const int32_t sum = w00 * base.byte(iu, iv, c) + w10 * base.byte(iu1, iv, c) +
                                        w01 * base.byte(iu, iv1, c) + w11 * base.byte(iu1, iv1, c);
                    value |= uint32_t(std::min(sum / 256, 255)) << (8 * c);
                }
            }
            out[size_t(y) * size_t(s.scaledWidth) + size_t(x)] = value;
        }
    return out;
}

std::vector<uint32_t> scaleWhole(const Image& base, const KvWindowScale& s)
{
    std::vector<uint32_t> out(size_t(s.scaledWidth) * size_t(s.scaledHeight), 0xDEADBEEF);
    kvScaleRect(base.in(), s, CRect(0, 0, s.scaledWidth, s.scaledHeight),
                {reinterpret_cast<uint8_t*>(out.data()), s.scaledWidth * 4, CPoint()});
    return out;
}

size_t countDifferent(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        n += a[i] != b[i];
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}
} // namespace

TEST(KvScaler, BlitModeByScale)
{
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
    for (float scale : {0.9f, 1.0f, 1.5f, 2.0f, 0.45f, 1.3f, 0.25f})
    {
        const KvWindowScale s = KvWindowScale::make(scale, base.width, base.height);
        EXPECT_EQ(countDifferent(scaleWhole(base, s), referenceScale(base, s)), 0u)
            << "scale " << scale;
    }
}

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
            std::vector<uint32_t> part = whole;
            CRect inside = r;
            inside.bound(CRect(0, 0, s.scaledWidth, s.scaledHeight));
            for (int32_t y = inside.top; y < inside.bottom; ++y)
                for (int32_t x = inside.left; x < inside.right; ++x)
                    part[size_t(y) * size_t(s.scaledWidth) + size_t(x)] = 0x12345678;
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
                    ASSERT_GE(out, in * 255 / 256) << scale;
                    ASSERT_LE(out, std::min(255, in * 257 / 256)) << scale;
                }
        }
}

TEST(KvScaler, DamageAndWideningRules)
{
    const KvWindowScale s15 = KvWindowScale::make(1.5f, 2048, 1440);
    EXPECT_EQ(kvWindowDamage(CRect(10, 10, 20, 20), s15), CRect(13, 13, 31, 31));
    EXPECT_EQ(kvWindowDamage(CRect(0, 0, 5, 5), s15), CRect(0, 0, 9, 9)); // no negative side
    EXPECT_EQ(kvWindowDamage(CRect(2040, 1430, 2048, 1440), s15),
              CRect(3058, 2143, 3072, 2160)); // clamped to the window
    const KvWindowScale s2 = KvWindowScale::make(2.0f, 2048, 1440);
    EXPECT_EQ(kvWindowDamage(CRect(10, 10, 20, 20), s2), CRect(20, 20, 40, 40));
    const KvWindowScale s1 = KvWindowScale::make(1.0f, 2048, 1440);
    EXPECT_EQ(kvWindowDamage(CRect(10, 10, 20, 20), s1), CRect(10, 10, 20, 20));

    CRect source;
    EXPECT_EQ(kvWidenToMultiple(CRect(3, 5, 101, 99), 2, source), CRect(2, 4, 102, 100));
    EXPECT_EQ(source, CRect(1, 2, 51, 50));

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
        std::mt19937 rng(seed + uint32_t(size.left * 31 + size.top));
        c->setFillColor(CColor{uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 255});
        c->drawRect(size, KvDrawStyle::Filled);
    }
    uint32_t seed = 1;
};
} // namespace

TEST(KvScaler, PartialRepaintsLeaveNoSeams)
{
    for (float scale : {0.45f, 0.9f, 1.5f, 2.0f, 1.3f})
    {
        CFrame frame(CRect(0, 0, 300, 200), nullptr);
        std::vector<Noise*> tiles;
        for (int32_t y = 0; y < 200; y += 20)
            for (int32_t x = 0; x < 300; x += 30)
            {
                tiles.push_back(new Noise(CRect(x, y, x + 30, y + 20)));
                frame.addView(tiles.back());
            }
        auto owned = std::make_unique<KvHeadlessWindow>();
        KvHeadlessWindow* window = owned.get();
        const KvWindowScale s = KvWindowScale::make(scale, 300, 200);
        ASSERT_TRUE(window->prepareScale(s));
        frame.open(std::move(owned));
        window->setScale(s);
        frame.idle();
        std::mt19937 rng(3);
        for (int round = 0; round < 20; ++round)
        {
            Noise* tile = tiles[rng() % tiles.size()];
            tile->seed += 1;
            frame.invalidRect(tile->getViewSize());
            frame.idle();
        }
        COffscreenContext* back = frame.getBackBuffer();
        Image base{300, 200, std::vector<uint32_t>(300 * 200)};
        for (int32_t y = 0; y < 200; ++y)
            std::memcpy(&base.pixels[size_t(y) * 300], back->pixels() + y * back->stride(),
                        300 * 4);
        EXPECT_EQ(countDifferent(window->scaled, scaleWhole(base, s)), 0u) << "scale " << scale;
    }
}
