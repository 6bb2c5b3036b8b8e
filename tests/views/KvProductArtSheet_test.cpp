// Pictures of the editor's images for people to judge (test artefacts): a contact
// sheet of all 135 as decoded from the module, and the editor put together by hand
// from them in the default lane colours.
#include "core/edit/PtGuiHelper.h"
#include "core/model/PtLaneKinds.h"
#include "gui/KvDrawing.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"
#include "support/KvGuiHarness.h"
#include "tools/artgen/PtArtManifest.h"
#include "views/KvProductArt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace
{
// The colour is found in two steps, from lane to palette index to palette entry, and made opaque.
CColor laneColour(int lane)
{
    const PtColour& c = ColorPalette[ptLaneKinds[lane].paletteIndex];
    return CColor{c.r, c.g, c.b, 255};
}

/// Premultiplied B, G, R, A pixels of a whole image.
struct Pixels
{
    int32_t width = 0, height = 0;
    std::vector<uint8_t> bytes;
};

// Copies the pixels out so that the caller can release the bitmap at once. If the lock gives no
// pixels, the copy loop is skipped and the result stays all zero at the right size.
Pixels pixelsOf(CBitmap* b)
{
    Pixels p{b->getWidth(), b->getHeight(), {}};
    int32_t stride = 0;
    const uint8_t* src = b->lockPixels(stride);
    p.bytes.resize(size_t(p.width) * p.height * 4);
    for (int32_t y = 0; src && y < p.height; ++y)
        std::copy_n(src + y * stride, p.width * 4, p.bytes.begin() + size_t(y) * p.width * 4);
    b->unlockPixels();
    return p;
}

/// A film strip by six of its frames side by side.
Pixels sampleFrames(const Pixels& strip, int32_t frames)
{
    const int32_t fw = strip.width / frames;
    Pixels p{fw * 6, strip.height, std::vector<uint8_t>(size_t(fw) * 6 * strip.height * 4)};
    for (int k = 0; k < 6; ++k)
    {
        // Spreads the six picks from the first frame to the last: 127 frames give 0, 25, 50, 75,
        // 100 and 126. With fewer than six frames some repeat, so 3 frames give 0, 0, 0, 1, 1, 2.
        const int32_t f = k * (frames - 1) / 5;
        for (int32_t y = 0; y < strip.height; ++y)
            std::copy_n(strip.bytes.begin() + (size_t(y) * strip.width + f * fw) * 4, fw * 4,
                        p.bytes.begin() + (size_t(y) * p.width + k * fw) * 4);
    }
    return p;
}

/// Scaled to fit w x h: box-averaged down, or up by whole steps (at most 4).
CBitmap* fitted(const Pixels& src, int32_t w, int32_t h)
{
    const double s = std::min({double(w) / src.width, double(h) / src.height, 4.0});
    // Enlarging drops the fraction so that each source pixel becomes an even square: 60 x 50 in a
    // 200 x 156 box could grow 3.12 times and is drawn at 3. Shrinking keeps the exact factor.
    const double scale = s >= 1 ? double(int(s)) : s;
    // A very thin image could shrink to zero in one direction, so each side keeps at least one
    // pixel.
    const int32_t ow = std::max(1, int(src.width * scale)),
                  oh = std::max(1, int(src.height * scale));
    // The caller receives this bitmap and has to call forget on it.
    auto* out = new CBitmap(ow, oh);
    int32_t stride = 0;
    uint8_t* dst = out->lockPixels(stride);
    for (int32_t oy = 0; oy < oh; ++oy)
        for (int32_t ox = 0; ox < ow; ++ox)
        {
            const int32_t x0 = int(ox / scale), y0 = int(oy / scale);
            // At scale 0.5, output column 3 averages source columns 6 and 7. When enlarging, both
            // ends can fall on the same column, so the lower limit x0 + 1 keeps one pixel in the
            // box and the division below away from zero.
            const int32_t x1 = std::max(x0 + 1, std::min(src.width, int((ox + 1) / scale)));
            const int32_t y1 = std::max(y0 + 1, std::min(src.height, int((oy + 1) / scale)));
            uint32_t sum[4] = {};
            for (int32_t y = y0; y < y1; ++y)
                for (int32_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += src.bytes[(size_t(y) * src.width + x) * 4 + c];
            const uint32_t n = uint32_t((x1 - x0) * (y1 - y0));
            for (int c = 0; c < 4; ++c)
                dst[oy * stride + ox * 4 + c] = uint8_t(sum[c] / n);
        }
    out->unlockPixels();
    return out;
}

/// The shared images, loaded once, tinted copies made on request.
class Art
{
public:
    // Releases both sets, so pointers handed out by this object are good only while it lives.
    // Callers must not forget them themselves.
    ~Art()
    {
        for (auto& [id, b] : shared)
            b->forget();
        for (CBitmap* b : copies)
            b->forget();
    }
    CBitmap* operator()(int32_t id)
    {
        // A new map entry starts as null, so the first request for an id loads the image and later
        // ones get the same bitmap.
        CBitmap*& b = shared[id];
        if (!b) b = new CBitmap(id);
        return b;
    }
    CBitmap* tinted(int32_t id, CColor c)
    {
        // Tinting changes the bitmap in place, so each call loads a fresh one and the shared image
        // keeps its own colours. Asking twice makes two copies, which is why callers fetch a
        // tinted image before a loop where they can.
        copies.push_back(new CBitmap(id));
        tintBitmap(copies.back(), c);
        return copies.back();
    }

private:
    std::map<int32_t, CBitmap*> shared;
    std::vector<CBitmap*> copies;
};

// A negative w or h means the bitmap's full size. For film strips, w and h give one frame's size
// and sx, sy its offset: 32, 32, 0, 32 draws the second frame of a vertical strip of 32-pixel
// frames.
void put(CDrawContext& g, CBitmap* b, int32_t x, int32_t y, int32_t w = -1, int32_t h = -1,
         int32_t sx = 0, int32_t sy = 0)
{
    b->draw(&g, CRect(x, y, x + (w < 0 ? b->getWidth() : w), y + (h < 0 ? b->getHeight() : h)),
            CPoint(sx, sy));
}
} // namespace

TEST(KvProductArtSheet, AllImagesOnOneContactSheet)
{
    kvRegisterProductArt(); // as the editor does before it loads an image
    kvUseBundleFonts();
    constexpr int32_t columns = 9, cellW = 224, cellH = 208;
    // Rounds up so that a partly filled last row still gets space: 135 images in 9 columns need
    // exactly 15 rows, and 136 would need 16.
    const int32_t rows = (kPtArtCount + columns - 1) / columns;
    CFontDesc font("KorvaneFont Medium"); // outlives the context that holds it
    COffscreenContext sheet(columns * cellW, rows * cellH, CColor{0x12, 0x10, 0x15, 255});
    sheet.setFont(&font, 13);
    int32_t i = 0;
    for (const PtArtEntry& e : kPtArtManifest)
    {
        // Cells fill from left to right, then down: image 10 is column 1 of row 1, at (224, 208).
        const int32_t x = (i % columns) * cellW, y = (i / columns) * cellH;
        ++i;
        sheet.setFillColor(CColor{0x1B, 0x18, 0x1F, 255});
        sheet.drawRect(CRect(x + 4, y + 4, x + cellW - 4, y + cellH - 4), KvDrawStyle::Filled);
        CBitmap* b = new CBitmap(e.id);
        // Stops the whole test at an image that fails to load, as the steps below rely on its size
        // and pixels.
        ASSERT_TRUE(b->isLoaded()) << e.id;
        // The counter has already moved on, so image 0 would take lane 1's colour. The remainder
        // cycles through the lanes.
        if (e.tinted) tintBitmap(b, laneColour(i % ptLaneKindCount));
        Pixels p = pixelsOf(b);
        b->forget();
        // Strips with their frames side by side would shrink to a sliver in the cell, so six
        // frames stand for them. Other layouts are shown whole.
        if (e.layout == PtArtLayout::Columns) p = sampleFrames(p, e.frames);
        CBitmap* picture = fitted(p, cellW - 24, cellH - 52);
        // Centres the picture in the 200 x 156 area, which leaves the foot of the cell free for
        // the two caption lines.
        put(sheet, picture, x + (cellW - picture->getWidth()) / 2,
            y + 10 + (cellH - 52 - picture->getHeight()) / 2);
        picture->forget();
        char line[64];
        // A single image prints just its id and size. The temporary string from to_string lives
        // until the call ends, so its pointer is valid here.
        std::snprintf(line, sizeof line, "%d  %d x %d%s%s", e.id, e.width, e.height,
                      e.frames > 1 ? "  frames " : "",
                      e.frames > 1 ? std::to_string(e.frames).c_str() : "");
        sheet.setFontColor(CColor{0xE9, 0xDF, 0xF9, 255});
        sheet.drawString(line, CRect(x + 12, y + cellH - 42, x + cellW - 8, y + cellH - 26), 0);
        sheet.setFontColor(CColor{0x80, 0x7A, 0x84, 255});
        sheet.drawString(fitTextToWidth(&sheet, e.use, cellW - 20).c_str(),
                         CRect(x + 12, y + cellH - 24, x + cellW - 8, y + cellH - 8), 0);
    }
    EXPECT_TRUE(sheet.writePng(kvArtefactPath("product-art-sheet.png")));
}

namespace
{
void drawHeader(CDrawContext& g, Art& art, CFontDesc& font)
{
    const int32_t keyBitmap[12] = {1115, 1114, 1116, 1114, 1117, 1118,
                                   1114, 1116, 1114, 1116, 1114, 1119};
    const int32_t keyX[12] = {0, 28, 48, 76, 96, 144, 172, 192, 220, 240, 268, 288};
    // White keys are drawn first, because the black keys overlap them and must end up on top.
    for (int k : {0, 2, 4, 5, 7, 9, 11, 1, 3, 6, 8, 10})
    {
        CBitmap* b = art(keyBitmap[k]);
        // Key strips hold eight frames one above the other.
        const int32_t h = b->getHeight() / 8;
        // Frame 2 is current, 1 hovered, and 4 is added for content: key 2 shows 6, key 5 shows 1,
        // and keys 0 and 3 show 4.
        const int frame = (k == 2 ? 2 : k == 5 ? 1 : 0) + (k == 0 || k == 2 || k == 3 ? 4 : 0);
        put(g, b, 800 + keyX[k], 24, b->getWidth(), h, 0, frame * h);
    }
    put(g, art(1024), 600, 32, 16, 32);
    put(g, art(1021), 648, 32, 16, 32, 0, 32);
    put(g, art(1027), 696, 36, 24, 24);
    g.setFont(&font, 24);
    g.setFontColor(CColor{0x80, 0x7A, 0x84, 255});
    g.drawString("Deep Tape Loops", CRect(378, 32, 572, 62), 0);
    g.drawString("Mix Equal", CRect(1224, 32, 1320, 62), 0);
    // The same slider twice: the left in its normal images at 0.8, the right in its hover images
    // at 0.35 with the value as its text.
    for (int32_t x : {1348, 1794})
    {
        const bool hover = x == 1794;
        drawThreeSlicePartial(&g, CRect(x, 32, x + 120, 64), art(hover ? 1046 : 1045),
                              art(hover ? 1050 : 1049), art(hover ? 1048 : 1047),
                              hover ? 0.35f : 0.8f);
        g.setFont(&font, 20);
        g.setFontColor(CColor{0xE9, 0xDF, 0xF9, 255});
        g.drawString(hover ? " 35" : "Dry/Wet", CRect(x, 35, x + 120, 67), 1);
    }
    for (int32_t y : {38, 54})
    {
        const float level = y == 38 ? 0.7f : 0.95f;
        put(g, art(1074), 1556, y);
        drawThreeSlicePartial(&g, CRect(1500, y, 1556, y + 4), art(1075), art(1077), art(1076),
                              level);
    }
    put(g, art(1029), 1666, 32, 32, 32, 0, 32);
    put(g, art(1025), 1730, 32, 32, 32);
    put(g, art(1028), 1992, 32, 32, 32);
}

// Steps are 52 pixels apart from x 308, and lane rows 56 apart from y 192. The bars, highlights
// and marks below are placed by these two spacings.
void drawGrid(CDrawContext& g, Art& art, CFontDesc& font)
{
    put(g, art(1022), 24, 120, 74, 48, 0, 48 * 3);
    put(g, art(1016), 98, 120, 74, 48);
    drawThreeSliceHeight(&g, CRect(196, 120, 284, 168), art(1130), art(1132), art(1131), 48, 0);
    g.setFont(&font, 24);
    g.setFontColor(CColor{0xE9, 0xDF, 0xF9, 255});
    g.drawString("1/16", CRect(204, 128, 276, 168), 1);
    // The source offset equals the distance from the strip's left edge, so the piece shows the
    // part of the image that belongs to step 5.
    put(g, art(1003), 308 + 52 * 5, 130, 52, 24, 52 * 5, 0);
    drawThreeSlice(&g, art(1069), art(1071), art(1072), CRect(308, 120, 308 + 52 * 16, 168));
    put(g, art(1015), 1991, 128, 32, 32);
    // Zones per lane: {start, end} pairs.
    const int zones[ptLaneKindCount][4] = {
        {0, 3, 8, 15},  {4, 7, 20, 23},   {0, 31, -1, -1},  {2, 2, 6, 9},    {12, 19, -1, -1},
        {0, 1, 16, 17}, {24, 31, -1, -1}, {-1, -1, -1, -1}, {3, 10, 14, 14}, {8, 11, 28, 30},
        {0, 7, -1, -1}, {18, 25, -1, -1}, {5, 5, 6, 6},     {10, 13, 26, 29}};
    for (int r = 0; r < ptLaneKindCount; ++r)
    {
        const CColor c = laneColour(r),
                     half{uint8_t(c.red / 2), uint8_t(c.green / 2), uint8_t(c.blue / 2), 255};
        const int32_t y = 192 + 56 * r;
        // Lanes 7 and 12 are shown switched off. Lane 7 has no zones, so the off bars appear only
        // in lane 12.
        const bool on = r != 7 && r != 12;
        put(g, art.tinted(1058, half), 308, y);
        put(g, art.tinted(1055, c), 25, y);
        g.setFont(&font, 28);
        g.setFontColor(kWhiteCColor);
        g.drawString(ptLaneKinds[r].name, CRect(46, y + 6, 220, y + 42), 0);
        put(g, art(1014), 248, y + 16, 16, 16, 0, on ? 32 : 0);
        put(g, art(1020), 1991, y + 8, 32, 32);
        // The off images have ids 4 above the on images, for the left, middle and right pieces
        // alike.
        CBitmap* left = art.tinted(on ? 1030 : 1034, c);
        CBitmap* mid = art.tinted(on ? 1035 : 1039, c);
        CBitmap* right = art.tinted(on ? 1040 : 1044, c);
        // Moves by two because each zone takes a start and an end. A start of -1 marks an unused
        // pair.
        for (int z = 0; z < 4; z += 2)
        {
            if (zones[r][z] < 0) continue;
            // The end step is included: 356 is 308 plus the 48-pixel width of a step. Zone 4 to 7
            // runs from x 516 to 720, and a zone of one step is 48 wide.
            const CRect bar(308 + 52 * zones[r][z], y, 356 + 52 * zones[r][z + 1], y + 48);
            drawThreeSlice(&g, left, mid, right, bar);
            // These overlays reuse the bar's rectangle and have to follow the tinted bar, or it
            // would cover them.
            if (r == 3 && z == 2) drawThreeSlice(&g, art(1032), art(1037), art(1042), bar);
            if (r == 0 && z == 2) drawThreeSlice(&g, art(1031), art(1036), art(1041), bar);
            if (r == 9 && z == 0) drawThreeSlice(&g, art(1033), art(1038), art(1043), bar);
        }
    }
    // Drawn after the loop so that the row backgrounds and lane images do not paint over them.
    put(g, art(1053), 25, 192 + 56 * 3);
    put(g, art(1056), 25, 192 + 56 * 6);
    put(g, art(1057), 308 + 52 * 5, 192);
}

// Uses lane 3 and steps 6 to 9, the lane's second zone in the grid above, so the two parts of the
// picture agree.
void drawModulation(CDrawContext& g, Art& art, CFontDesc& font)
{
    const CColor c = laneColour(3);
    g.setFont(&font, 24);
    g.setFontColor(CColor{0xE9, 0xDF, 0xF9, 255});
    g.drawString("Frequency", CRect(24, 1000, 164, 1050), 0);
    drawThreeSliceHeight(&g, CRect(196, 992, 284, 1040), art(1130), art(1132), art(1131), 48, 48);
    put(g, art(1091), 224, 1000, 32, 32, 0, 64);
    const char* captions[3] = {"Amt", "Offset", "Speed"};
    for (int i = 0; i < 3; ++i)
    {
        g.setFontColor(CColor{0x60, 0x5A, 0x64, 255});
        g.drawString(captions[i], CRect(20 + 94 * i, 1072, 104 + 94 * i, 1102), 1);
        // Knob strips are 64 pixels per frame: the first knob shows frame 90, the others frames 70
        // and 110 of a second strip.
        put(g, art(i == 0 ? 1064 : 1066), 30 + 94 * i, 1108, 64, 88,
            64 * (i == 0 ? 90 : 30 + 40 * i), 0);
    }
    put(g, art(1065), 30 + 94 + 14, 1108 + 14);
    // Tinted once here, so the four steps share one copy.
    CBitmap* column = art.tinted(1100, c);
    for (int s = 6; s <= 9; ++s)
    {
        // The tinted column goes down first and the four corner pieces over it, the right ones 40
        // pixels further along.
        put(g, column, 307 + 52 * s + 1, 992);
        put(g, art(1103), 307 + 52 * s + 1, 992);
        put(g, art(1101), 307 + 52 * s + 1, 992 + 180);
        put(g, art(1104), 307 + 52 * s + 41, 992);
        put(g, art(1102), 307 + 52 * s + 41, 992 + 180);
    }
    // The outline spans all four steps, from x 620 to 824, which is three spacings of 52 plus one
    // width of 48.
    drawThreeSliceHeight(&g, CRect(307 + 52 * 6 + 1, 992, 307 + 52 * 9 + 49, 1180), art(1105),
                         art(1107), art(1106), 188, 188 * 2);
    put(g, art(1019), 1993, 1070, 32, 32, 0, 64);
}

void drawEffectPanel(CDrawContext& g, Art& art, CFontDesc& font)
{
    const CColor c = laneColour(3);
    put(g, art.tinted(1133, c), 0, 1228);
    put(g, art.tinted(1134, c), 2032, 1228);
    g.setFont(&font, 40);
    g.setFontColor(CColor{0x80, 0x7A, 0x84, 255});
    g.drawString("Ring", CRect(54, 1223, 354, 1273), 0);
    g.setFont(&font, 24);
    g.setFontColor(CColor{0x95, 0x8D, 0x9A, 255});
    g.drawString("Load Preset", CRect(78, 1304, 242, 1336), 0);
    put(g, art(1024), 268, 1304, 16, 32);
    put(g, art(1021), 316, 1304, 16, 32);
    put(g, art(1027), 364, 1308, 24, 24);
    put(g, art(1017), 54, 1377, 32, 32);
    put(g, art(1026), 112, 1377, 32, 32, 0, 32);
    // Both knob strips are tinted before the loop, since tinting inside it would load another copy
    // for each knob.
    CBitmap* ring = art.tinted(1063, c);
    CBitmap* bipolar = art.tinted(1060, c);
    const char* names[7] = {"Freq", "Fine", "Shape", "Spread", "Drive", "Tone", "Dry/Wet"};
    const int xs[7] = {514, 688, 820, 994, 1126, 1258, 1900};
    for (int j = 0; j < 7; ++j)
    {
        const int32_t x = xs[j];
        // Two positions per knob: the set value, and a live value 12 frames ahead. The last knob
        // gives 110 and 122, so the limit of 126 is not reached with seven knobs.
        const int frame = 20 + 15 * j, live = std::min(126, frame + 12);
        g.setFontColor(j == 1 ? CColor{0xE9, 0xDF, 0xF9, 255} : CColor{0x80, 0x7A, 0x84, 255});
        g.drawString(names[j], CRect(x - 26, 1207, x + 114, 1237), 1);
        if (j == 1) put(g, art.tinted(1059, c), x + 14, 1251 + 14);
        if (j == 2) put(g, art(1061), x + 14, 1251 + 14);
        // The set position is drawn first and the tinted live ring over it. Knob 3 uses the
        // bipolar strip and gets its centre mark last, on top of both.
        put(g, art(1062), x, 1251, 88, 106, 88 * frame, 0);
        put(g, j == 3 ? bipolar : ring, x, 1251, 88, 106, 88 * live, 0);
        if (j == 3) put(g, art(1068), x + 42, 1251);
        // Knobs 0, 2 and 4 have a text field beneath them; the last knob is even too but is left
        // out.
        if (j < 6 && j % 2 == 0)
        {
            g.setFontColor(CColor{0xE9, 0xDF, 0xF9, 255});
            g.drawString("Sine", CRect(x, 1352, x + 115, 1384), 0);
        }
    }
    put(g, art(1018), 514, 1350);
    put(g, art(1067), 644 + 130 - 86, 1260);
}
} // namespace

TEST(KvProductArtSheet, TheEditorPutTogetherInTheDefaultLaneColours)
{
    kvRegisterProductArt();
    kvUseBundleFonts();
    // The images and fonts are declared before the context, so they are destroyed after it and
    // stay valid while it may still refer to them.
    Art art;
    CFontDesc medium("KorvaneFont Medium"), semiBold("KorvaneFont DemiBold");
    COffscreenContext g(2048, 1440, kBlackCColor);
    // The background comes first, as each later section paints over what is already there.
    put(g, art(1004), 0, 0);
    drawHeader(g, art, semiBold);
    drawGrid(g, art, medium);
    drawModulation(g, art, semiBold);
    drawEffectPanel(g, art, semiBold);
    // Written before the shade goes on, because the second picture continues on the same context.
    EXPECT_TRUE(g.writePng(kvArtefactPath("product-art-editor.png")));
    // The same with an open panel over the shade.
    put(g, art(1000), 0, 0);
    put(g, art(1126), 464, 320);
    put(g, art(1127), 464 + 558, 320 + 134);
    put(g, art(1012), 464 + 1120 - 56, 344, 32, 32);
    for (int row = 0; row < 3; ++row)
        put(g, art(1009), 464 + 32, 320 + 122 + 84 * row, 48, 48, 0, row == 1 ? 96 : 0);
    EXPECT_TRUE(g.writePng(kvArtefactPath("product-art-editor-settings.png")));
}

TEST(KvProductArtSheet, TheBrowserAndTheAboutPanelPutTogether)
{
    kvRegisterProductArt();
    kvUseBundleFonts();
    Art art;
    CFontDesc font("KorvaneFont"), semiBold("KorvaneFont DemiBold");
    COffscreenContext g(2272, 832, CColor{0x12, 0x10, 0x15, 255});
    // The preset browser: two lists, a selected and a hovered row, the scrollbar.
    put(g, art(1005), 16, 16);
    put(g, art(1012), 16 + 1120 - 56, 40, 32, 32);
    g.setFont(&semiBold, 28);
    g.setFontColor(CColor{114, 108, 118, 255});
    g.drawString("Presets", CRect(40, 38, 340, 88), 0);
    const char* rows[6] = {"Factory", "Glitch", "Grooves", "Ambient", "Textures", "User"};
    // The two lists share rows and scrollbar and differ in their left edge, 49 or 612, and in the
    // icons, which only the first one has.
    for (int list = 0; list < 2; ++list)
    {
        const int32_t lx = 16 + (list ? 596 : 33), ly = 16 + 110;
        g.setFillColor(CColor{36, 32, 40, 255});
        g.drawRect(CRect(lx, ly, lx + 493, ly + 672), KvDrawStyle::Filled);
        g.setFont(&font, 28);
        for (int r = 0; r < 6; ++r)
        {
            // The row ends 24 pixels before the list's right edge to leave room for the scrollbar.
            // Rows are 56 apart, but the selection behind the text is only 44 high.
            const CRect row(lx, ly + 56 * r, lx + 493 - 10 - 14, ly + 56 * r + 56);
            const bool selected = r == 1, hovered = r == 3;
            if (selected)
                drawThreeSliceFilled(&g, art(1112), art(1113), CColor{31, 26, 34, 255},
                                     CRect(row.left, row.top, row.right, row.top + 44));
            g.setFontColor(selected  ? CColor{0xE9, 0xDF, 0xF9, 255}
                           : hovered ? kWhiteCColor
                                     : CColor{0x80, 0x7A, 0x84, 255});
            // The icon strip has 24-pixel frames: plain at 0, hovered at 24 and selected at 48.
            // The text starts at 52 beside an icon and at 12 without one.
            if (list == 0)
                put(g, art(1008), row.left + 16, row.top + 10, 24, 24, 0,
                    selected  ? 48
                    : hovered ? 24
                              : 0);
            g.drawString(rows[r],
                         CRect(row.left + (list ? 12 : 52), row.top + 4, row.right, row.top + 44),
                         0);
        }
        const int32_t tx = lx + 493 - 9;
        // The track is an end piece, 8-pixel tiles from ly + 8 up to ly + 664, and the other end
        // piece. The thumb is built the same way and drawn later, so it lies over the track.
        put(g, art(1122), tx, ly);
        for (int32_t y = ly + 8; y < ly + 672 - 8; y += 8)
            put(g, art(1121), tx, y);
        put(g, art(1120), tx, ly + 672 - 8);
        put(g, art(1125), tx, ly + 40);
        for (int32_t y = ly + 48; y < ly + 200; y += 8)
            put(g, art(1124), tx, y);
        put(g, art(1123), tx, ly + 200);
    }
    // The about panel in colour mode: the bars, one chosen, the palette and its marks.
    const int32_t ax = 1136, ay = 16;
    // The style only refers to the corner images, which stay with art, so art has to outlive the
    // drawing.
    KvFrameStyle style;
    style.topLeft = art.tinted(1110, CColor{0x25, 0x21, 0x29, 255});
    style.topRight = art.tinted(1111, CColor{0x25, 0x21, 0x29, 255});
    style.bottomLeft = art.tinted(1108, CColor{0x25, 0x21, 0x29, 255});
    style.bottomRight = art.tinted(1109, CColor{0x25, 0x21, 0x29, 255});
    // The fill has the same colour as the corner tint, so the corners join the panel without a
    // visible seam.
    style.fillColor = CColor{0x25, 0x21, 0x29, 255};
    style.valid = style.cornersOnly = true;
    drawNineSlice(style, CRect(ax, ay, ax + 1120, ay + 800), &g);
    // Fourteen bars of 80 pixels fill the panel's width of 1120 exactly. Bar 4 is the chosen one
    // and reaches down to 384 instead of 200.
    for (int i = 0; i < 14; ++i)
    {
        const int32_t h = i == 4 ? 384 : 200, x = ax + 80 * i;
        g.setFillColor(laneColour(i));
        g.drawRect(CRect(x, ay, x + 80, ay + h), KvDrawStyle::Filled);
        // The corner pieces follow the bar's own height, so they sit at the foot of the long bar
        // as well.
        put(g, art(1101), x, ay + h - 8);
        put(g, art(1102), x + 72, ay + h - 8);
        if (i == 4) put(g, art(1002), x, ay, 80, 384, 0, 142);
        if (i == 6) put(g, art(1006), x + 28, ay + h - 32, 24, 16, 0, 16);
        if (i == 4) put(g, art(1007), x + 28, ay + h - 32, 24, 16, 0, 16);
    }
    put(g, art(1001), ax + 216, ay + 56);
    put(g, art(1011), ax + 1064, ay + 24, 32, 32);
    put(g, art(1128), ax + 46, ay + 470);
    for (int c = 0; c < 15; ++c)
        for (int r = 0; r < 3; ++r)
        {
            const int cell = 15 * r + c;
            // Cells are numbered row by row, so 25 is column 10 of row 1. Cells 25 and 8 get
            // frames 2 and 1, cells 3, 10, 17, 24, 31 and 38 get frame 0, and -1 leaves the others
            // unmarked.
            const int frame = cell == 25 ? 2 : cell == 8 ? 1 : cell % 7 == 3 ? 0 : -1;
            if (frame >= 0)
                put(g, art(1010), ax + 45 + 70 * c, ay + 470 + 70 * r, 48, 48, 0, 48 * frame);
        }
    drawThreeSliceHeight(&g, CRect(ax + 396, ay + 706, ax + 724, ay + 754), art(1130), art(1132),
                         art(1131), 48, 48);
    put(g, art(1024), ax + 636, ay + 715, 16, 32);
    put(g, art(1021), ax + 684, ay + 715, 16, 32);
    g.setFont(&semiBold, 28);
    g.setFontColor(CColor{0xE9, 0xDF, 0xF9, 255});
    g.drawString("Parvatone 2", CRect(ax + 418, ay + 714, ax + 618, ay + 746), 0);
    EXPECT_TRUE(g.writePng(kvArtefactPath("product-art-panels.png")));
}
