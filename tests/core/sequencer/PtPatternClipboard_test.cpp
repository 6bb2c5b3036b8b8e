// Copy and paste of whole patterns: content, loop and rate travel; the links into an
// engine and the envelope coefficients are the destination's.

#include "core/base/KvBaseLibrary.h"
#include "core/sequencer/PtPatternClipboard.h"
#include "support/PtChunkWords.h"
#include "support/PtEngineFixture.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace
{
struct Engine : PtEngineFixture
{
    explicit Engine(float rate) : PtEngineFixture(ptMakeLaneUnit)
    {
        context->applySampleRate(rate);
    }

    /// Random zones over pattern p's loop first..last, at rate index rate.
    void fill(int p, int first, int last, float rate, int32_t seed)
    {
        const int keep = engine->currentPattern;
        engine->selectPattern(p);
        engine->loopStart[p] = first;
        engine->loopEnd[p] = last;
        engine->rateIndex[p] = rate;
        setRandomState(seed);
        engine->randomizePattern();
        engine->selectPattern(keep);
    }

    /// Every row of pattern p as stored (ranges, ids, records, options) and nextZoneId.
    std::vector<uint32_t> pattern(int p)
    {
        std::vector<uint32_t> all;
        for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
        {
            const auto words =
                writtenWords([&](KvChunk& c) { engine->writeEffectRow(row(p, lane), c); });
            all.push_back(uint32_t(row(p, lane).nextZoneId));
            all.insert(all.end(), words.begin(), words.end());
        }
        return all;
    }

    /// Lane-side links every record of pattern p must keep.
    void linkEnvelopes(int p, const KvRelaxed<double>* level)
    {
        for (auto& laneRow : engine->rows[p])
            for (auto& zone : laneRow.zones)
                for (auto& record : zone.params)
                    record.envelope = level;
    }

    void expectLinks(int p, const KvRelaxed<double>* level)
    {
        for (auto& laneRow : engine->rows[p])
            for (auto& zone : laneRow.zones)
                for (auto& record : zone.params)
                {
                    ASSERT_EQ(record.increment, &engine->phaseIncrement);
                    ASSERT_EQ(record.envelope, level);
                }
    }
};

void emptyClipboard()
{
    PtPatternClipboard& clipboard = PtPatternClipboard::shared();
    std::lock_guard<std::mutex> lock(clipboard.lock);
    clipboard.loopStart = clipboard.loopEnd = clipboard.rateIndex = -1;
}
} // namespace

TEST(PtPatternClipboardTest, CopyTwoPasteFiveGivesTheSamePattern)
{
    Engine f(44100.0f);
    f.fill(2, 3, 20, 7.0f, 99);
    f.fill(5, 0, 8, 1.0f, 5); // something to overwrite
    const KvRelaxed<double> level{0.25};
    f.linkEnvelopes(5, &level);

    ASSERT_TRUE(f.engine->copyPastePattern(2, -1));
    ASSERT_TRUE(f.engine->copyPastePattern(0, 5));
    EXPECT_EQ(f.pattern(5), f.pattern(2));
    EXPECT_EQ(f.engine->loopStart[5], 3);
    EXPECT_EQ(f.engine->loopEnd[5], 20);
    EXPECT_EQ(f.engine->rateIndex[5], 7.0f);
    f.expectLinks(5, &level);
    // Pattern 5 is not playing: the step rate stays the current pattern's.
    EXPECT_EQ(f.context->stepsPerBeat, 1.0);
}

// The clipboard is the process's: a paste into another engine links that engine's
// records, and their envelope coefficients follow that engine's sample rate.
TEST(PtPatternClipboardTest, PasteIntoAnotherInstanceTakesItsLinksAndRate)
{
    Engine source(44100.0f);
    Engine target(96000.0f);
    source.fill(0, 0, 32, 4.0f, 1234);
    ASSERT_TRUE(source.engine->copyPastePattern(0, -1));

    const KvRelaxed<double> level{0.5};
    target.linkEnvelopes(0, &level);
    ASSERT_TRUE(target.engine->copyPastePattern(7, 0)); // the source index is ignored
    EXPECT_EQ(target.pattern(0), source.pattern(0));
    target.expectLinks(0, &level);
    int records = 0;
    for (auto& laneRow : target.engine->rows[0])
        for (auto& zone : laneRow.zones)
            for (auto& record : zone.params)
            {
                ASSERT_EQ(record.attackCoef, envelopeCoefficient(record.attackKnob, 96000.0f));
                ASSERT_EQ(record.releaseCoef, envelopeCoefficient(record.releaseKnob, 96000.0f));
                records += zone.isUsed() ? 1 : 0;
            }
    EXPECT_GT(records, 0);
    // Pasted into the playing pattern: its rate is in force at once (1/32: 8 steps a beat).
    EXPECT_EQ(target.engine->rateIndex[0], 4.0f);
    EXPECT_EQ(target.context->stepsPerBeat, 8.0);
}

// Nothing is pasted from an empty clipboard or one whose loop or rate could not have
// come from a pattern; the pattern stays as it was.
TEST(PtPatternClipboardTest, EmptyOrDamagedClipboardPastesNothing)
{
    struct Case
    {
        const char* name;
        int32_t start, end, rate;
    };
    const Case cases[] = {
        {"empty", -1, -1, -1},       {"start after end", 9, 4, 1}, {"empty loop", 4, 4, 1},
        {"end past 32", 0, 33, 1},   {"negative start", -2, 8, 1}, {"rate 11", 0, 8, 11},
        {"negative rate", 0, 8, -1},
    };
    Engine f(44100.0f);
    f.fill(3, 0, 16, 2.0f, 77);
    ASSERT_TRUE(f.engine->copyPastePattern(3, -1));
    f.fill(4, 2, 10, 5.0f, 78);
    const auto before = f.pattern(4);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        {
            PtPatternClipboard& clipboard = PtPatternClipboard::shared();
            std::lock_guard<std::mutex> lock(clipboard.lock);
            clipboard.loopStart = c.start;
            clipboard.loopEnd = c.end;
            clipboard.rateIndex = c.rate;
        }
        EXPECT_FALSE(f.engine->copyPastePattern(0, 4));
        EXPECT_EQ(f.pattern(4), before);
        EXPECT_EQ(f.engine->loopStart[4], 2);
        EXPECT_EQ(f.engine->loopEnd[4], 10);
        EXPECT_EQ(f.engine->rateIndex[4], 5.0f);
    }
    emptyClipboard();
    EXPECT_FALSE(f.engine->copyPastePattern(3, 12));
    EXPECT_FALSE(f.engine->copyPastePattern(12, -1));
    EXPECT_FALSE(f.engine->copyPastePattern(-5, -1));
}
