// The product's controls: one idle pass over 200 of them with nothing changed (no
// control may ask to be redrawn), and a full redraw of a frame of them at zoom 1.0
// and 2.0 as a share of the editor's whole budget (8 ms at 1.0, 25 ms at 2.0).
#include "gui/KvFrame.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvScaler.h"
#include "views/PtButton.h"
#include "views/PtFader.h"
#include "views/PtKnob.h"
#include "views/PtStrips.h"
#include "views/PtValueDisplay.h"

#include "support/KvGuiHarness.h"
#include "support/PtControlTestSupport.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace
{
// What 200 controls follow: unit values, peaks, the mix, a setting.
struct Model
{
    // Controls are bound to these members by address, so a Model has to outlive the views filled
    // from it.
    std::array<std::atomic<float>, 8> unit{};
    KvRelaxed<float> peakLeft{0.0f}, peakRight{0.0f}, mix{0.5f};
    KvRelaxed<int32_t> rastered{0};
    // One float per index in fill: the knob's touchFlag and the bitmap button of the same index
    // both point at it.
    std::array<float, 25> shown{};
};

// Bitmaps of the product's sizes, one flat colour per frame.
struct Art
{
    Art()
    {
        std::vector<CColor> strip;
        // 127 frames, the count fill passes to PtKnob. The largest green value, 2 * 126 = 252,
        // still fits a byte.
        for (int i = 0; i < 127; ++i)
            strip.push_back(CColor{uint8_t(i), uint8_t(2 * i), 90, 255});
        knob = kvFlatFrames(88, 106, strip, true);
        ring = kvFlatFrames(60, 60, {CColor{111, 219, 162, 255}});
        slice = kvFlatFrames(8, 32, {CColor{60, 60, 70, 255}, CColor{90, 90, 100, 255}});
        button = kvFlatFrames(
            32, 32,
            {{40, 40, 40, 255}, {60, 60, 60, 255}, {80, 80, 80, 255}, {100, 100, 100, 255}});
        light = kvFlatFrames(12, 10, {CColor{255, 40, 40, 255}});
    }
    ~Art()
    {
        for (CBitmap* b : {knob, ring, slice, button, light})
            b->forget();
    }
    CBitmap *knob, *ring, *slice, *button, *light;
};

// 25 of each kind: knobs with their displays, faders, meters, buttons, openers,
// highlights and menu openers' strips, in rows across the frame.
void fill(KvFrame* frame, Model& model, Art& art)
{
    const int32_t margins[4] = {4, 4, 4, 4};
    for (int i = 0; i < 25; ++i)
    {
        // Twelve columns 168 apart, then a new row 470 lower: i = 24 lands at x = 10, row = 940.
        // The rightmost edge is 10 + 11 * 168 + 160 = 2018 and the lowest is 940 + 382 = 1322, so
        // all views fit the 2048 x 1440 frame.
        const int32_t x = 10 + (i % 12) * 168, row = (i / 12) * 470;
        auto* k = new PtKnob(CRect(x, 10 + row, x + 88, 116 + row), nullptr, i, frame, art.knob, 88,
                             127, 0.5f);
        // The 25 knobs share 8 values: i = 0, 8, 16 and 24 follow the same one, and so do the
        // displays of those indices.
        k->valueBinding = &model.unit[size_t(i % 8)];
        k->hoverRing = art.ring;
        k->rasteredWheel = &model.rastered;
        // Indices divisible by three get 4 steps, which makes nine of the 25 knobs; the others get
        // 0.
        k->steps = i % 3 == 0 ? 4 : 0;
        k->touchFlag = &model.shown[size_t(i)];
        frame->addView(k);
        auto* d = new PtValueDisplay(CRect(x, 120 + row, x + 120, 150 + row), nullptr, i, frame);
        d->caption = "Feedback";
        d->bindValue(&model.unit[size_t(i % 8)], nullptr, 0, nullptr);
        frame->addView(d);
        auto* f = new PtFader(CRect(x, 170 + row, x + 120, 202 + row), nullptr, i, frame);
        f->boundValue = &model.mix;
        f->label = "Dry/Wet";
        f->leftCap = f->middle = f->rightCap = art.slice;
        f->hoverLeftCap = f->hoverMiddle = f->hoverRightCap = art.slice;
        frame->addView(f);
        auto* m = new PtLevelMeter(CRect(x, 220 + row, x + 140, 230 + row), nullptr, i, frame);
        // Even meters read the left peak and odd ones the right, so the redraw run has two
        // different levels to show.
        m->source = i % 2 ? &model.peakRight : &model.peakLeft;
        m->barLeftCap = m->barMiddle = m->barRightCap = art.slice;
        m->setClipLight(art.light);
        frame->addView(m);
        auto* b = new PtButton(CRect(x, 250 + row, x + 32, 282 + row), nullptr, i, frame,
                               art.button, margins, i % 2 == 0);
        b->boundValue = &model.shown[size_t(i)];
        frame->addView(b);
        auto* t = new PtButton(CRect(x + 40, 250 + row, x + 160, 282 + row), nullptr, i, frame,
                               nullptr, margins, true);
        t->label = "Randomize";
        frame->addView(t);
        auto* o = new PtMenuOpener(CRect(x, 300 + row, x + 150, 332 + row), nullptr, i, frame,
                                   margins, true);
        o->leftCap = o->middle = o->rightCap = art.slice;
        o->label = "Presets";
        frame->addView(o);
        auto* hl =
            new PtSimpleHighlight(CRect(x, 350 + row, x + 150, 382 + row), nullptr, i, frame);
        hl->leftCap = hl->middle = hl->rightCap = art.slice;
        frame->addView(hl);
    }
}

struct ControlsFrame
{
    ControlsFrame()
    {
        kvUseBundleFonts();
        frame = std::make_unique<KvFrame>(CRect(0, 0, 2048, 1440), nullptr);
        CFontDesc* font = new CFontDesc("KorvaneFont DemiBold");
        frame->setDefaultFont(font);
        font->forget();
        fill(frame.get(), model, art);
        auto w = std::make_unique<KvHeadlessWindow>();
        w->mouse = CPoint(2040, 1430); // over none of them
        w->mouseKnown = true;
        // The raw pointer is taken before open() receives ownership; it is for use only while the
        // frame keeps the window.
        window = w.get();
        frame->open(std::move(w));
    }
    // The order matters: members are destroyed from the last to the first, so the frame goes
    // before the bitmaps and the values its controls were given.
    Model model;
    Art art;
    std::unique_ptr<KvFrame> frame;
    KvHeadlessWindow* window = nullptr;
};

void BM_ViewsControlsIdleNothingChanged(benchmark::State& state)
{
    ControlsFrame f;
    for (int i = 0; i < 400; ++i) // meters settle, displays draw once
        f.frame->idle();
    // Taken after the settling passes, so what those painted stays out of the result.
    const size_t before = f.window->painted.size();
    for (auto _ : state)
        f.frame->idle();
    state.counters["controls"] = double(f.frame->getControls().size());
    // 0 is the expected result. A higher count is only reported and does not fail the run.
    state.counters["repainted"] = double(f.window->painted.size() - before);
}
BENCHMARK(BM_ViewsControlsIdleNothingChanged)->Unit(benchmark::kMicrosecond);

// Arg: zoom in percent. budget_pct: one redraw as a share of the whole editor's budget.
void BM_ViewsControlsFullRedraw(benchmark::State& state)
{
    ControlsFrame f;
    const float zoom = float(state.range(0)) / 100.0f;
    const KvWindowScale scale = KvWindowScale::make(zoom, 2048, 1440);
    // The scale is prepared before it is set; if that fails, the run ends with an error before the
    // timing loop.
    if (!f.window->prepareScale(scale)) return state.SkipWithError("no scaled window");
    f.window->setScale(scale);
    // Set ahead of one untimed idle pass, so the controls can pick up the new levels outside the
    // measurement.
    f.model.peakLeft = 0.7f, f.model.peakRight = 1.2f;
    f.frame->idle();
    for (auto _ : state)
    {
        // Marks the whole frame for redrawing in each round, so that update() has the full set of
        // controls to paint and not just what changed.
        f.frame->invalid();
        f.window->update();
        benchmark::DoNotOptimize(f.frame->getBackBuffer()->pixel(100, 100));
    }
    // A threshold between the two zooms avoids comparing floats for equality: 1.0 gets 8 ms, 2.0
    // gets 25 ms.
    const double budget = zoom > 1.5f ? 25e-3 : 8e-3;
    state.counters["controls"] = double(f.frame->getControls().size());
    // The inverted rate is time per iteration divided by budget / 100, which is the percentage
    // itself. At zoom 1.0 the divisor is 0.00008 s, so a redraw of 2 ms shows as 25.
    state.counters["budget_pct"] =
        benchmark::Counter(budget / 100.0, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}
BENCHMARK(BM_ViewsControlsFullRedraw)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);
} // namespace
