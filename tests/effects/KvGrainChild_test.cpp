#include "effects/KvGrainChild.h"

#include "core/base/KvBaseLibrary.h"
#include "core/model/PtParameterData.h"
#include "support/KvVectorPathScope.h"
#include "support/PtControlTicks.h"
#include "support/PtLaneDriver.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace
{
using P = KvGrainChild::Parameter;

/// Left carries its own sample index (x 1e-4), right a constant 1: left / right at
/// any output sample is the ring position a single grain reads there.
PtStereo indexRamp(size_t frames)
{
    PtStereo s(frames, 1.0f);
    for (size_t i = 0; i < frames; ++i)
        s.left[i] = float(i) * 1e-4f;
    return s;
}

struct Settings
{
    float values[6] = {0.5f, 0.4f, 0.7f, 0.5f, 0.0f, 0.0f};
    int options[3] = {0, 0, 0}; // envelope, direction, pitch mode
};

// Grain driven as its lane drives it (see the Looper B test).
struct Grain
{
    PtTestHost host;
    KvGrainChild unit{2, host.info.get()};

    Grain()
    {
        unit.restart();
        unit.setActive(false);
    }
    void start(const Settings& s, bool afterGap = true)
    {
        if (afterGap) unit.setActive(true);
        for (uint32_t i = 0; i < 6; ++i)
            unit.setParameter(i, s.values[i]);
        for (int32_t i = 0; i < 3; ++i)
            unit.setOption(i + 1, s.options[i]);
        unit.startZone(1e6, 0);
    }
    void play(PtStereo& s, size_t from, size_t to) { ptPlayInTicks(unit, s, from, to); }
    void tail(PtStereo& s, size_t from, size_t to)
    {
        unit.process(&s.left[from], &s.right[from], int32_t(to - from));
    }
};
} // namespace

TEST(KvGrainChild, GrainLengthIntervalAndPitchRatio)
{
    struct Case
    {
        float grainsize, density, pitch;
        int pitchMode;
        int32_t length, interval;
        double ratio;
    };
    const Case cases[] = {
        {0.4f, 0.7f, 0.5f, 0, 3792, 574, 1.0},  // 3,351 + 441; trunc(3792 / 6.6)
        {0.4f, 0.7f, 0.0f, 0, 3792, 574, 0.5},  // "Stepped" -12
        {0.4f, 0.7f, 0.52f, 0, 3792, 574, 1.0}, // 0.48 truncates to 0
        {0.4f, 0.7f, 1.0f, 0, 3792, 574, 2.0},
        {0.0f, 0.0f, 0.0f, 1, 441, 441, 0.5}, // "Free": max(0.5, p) + p
        {1.0f, 1.0f, 0.75f, 1, 8820, 980, 1.5},
        {1.0f, 1.0f, 1.0f, 1, 8820, 980, 2.0},
    };
    for (const Case& c : cases)
    {
        Grain g;
        Settings s;
        s.values[P::Grainsize] = c.grainsize;
        s.values[P::Density] = c.density;
        s.values[P::Pitch] = c.pitch;
        s.options[2] = c.pitchMode;
        g.start(s);
        EXPECT_EQ(g.unit.grainLength(), c.length) << c.grainsize;
        EXPECT_EQ(g.unit.grainInterval(), c.interval) << c.density;
        EXPECT_NEAR(g.unit.pitchRatio(), c.ratio, 1e-6) << c.pitch << " " << c.pitchMode;
    }
}

TEST(KvGrainChild, EnvelopeShapes)
{
    struct Case
    {
        int shape;
        int32_t remaining, total;
        float e;
    };
    const Case cases[] = {
        {0, 1000, 1000, 0.0f},   {0, 500, 1000, 1.0f},  {0, 0, 1000, 0.0f},
        {0, 250, 1000, 0.5f},    {1, 500, 1000, 1.0f},  {1, 250, 1000, 0.5f},
        {2, 250, 1000, 0.25f},   {3, 500, 1000, 1.0f},  {3, 250, 1000, 0.75f},
        {4, 750, 1000, 0.9375f}, {4, 0, 1000, 0.0f},    {5, 250, 1000, 0.9375f},
        {5, 1000, 1000, 0.0f},   {6, 100, 1000, 0.5f},  {6, 900, 1000, 0.5f},
        {6, 500, 1000, 1.0f},    {6, 150, 300, 0.75f}, // edges overlap on short grains
        {6, 100, 100000, 0.5f},                        // 200-sample edges whatever the length
        {7, 500, 1000, 0.0f},    {-1, 500, 1000, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(KvGrainVoice::envelope(c.shape, c.remaining, c.total), c.e, 1e-5f)
            << c.shape << " " << c.remaining << "/" << c.total;
}

TEST(KvGrainChild, PitchRatiosMeasuredOnTheOutput)
{
    struct Case
    {
        int pitchMode, direction;
        float pitch;
        double speed; // ring samples per output sample
    };
    const Case cases[] = {{0, 0, 0.0f, 0.5},  {0, 0, 0.52f, 1.0}, {0, 0, 1.0f, 2.0},
                          {1, 0, 0.75f, 1.5}, {1, 1, 0.5f, -1.0}, {1, 1, 0.0f, -0.5}};
    for (const Case& c : cases)
    {
        Settings s;
        s.values[P::Density] = 0.0f; // one grain at a time
        s.values[P::Pitch] = c.pitch;
        s.options[1] = c.direction;
        s.options[2] = c.pitchMode;
        PtStereo signal = indexRamp(30000);
        Grain g;
        g.tail(signal, 0, 20000);
        g.start(s);
        g.play(signal, 20000, 30000);
        // Inside the first grain (3,792 samples): the read head's step per sample.
        const auto position = [&](size_t i) { return signal.left[i] / signal.right[i] * 1e4f; };
        const double step = double(position(21500) - position(21000)) / 500.0;
        EXPECT_NEAR(step, c.speed, 2e-3) << c.pitch << " " << c.pitchMode << " " << c.direction;
    }
}

TEST(KvGrainChild, PlayHeadFollowsTheInputOrFreezes)
{
    for (const float tempo : {1.0f, 0.5f})
    {
        SCOPED_TRACE(tempo);
        Settings s;
        s.values[P::Tempo] = tempo;
        s.values[P::Density] = 0.0f;
        s.values[P::Jitter] = 1.0f; // drawn only when not both tempo and ratio are 1
        s.options[2] = 1;           // "Free" 0.5: ratio 1
        PtStereo signal = indexRamp(30000);
        Grain g;
        g.tail(signal, 0, 20000);
        setRandomState(4321);
        g.start(s);
        g.play(signal, 20000, 30000);
        const auto position = [&](size_t i) { return signal.left[i] / signal.right[i] * 1e4f; };
        const size_t second = 20000 + 3792;
        if (tempo == 1.0f)
        {
            // Every grain starts one sample behind the newest input; no jitter drawn.
            EXPECT_EQ(randomState(), 4321);
            EXPECT_NEAR(position(20100), 20099.0f, 0.05f);
            EXPECT_NEAR(position(second + 100), float(second + 99), 0.05f);
        }
        else // frozen: the same spot for every grain, moved back by up to a tenth
        {
            EXPECT_NE(randomState(), 4321);
            for (size_t at : {size_t(20100), second + 100, second + 3792 + 100})
            {
                EXPECT_LE(position(at), 20099.0f + 0.05f) << at;
                EXPECT_GE(position(at), 20099.0f - 379.3f) << at;
            }
        }
    }
}

TEST(KvGrainChild, GainFallsWithBusyVoicesAndStartsWaitForAFreeOne)
{
    Settings s;
    PtStereo signal(40000, 0.25f);
    Grain g;
    g.start(s); // Density 0.7: about 6.6 voices busy
    g.play(signal, 0, 20000);
    const int32_t busy = g.unit.activeVoices();
    EXPECT_TRUE(busy == 6 || busy == 7) << busy;
    EXPECT_FLOAT_EQ(float(g.unit.gainTarget()), 1.0f - 0.0578125f * float(busy));

    s.values[P::Density] = 4.0f; // 33 grains per grain length: more than the voices
    g.start(s, false);
    int32_t most = 0;
    for (size_t at = 20000; at < 40000; at += 32)
    {
        g.play(signal, at, at + 32);
        const int32_t n = g.unit.activeVoices();
        most = std::max(most, n);
        if (n == 16)
        {
            EXPECT_FLOAT_EQ(float(g.unit.gainTarget()), 0.075f);
        }
    }
    EXPECT_EQ(most, 16);
    for (float v : signal.left)
        ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 2.0f);

    g.unit.setActive(false);
    g.unit.restart();
    EXPECT_EQ(g.unit.activeVoices(), 0);
    EXPECT_EQ(g.unit.gainTarget(), 1.0);
}

// The busy voices' positions walk side by side: every voice must still read where it would
// alone, on both vector paths. Sixteen voices at once, every envelope and direction, grains
// folding over the ring's ends from the first sample, calls of many lengths.
TEST(KvGrainChild, SixteenVoicesSoundTheSameOnBothVectorPaths)
{
    constexpr size_t kFrames = 24000;
    PtStereo noise(kFrames, 0.0f);
    std::mt19937 random(7);
    std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
    for (size_t i = 0; i < kFrames; ++i)
    {
        noise.left[i] = sample(random);
        noise.right[i] = sample(random);
    }
    for (int shape = 0; shape < 7; ++shape)
        for (int direction = 0; direction < 3; ++direction)
        {
            std::vector<PtStereo> outputs;
            kvOnEachVectorPath(
                [&](KvVectorPath)
                {
                    Settings s;
                    s.values[P::Tempo] = 0.2f; // the play head runs backwards
                    s.values[P::Grainsize] = 0.3f;
                    s.values[P::Density] = 4.0f;
                    s.values[P::Pitch] = 0.9f;
                    s.values[P::Width] = 0.7f;
                    s.options[0] = shape;
                    s.options[1] = direction;
                    s.options[2] = 1; // "Free": 1.8 times as fast
                    Grain g;
                    g.start(s);
                    PtStereo out = noise;
                    for (size_t at = 0, n = 1; at < kFrames; at += n, n = n % 32 + 7)
                    {
                        const size_t to = std::min(kFrames, at + n);
                        g.tail(out, at, to);
                        if (at % 5 == 0) g.unit.updateTargets();
                    }
                    EXPECT_EQ(g.unit.activeVoices(), 16);
                    outputs.push_back(out);
                });
            SCOPED_TRACE(::testing::Message() << "shape " << shape << ", direction " << direction);
            for (const PtStereo& out : outputs)
                ASSERT_NE(0, std::memcmp(out.left.data(), noise.left.data(), kFrames * 4));
            if (outputs.size() < 2) continue;
            ASSERT_EQ(0, std::memcmp(outputs[0].left.data(), outputs[1].left.data(), kFrames * 4));
            ASSERT_EQ(0,
                      std::memcmp(outputs[0].right.data(), outputs[1].right.data(), kFrames * 4));
        }
}

TEST(KvGrainChild, PassesThroughOutsideZonesAndRendersLongCallsInPieces)
{
    Settings s;
    s.values[P::Density] = 1.0f;
    PtStereo signal = indexRamp(30000);
    const PtStereo input = signal;
    Grain g;
    g.tail(signal, 0, 8000);
    g.start(s);
    g.play(signal, 8000, 12000);
    // More frames than the scratch buffers hold, in one call: rendered in pieces.
    g.tail(signal, 12000, 20000);
    for (size_t i = 8000; i < 20000; ++i)
        ASSERT_TRUE(std::isfinite(signal.left[i]) && std::fabs(signal.left[i]) < 4.0f) << i;
    g.unit.setActive(false);
    g.tail(signal, 20000, 30000);
    for (size_t i : {size_t(0), size_t(7999), size_t(20000), size_t(29999)})
        EXPECT_EQ(signal.left[i], input.left[i]) << i;
}

TEST(KvGrainChild, RingsReservedForTheSlowestTempo)
{
    for (const double rate : {48000.0, 192000.0})
    {
        PtTestHost host(rate, 300.0);
        KvGrainChild unit(2, host.info.get());
        const double pad = std::trunc(5512.0 * rate / 44100.0);
        const double ring = std::trunc(pad + 16.0 * rate * 60.0 / 45.0);
        EXPECT_NEAR(double(unit.reservedBytes()), 8.0 * ring, 8.0 * 32 + 64.0) << rate;
    }
}
