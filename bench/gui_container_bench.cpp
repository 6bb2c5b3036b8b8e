// Panels: one idle pass over a frame of 500 controls in containers with nothing
// dirty, and a full redraw of 300 controls in containers that cache their pixels
// in an offscreen.
#include "gui/KvFrame.h"
#include "gui/KvKnob.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"

#include "support/KvGuiHarness.h"

#include <benchmark/benchmark.h>

namespace
{
// Panels of 50 knobs (value boxes: a fill and a number) in rows of 10.
void fill(KvFrame* frame, int controls, bool cached)
{
    CFontDesc* font = new CFontDesc("KorvaneFont");
    frame->setDefaultFont(font);
    font->forget();
    // Rounds the panel count up, so 500 controls give 10 panels and 300 give 6; the inner loop's
    // second condition leaves a last panel part-filled when the count is no multiple of 50.
    for (int panel = 0; panel * 50 < controls; ++panel)
    {
        // Four panels per row with 10-pixel gaps: panel 9 lands at x = 510, y = 560, and the
        // rightmost column ends at 2030, inside the 2048-wide frame.
        const int x = (panel % 4) * 510, y = (panel / 4) * 280;
        auto* c = new KvViewContainer(CRect(x, y, x + 500, y + 270), nullptr, panel, frame);
        c->styleFlags = kStyleFill;
        c->fillColor = CColor{0x25, 0x21, 0x29, 255};
        // The offscreen has the container's own size, 500 x 270, so it must change together with
        // the rectangle above.
        if (cached) c->offscreen = new COffscreenContext(500, 270, kTransparentCColor);
        for (int i = 0; i < 50 && panel * 50 + i < controls; ++i)
        {
            auto* k = new KvKnob(CRect(0, 0, 44, 44), nullptr, i, frame, nullptr, 44, 1, 1.0f);
            k->setValue(float(i) / 50.0f);
            c->addChild(k, 5 + (i % 10) * 49, 5 + (i / 10) * 52);
        }
        frame->addView(c);
    }
}

void BM_IdlePassNothingDirty(benchmark::State& state)
{
    kvUseBundleFonts();
    KvFrame frame(CRect(0, 0, 2048, 1440), nullptr);
    fill(&frame, 500, false);
    auto window = std::make_unique<KvHeadlessWindow>();
    window->mouse = CPoint(300, 300);
    window->mouseKnown = true;
    // Ownership of the window moves into the frame at open, so a raw pointer is kept for reading
    // its paint record.
    KvHeadlessWindow* w = window.get();
    frame.open(std::move(window));
    // One untimed pass takes the first painting out of the way before the count is sampled.
    frame.idle();
    const size_t before = w->painted.size();
    for (auto _ : state)
        frame.idle();
    state.counters["controls"] = double(frame.getControls().size());
    // A total over the whole timed loop, not per pass; 0 means no idle pass painted anything.
    state.counters["repainted"] = double(w->painted.size() - before);
}
BENCHMARK(BM_IdlePassNothingDirty)->Unit(benchmark::kMicrosecond);

void BM_FullRedrawCachedPanels(benchmark::State& state)
{
    kvUseBundleFonts();
    KvFrame frame(CRect(0, 0, 2048, 1440), nullptr);
    fill(&frame, 300, true);
    auto window = std::make_unique<KvHeadlessWindow>();
    KvHeadlessWindow* w = window.get();
    frame.open(std::move(window));
    for (auto _ : state)
    {
        // Invalidated anew in each iteration, so that every update has the whole frame to redraw.
        frame.invalid();
        w->update();
        benchmark::DoNotOptimize(frame.getBackBuffer()->pixel(100, 100));
    }
    state.counters["controls"] = double(frame.getControls().size());
}
BENCHMARK(BM_FullRedrawCachedPanels)->Unit(benchmark::kMillisecond);
} // namespace
