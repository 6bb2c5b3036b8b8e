// The whole core with the pattern engine and Looper A: what a state load shows the host,
// Looper A's repeats through the core, and raw values against host automation.

#include "core/chunk/KvChunk.h"
#include "core/effect/KvEffect.h"
#include "support/KvCoreRender.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

TEST(EngineRender, StateLoadShowsThePatternToTheHost)
{
    KvTempHome home;
    KvFakeHost host;
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    auto& engine = dynamic_cast<PtPatternEngine&>(client->getEngine());
    engine.selectPattern(5);
    // The state is written twice: the first pass runs the cursor up to the word count, the second
    // fills a chunk allocated to that size. The cursor goes back to 0 before the write and again
    // before the read, since both move it.
    KvChunk counter;
    engine.writeEngineState(counter);
    KvChunk chunk;
    chunk.allocateWords(counter.cursor);
    chunk.countOnly = false;
    chunk.cursor = 0;
    engine.writeEngineState(chunk);
    chunk.cursor = 0;
    chunk.version = 24;
    // Leaving pattern 5 first gives the load something to change; otherwise the checks below could
    // pass on a load that did nothing.
    engine.selectPattern(0);
    ASSERT_TRUE(engine.readEngineState(chunk));
    EXPECT_EQ(engine.currentPattern, 5);
    // Pattern 5 reaches the host as the middle of its slot among twelve: (5 + 0.5) / 12 =
    // 0.458333.
    EXPECT_FLOAT_EQ(client->parameterValues[3], 0.45833334f);
}

TEST(EngineRender, LooperAZoneRepeatsThenReturnsToDry)
{
    // Noise through the core with a Looper A zone over steps 2..5 (1/16 at 120 BPM): dry
    // before the zone, exact repeats of the sync length inside it, dry again after its fade.
    struct Case
    {
        float size;
        int repeat; // samples between repeats
    };
    // A step is 5512.5 samples here, so the repeats are half a step (2756.25) and a quarter step
    // (1378.125), rounded up to whole samples.
    for (const Case c : {Case{0.6f, 2757}, Case{0.8f, 1379}})
    {
        KvCoreRender core(512);
        auto& engine = core.engine();
        engine.setPatternResolution(3 * 0.09090909f + 0.04545455f);
        PtZone* zone = engine.rows[0][0].findOrCreateZone(2);
        zone->end = 5;
        zone->params[0].value = c.size;

        const long long frames = 8 * 5513;
        std::vector<float> in(static_cast<size_t>(frames));
        // The fixed seed repeats the same noise in every run. Noise suits the check because,
        // unlike a steady tone, it doesn't resemble itself at a wrong lag.
        uint32_t x = 99;
        for (float& v : in)
        {
            x = x * 1664525u + 1013904223u;
            v = float(x >> 8) / 16777216.0f - 0.5f;
        }
        const std::vector<float> out =
            core.render(frames, [&](long long at, float& left, float& right)
                        { left = right = in[size_t(at)]; });
        const long long zoneStart = 11025, zoneEnd = zoneStart + 4 * 5512;
        for (long long i = 0; i < zoneStart; ++i)
            ASSERT_EQ(out[size_t(i)], in[size_t(i)]) << "before the zone, sample " << i;
        double same = 0.0, energy = 0.0;
        // The margins keep the zone's start and end out of the comparison. The ratio is 1 when the
        // samples one repeat apart are identical and near 0 when they are unrelated.
        for (long long i = zoneStart + 2000; i + c.repeat < zoneEnd - 500; ++i)
        {
            const double a = out[size_t(i)], b = out[size_t(i + c.repeat)];
            same += a * b;
            energy += 0.5 * (a * a + b * b);
        }
        EXPECT_GT(same / energy, 0.99) << "size " << c.size;
        for (long long i = zoneEnd + 4000; i < frames; ++i)
            ASSERT_EQ(out[size_t(i)], in[size_t(i)]) << "after the zone, sample " << i;
    }
}

TEST(EngineRender, RawValuesGiveWayToHostAutomationWhenAsked)
{
    for (int prioritize : {0, 1})
    {
        KvTempHome home;
        KvFakeHost host;
        auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        auto& engine = dynamic_cast<PtPatternEngine&>(client->getEngine());
        engine.rows[0][0].findOrCreateZone(0)->params[0].value = 0.3f;
        client->prioritizeAutomation = prioritize;
        // Lane 0's first effect parameter sits one past the lane's base index, so this automation
        // value competes with the raw 0.3 in the zone at step 0.
        client->lastAutomationValues[client->laneParamBase[0] + 1] = 0.77f;
        host.timeInfo.flags = timeInfoPlaying;
        std::vector<float> l(64), r(64);
        float* io[2] = {l.data(), r.data()};
        client->processReplacing(io, io, 64);
        EXPECT_FLOAT_EQ(engine.laneEffects[0]->value(0), prioritize ? 0.77f : 0.3f);
    }
}
