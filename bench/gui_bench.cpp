// Editor redraw: a full 2048 x 1440 frame of about 500 typical controls drawn
// into the back buffer, the same put on an Xvfb window at scale 1 and at the zoom's
// scales (full and a 200 x 50 damage), and fitted captions.
#include "core/plugin/KvRunLoop.h"
#include "gui/KvDrawing.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvScaler.h"
#include "gui/base/KvX11Window.h"
#include "tools/KvEditorHost.h"

#include "support/KvFakeRunLoop.h"
#include "support/KvGuiHarness.h"
#include "support/KvXvfb.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
// A value control as the product draws one: a filled body, a frame, a caption.
class Tile : public KvControl
{
public:
    Tile(const CRect& r, KvFrame* f, int i) : KvControl(r, nullptr, i, f), index(i) {}
    void draw(CDrawContext* c) override
    {
        // The index picks the body colour, so neighbouring tiles differ; red stays within 40 to 99
        // and blue within 60 to 149, both inside a byte. Index 63 gives red 43 and blue 123.
        c->setFillColor(CColor{uint8_t(40 + index % 60), 36, uint8_t(60 + index % 90), 255});
        c->drawRect(size, KvDrawStyle::Filled);
        c->setFrameColor(CColor{0x80, 0x7A, 0x84, 255});
        c->drawRect(size, KvDrawStyle::Stroked);
        c->setFont(getFont(), 14);
        c->setFontColor(CColor{0xE9, 0xDF, 0xF9, 255});
        drawFittedText(c, CRect(size.left + 4, size.top + 4, size.right - 4, size.top + 22),
                       "Feedback Amount", 1);
    }
    int index;
};

// About 500 controls over the whole frame: tiles, labels and images in turn.
void fill(KvFrame* frame)
{
    CFontDesc* font = new CFontDesc("KorvaneFont DemiBold");
    frame->setDefaultFont(font);
    // Drops the reference from new; the labels below fetch the font back through the frame, not
    // through this pointer.
    font->forget();
    frame->setBackgroundColor(CColor{0x25, 0x21, 0x29, 255});
    CBitmap* knob = new CBitmap(48, 48);
    int32_t stride;
    uint8_t* p = knob->lockPixels(stride);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 48; ++x)
        {
            // A disc of radius 22 around (24, 24) with a strict edge: dx 21, dy 6 gives 477 < 484
            // and is opaque, while dx 22, dy 0 gives 484 and is transparent.
            const int dx = x - 24, dy = y - 24;
            const uint8_t a = dx * dx + dy * dy < 22 * 22 ? 255 : 0;
            // Rows are stepped by the stride that lockPixels() filled in, which need not be 48 *
            // 4.
            uint8_t* px = p + y * stride + x * 4;
            // The colours are scaled from the alpha, so none exceeds it, as premultiplied pixels
            // need: 204, 127 and 229 inside the disc, all zero outside.
            px[0] = uint8_t(a * 0.8), px[1] = uint8_t(a * 0.5), px[2] = uint8_t(a * 0.9), px[3] = a;
        }
    knob->unlockPixels();
    int i = 0;
    // i runs on across rows, from 0 to 499. As 25 % 3 is 1, each row starts one kind later than
    // the row above, so the kinds mix down the columns too.
    for (int row = 0; row < 20; ++row)
        for (int col = 0; col < 25; ++col, ++i)
        {
            // The last cell starts at (1948, 1372) and ends at (2024, 1438), so the whole grid
            // fits the 2048 x 1440 frame.
            const int x = col * 81 + 4, y = row * 72 + 4;
            const CRect r(x, y, x + 76, y + 66);
            if (i % 3 == 0)
                frame->addView(new Tile(r, frame, i));
            else if (i % 3 == 1)
                frame->addView(new KvLabel(r, nullptr, i, frame, "Delay Time",
                                           frame->getDefaultFont(), 16,
                                           CColor{0xE9, 0xDF, 0xF9, 255}, 0, kCenterText));
            else
                frame->addView(
                    new KvImage(CRect(x + 14, y + 9, x + 62, y + 57), nullptr, i, frame, knob));
        }
    // All images share this one bitmap, so the local reference is held until the last of them has
    // been made.
    knob->forget();
}

void BM_FullRedrawIntoBackBuffer(benchmark::State& state)
{
    kvUseBundleFonts();
    KvFrame frame(CRect(0, 0, 2048, 1440), nullptr);
    fill(&frame);
    auto window = std::make_unique<KvHeadlessWindow>();
    // Taken before the move, which leaves the unique_ptr empty; the loop drives the window through
    // it.
    KvHeadlessWindow* w = window.get();
    frame.open(std::move(window));
    for (auto _ : state)
    {
        // Marks the whole frame as damaged, so that each timed update() has everything to redraw.
        frame.invalid();
        w->update();
        benchmark::DoNotOptimize(frame.getBackBuffer()->pixel(100, 100));
    }
    state.counters["controls"] = double(frame.getNbViews());
}
BENCHMARK(BM_FullRedrawIntoBackBuffer)->Unit(benchmark::kMillisecond);

// The frame redrawn and put on an Xvfb window at scale: the whole window or a 200 x 50
// damage, the scaling included.
void redrawOnXvfbWindow(benchmark::State& state, float scale, bool partial, const char* screen)
{
    kvUseBundleFonts();
    // The server, host window and run loop are declared before the frame, so they are destroyed
    // after it and the window it was given.
    KvXvfb xvfb;
    std::string error;
    if (!xvfb.start(error, screen)) return state.SkipWithError(error.c_str());
    KvEditorHost host;
    if (!host.open(error)) return state.SkipWithError(error.c_str());
    // Only the window takes the scaled size; the frame and its damage rectangles stay in 2048 x
    // 1440 base coordinates.
    const KvWindowScale s = KvWindowScale::make(scale, 2048, 1440);
    KvFakeRunLoop loop;
    auto window =
        KvX11Window::create(host.parentWindow(), s.scaledWidth, s.scaledHeight, &loop, error);
    if (!window || !window->prepareScale(s)) return state.SkipWithError(error.c_str());
    KvX11Window* w = window.get();
    KvFrame frame(CRect(0, 0, 2048, 1440), nullptr);
    fill(&frame);
    frame.open(std::move(window));
    w->setScale(s);
    // The first draw at the new scale happens here, outside the timing.
    w->update();
    for (auto _ : state)
    {
        // This rectangle lies inside row 4 and touches columns 7, 8 and 9, which hold controls
        // 107, 108 and 109: an image, a tile and a label, one of each kind.
        if (partial)
            frame.invalidRect(CRect(610, 300, 810, 350));
        else
            frame.invalid();
        w->update();
        w->getMouseButtons(); // a round trip: the server has put the image
    }
    state.counters["window px"] = double(s.scaledWidth) * s.scaledHeight;
}

void BM_FullRedrawOnXvfbWindow(benchmark::State& state)
{
    redrawOnXvfbWindow(state, 1.0f, false, "2560x1600x24");
}
BENCHMARK(BM_FullRedrawOnXvfbWindow)->Unit(benchmark::kMillisecond);

void BM_ZoomedRedrawOnXvfbWindow(benchmark::State& state)
{
    // The screen has to hold the largest window: 200 percent makes 4096 x 2880.
    redrawOnXvfbWindow(state, float(state.range(0)) / 100.0f, state.range(1) != 0, "4200x3000x24");
}
BENCHMARK(BM_ZoomedRedrawOnXvfbWindow)
    ->ArgsProduct({{45, 50, 90, 100, 150, 200}, {0, 1}})
    ->ArgNames({"percent", "partial"})
    ->Unit(benchmark::kMillisecond);

// The scaling alone: the whole 2048 x 1440 base image into a window-sized image,
// the halving of the whole base image below half size included.
void BM_ScaleWholeWindow(benchmark::State& state)
{
    const KvWindowScale s = KvWindowScale::make(float(state.range(0)) / 100.0f, 2048, 1440);
    std::vector<uint32_t> base(2048 * 1440, 0xFF302840);
    // Every seventh pixel gets a scattered value, the product cut to 32 bits, so the image is not
    // one flat colour; i = 7 gives 1401181143.
    for (size_t i = 0; i < base.size(); i += 7)
        base[i] = uint32_t(i * 2654435761u);
    std::vector<uint32_t> out(size_t(s.scaledWidth) * size_t(s.scaledHeight));
    const KvPixelsIn in{reinterpret_cast<const uint8_t*>(base.data()), 2048, 1440, 2048 * 4};
    KvWindowScaler scaler;
    scaler.set(s);
    for (auto _ : state)
    {
        // Damage is given in base pixels, the rectangle to fill in window pixels; at 50 percent
        // that is 1024 x 720.
        scaler.takeDamage(in, CRect(0, 0, 2048, 1440));
        scaler.scaleRect(in, CRect(0, 0, s.scaledWidth, s.scaledHeight),
                         {reinterpret_cast<uint8_t*>(out.data()), s.scaledWidth * 4, CPoint()});
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_ScaleWholeWindow)
    ->Arg(45)
    ->Arg(50)
    ->Arg(90)
    ->Arg(100)
    ->Arg(150)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond);

void BM_FittedCaptions(benchmark::State& state)
{
    kvUseBundleFonts();
    COffscreenContext ctx(2048, 200, kBlackCColor);
    CFontDesc* font = new CFontDesc("KorvaneFont");
    ctx.setFont(font, 16);
    ctx.setFontColor(kWhiteCColor);
    std::vector<std::string> captions;
    for (int i = 0; i < 1000; ++i)
    {
        std::string s = "Preset " + std::to_string(i) + " ";
        // Pads each caption to 60 characters, far more than an 80-pixel box holds at size 16. The
        // letter depends on the length so far and on i: caption 0 has 9 characters before padding,
        // 63 % 26 is 11, so it goes on with 'l'.
        while (s.size() < 60)
            s += char('a' + (s.size() * 7 + size_t(i)) % 26);
        captions.push_back(s);
    }
    // One iteration draws all 1000 captions. The boxes wrap after 8 rows of 25, so caption 200
    // lands on caption 0 and the lowest box ends at 188, inside the 200-pixel context. Caption 230
    // goes to (405, 24).
    for (auto _ : state)
        for (int i = 0; i < 1000; ++i)
            drawFittedText(
                &ctx,
                CRect((i % 25) * 81, (i / 25) % 8 * 24, (i % 25) * 81 + 80, (i / 25) % 8 * 24 + 20),
                captions[size_t(i)].c_str(), 0);
    font->forget();
}
BENCHMARK(BM_FittedCaptions)->Unit(benchmark::kMillisecond);
} // namespace
