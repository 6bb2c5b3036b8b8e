// The grid's edits while the audio thread plays the pattern: effect-order drops and
// resets hold the audio out while they write, row fills and random rows rewrite the
// playing lane. The audio thread never plays a step outside the loop or a zone outside
// 0..31. Runs under ThreadSanitizer in CI.
#include "core/base/KvBaseLibrary.h"
#include "core/edit/KvUndoStep.h"
#include "core/edit/PtRowImage.h"
#include "views/PtGridEdits.h"

#include "support/KvAudioThread.h"
#include "support/KvEditScene.h"
#include "support/KvUniClientTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

namespace
{
/// Plays the scene's core on a thread of its own and checks every block's step and
/// playing zones.
class PlayingScene
{
public:
    explicit PlayingScene(KvEditScene& s) : core(*s.client), engine(*s.engine)
    {
        core.setSampleRate(44100.0f);
        core.setBlockSize(64);
        core.resume();
        core.hostSync = 0.0f; // the internal clock runs the steps
        core.setInternalClockRunning(true);
        engine.setPatternResolution(PtGridEdits::stepRateValue(4)); // 1/32: many steps
    }

    /// paced: one block every 1.45 ms, as a host at 44.1 kHz calls for 64 samples.
    void start(bool paced = false)
    {
        audio = std::make_unique<KvAudioThread>(
            [this, paced, block = StereoBlock(64, 0.25f)](int) mutable
            {
                if (core.handOver.blockProcessing.load() != 0) skipped.fetch_add(1);
                const Loop before = loop();
                block.process(core);
                check(before);
                if (paced) std::this_thread::sleep_for(std::chrono::microseconds(1450));
            });
    }
    void stop()
    {
        if (audio) audio->stop();
    }
    int blocks() const { return audio ? audio->blockCount() : 0; }

    std::atomic<int> badSteps{0};
    std::atomic<int> badZones{0};
    std::atomic<int> skipped{0};

private:
    struct Loop
    {
        int32_t first, last;
        bool operator==(const Loop&) const = default;
    };
    Loop loop() const
    {
        const int32_t p = engine.currentPattern;
        return {engine.loopStart[p], engine.loopEnd[p]};
    }
    // Audio thread, between blocks: what the block just played. A step that began in
    // the block lies inside the loop (the step in progress when the loop moves plays to
    // its end); a loop the UI moved during the block is not judged.
    void check(const Loop& before)
    {
        const int32_t step = engine.currentStep;
        const Loop now = loop();
        const bool began = step != lastStep;
        lastStep = step;
        if (began && step >= 0 && now == before && (step < now.first || step >= now.last))
            badSteps.fetch_add(1);
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
            if (const PtZone* z = engine.playingZone[lane].load())
                if (z->start.load() > 31 || z->end.load() > 31 || z->start.load() > z->end.load())
                    badZones.fetch_add(1);
    }

    KvUniClient& core;
    PtPatternEngine& engine;
    int32_t lastStep = -1; // audio thread
    std::unique_ptr<KvAudioThread> audio;
};
} // namespace

TEST(GridEditsHandOver, OrderDropsAndResetsWhileThePatternPlays)
{
    KvEditScene scene(3);
    PtGridEdits edits(*scene.client, *scene.context);
    PlayingScene play(scene);
    play.start();
    int drops = 0;
    for (int i = 0; i < 300 || play.blocks() < 300; ++i)
    {
        if (edits.moveOrder(i % 14, (i * 5) % 15)) ++drops;
        if (i % 25 == 0)
        {
            edits.resetOrder();
            ++drops;
        }
        if (i % 40 == 0) kvUndoStep(*scene.client);
        std::this_thread::yield();
    }
    play.stop();
    std::set<int32_t> lanes;
    for (int i = 0; i < 14; ++i)
        lanes.insert(scene.engine->order[i]);
    EXPECT_EQ(lanes.size(), 14u) << "the order stays a permutation";
    EXPECT_GT(play.blocks(), 0);
    EXPECT_EQ(play.badSteps.load(), 0);
    EXPECT_EQ(play.badZones.load(), 0);
}

// With the audio thread paced as a host paces it: how many blocks an order drop costs.
TEST(GridEditsHandOver, AnOrderDropHoldsTheAudioOutForAtMostABlock)
{
    KvEditScene scene(3);
    PtGridEdits edits(*scene.client, *scene.context);
    PlayingScene play(scene);
    play.start(true);
    const int drops = 200;
    for (int i = 0; i < drops; ++i)
    {
        ASSERT_TRUE(edits.moveOrder(0, 14));
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    play.stop();
    std::printf("[ info ] %d order drops over %d paced blocks: %d blocks started while a writer "
                "held the audio out\n",
                drops, play.blocks(), play.skipped.load());
    EXPECT_LE(play.skipped.load(), drops);
    EXPECT_EQ(play.badSteps.load(), 0);
}

TEST(GridEditsHandOver, RandomAndFillOnThePlayingLane)
{
    KvEditScene scene(4);
    KvUniClient& core = *scene.client;
    PtPatternEngine& engine = *scene.engine;
    PtGridEdits edits(core, *scene.context);
    PlayingScene play(scene);
    const int lane = 7; // Crush
    int32_t displayRow = 0;
    while (engine.order[displayRow] != lane)
        ++displayRow;
    engine.laneOn[lane] = 1.0f;
    play.start();
    const int items[] = {PtGridEdits::kRowRandom, PtGridEdits::kRowFill1, PtGridEdits::kRowFill2,
                         PtGridEdits::kRowFill4,  PtGridEdits::kRowFill8, PtGridEdits::kRowClear};
    for (int i = 0; i < 400 || play.blocks() < 400; ++i)
    {
        core.LinkLoopbar = i % 3 != 0;
        const int32_t p = engine.currentPattern;
        // Loops of many lengths and places, written as the loop bar writes them.
        if (i % 20 == 0)
        {
            const int32_t first = (i / 20 * 7) % 30, last = std::min(32, first + 2 + i / 20 % 9);
            ptWriteLoop(engine.loopStart[p], engine.loopEnd[p], first, last);
        }
        setRandomState(i + 1);
        edits.rowEdit(displayRow, items[i % 6]);
        if (i % 10 == 0) kvUndoStep(core);
        std::this_thread::yield();
    }
    play.stop();
    EXPECT_GT(play.blocks(), 0);
    EXPECT_EQ(play.badSteps.load(), 0) << "a step outside the loop played";
    EXPECT_EQ(play.badZones.load(), 0) << "a zone outside 0..31 played";
}
