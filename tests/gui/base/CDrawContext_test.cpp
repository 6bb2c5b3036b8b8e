// Fills, frames, clipping and offsets probed pixel by pixel on an offscreen
// context; text measured with the shipped fonts, independent of the user's
// fontconfig settings.
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"

#include "support/KvGuiHarness.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Colours read back from pixel() compare as 0xAARRGGBB, so a fill of {255, 0, 0, 255} comes back
// as 0xFFFF0000.
constexpr uint32_t kRed = 0xFFFF0000, kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;

class DrawContextTest : public ::testing::Test
{
protected:
    // Runs before each test body, so the bundled fonts are chosen before a test creates or
    // measures one; ctx has already been constructed by then.
    void SetUp() override { kvUseBundleFonts(); }
    COffscreenContext ctx{40, 30, kWhiteCColor};
};
} // namespace

TEST_F(DrawContextTest, FilledRectCoversExactlyItsPixels)
{
    ctx.setFillColor({255, 0, 0, 255});
    // Right and bottom are exclusive: columns 5 to 9 and rows 5 to 7 turn red, and the probes at x
    // 10, y 8 and x 4 sit just outside.
    ctx.drawRect(CRect(5, 5, 10, 8), KvDrawStyle::Filled);
    EXPECT_EQ(ctx.pixel(5, 5), kRed);
    EXPECT_EQ(ctx.pixel(9, 7), kRed);
    EXPECT_EQ(ctx.pixel(10, 7), kWhite);
    EXPECT_EQ(ctx.pixel(9, 8), kWhite);
    EXPECT_EQ(ctx.pixel(4, 5), kWhite);
}

TEST_F(DrawContextTest, StrokedRectIsAOnePixelFrameInside)
{
    ctx.setFrameColor(kBlackCColor);
    // With exclusive edges the frame runs along columns 2 and 11 and rows 2 and 9. White at (3, 3)
    // shows that it is one pixel thick and not filled.
    ctx.drawRect(CRect(2, 2, 12, 10), KvDrawStyle::Stroked);
    EXPECT_EQ(ctx.pixel(2, 2), kBlack);
    EXPECT_EQ(ctx.pixel(11, 9), kBlack);
    EXPECT_EQ(ctx.pixel(3, 3), kWhite);
    EXPECT_EQ(ctx.pixel(12, 9), kWhite);
}

TEST_F(DrawContextTest, ClipAndOffsetMoveTogether)
{
    ctx.setFillColor({255, 0, 0, 255});
    ctx.setOffset(CPoint(10, 5));
    ctx.setClipRect(CRect(0, 0, 5, 5)); // device (10, 5) .. (15, 10)
    EXPECT_EQ(ctx.getClipRect(), CRect(0, 0, 5, 5));
    // In device space this runs from (0, -5) to (110, 105), more than the whole context, so only
    // the clip can keep a pixel white.
    ctx.drawRect(CRect(-10, -10, 100, 100), KvDrawStyle::Filled);
    EXPECT_EQ(ctx.pixel(10, 5), kRed);
    EXPECT_EQ(ctx.pixel(14, 9), kRed);
    EXPECT_EQ(ctx.pixel(15, 9), kWhite);
    EXPECT_EQ(ctx.pixel(9, 5), kWhite);
    // Both settings have to go: the old clip would hide (0, 0), and the old offset would move the
    // square to (10, 5), which is red already.
    ctx.resetClipRect();
    ctx.setOffset(CPoint());
    ctx.drawRect(CRect(0, 0, 1, 1), KvDrawStyle::Filled);
    EXPECT_EQ(ctx.pixel(0, 0), kRed);
}

TEST_F(DrawContextTest, CopyFromUsesTheSourceOffsetAndStaysInsideTheImage)
{
    COffscreenContext src(4, 4, {0, 0, 255, 255});
    src.setFillColor({255, 0, 0, 255});
    // Only the lower right quarter of the blue source becomes red, so a copy that ignored the
    // source offset would show blue at (20, 20).
    src.drawRect(CRect(2, 2, 4, 4), KvDrawStyle::Filled);
    src.copyFrom(&ctx, CRect(20, 20, 30, 30), CPoint(2, 2));
    EXPECT_EQ(ctx.pixel(20, 20), kRed);
    EXPECT_EQ(ctx.pixel(21, 21), kRed);
    EXPECT_EQ(ctx.pixel(22, 22), kWhite); // beyond the source image: left alone
}

TEST_F(DrawContextTest, ShippedFontsAreUsed)
{
    for (const char* name :
         {"KorvaneFont", "KorvaneFont Medium", "KorvaneFont DemiBold", "KorvaneFont Bold"})
        EXPECT_TRUE(KvFonts::isShippedFace(name)) << name;
    EXPECT_FALSE(KvFonts::isShippedFace("NoSuchFont"));
    EXPECT_STREQ(CFontDesc("").getName(), "ArialMT");
}

namespace
{
// Builds a new font and context on each call, so a repeated measurement does not lean on the
// objects of the one before.
std::vector<double> measure(const std::vector<std::string>& texts)
{
    CFontDesc* font = new CFontDesc("KorvaneFont DemiBold");
    COffscreenContext c(10, 10);
    c.setFont(font, 24);
    std::vector<double> widths;
    for (const auto& t : texts)
        widths.push_back(c.getStringWidth(t.c_str()));
    font->forget();
    return widths;
}

// A user configuration that would change everything a desktop can: hinting,
// subpixel rendering and which face "sans-serif" means.
const char* kHostileConfig = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <match target="font">
    <edit name="hinting" mode="assign"><bool>true</bool></edit>
    <edit name="hintstyle" mode="assign"><const>hintfull</const></edit>
    <edit name="rgba" mode="assign"><const>rgb</const></edit>
    <edit name="antialias" mode="assign"><bool>false</bool></edit>
  </match>
  <alias><family>sans-serif</family><prefer><family>DejaVu Serif</family></prefer></alias>
</fontconfig>)";
} // namespace

TEST_F(DrawContextTest, TextWidthsRepeatAndIgnoreTheUsersFontconfig)
{
    const std::vector<std::string> texts = {"Looper A", "Midi Learn", "0123456789", "Wäh ü"};
    const auto first = measure(texts);
    EXPECT_EQ(measure(texts), first);
    // Rules out zero widths, which would make the equality checks pass without measuring anything.
    for (double w : first)
        EXPECT_GT(w, 10.0);

    FcConfig* hostile = FcConfigCreate();
    ASSERT_TRUE(FcConfigParseAndLoadFromMemory(
        hostile, reinterpret_cast<const FcChar8*>(kHostileConfig), FcTrue));
    // Takes a reference on the current configuration, which could otherwise be freed once the
    // hostile one replaces it.
    FcConfig* previous = FcConfigReference(nullptr);
    ASSERT_TRUE(FcConfigSetCurrent(hostile));
    const auto underHostile = measure(texts);
    // The old configuration is current again before the references are dropped and the result is
    // compared, so later tests in this process do not inherit the hostile one.
    FcConfigSetCurrent(previous);
    FcConfigDestroy(previous);
    FcConfigDestroy(hostile);
    EXPECT_EQ(underHostile, first);
}

TEST_F(DrawContextTest, StringsAlignLeftCentreAndRight)
{
    CFontDesc* font = new CFontDesc("KorvaneFont Bold");
    ctx.setFont(font, 14);
    ctx.setFontColor(kBlackCColor);
    const double w = ctx.getStringWidth("I");
    ASSERT_GT(w, 0.0);
    // Darkest column of a drawn capital I, for each alignment.
    auto inkColumn = [&](int32_t align)
    {
        // Each alignment starts on white, or ink left by the previous one could win the search.
        ctx.clear(kWhiteCColor);
        ctx.drawString("I", CRect(0, 0, 40, 30), align);
        int best = -1;
        // Black text on white gives greys, so the low byte is enough. White never beats 255, and
        // on a tie the leftmost column stays.
        uint32_t darkest = 255;
        for (int x = 0; x < 40; ++x)
            for (int y = 0; y < 30; ++y)
                if (uint32_t g = ctx.pixel(x, y) & 0xFF; g < darkest)
                {
                    darkest = g;
                    best = x;
                }
        return best;
    };
    EXPECT_LT(inkColumn(kLeftText), 5);
    EXPECT_NEAR(inkColumn(kCenterText), 20, 3);
    EXPECT_GT(inkColumn(kRightText), 34);
    font->forget();
}
