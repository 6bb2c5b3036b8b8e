// List views and curve buffers: a kinetic-scroll tick of a 1000-row list (the
// visible rows rendered again into the list's image and copied out), the 33 curve
// views of the step-curve editor rendered afresh (glides, and random values), and
// one 2048 x 200 buffer with a random curve in each fill mode.
#include "gui/KvAlphaBuffer.h"
#include "gui/KvFrame.h"
#include "gui/KvListView.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"

#include "support/KvGuiHarness.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace
{
// A row as the preset browser draws one: a band, a marker and the name.
void drawBrowserRow(CDrawContext* c, const CRect& r, const char* text, int32_t, uint32_t* state,
                    void*)
{
    c->setFillColor((*state & kRowHovered) ? CColor{60, 54, 70, 255} : CColor{36, 32, 40, 255});
    c->drawRect(r, KvDrawStyle::Filled);
    c->setFillColor(CColor{0x45, 0xC4, 0xDC, 255});
    c->drawRect(CRect(r.left + 8, r.top + 20, r.left + 16, r.top + 36), KvDrawStyle::Filled);
    c->drawString(text, CRect(r.left + 28, r.top, r.right, r.bottom), kLeftText);
}

void BM_ListRerender1000Rows(benchmark::State& state)
{
    kvUseBundleFonts();
    KvFrame frame(CRect(0, 0, 2048, 1440), nullptr);
    CFontDesc* font = new CFontDesc("KorvaneFont");
    frame.setDefaultFont(font);
    font->forget();
    auto* list = new KvListView(CRect(33, 110, 526, 782), nullptr, 1, &frame, false, 8);
    KvListViewDetail* detail = list->getDetail();
    detail->setRowHeight(56);
    detail->listFlags |= kListHover | kListDragScroll | kListFling | kListExtraRow;
    detail->fontSize = 28;
    if (state.range(0)) detail->drawRow = drawBrowserRow;
    for (int i = 0; i < 1000; ++i)
        detail->rows.push_back("Preset number " + std::to_string(i));
    list->updateScrollbar();
    list->styleFlags = kStyleFill;
    list->fillColor = CColor{36, 32, 40, 255};
    frame.addView(list);
    COffscreenContext target(2048, 1440, kBlackCColor);
    float position = 0.0f;
    for (auto _ : state)
    {
        // One fling tick: the list moves and renders its visible rows again.
        position = position >= 1.0f ? 0.0f : position + 0.0007f;
        detail->scrollPosition = position;
        list->contentDidChange();
        list->draw(&target);
        benchmark::DoNotOptimize(target.pixel(100, 200));
    }
    state.counters["rows drawn"] = double(detail->visibleRows + 1);
}
BENCHMARK(BM_ListRerender1000Rows)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// Steps of a glide: a smooth rise or fall across the column.
std::vector<float> smoothCurve(size_t n, uint32_t seed)
{
    std::vector<float> v(n);
    const float from = float(seed % 7) / 7.0f, to = float((seed * 3) % 7) / 7.0f;
    for (size_t k = 0; k < n; ++k)
        v[k] = from + (to - from) * float(k) / float(n);
    return v;
}

std::vector<float> randomCurve(size_t n, uint32_t seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = value(random);
    return v;
}

void BM_StepCurveEditorViews(benchmark::State& state)
{
    constexpr int32_t kHeight = 188, kOverlayWidth = 1664;
    KvFrame frame(CRect(0, 0, 2048, 1440), nullptr);
    std::vector<KvBufferAlphaView*> views;
    std::vector<std::vector<float>> values;
    for (int32_t i = 0; i < 32; ++i)
    {
        auto* v = new KvBufferAlphaView(CRect(52 * i + 2, 0, 52 * i + 50, kHeight), nullptr, i + 1,
                                        &frame);
        v->buffer->fillMode = 1;
        values.push_back(state.range(0) ? randomCurve(48, uint32_t(i))
                                        : smoothCurve(48, uint32_t(i)));
        v->setValues(values.back().data(), 48);
        views.push_back(v);
    }
    auto* overlay =
        new KvBufferAlphaView(CRect(2, 0, 2 + kOverlayWidth, kHeight), nullptr, 34, &frame);
    overlay->buffer->fillMode = 2;
    values.push_back(state.range(0) ? randomCurve(kOverlayWidth, 99)
                                    : smoothCurve(kOverlayWidth, 99));
    overlay->setValues(values.back().data(), kOverlayWidth);
    views.push_back(overlay);
    for (auto _ : state)
        for (KvBufferAlphaView* v : views)
            v->renderNow();
    state.counters["views"] = double(views.size());
}
BENCHMARK(BM_StepCurveEditorViews)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AlphaBuffer2048x200RandomCurve(benchmark::State& state)
{
    KvBufferAlpha buffer(2048, 200);
    buffer.fillMode = int32_t(state.range(0));
    buffer.setFillColor(0x304050, 160);
    const std::vector<float> values = randomCurve(2048, 7);
    for (auto _ : state)
    {
        buffer.computePoints(values.data(), 2048, 1.0f, 0.0f);
        buffer.render();
        benchmark::DoNotOptimize(buffer.pixels[4096]);
    }
}
BENCHMARK(BM_AlphaBuffer2048x200RandomCurve)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
} // namespace
