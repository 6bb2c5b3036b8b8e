// The grid's row controls: drawing 14 zone rows of a full pattern (their share of the
// grid's 2 ms draw), a move gesture through a crowded row, and the pattern keyboard's
// content scan over an empty and a full state (12 x 14 x 32 zones).
#include "core/edit/PtGuiHelper.h"
#include "views/KvPatternControl.h"
#include "views/PtZoneView.h"

#include "views/PtGridRowsScene.h"

#include <benchmark/benchmark.h>

namespace
{
// Every row of every pattern full of one-step zones, every lane on.
void fillAll(PtGridRowsScene& s)
{
    for (int p = 0; p < PtPatternEngine::patternCount; ++p)
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
            for (int step = 0; step < 32; ++step)
                s.engine->rows[p][lane].findOrCreateZone(step);
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        s.engine->laneOn[lane] = 1.0f;
}

void BM_ZoneRowsDrawFullPattern(benchmark::State& state)
{
    PtGridRowsScene s;
    fillAll(s);
    std::vector<PtZoneView*> rows;
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        rows.push_back(s.addRow(lane, 307, 40 * lane)); // overlapping: the back buffer is 600 high
    s.harness.tick();
    COffscreenContext& target = *s.harness.frame->getBackBuffer();
    for (auto _ : state)
    {
        for (PtZoneView* row : rows)
            row->draw(&target);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ZoneRowsDrawFullPattern)->Unit(benchmark::kMicrosecond);

void BM_ZoneRowMoveThroughCrowdedRow(benchmark::State& state)
{
    PtGridRowsScene s;
    // Every other step holds a zone; the moved one has no room and searches every time.
    for (int step = 0; step < 32; step += 2)
        s.zone(3, step, step);
    s.addRow(3, 100, 100);
    const int32_t y = 128;
    s.harness.press(100 + 26, y);
    int k = 0;
    for (auto _ : state)
    {
        s.harness.move(k++ % 2 == 0 ? 100 + 52 * 31 : 100 + 26, y, kLButton);
        benchmark::ClobberMemory();
    }
    s.harness.release(100 + 26, y);
}
BENCHMARK(BM_ZoneRowMoveThroughCrowdedRow);

// Arg 0: an empty state (every id of every pattern checked); 1: a full one.
void BM_PatternKeyboardScan(benchmark::State& state)
{
    PtGridRowsScene s;
    if (state.range(0) != 0) fillAll(s);
    auto* keys = new KvPatternControl(CRect(0, 0, 332, 48), nullptr, 3, s.harness.frame.get(), 12,
                                      s.context);
    s.harness.frame->addView(keys);
    for (auto _ : state)
    {
        keys->scanContent();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PatternKeyboardScan)->Arg(0)->Arg(1);
} // namespace
