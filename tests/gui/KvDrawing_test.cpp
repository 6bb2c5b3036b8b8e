// Drawing helpers probed on offscreen images: tint bytes, three- and nine-slice
// rectangles, text lines, fitted and shortened texts.
#include "gui/KvDrawing.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A bitmap filled with one opaque colour, so every drawn pixel tells its source.
CBitmap* solid(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    auto* bm = new CBitmap(w, h);
    int32_t stride;
    uint8_t* p = bm->lockPixels(stride);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            // The bytes of a pixel lie in the order blue, green, red, alpha. Rows are reached
            // through stride, as it need not equal w * 4.
            uint8_t* px = p + y * stride + x * 4;
            px[0] = b, px[1] = g, px[2] = r, px[3] = 255;
        }
    bm->unlockPixels();
    return bm;
}

// Packed as pixel() returns them, with alpha in the top byte, then red, green and blue. Red marks
// left slices and corners, green the middle or the fill, blue right slices and edges.
constexpr uint32_t kWhite = 0xFFFFFFFF, kL = 0xFFFF0000, kM = 0xFF00FF00, kR = 0xFF0000FF;

// The colour of every pixel of one row, as runs of (colour, length).
std::vector<std::pair<uint32_t, int>> runs(COffscreenContext& c, int y, int from, int to)
{
    // from is included and to is not, so the lengths add up to to - from. That is why the expected
    // lists below also name the white left over beside the drawing.
    std::vector<std::pair<uint32_t, int>> out;
    for (int x = from; x < to; ++x)
    {
        uint32_t p = c.pixel(x, y);
        if (!out.empty() && out.back().first == p)
            ++out.back().second;
        else
            out.push_back({p, 1});
    }
    return out;
}

using Runs = std::vector<std::pair<uint32_t, int>>;

class SliceTest : public ::testing::Test
{
protected:
    ~SliceTest() override
    {
        for (CBitmap* b : {left, middle, right})
            b->forget();
    }
    COffscreenContext ctx{120, 40, kWhiteCColor};
    // The three widths differ, so a swapped bitmap or a wrong offset shows up in the run lengths
    // as well as in the colours.
    CBitmap* left = solid(5, 10, 255, 0, 0);
    CBitmap* middle = solid(7, 10, 0, 255, 0);
    CBitmap* right = solid(6, 10, 0, 0, 255);
};
} // namespace

TEST(KvDrawingTint, PremultipliedBytes)
{
    CBitmap bm(4, 1);
    int32_t stride;
    uint8_t* p = bm.lockPixels(stride);
    const uint8_t alphas[4] = {128, 255, 0, 1};
    for (int x = 0; x < 4; ++x)
        p[x * 4 + 0] = 9, p[x * 4 + 1] = 9, p[x * 4 + 2] = 9, p[x * 4 + 3] = alphas[x];
    p[2 * 4 + 0] = p[2 * 4 + 1] = p[2 * 4 + 2] = 0;
    bm.unlockPixels();
    tintBitmap(&bm, CColor{255, 0, 0, 7}); // the colour's alpha plays no part
    // The first pointer was given up with unlockPixels(), so the pixels are locked again before
    // reading.
    p = bm.lockPixels(stride);
    struct Want
    {
        uint8_t b, g, r, a;
    };
    // The red values match 255 * alpha / 256 rounded down: alpha 128 gives 127, 255 gives 254 and
    // 1 gives 0. Alpha is kept, and the old colour 9 is replaced, not blended. No colour byte
    // exceeds its alpha, as premultiplied pixels require.
    const Want want[4] = {{0, 0, 127, 128}, {0, 0, 254, 255}, {0, 0, 0, 0}, {0, 0, 0, 1}};
    for (int x = 0; x < 4; ++x)
    {
        EXPECT_EQ(p[x * 4 + 0], want[x].b) << x;
        EXPECT_EQ(p[x * 4 + 1], want[x].g) << x;
        EXPECT_EQ(p[x * 4 + 2], want[x].r) << x;
        EXPECT_EQ(p[x * 4 + 3], want[x].a) << x;
    }
    // A null bitmap has to be accepted; the test need only get past this call.
    tintBitmap(nullptr, CColor{});
}

TEST_F(SliceTest, ThreeSliceTilesTheMiddleAndClipsTheLastTile)
{
    // 5 + 30 + 6: middle tiles 7, 7, 7, 7, 2.
    drawThreeSlice(&ctx, left, middle, right, CRect(0, 0, 41, 10));
    EXPECT_EQ(runs(ctx, 5, 0, 45), (Runs{{kL, 5}, {kM, 30}, {kR, 6}, {kWhite, 4}}));
    // The bottom of the rect is exclusive, so row 10 is the first one left untouched.
    EXPECT_EQ(ctx.pixel(0, 10), kWhite);
}

TEST_F(SliceTest, ThreeSliceNarrowerThanItsCapsOverlapsThem)
{
    drawThreeSlice(&ctx, left, middle, right, CRect(0, 0, 8, 10));
    // The caps need 5 + 6 = 11 pixels but get 8. The right cap keeps its place against the right
    // edge, from x 2, and covers all but 2 pixels of the left one.
    EXPECT_EQ(runs(ctx, 5, 0, 10), (Runs{{kL, 2}, {kR, 6}, {kWhite, 2}}));
}

TEST_F(SliceTest, PartialBars)
{
    struct Case
    {
        float fraction;
        Runs want;
    };
    // The full bar is laid out as 5 + 29 + 6 = 40, and the fraction then cuts it at 40 * fraction.
    // At 0.5 that is 20, so 15 pixels of the middle show; at 0.9 it is 36, which leaves 36 - 34 =
    // 2 of the right cap.
    const Case cases[] = {
        {0.0f, {{kWhite, 50}}},
        {0.1f, {{kL, 4}, {kWhite, 46}}},                    // inside the left cap
        {0.5f, {{kL, 5}, {kM, 15}, {kWhite, 30}}},          // middle partly
        {0.9f, {{kL, 5}, {kM, 29}, {kR, 2}, {kWhite, 14}}}, // end inside the right cap
        {1.0f, {{kL, 5}, {kM, 29}, {kR, 6}, {kWhite, 10}}}, // as the full three-slice
    };
    for (const Case& c : cases)
    {
        ctx.clear(kWhiteCColor);
        // Mind the argument order: here the rect comes before the bitmaps and right comes before
        // middle, unlike in drawThreeSlice().
        drawThreeSlicePartial(&ctx, CRect(0, 0, 40, 10), left, right, middle, c.fraction);
        EXPECT_EQ(runs(ctx, 5, 0, 50), c.want) << c.fraction;
    }
    // Draws the plain three-slice on a second canvas and holds it to the same runs, so a bar at
    // fraction 1 and the whole slice cannot drift apart.
    COffscreenContext full(120, 40, kWhiteCColor);
    drawThreeSlice(&full, left, middle, right, CRect(0, 0, 40, 10));
    EXPECT_EQ(runs(full, 5, 0, 50), cases[4].want);
}

TEST_F(SliceTest, ThreeSliceFilledAndHeight)
{
    // A flat colour takes the place of the middle bitmap and fills 30 - 5 - 6 = 19 pixels between
    // the caps.
    drawThreeSliceFilled(&ctx, left, right, CColor{0, 255, 0, 255}, CRect(0, 0, 30, 10));
    EXPECT_EQ(runs(ctx, 5, 0, 32), (Runs{{kL, 5}, {kM, 19}, {kR, 6}, {kWhite, 2}}));
    ctx.clear(kWhiteCColor);
    // The 4 limits the height: row 3 still shows all three slices, while row 4 stays white
    // although the rect reaches down to 40.
    drawThreeSliceHeight(&ctx, CRect(0, 0, 30, 40), left, right, middle, 4, 2);
    EXPECT_EQ(runs(ctx, 3, 0, 32), (Runs{{kL, 5}, {kM, 19}, {kR, 6}, {kWhite, 2}}));
    EXPECT_EQ(ctx.pixel(10, 4), kWhite);
}

namespace
{
// Holds the eight 8 by 8 bitmaps behind a style: red corners, blue edges and a green fill. The
// edges are made in both modes, so the destructor can release all eight without asking which mode
// was chosen.
struct NineSlice
{
    CBitmap* corner[4];
    CBitmap* edge[4];
    KvFrameStyle style;
    NineSlice(bool cornersOnly)
    {
        for (auto& c : corner)
            c = solid(8, 8, 255, 0, 0);
        for (auto& e : edge)
            e = solid(8, 8, 0, 0, 255);
        style.topLeft = corner[0], style.topRight = corner[1];
        style.bottomLeft = corner[2], style.bottomRight = corner[3];
        // In the corners-only mode the edge bitmaps are left out of the style, so blue cannot turn
        // up in that drawing.
        if (!cornersOnly)
            style.top = edge[0], style.bottom = edge[1], style.left = edge[2],
            style.right = edge[3];
        style.fillColor = CColor{0, 255, 0, 255};
        style.valid = true;
        style.cornersOnly = cornersOnly;
    }
    ~NineSlice()
    {
        for (auto* b : corner)
            b->forget();
        for (auto* b : edge)
            b->forget();
    }
};
} // namespace

TEST(KvDrawingNineSlice, FullStyleFillsUnderTheEdges)
{
    NineSlice n(false);
    COffscreenContext ctx(120, 60, kWhiteCColor);
    drawNineSlice(n.style, CRect(0, 0, 100, 50), &ctx);
    // Corners of 8 leave 100 - 16 = 84 pixels for the top edge. Column 100 stays white because the
    // right side of the rect is exclusive.
    EXPECT_EQ(runs(ctx, 2, 0, 101), (Runs{{kL, 8}, {kR, 84}, {kL, 8}, {kWhite, 1}}));
    EXPECT_EQ(runs(ctx, 25, 0, 101), (Runs{{kR, 8}, {kM, 84}, {kR, 8}, {kWhite, 1}}));

    // Half-transparent edges show the fill (7, 7, 93, 43): one pixel under each edge.
    for (CBitmap* e : n.edge)
    {
        int32_t stride;
        uint8_t* p = e->lockPixels(stride);
        // Blue 128 with alpha 128 is half-transparent blue in premultiplied form; green and red
        // are 0 already and need no change.
        for (int i = 0; i < 8 * 8; ++i)
            p[(i / 8) * stride + (i % 8) * 4 + 0] = 128,
                                               p[(i / 8) * stride + (i % 8) * 4 + 3] = 128;
        e->unlockPixels();
    }
    // Without this the opaque edges of the first drawing would lie beneath the half-transparent
    // ones and hide the difference.
    ctx.clear(kWhiteCColor);
    drawNineSlice(n.style, CRect(0, 0, 100, 50), &ctx);
    // The top edge covers rows 0 to 7. The fill starts at 7, so row 7 blends with green and row 6
    // with the white canvas. The other sides mirror this: the fill ends before 43 and 93, which
    // makes 42 and 92 the last rows and columns above it.
    const uint32_t overFill = ctx.pixel(50, 7), overWhite = ctx.pixel(50, 6);
    EXPECT_NE(overFill, overWhite);
    EXPECT_EQ(ctx.pixel(50, 42), overFill);
    EXPECT_EQ(ctx.pixel(50, 43), overWhite);
    EXPECT_EQ(ctx.pixel(7, 25), overFill);
    EXPECT_EQ(ctx.pixel(6, 25), overWhite);
    EXPECT_EQ(ctx.pixel(92, 25), overFill);
    EXPECT_EQ(ctx.pixel(93, 25), overWhite);
}

TEST(KvDrawingNineSlice, CornersOnlyFillsTheMiddleAndTwoColumns)
{
    NineSlice n(true);
    COffscreenContext ctx(120, 60, kWhiteCColor);
    drawNineSlice(n.style, CRect(0, 0, 100, 50), &ctx);
    EXPECT_EQ(runs(ctx, 2, 0, 101), (Runs{{kL, 8}, {kM, 84}, {kL, 8}, {kWhite, 1}}));
    // Between the corners vertically the fill takes the full width of 100; in the rows of the
    // corners it covers the 84 pixels between them.
    EXPECT_EQ(runs(ctx, 25, 0, 101), (Runs{{kM, 100}, {kWhite, 1}}));
    EXPECT_EQ(runs(ctx, 47, 0, 101), (Runs{{kL, 8}, {kM, 84}, {kL, 8}, {kWhite, 1}}));

    KvFrameStyle invalid = n.style;
    // The bitmaps and colours are still set, so an empty canvas shows that the flag alone stops
    // the drawing.
    invalid.valid = false;
    ctx.clear(kWhiteCColor);
    drawNineSlice(invalid, CRect(0, 0, 100, 50), &ctx);
    EXPECT_EQ(ctx.pixel(50, 25), kWhite);
}

TEST(KvDrawingText, LinesAndLineCopies)
{
    // The count is one more than the number of breaks, so an empty text has one line and a
    // trailing break opens an empty one. A backslash followed by the letter n counts as a break
    // just like a real newline.
    EXPECT_EQ(countTextLines(""), 1);
    EXPECT_EQ(countTextLines("a\n\nb"), 3);
    EXPECT_EQ(countTextLines("a\\nb"), 2);
    EXPECT_EQ(countTextLines("a\n"), 2);
    // Eight bytes hold seven characters and the terminator. After the six bytes of "abcdef" a
    // two-byte character would need a ninth, so it is dropped whole.
    char buf[8];
    struct Case
    {
        const char* text;
        int32_t line;
        bool exists;
        const char* want;
    };
    const Case cases[] = {
        {"abc", 0, true, "abc"},
        {"abc", 1, false, ""},
        {"a\n\nb", 1, true, ""},
        {"a\n\nb", 2, true, "b"},
        {"A\\nB", 1, true, "B"},
        {"a\n", 1, true, ""},
        {"abcdefghij", 0, true, "abcdefg"},    // cut to the buffer
        {"abcdef\xC3\xA4", 0, true, "abcdef"}, // never inside a character
    };
    for (const Case& c : cases)
    {
        std::string what = std::string(c.text) + " #" + std::to_string(c.line);
        ASSERT_EQ(copyTextLine(c.line, buf, sizeof buf, c.text), c.exists) << what;
        // A false answer makes no promise about the buffer, so its content is compared just for
        // lines that exist.
        if (c.exists)
        {
            EXPECT_STREQ(buf, c.want) << what;
        }
    }
}

namespace
{
class TextTest : public ::testing::Test
{
protected:
    TextTest()
    {
        kvUseBundleFonts();
        font = new CFontDesc("KorvaneFont");
        ctx.setFont(font, 20);
        ctx.setFontColor(kBlackCColor);
    }
    ~TextTest() override { font->forget(); }
    // Expected widths are measured with the same context and font that the tested functions use,
    // so the tests do not depend on fixed glyph sizes.
    double width(const std::string& s) { return ctx.getStringWidth(s.c_str()); }
    CFontDesc* font;
    COffscreenContext ctx{400, 40, kWhiteCColor};
};
} // namespace

TEST_F(TextTest, FitTextKeepsShortCutsAndDotsLongOnes)
{
    const std::string text = "abcdefghijklmnop";
    // Width that fits exactly four characters: no dots.
    EXPECT_EQ(fitTextToWidth(&ctx, text, int32_t(width("abcd")) + 1), "abcd");
    // Fits six: the last two become "..".
    EXPECT_EQ(fitTextToWidth(&ctx, text, int32_t(width("abcdef")) + 1), "abcd..");
    // Multi-byte characters are dropped whole.
    const std::string umlauts = "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC";
    // Three of the six two-byte characters fit, which gives six bytes. Three is as short as the
    // cut of four above, so no dots replace the last ones.
    std::string cut = fitTextToWidth(&ctx, umlauts, int32_t(width("\xC3\xA4\xC3\xB6\xC3\xBC")) + 1);
    EXPECT_EQ(cut, "\xC3\xA4\xC3\xB6\xC3\xBC");
    // Longer than the working copy: bounded, still valid UTF-8.
    std::string huge(3000, 'x');
    EXPECT_LE(fitTextToWidth(&ctx, huge, 100000).size(), 1023u);
}

namespace
{
// Leftmost and rightmost columns with ink.
std::pair<int, int> inkSpan(COffscreenContext& c)
{
    // The start values lie beyond both ends, so a blank canvas gives lo greater than hi. The
    // lowest byte of a pixel is its blue; with black text on white, a value below 128 counts as
    // ink.
    int lo = 1 << 20, hi = -1;
    for (int x = 0; x < c.getWidth(); ++x)
        for (int y = 0; y < c.getHeight(); ++y)
            if ((c.pixel(x, y) & 0xFF) < 128)
            {
                lo = std::min(lo, x);
                hi = std::max(hi, x);
            }
    return {lo, hi};
}
} // namespace

TEST_F(TextTest, FittedTextModes)
{
    // The rect covers columns 100 to 200 of a canvas 400 wide, so text that runs over either side
    // still shows up in the ink span.
    const CRect rect(100, 0, 200, 40);
    struct Case
    {
        const char* text;
        int32_t mode;
        int lo, hi; // expected ink span (within 3 px)
        bool cut;
    };
    const double shortW = width("abc");
    // Mode 0 starts at the left edge, 1 and 2 centre on 150, and 3 ends at the right edge. A text
    // that is too wide is cut at 200 in mode 0, while mode 2 starts it at the left edge and lets
    // it run past the right.
    const Case cases[] = {
        {"abc", 0, 100, 100 + int(shortW), false},
        {"abc", 1, 150 - int(shortW / 2), 150 + int(shortW / 2), false},
        {"abc", 2, 150 - int(shortW / 2), 150 + int(shortW / 2), false},
        {"abc", 3, 200 - int(shortW), 200, false},
        {"abcdefghijklmnopqrstuvwxyz", 0, 100, 200, true},
        {"abcdefghijklmnopqrstuvwxyz", 2, 100, 100 + int(width("abcdefghijklmnopqrstuvwxyz")),
         false},
    };
    for (const Case& c : cases)
    {
        // Ink left over from the previous case would widen the span that is measured next.
        ctx.clear(kWhiteCColor);
        drawFittedText(&ctx, rect, c.text, c.mode);
        auto [lo, hi] = inkSpan(ctx);
        EXPECT_NEAR(lo, c.lo, 3) << c.text << " mode " << c.mode;
        // Where a cut text ends depends on the last character that fits, so it is held to the
        // right edge of the rect instead of an exact column.
        if (c.cut)
        {
            EXPECT_LE(hi, 200) << c.text;
        }
        else
        {
            EXPECT_NEAR(hi, c.hi, 3) << c.text << " mode " << c.mode;
        }
    }
    // The canvas is cleared for each case, so the picture shows the last one.
    ctx.writePng(kvArtefactPath("fitted-text.png"));
}
