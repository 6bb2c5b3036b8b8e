// The whole core with the pattern engine and Looper A: the same pattern rendered with
// different host block sizes must give the same audio.

#include "core/chunk/KvChunk.h"
#include "core/effect/KvEffect.h"
#include "support/KvCoreRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
struct Setting
{
    float swing;
    int rate; // 3 = 1/16, 4 = 1/32
};

std::vector<float> render(const Setting& s, int block, long long frames)
{
    KvCoreRender core(block);
    auto& engine = core.engine();
    engine.setPatternResolution(float(s.rate) * 0.09090909f + 0.04545455f);
    engine.swing = s.swing;
    engine.loopEnd[0] = 4;
    // Looper A in steps 0..1 and 3, with a modulated size in the second zone.
    engine.rows[0][0].findOrCreateZone(0)->end = 1;
    PtZone* second = engine.rows[0][0].findOrCreateZone(3);
    second->params[0].type = uint8_t(ModulationType::LfoTriangular);
    second->params[0].speed = 0.5f;
    return core.render(frames, [](long long at, float& left, float& right)
                       { left = right = kvPitchedNoise(at); });
}
} // namespace

TEST(EngineRender, OutputDoesNotDependOnTheHostBlockSize)
{
    const Setting settings[] = {{0.0f, 3}, {0.6f, 3}, {0.0f, 4}, {1.0f, 4}};
    for (const auto& s : settings)
    {
        const long long frames = s.rate == 3 ? 2 * 4 * 5513 : 3 * 4 * 2757;
        const auto reference = render(s, 4096, frames);
        double energy = 0.0;
        for (float v : reference)
            energy += double(v) * v;
        ASSERT_GT(energy, 1.0) << "the render is not silent";
        for (int block : {1, 32, 441, 512})
        {
            const auto out = render(s, block, frames);
            ASSERT_EQ(out.size(), reference.size());
            float worst = 0.0f;
            long long where = 0;
            for (size_t i = 0; i < out.size(); ++i)
                if (std::fabs(out[i] - reference[i]) > worst)
                {
                    worst = std::fabs(out[i] - reference[i]);
                    where = (long long)i;
                }
            EXPECT_LT(worst, 1e-5f) << "swing " << s.swing << " rate " << s.rate << " block "
                                    << block << " at sample " << where;
        }
    }
}

TEST(EngineRender, StateLoadShowsThePatternToTheHost)
{
    KvTempHome home;
    KvFakeHost host;
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    auto& engine = dynamic_cast<PtPatternEngine&>(client->getEngine());
    engine.selectPattern(5);
    KvChunk counter;
    engine.writeEngineState(counter);
    KvChunk chunk;
    chunk.allocateWords(counter.cursor);
    chunk.countOnly = false;
    chunk.cursor = 0;
    engine.writeEngineState(chunk);
    chunk.cursor = 0;
    chunk.version = 24;
    engine.selectPattern(0);
    ASSERT_TRUE(engine.readEngineState(chunk));
    EXPECT_EQ(engine.currentPattern, 5);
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
    for (const Case c : {Case{0.6f, 2757}, Case{0.8f, 1379}})
    {
        KvTempHome home;
        KvFakeHost host;
        auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        client->setSampleRate(44100.0f);
        client->setBlockSize(512);
        client->resume();
        auto& engine = dynamic_cast<PtPatternEngine&>(client->getEngine());
        engine.setPatternResolution(3 * 0.09090909f + 0.04545455f);
        PtZone* zone = engine.rows[0][0].findOrCreateZone(2);
        zone->end = 5;
        zone->params[0].value = c.size;
        host.timeInfo.flags = timeInfoPlaying;

        const long long frames = 8 * 5513;
        std::vector<float> in(static_cast<size_t>(frames)), out(in.size()), right(512);
        uint32_t x = 99;
        for (float& v : in)
        {
            x = x * 1664525u + 1013904223u;
            v = float(x >> 8) / 16777216.0f - 0.5f;
        }
        for (long long done = 0; done < frames; done += 512)
        {
            const int n = int(std::min<long long>(512, frames - done));
            host.timeInfo.ppqPos = double(done) / 22050.0;
            float* inputs[2] = {in.data() + done, in.data() + done};
            float* outputs[2] = {out.data() + done, right.data()};
            client->processReplacing(inputs, outputs, n);
        }
        const long long zoneStart = 11025, zoneEnd = zoneStart + 4 * 5512;
        for (long long i = 0; i < zoneStart; ++i)
            ASSERT_EQ(out[size_t(i)], in[size_t(i)]) << "before the zone, sample " << i;
        double same = 0.0, energy = 0.0;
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
        client->lastAutomationValues[client->laneParamBase[0] + 1] = 0.77f;
        host.timeInfo.flags = timeInfoPlaying;
        std::vector<float> l(64), r(64);
        float* io[2] = {l.data(), r.data()};
        client->processReplacing(io, io, 64);
        EXPECT_FLOAT_EQ(engine.laneEffects[0]->value(0), prioritize ? 0.77f : 0.3f);
    }
}
