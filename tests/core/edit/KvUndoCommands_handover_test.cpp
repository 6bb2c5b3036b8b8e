// Undo and redo while the audio thread plays: the order command waits for a block in
// progress and holds the audio out while it writes; the MIDI-table command rebuilds the
// lists through the core while controllers arrive; a random edit sequence runs while
// the patterns play. Runs under ThreadSanitizer in CI.

#include "core/edit/KvUndoStep.h"
#include "support/KvAudioThread.h"
#include "support/KvMidiTestSupport.h"
#include "support/KvUndoProperty.h"
#include "support/KvUniClientTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace std::chrono_literals;

TEST(KvUndoHandOver, OrderUndoWaitsForTheBlockAndHoldsTheAudioOut)
{
    KvEditScene scene;
    KvUniClient& core = *scene.client;
    PtPatternEngine& engine = *scene.engine;
    int32_t before[14];
    for (int i = 0; i < 14; ++i)
        before[i] = engine.order[i];
    scene.push(new KvCommandFXOrder(engine));
    {
        KvStateWriteGuard guard(core.handOver);
        const int32_t t = engine.order[0];
        engine.order[0] = engine.order[13].load();
        engine.order[13] = t;
    }

    std::atomic<bool> holding{false};
    std::atomic<bool> sawWriterWaiting{false};
    std::atomic<int> admittedWhileWriting{0};
    std::atomic<bool> undone{false};
    std::atomic<bool> audioLeft{false};
    std::thread audio(
        [&]
        {
            core.handOver.enterAudio();
            holding = true;
            std::this_thread::sleep_for(50ms);
            sawWriterWaiting = core.handOver.blockProcessing.load() != 0;
            audioLeft = true;
            core.handOver.leaveAudio();
            // Blocks that start while the writer writes must be skipped.
            while (!undone.load())
            {
                if (core.handOver.enterAudio())
                {
                    if (core.handOver.blockProcessing.load() != 0)
                        admittedWhileWriting.fetch_add(1);
                    core.handOver.leaveAudio();
                }
                std::this_thread::yield();
            }
        });
    while (!holding.load())
        std::this_thread::yield();
    kvUndoStep(core);
    // The writer may only have run once the block in progress ended.
    const bool blockHadEnded = audioLeft.load();
    undone = true;
    audio.join();
    EXPECT_TRUE(blockHadEnded);
    EXPECT_TRUE(sawWriterWaiting.load());
    EXPECT_EQ(admittedWhileWriting.load(), 0);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(engine.order[i], before[i]);
}

TEST(KvUndoHandOver, MidiTableUndoWhileControllersArrive)
{
    KvEditScene scene;
    KvUniClient& core = *scene.client;
    std::vector<KvMidiAssignmentEntry> table;
    for (int i = 0; i < 8; ++i)
    {
        KvMidiAssignmentEntry e;
        e.controller = 20 + i % 3;
        e.record.lane = i;
        e.record.param = 1;
        table.push_back(e);
    }
    core.replaceMidiAssignments(table);
    const auto before = core.copyMidiAssignments();
    scene.push(new KvCommandMidiAssignments(core));
    core.clearMidiAssignments();

    KvAudioThread audio(
        [&](int n)
        {
            MidiList midi;
            midi.add(0, 0xB0, 20 + n % 3, n % 128).add(3, 0xB0, 21, (n * 7) % 128);
            runMidiBlock(core, midi, 64);
        });
    for (int i = 0; i < 200 || audio.blockCount() < 100; ++i)
    {
        kvUndoStep(core);
        kvRedoStep(core);
    }
    kvUndoStep(core);
    audio.stop();
    EXPECT_GT(audio.blockCount(), 0);
    EXPECT_EQ(core.copyMidiAssignments(), before);
}

TEST(KvUndoHandOver, RandomEditsWhileThePatternsPlay)
{
    KvEditScene scene(5);
    KvUniClient& core = *scene.client;
    core.setSampleRate(44100.0f);
    core.setBlockSize(256);
    core.resume();
    core.hostSync = 0.0f; // the internal clock runs the steps
    core.setInternalClockRunning(true);
    KvAudioThread audio(
        [&](int)
        {
            StereoBlock block(256, 0.25f);
            block.process(core);
        });
    ptRunUndoProperty(scene, 5, 40);
    audio.stop();
    EXPECT_GT(audio.blockCount(), 0);
}
