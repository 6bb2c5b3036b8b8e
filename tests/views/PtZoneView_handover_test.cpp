// Zone rows and the loop bar write what the audio thread reads while the pattern plays.
// A zone dragged back and forth over another one is never played on the other one's
// step, and a two-step loop dragged across the bar never shows the step clock an empty
// loop or one spanning the steps it jumped over. Runs under ThreadSanitizer in CI.

#include "PtGridRowsScene.h"

#include "core/effect/PtSystemInfo.h"
#include "views/PtNumSteps.h"

#include "support/KvAudioThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace
{
constexpr int32_t left = 100;
constexpr int32_t rowTop = 100;
constexpr int lane = 9;

int32_t at(int step)
{
    return left + 52 * step + 26;
}

// The pattern plays fast (1/32 steps at 400 BPM) so that steps change often.
void playFast(PtPatternEngine& engine)
{
    engine.setPatternResolution(4 * 0.09090909f + 0.045454547f);
    engine.hostContext->applyTempo(400.0);
    engine.hostContext->playing = 1.0f;
}

// One block of the step clock and the lanes, at the audio thread's position.
void playBlock(PtPatternEngine& engine, std::vector<float>& left, std::vector<float>& right,
               long long& position)
{
    std::fill(left.begin(), left.end(), 0.25f);
    std::fill(right.begin(), right.end(), -0.25f);
    engine.hostContext->ppqPosition = double(position) / engine.hostContext->samplesPerBeat;
    engine.processPatternBlock(left.data(), right.data(), int32_t(left.size()));
    position += static_cast<long long>(left.size());
}
} // namespace

TEST(PtZoneViewHandOver, ZoneJumpingOverAnotherNeverPlaysOnItsStep)
{
    PtGridRowsScene s;
    s.addRow(lane, left, rowTop);
    s.engine->laneOn[lane] = 1.0f;
    s.engine->loopStart[0] = 0;
    s.engine->loopEnd[0] = 8;
    PtZone* moving = s.zone(lane, 0, 1);
    PtZone* obstacle = s.zone(lane, 3, 3);
    ASSERT_LT(moving, obstacle); // the engine takes the first slot that covers a step
    playFast(*s.engine);

    std::atomic<int> wrongZone{0}, overObstacle{0}, outsideLoop{0}, checks{0};
    KvAudioThread audio(
        [&, left = std::vector<float>(96), right = std::vector<float>(96),
         position = 0LL](int) mutable
        {
            playBlock(*s.engine, left, right, position);
            const int32_t step = s.engine->currentStep;
            if (step < 0 || step >= 8) outsideLoop.fetch_add(1);
            if (step == 3 && s.engine->playingZone[lane].load() == moving) wrongZone.fetch_add(1);
            // The engine's own reading of the range, many times per block.
            for (int k = 0; k < 4096; ++k)
            {
                uint64_t first = 0, last = 0;
                if (!moving->isUsed() || !s.row(lane).readZoneRange(*moving, first, last)) continue;
                if (first <= 3 && 3 <= last) overObstacle.fetch_add(1);
                checks.fetch_add(1);
            }
        });

    // Grab the middle of the two-step zone and throw it over the obstacle and back.
    const int32_t y = rowTop + 28;
    s.harness.press(left + 52, y);
    for (int k = 0; k < 20000; ++k)
        s.harness.move(k % 2 == 0 ? at(6) : at(1), y, kLButton);
    s.harness.release(at(1), y);
    while (audio.blockCount() < 200)
        std::this_thread::yield();
    audio.stop();

    EXPECT_EQ(wrongZone.load(), 0);
    EXPECT_EQ(overObstacle.load(), 0);
    EXPECT_EQ(outsideLoop.load(), 0);
    EXPECT_GT(checks.load(), 0);
    EXPECT_EQ(moving->start, 0u);
    EXPECT_EQ(obstacle->start, 3u);
}

TEST(PtNumStepsHandOver, ShortLoopDraggedAcrossTheBarStaysAShortLoop)
{
    PtGridRowsScene s;
    auto* bar = new PtNumSteps(CRect(left, 25, left + 1664, 25 + 48), &s.listener, 1001,
                               s.harness.frame.get(), s.engine);
    bar->setEditContext(s.context);
    s.harness.frame->addView(bar);
    s.engine->loopStart[0] = 0;
    s.engine->loopEnd[0] = 2;
    s.harness.tick();
    playFast(*s.engine);

    std::atomic<int> badLoop{0}, outsideBar{0};
    KvAudioThread audio(
        [&, left = std::vector<float>(96), right = std::vector<float>(96),
         position = 0LL](int) mutable
        {
            playBlock(*s.engine, left, right, position);
            const int32_t step = s.engine->currentStep;
            if (step < 0 || step > 31) outsideBar.fetch_add(1);
            // The step clock's reading. A two-step loop moved in overlapping hops shows at
            // most three steps, never fewer than two.
            for (int k = 0; k < 4096; ++k)
            {
                int32_t first = 0, last = 0;
                if (!s.engine->readLoop(0, first, last)) continue;
                if (last - first < 2 || last - first > 3 || first < 0 || last > 32)
                    badLoop.fetch_add(1);
            }
        });

    const int32_t y = 25 + 24;
    s.harness.press(left + 52, y); // the middle of [0, 2)
    for (int k = 0; k < 20000; ++k)
        s.harness.move(k % 2 == 0 ? left + 1600 : left + 30, y, kLButton);
    s.harness.release(left + 30, y);
    while (audio.blockCount() < 200)
        std::this_thread::yield();
    audio.stop();

    EXPECT_EQ(badLoop.load(), 0);
    EXPECT_EQ(outsideBar.load(), 0);
    EXPECT_EQ(s.engine->loopEnd[0] - s.engine->loopStart[0], 2);
}
