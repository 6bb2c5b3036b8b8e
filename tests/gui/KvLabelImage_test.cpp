// KvLabel lines and KvImage bindings, drawn headless.
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/CFontDesc.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
// Rows that hold ink (dark pixels) inside columns [x0, x1).
std::vector<int> inkRows(COffscreenContext& c, int x0, int x1)
{
    // Tests the low byte, blue, which is enough for black text on white. The break after the first
    // dark pixel lists each row once and in rising order, which the gap search in the label test
    // relies on.
    std::vector<int> rows;
    for (int y = 0; y < c.getHeight(); ++y)
        for (int x = x0; x < x1; ++x)
            if ((c.pixel(x, y) & 0xFF) < 128)
            {
                rows.push_back(y);
                break;
            }
    return rows;
}
} // namespace

TEST(KvLabel, NewlineAndBackslashNBreakTheSameWay)
{
    std::vector<std::vector<int>> results;
    // The first text holds a real newline character, the second a backslash followed by the letter
    // n. Each gets its own harness, so no ink carries over.
    for (const char* text : {"A\nB", "A\\nB"})
    {
        KvGuiHarness h(100, 60);
        h.frame->setBackgroundColor(kWhiteCColor);
        CFontDesc* font = new CFontDesc("KorvaneFont Bold");
        auto* label = new KvLabel(CRect(10, 10, 60, 34), nullptr, 0, h.frame.get(), text, font, 10,
                                  kBlackCColor, 12, kLeftText);
        font->forget();
        h.frame->addView(label);
        results.push_back(inkRows(h.render(), 10, 60));
        h.writePng(std::string("label-") + (text[1] == '\n' ? "newline" : "backslash") + ".png");
    }
    EXPECT_EQ(results[0], results[1]);
    // An assert, because front() and back() below are undefined on an empty vector.
    ASSERT_FALSE(results[0].empty());
    // A lies in (10..22), B in (22..34).
    EXPECT_GE(results[0].front(), 10);
    EXPECT_LT(results[0].front(), 22);
    EXPECT_GE(results[0].back(), 22);
    EXPECT_LT(results[0].back(), 34);
    // A and B have no blank rows inside them, so a jump in the row numbers is the empty space
    // between two separate lines.
    bool gap = false;
    for (size_t i = 1; i < results[0].size(); ++i)
        gap = gap || results[0][i] != results[0][i - 1] + 1;
    EXPECT_TRUE(gap);
}

namespace
{
// The caller owns the returned reference and must call forget() on it.
CBitmap* solid(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    auto* bm = new CBitmap(w, h);
    int32_t stride;
    uint8_t* p = bm->lockPixels(stride);
    for (int i = 0; i < w * h; ++i)
    {
        // i counts pixels, not bytes: with w = 40, i = 85 is row 2, column 5. Rows are stepped by
        // stride, which need not equal w x 4.
        uint8_t* px = p + (i / w) * stride + (i % w) * 4;
        px[0] = b, px[1] = g, px[2] = r, px[3] = 255;
    }
    bm->unlockPixels();
    return bm;
}

class Target : public CBaseObject
{
public:
    bool notify(CBaseObject*, const char* message) override
    {
        messages.push_back(message);
        return true;
    }
    std::vector<std::string> messages;
};

class ImageTest : public ::testing::Test
{
protected:
    // The first render paints everything, and the list of painted rects is cleared only after it,
    // so a test sees just the repaints it causes itself. The 25 px wide view shows part of a 40 px
    // wide bitmap.
    ImageTest()
    {
        h.frame->setBackgroundColor(kWhiteCColor);
        CBitmap* b = solid(40, 10, 255, 0, 0);
        image = new KvImage(CRect(10, 10, 35, 20), nullptr, 0, h.frame.get(), b);
        b->forget();
        h.frame->addView(image);
        h.render();
        h.window->painted.clear();
    }
    KvGuiHarness h{100, 60};
    KvImage* image;
};
} // namespace

TEST_F(ImageTest, OffsetBindingMovesTheViewAndRepaintsOldAndNew)
{
    float dx = 5.7f;
    image->offsetX = &dx;
    h.tick();
    // The offset 5.7 is cut to 5 whole pixels, so left goes from 10 to 15.
    EXPECT_EQ(image->getViewSize(), CRect(15, 10, 40, 20));
    ASSERT_FALSE(h.window->painted.empty());
    // Old place 10 to 35 and new place 15 to 40 overlap, so they are repainted as one rect, grown
    // by 1 px on each side.
    EXPECT_EQ(h.window->painted[0], CRect(9, 9, 41, 21));
    COffscreenContext& c = *h.frame->getBackBuffer();
    EXPECT_EQ(c.pixel(12, 15), 0xFFFFFFFFu);
    EXPECT_EQ(c.pixel(15, 15), 0xFFFF0000u);
    // While frozen, the view must ignore the changed binding and stay at 15.
    image->frozen = true;
    dx = 20;
    h.tick();
    EXPECT_EQ(image->getViewSize().left, 15);

    // A jump far away repaints the two places only, not the span between them.
    image->frozen = false;
    // The offset counts from the original left edge, not the current one: 10 + 50 = 60, not 65.
    dx = 50;
    h.window->painted.clear();
    h.tick();
    std::vector<CRect> painted = h.window->painted;
    // Sorted because the order of the two repaints doesn't matter.
    std::sort(painted.begin(), painted.end(),
              [](const CRect& a, const CRect& b) { return a.left < b.left; });
    EXPECT_EQ(painted, (std::vector<CRect>{CRect(14, 9, 41, 21), CRect(59, 9, 86, 21)}));
}

TEST_F(ImageTest, NegativeSourceDrawsNothingAndTilesRepeatTheSource)
{
    float sx = -1;
    // The view picks up the binding on the tick, so the render has to come after it.
    image->sourceX = &sx;
    h.tick();
    EXPECT_EQ(h.render().pixel(15, 15), 0xFFFFFFFFu);

    // A bitmap with a marker column at x 0: tiles of 10 in a 25-px rect repeat it at
    // 0, 10 and 20 (the last tile 5 wide).
    CBitmap* b = solid(40, 10, 0, 255, 0);
    int32_t stride;
    uint8_t* p = b->lockPixels(stride);
    // Turns column 0 red in a bitmap that is otherwise green.
    for (int y = 0; y < 10; ++y)
        p[y * stride + 0] = 0, p[y * stride + 1] = 0, p[y * stride + 2] = 255;
    b->unlockPixels();
    auto* tiled = new KvImage(CRect(10, 30, 35, 40), nullptr, 0, h.frame.get(), b);
    b->forget();
    tiled->tileWidth = 10;
    h.frame->addView(tiled);
    COffscreenContext& c = h.render();
    for (int x : {10, 20, 30})
        EXPECT_EQ(c.pixel(x, 35), 0xFFFF0000u) << x;
    for (int x : {11, 19, 21, 34})
        EXPECT_EQ(c.pixel(x, 35), 0xFF00FF00u) << x;
    // The right edge 35 is exclusive, so the cut last tile must not spill onto it.
    EXPECT_EQ(c.pixel(35, 35), 0xFFFFFFFFu);
    tiled->tileWidth = -3; // draws once instead of looping for ever
    COffscreenContext& once = h.render();
    // Drawn once, x 20 shows source column 10, which is green; with tiles of 10 it was a red
    // marker.
    EXPECT_EQ(once.pixel(20, 35), 0xFF00FF00u);
}

TEST_F(ImageTest, ClicksOnlyWhenClickable)
{
    Target target;
    image->notifyTarget = &target;
    CPoint p(15, 15);
    EXPECT_EQ(image->onMouseDown(p, kLButton, 0), kMouseNotHandled);
    // An image that isn't clickable also fails the hit test, not just the press.
    EXPECT_FALSE(image->hitTest(p));
    image->clickable = true;
    EXPECT_TRUE(image->hitTest(p));
    EXPECT_EQ(h.press(15, 15), kMouseHandled);
    // Exactly one message: the press refused earlier must not have sent any.
    EXPECT_EQ(target.messages, std::vector<std::string>{"mousedown"});
    // Even a clickable image refuses a press outside its rect.
    CPoint out(50, 50);
    EXPECT_EQ(image->onMouseDown(out, kLButton, 0), kMouseNotHandled);
}

TEST_F(ImageTest, AlphaBindingAndHoverBitmap)
{
    // The bound alpha runs from 0 to 255, not 0 to 1: 0 leaves the white background, 255 gives
    // full red.
    float alpha = 0;
    image->alphaBinding = &alpha;
    image->useAlphaBinding = true;
    h.tick();
    EXPECT_EQ(h.render().pixel(15, 15), 0xFFFFFFFFu);
    alpha = 255;
    h.tick();
    // Reads the back buffer without a full render, so the tick alone must have repainted the image
    // for the new alpha.
    EXPECT_EQ(h.frame->getBackBuffer()->pixel(15, 15), 0xFFFF0000u);
    image->useAlphaBinding = false;

    CBitmap* blue = solid(40, 10, 0, 0, 255);
    image->setHoverBitmap(blue);
    blue->forget();
    CPoint p(15, 15);
    // Hovering swaps in the blue bitmap, and leaving must bring back the red one.
    image->onMouseEntered(p, 0);
    EXPECT_EQ(h.render().pixel(15, 15), 0xFF0000FFu);
    image->onMouseExited(p, 0);
    EXPECT_EQ(h.render().pixel(15, 15), 0xFFFF0000u);
}
