// The whole core with the pattern engine and Looper A: the same pattern rendered with
// different host block sizes must give the same audio.

#include "core/KvChunk.h"
#include "core/KvUniClient.h"
#include "core/PtPatternEngine.h"
#include "support/KvFakeHost.h"
#include "support/KvTempHome.h"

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

/// A test signal with pitch and noise, so repeats and their envelopes show.
float signal(long long i)
{
    // Scrambles the index into noise that depends on nothing else, so a sample is the same
    // whatever block it falls in. The sum stays within about 0.625 either way: 0.5 from the sine
    // and 0.125 from the noise.
    uint32_t x = uint32_t(i) * 2654435761u;
    x ^= x >> 15;
    return 0.5f * std::sin(float(i) * 0.031f) + 0.25f * (float(x & 0xFFFF) / 65535.0f - 0.5f);
}

// Plays the signal through a fresh client, so no state carries over between renders, and returns
// the left output only. The last block may be short: 44104 frames in blocks of 512 end with one of
// 72.
std::vector<float> render(const Setting& s, int block, long long frames)
{
    KvTempHome home;
    KvFakeHost host;
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback);
    client->setSampleRate(44100.0f);
    client->setBlockSize(block);
    client->resume();
    auto& engine = dynamic_cast<PtPatternEngine&>(client->getEngine());
    // Turns the index into the middle of one of eleven equal slots: 3 becomes 3.5 / 11, about
    // 0.318.
    engine.setPatternResolution(float(s.rate) * 0.09090909f + 0.04545455f);
    engine.swing = s.swing;
    engine.loopEnd[0] = 4;
    // Looper A in steps 0..1 and 3, with a modulated size in the second zone.
    engine.rows[0][0].findOrCreateZone(0)->end = 1;
    PtZone* second = engine.rows[0][0].findOrCreateZone(3);
    second->params[0].type = uint8_t(ModulationType::LfoTriangular);
    second->params[0].speed = 0.5f;

    host.timeInfo.flags = timeInfoPlaying;
    std::vector<float> out;
    const auto size = static_cast<size_t>(block);
    std::vector<float> inL(size), inR(size), outL(size), outR(size);
    for (long long done = 0; done < frames; done += block)
    {
        const int n = int(std::min<long long>(block, frames - done));
        for (int i = 0; i < n; ++i)
            inL[static_cast<size_t>(i)] = inR[static_cast<size_t>(i)] = signal(done + i);
        // A quarter note is 22050 samples at 120 BPM and 44100 Hz. The position comes from the
        // frames already done, so each block size sees the same timeline.
        host.timeInfo.ppqPos = double(done) / 22050.0;
        host.timeInfo.samplePos = double(done);
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        client->processReplacing(inputs, outputs, n);
        out.insert(out.end(), outL.begin(), outL.begin() + n);
    }
    return out;
}
} // namespace

TEST(EngineRender, OutputDoesNotDependOnTheHostBlockSize)
{
    const Setting settings[] = {{0.0f, 3}, {0.6f, 3}, {0.0f, 4}, {1.0f, 4}};
    for (const auto& s : settings)
    {
        // A 1/16 step lasts 5512.5 samples and a 1/32 step 2756.25, rounded up here: 8 steps make
        // 44104 frames, 12 short ones 33084.
        const long long frames = s.rate == 3 ? 2 * 4 * 5513 : 3 * 4 * 2757;
        const auto reference = render(s, 4096, frames);
        // Two silent renders would match perfectly, so the reference must carry some energy first.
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
            // Keeps the largest difference and the first sample that reached it, for the failure
            // message.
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
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback);
    auto& engine = dynamic_cast<PtPatternEngine&>(client->getEngine());
    engine.selectPattern(5);
    KvChunk counter;
    // A new chunk only counts, so this pass finds the size that the second chunk allocates before
    // it stores.
    engine.writeEngineState(counter);
    KvChunk chunk;
    chunk.allocateWords(counter.cursor);
    chunk.countOnly = false;
    chunk.cursor = 0;
    engine.writeEngineState(chunk);
    chunk.cursor = 0;
    // No header is read here, so the version is set by hand.
    chunk.version = 24;
    // Moves away from pattern 5, so that only the load can bring it back.
    engine.selectPattern(0);
    ASSERT_TRUE(engine.readEngineState(chunk));
    EXPECT_EQ(engine.currentPattern, 5);
    // Pattern 5 shows as 5.5 / 12.
    EXPECT_FLOAT_EQ(client->parameterValues[3], 0.45833334f);
}
