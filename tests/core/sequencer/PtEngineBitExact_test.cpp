// The whole core with every lane playing modulated zones, learned controllers and notes
// arriving inside the blocks, rendered at host blocks of 1, 64 and 512 frames. The
// digests of the output and of the engine state afterwards were taken from the engine
// before its inner loops were reworked for speed: any change to them is a change to what
// a musician hears or saves. (They hold for this x86-64 build with its libm; a unit whose
// sound changes on purpose needs them taken again, from the engine before any rework.)
// Taken again once: here lanes in series hand the ringing units (Tonalizer, Spectrum,
// Modulation, Delay, Reverb) peaks above full scale (up to +13 dBFS), which a peak limiter
// now turns down where they enter their resonators, lines and tank, instead of clipping
// them.

#include "core/base/KvBaseLibrary.h"
#include "core/chunk/KvChunk.h"
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "support/KvFakeHost.h"
#include "support/KvMidiTestSupport.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
constexpr long long kFrames = 3 * 48000;

struct Digest
{
    uint64_t value = 1469598103934665603ull;
    void add(const void* data, size_t bytes)
    {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < bytes; ++i)
            value = (value ^ p[i]) * 1099511628211ull;
    }
};

float noise(uint32_t& x)
{
    x = x * 1664525u + 1013904223u;
    return float(x >> 8) / 16777216.0f - 0.5f;
}

/// The demo's Looper A zones, and a zone on every other lane with every record modulated
/// (all modulation kinds between them) and the mixing laws taking turns. In step: every
/// lane's first zone starts at step 0, so the lanes' control clocks agree.
void placeZones(PtPatternEngine& engine, bool inStep)
{
    const int spans[][2] = {{4, 5}, {10, 11}, {16, 19}, {24, 25}, {28, 31}};
    for (const auto& span : spans)
        engine.rows[0][0].findOrCreateZone(span[0])->end = uint64_t(span[1]);
    for (int lane = 0; lane < PtPatternEngine::laneCount; ++lane)
    {
        for (int start : {inStep ? 0 : 1 + lane % 3, 13 + lane % 4})
        {
            PtZone* zone = engine.rows[0][lane].findOrCreateZone(start);
            if (zone == nullptr) continue;
            if (lane != 0) zone->end = uint64_t(start + 6 + lane % 5);
            for (int j = 0; j < PtZone::parameterSlots; ++j)
            {
                PtParameterData& r = zone->params[j];
                r.type = uint8_t(1 + (lane + j + start) % 10);
                r.depth = 0.4f;
                r.amount = 0.3f;
                r.speed = 0.2f + 0.05f * float(j);
                r.offset = 0.1f;
                r.smooth = 0.3f;
                r.decay = 0.2f;
                r.to = 3.5f;
                for (int s = 0; s < 32; ++s)
                    r.steps[s] = float((s * 7 + j) % 10) / 10.0f;
            }
            zone->options[7] = uint8_t((lane + start) % 4);
        }
    }
    engine.loopEnd[0] = 32;
}

/// Controllers that move zone records (every pattern, one pattern, one zone; base values
/// and modulation settings) and the lane mix.
std::vector<KvMidiAssignmentEntry> assignments(PtPatternEngine& engine)
{
    const auto id = int32_t(engine.rows[0][3].zones[0].liveId());
    return {
        {20, {-1, 2, -1, 1, -1}}, {20, {-1, 5, -1, 3, 0}}, {20, {0, 7, -1, 2, 3}},
        {21, {0, 3, id, 1, -1}},  {21, {0, 3, id, 7, -1}}, {21, {-1, 9, -1, 8, 6}},
        {22, {-1, 0, -1, 2, 8}},  {22, {0, 11, -1, 4, 1}}, {22, {-1, 13, -1, 6, -1}},
    };
}

/// Frame, status, data 1, data 2 over the render: controllers, pitch bends and notes,
/// of which the trigger window (notes 36..47) takes only some.
struct TimedEvent
{
    long long frame;
    int status, d1, d2;
};

std::vector<TimedEvent> schedule()
{
    std::vector<TimedEvent> out;
    for (long long f = 100; f < kFrames; f += 997)
    {
        const int k = int(f / 997);
        out.push_back({f, 0xB0, 20 + k % 3, (k * 37) % 128});
        const int note = k % 3 == 0 ? 36 : 50 + k % 12; // 36 selects pattern 0 again
        if (k % 5 == 0) out.push_back({f, 0x90, note, 100});
        if (k % 7 == 0) out.push_back({f + 3, 0x80, note, 0});
        if (k % 11 == 0) out.push_back({f, 0xE0, 0, k % 128});
    }
    for (int i = 0; i < 256; ++i) // one block's worth of notes outside the window
        out.push_back({50000 + i / 8, 0x90, 60 + i % 12, 90});
    return out;
}

struct Render
{
    uint64_t audio;
    uint64_t state;
    long long wetFrames = 0; ///< frames whose output is not the input
};

Render render(int block, bool inStep)
{
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    client->setSampleRate(48000.0f);
    client->setBlockSize(block);
    client->resume();
    client->PatternTrig = 5;
    auto& engine = dynamic_cast<PtPatternEngine&>(client->getEngine());
    engine.randomState = 20240601; // seeded from rand() otherwise: the process's history
    engine.setPatternResolution(3 * 0.09090909f + 0.04545455f);
    placeZones(engine, inStep);
    engine.updateEnvelopeCoefficients();
    client->replaceMidiAssignments(assignments(engine));
    host.timeInfo.flags = timeInfoPlaying;

    const std::vector<TimedEvent> events = schedule();
    size_t next = 0;
    uint32_t seed = 5;
    Digest audio;
    long long wetFrames = 0;
    const auto size = static_cast<size_t>(block);
    std::vector<float> inL(size), inR(size), outL(size), outR(size);
    for (long long done = 0; done < kFrames; done += block)
    {
        const int n = int(std::min<long long>(block, kFrames - done));
        MidiList midi;
        for (; next < events.size() && events[next].frame < done + n; ++next)
        {
            const TimedEvent& e = events[next];
            midi.add(int32_t(e.frame - done), e.status, e.d1, e.d2);
        }
        client->processEvents(midi.events());
        for (int i = 0; i < n; ++i)
        {
            inL[size_t(i)] = noise(seed);
            inR[size_t(i)] = noise(seed);
        }
        host.timeInfo.ppqPos = double(done) / 24000.0;
        host.timeInfo.samplePos = double(done);
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        client->processReplacing(inputs, outputs, n);
        for (int i = 0; i < n; ++i)
            wetFrames += outL[size_t(i)] != inL[size_t(i)] ? 1 : 0;
        audio.add(outL.data(), sizeof(float) * size_t(n));
        audio.add(outR.data(), sizeof(float) * size_t(n));
    }

    KvChunk counter;
    engine.writeEngineState(counter);
    KvChunk chunk;
    chunk.allocateWords(counter.cursor);
    chunk.countOnly = false;
    chunk.cursor = 0;
    engine.writeEngineState(chunk);
    Digest state;
    state.add(chunk.bytes(), sizeof(uint32_t) * chunk.cursor);
    return {audio.value, state.value, wetFrames};
}
} // namespace

TEST(EngineBitExact, RendersAndStatesMatchTheirRecordedDigests)
{
    // Grain draws from the process-wide generator: start it where a fresh process does,
    // whatever tests ran before in this one.
    setRandomState(1);
    struct Case
    {
        int block;
        bool inStep;
        Render expected;
    };
    const Case cases[] = {
        {1, false, {0x9a9fdd9b06e68790ull, 0x9066eca41f00597full}},
        {64, false, {0x2c45b5df4d1d91d7ull, 0x9066eca41f00597full}},
        {512, false, {0x2e9547cd8e963a8dull, 0x9066eca41f00597full}},
        {1, true, {0x7d55df5e86015be8ull, 0xb72e00d0d34f8bfaull}},
        {64, true, {0xa092c0a8721a5942ull, 0xb72e00d0d34f8bfaull}},
        {512, true, {0x4153ad7f342768afull, 0xb72e00d0d34f8bfaull}},
    };
    for (const Case& c : cases)
    {
        const Render r = render(c.block, c.inStep);
        ASSERT_GT(r.wetFrames, kFrames * 3 / 4) << "the lanes do not play";
        EXPECT_EQ(r.audio, c.expected.audio)
            << "block " << c.block << " in step " << c.inStep << " audio 0x" << std::hex << r.audio;
        EXPECT_EQ(r.state, c.expected.state)
            << "block " << c.block << " in step " << c.inStep << " state 0x" << std::hex << r.state;
    }
}
