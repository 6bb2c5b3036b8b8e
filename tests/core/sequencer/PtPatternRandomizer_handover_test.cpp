// The randomizer and the clipboard write the playing pattern from the UI thread while
// the audio thread plays it; a randomize trigger from a learned controller arrives on
// the audio thread and is carried out by the UI thread's work. Runs under
// ThreadSanitizer in CI, which reports any plain field the two sides share.
#include "core/base/KvBaseLibrary.h"
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvAudioThread.h"
#include "support/KvMidiTestSupport.h"
#include "support/KvTempHome.h"
#include "support/PtEngineFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
/// A unit that checks, whenever it plays, that every value it was given came from one
/// zone: the test's zones carry one tag in all their records.
class TagUnit : public KvEffect
{
public:
    static inline std::atomic<bool> checking{false};
    static inline std::atomic<int> mixed{0};
    static inline std::atomic<int> checks{0};

    TagUnit(int32_t kind, KvSystemInfo* context)
        : KvEffect(kind, PtSpyUnit::laneParameterCounts[kind], context)
    {
    }
    static KvEffect* make(int32_t kind, PtSystemInfo* context)
    {
        return new TagUnit(kind, context);
    }
    void setActive(bool active) override { on = active; }
    void process(float*, float*, int32_t) override
    {
        if (!on || !checking.load()) return;
        checks.fetch_add(1);
        for (uint32_t i = 1; i < parameterCount; ++i)
            if (value(i) != value(0)) mixed.fetch_add(1);
    }

private:
    bool on = false; // audio thread, once the lanes run
};

/// Pattern p: on every lane zones at steps a..b, each record holding tag.
void tagPattern(PtPatternEngine& engine, int p, const std::vector<std::pair<int, int>>& ranges,
                float tag)
{
    for (auto& laneRow : engine.rows[p])
    {
        laneRow.clearRowZones(true);
        for (const auto& [a, b] : ranges)
        {
            PtZone source = laneRow.zones[PtEffectRow::defaultSlot];
            for (auto& record : source.params)
            {
                record.value = tag;
                record.type = 0;
            }
            PtZone* zone = laneRow.findOrCreateZone(a, &source);
            zone->end = uint64_t(b);
        }
    }
}
} // namespace

TEST(RandomizerHandOver, PastesAndRandomizesThePlayingPattern)
{
    PtEngineFixture f(TagUnit::make);
    KvHandOver handOver;
    f.engine->setHandOver(&handOver);
    f.context->playing = 1.0f;
    f.context->setStepsPerBeat(8.0);
    tagPattern(*f.engine, 10, {{0, 1}, {2, 3}, {4, 5}, {6, 7}}, 0.25f);
    tagPattern(*f.engine, 11, {{0, 0}, {1, 2}, {3, 5}, {6, 7}}, 0.75f);
    ASSERT_TRUE(f.engine->copyPastePattern(10, -1));
    ASSERT_TRUE(f.engine->copyPastePattern(0, 0));

    TagUnit::checking = true;
    KvAudioThread audio(
        [&, l = std::vector<float>(64), r = std::vector<float>(64)](int n) mutable
        {
            KvAudioSection section(handOver);
            if (!section.admitted()) return;
            f.context->ppqPosition = double(n) * 64.0 / f.context->samplesPerBeat;
            f.engine->processPatternBlock(l.data(), r.data(), 64);
        });

    // Whole patterns pasted over each other: every played zone is one zone's.
    for (int i = 0; i < 500 || audio.blockCount() < 500; ++i)
    {
        ASSERT_TRUE(f.engine->copyPastePattern(10 + i % 2, -1));
        ASSERT_TRUE(f.engine->copyPastePattern(0, 0));
        std::this_thread::yield();
    }
    TagUnit::checking = false;
    EXPECT_GT(TagUnit::checks.load(), 0);
    EXPECT_EQ(TagUnit::mixed.load(), 0);

    // Random zones and pastes on top of each other while it plays.
    for (int i = 0; i < 40 || audio.blockCount() < 700; ++i)
    {
        f.engine->loopStart[0] = i % 4;
        f.engine->loopEnd[0] = 8 + i % 24;
        f.engine->randomizePattern();
        if (i % 3 == 0)
        {
            ASSERT_TRUE(f.engine->copyPastePattern(0, 0));
        }
        std::this_thread::yield();
    }
    audio.stop();
}

// A controller learned to the randomize trigger moves on the audio thread: the trigger
// is posted there and carried out by the UI thread's work, never in the callback.
TEST(RandomizerHandOver, LearnedTriggerRunsOnTheUiThread)
{
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    host.timeInfo.flags = timeInfoPlaying;
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    client->replaceMidiAssignments({{20, KvMidiAssignment{-1, -1, -1, 124, -1}}});
    PtPatternEngine& engine = *client->getPatternEngine();

    KvAudioThread audio(
        [&, midi = MidiList(), block = StereoBlock(64)](int n) mutable
        {
            midi.add(0, 0xB0, 20, n % 2 == 0 ? 0 : 100);
            client->processEvents(midi.events());
            midi.clear();
            block.process(*client);
        });

    // Until the UI thread has carried out triggers the audio thread posted (the audio
    // thread may start late on a busy machine), within a generous limit.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int changes = 0;
    for (int i = 0; (i < 200 || audio.blockCount() < 200 || changes < 3) &&
                    std::chrono::steady_clock::now() < deadline;
         ++i)
    {
        const int32_t before = client->patternChangeCounter;
        client->runUiThreadWork();
        changes += client->patternChangeCounter - before;
        std::this_thread::yield();
    }
    audio.stop();
    client->runUiThreadWork();
    EXPECT_GE(changes, 3);
    int used = 0;
    for (auto& laneRow : engine.rows[0])
        used += laneRow.usedZoneCount();
    EXPECT_GT(used, 0);
}
