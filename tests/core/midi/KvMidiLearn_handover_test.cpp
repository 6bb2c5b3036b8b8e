// Learning and table edits on the UI thread while the audio thread feeds controllers:
// the audio thread must only ever see whole lists and whole records. Runs under
// ThreadSanitizer in CI.
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvAudioThread.h"
#include "support/KvMidiTestSupport.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
KvMidiAssignment learnable(int i)
{
    switch (i % 4)
    {
    case 0:
        return {-1, -1, -1, 4 + i % 50, -1};
    case 1:
        return {-1, i % 14, -1, 1 + i % 6, i % 11 - 1};
    case 2:
        return {i % 12, i % 14, -1, 1 + i % 6, -1};
    default:
        return {i % 12, 2, 1, 2, 3};
    }
}
} // namespace

TEST(KvMidiLearnHandOver, UiLearnsAndClearsWhileAudioFeedsControllers)
{
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    auto* sequencer = dynamic_cast<PtPatternEngine*>(client->engine.get());
    ASSERT_NE(sequencer, nullptr);
    for (int p = 0; p < PtPatternEngine::patternCount; ++p)
        sequencer->rows[p][2].findOrCreateZone(p % 8);

    KvAudioThread audio(
        [&, midi = MidiList(), block = StereoBlock(64)](int n) mutable
        {
            for (int k = 0; k < 8; ++k)
                midi.add(k * 8, 0xB0 | (k & 3), (n * 8 + k) % 128, (n + k) % 128);
            client->processEvents(midi.events());
            midi.clear();
            block.process(*client);
        });

    int learned = 0;
    for (int i = 0; i < 300; ++i)
    {
        client->armMidiLearn(learnable(i));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (client->learnTarget.load(std::memory_order_acquire) >= 0 &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (client->learnTarget.load(std::memory_order_acquire) < 0) ++learned;

        const auto copy = client->copyMidiAssignments();
        for (const auto& e : copy)
            ASSERT_TRUE(e.record.isValid() && KvMidiAssignmentTable::validController(e.controller));
        client->findMidiAssignment(learnable(i));
        if (i % 7 == 3) client->removeMidiAssignment(learnable(i - 1));
        if (i % 29 == 11) client->replaceMidiAssignments(copy);
        if (i % 50 == 49) client->clearMidiAssignments();
    }
    // Stop the feed first: an armed slot may otherwise be learned before the cancel.
    audio.stop();
    client->armMidiLearn(learnable(1));
    client->cancelMidiLearn();

    EXPECT_EQ(learned, 300);
    EXPECT_GT(audio.blockCount(), 0);
    EXPECT_EQ(client->learnTarget, -1);
    EXPECT_EQ(client->midiAssignments.totalSize(), 0); // the last edit cleared the table
}
