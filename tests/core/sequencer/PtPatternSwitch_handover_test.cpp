// Pattern switches on the audio thread (MIDI notes, the "Pattern" parameter) while the
// editor reads the current pattern and its loop and the host saves the state. Runs under
// ThreadSanitizer in CI, which reports any plain field the two sides share.
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvAudioThread.h"
#include "support/KvMidiTestSupport.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

TEST(PatternSwitchHandOver, EditorReadsWhileAudioSwitchesPatterns)
{
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    host.timeInfo.flags = timeInfoPlaying;
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    auto* sequencer = dynamic_cast<PtPatternEngine*>(client->engine.get());
    ASSERT_NE(sequencer, nullptr);
    client->PatternTrig = 1; // every note selects a pattern
    for (int p = 0; p < PtPatternEngine::patternCount; ++p)
    {
        sequencer->loopStart[p] = p % 4;
        sequencer->loopEnd[p] = 8 + p;
        sequencer->rateIndex[p] = float(p % PtPatternEngine::rateCount);
    }

    KvAudioThread audio(
        [&, midi = MidiList(), block = StereoBlock(64)](int n) mutable
        {
            midi.add(n % 64, 0x90, 36 + n % 24, 100).add(63, 0x80, 36 + n % 24, 0);
            client->processEvents(midi.events());
            midi.clear();
            block.process(*client);
            client->setParameter(PtPatternEngine::patternParameter,
                                 PtPatternEngine::patternHostValue((n * 5) % 12));
        });

    int chunks = 0;
    for (int i = 0; i < 400 || audio.blockCount() < 200; ++i)
    {
        const int pattern = sequencer->currentPattern;
        ASSERT_TRUE(PtPatternEngine::validPatternIndex(pattern));
        // The loop bar draws the current pattern's loop; its link must agree.
        EXPECT_LT(int32_t(sequencer->loopStart[pattern]), int32_t(sequencer->loopEnd[pattern]));
        int32_t first = -1, last = -1;
        ASSERT_TRUE(sequencer->loopLink.currentLoop(first, last));
        EXPECT_EQ(first, (last - 8) % 4); // both ends of one pattern
        // The loop bar's clear reads the same link.
        sequencer->rows[pattern][3].clearRowZones(false);
        if (i % 8 == 0)
        {
            void* data = nullptr;
            EXPECT_GT(client->getChunk(&data, false), 0);
            ++chunks;
        }
        std::this_thread::yield();
    }
    audio.stop();

    EXPECT_GT(chunks, 0);
    const int pattern = sequencer->currentPattern;
    int32_t first = -1, last = -1;
    ASSERT_TRUE(sequencer->loopLink.currentLoop(first, last));
    EXPECT_EQ(first, pattern % 4);
    EXPECT_EQ(last, 8 + pattern);
}
