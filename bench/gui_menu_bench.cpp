// Opening a 1024-row option menu: every row's text is measured for the popup's
// width, the popup is placed and becomes the frame's front view. Timed with the
// widths already known (reopening) and with new texts each time (a file menu
// rebuilt before its open), and the open popup's first paint.
#include "gui/KvFrame.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/KvHeadlessWindow.h"

#include "support/KvGuiHarness.h"
#include "support/KvMenuMetrics.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
KvOptionMenu* longMenu(KvGuiHarness& h)
{
    CFontDesc* font = new CFontDesc("KorvaneFont DemiBold");
    h.frame->setDefaultFont(font);
    font->forget();
    auto* m = new KvOptionMenu(CRect(300, 200, 500, 240), nullptr, 1, h.frame.get(), nullptr,
                               kMenuCurrentCaption);
    kvUseProductMenuMetrics(m);
    h.frame->addView(m);
    return m;
}

std::vector<std::string> rowTexts(int generation)
{
    std::vector<std::string> texts;
    for (int i = 0; i < KvOptionMenu::kMaxEntries; ++i)
        texts.push_back("Effect preset " + std::to_string(i) + " take " +
                        std::to_string(generation));
    return texts;
}

void BM_OpenMenu1024RowsWidthsKnown(benchmark::State& state)
{
    KvGuiHarness h(2048, 1440);
    KvOptionMenu* m = longMenu(h);
    m->setEntries(rowTexts(0));
    m->openPopup(CPoint(300, 200), false);
    m->closePopup();
    for (auto _ : state)
    {
        m->openPopup(CPoint(300, 200), false);
        benchmark::DoNotOptimize(m->popupWidth);
        m->closePopup();
    }
}
BENCHMARK(BM_OpenMenu1024RowsWidthsKnown)->Unit(benchmark::kMillisecond);

void BM_OpenMenu1024RowsNewTexts(benchmark::State& state)
{
    KvGuiHarness h(2048, 1440);
    KvOptionMenu* m = longMenu(h);
    int generation = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        m->setEntries(rowTexts(++generation));
        state.ResumeTiming();
        m->openPopup(CPoint(300, 200), false);
        benchmark::DoNotOptimize(m->popupWidth);
        state.PauseTiming();
        m->closePopup();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenMenu1024RowsNewTexts)->Unit(benchmark::kMillisecond);

void BM_OpenMenu1024RowsAndPaint(benchmark::State& state)
{
    KvGuiHarness h(2048, 1440);
    KvOptionMenu* m = longMenu(h);
    m->setEntries(rowTexts(0));
    for (auto _ : state)
    {
        m->openPopup(CPoint(300, 200), false);
        h.frame->idle(); // the popup's rectangle is painted into the back buffer
        m->closePopup();
        state.PauseTiming();
        h.frame->idle();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenMenu1024RowsAndPaint)->Unit(benchmark::kMillisecond);
} // namespace
