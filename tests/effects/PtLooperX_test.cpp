#include "effects/PtLooperX.h"

#include "support/PtLaneDriver.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
using enum PtLooperX::Parameter;

struct Settings
{
    float values[7] = {0.28f, 0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f};
    int options[7] = {0, 0, 0, -1, -1, -1, 0};
};

struct Stereo
{
    std::vector<float> left, right;
};

Stereo noise(size_t frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-0.5f, 0.5f);
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    for (size_t i = 0; i < frames; ++i)
    {
        s.left[i] = d(random);
        s.right[i] = d(random);
    }
    return s;
}

// Drives a looper the way its lane does: creation, then a zone start.
struct Looper
{
    PtTestHost host;
    PtLooperX unit{0, host.info.get()};

    explicit Looper(const Settings& s)
    {
        unit.restart();
        unit.setActive(false);
        startZone(s, 10.0 * 22050.0, true);
    }
    void startZone(const Settings& s, double length, bool afterGap)
    {
        if (afterGap) unit.setActive(true);
        for (uint32_t i = 0; i < 7; ++i)
        {
            unit.setParameter(i, s.values[i]);
            if (s.options[i] >= 0) unit.setOption(int32_t(i), s.options[i]);
        }
        unit.startZone(length, 0);
    }
    // Processes [from, to) of the signal in place, in pieces whose lengths cycle
    // through the pattern.
    void run(Stereo& s, size_t from, size_t to, const std::vector<int>& pattern)
    {
        size_t k = 0;
        while (from < to)
        {
            const size_t n = std::min(size_t(pattern[k++ % pattern.size()]), to - from);
            unit.process(&s.left[from], &s.right[from], int32_t(n));
            from += n;
        }
    }
};
} // namespace

TEST(PtLooperX, RepeatsTheCapturedSlice)
{
    Settings s;
    s.values[Size] = 0.5f; // "1/16": 5512.5 samples at 120 BPM and 44100 Hz
    const Stereo input = noise(20000, 3);
    Stereo signal = input;
    Looper looper(s);
    looper.run(signal, 0, signal.left.size(), {32});
    // Repeats 2 and 3 replay the ring from its start at frames 5513 and 11026: the
    // first repeat is 1.6 samples longer than the later 5513 (0.25 x 4 x 5512.5 + 0.5).
    for (size_t start : {size_t(5513), size_t(5513 + 5513)})
        for (size_t j = 64; j < 5400; ++j)
        {
            ASSERT_EQ(signal.left[start + j], input.left[j]) << start << " " << j;
            ASSERT_EQ(signal.right[start + j], input.right[j]) << start << " " << j;
        }
}

TEST(PtLooperX, RepeatLengthsAndAlternatingPan)
{
    Settings s; // Size 0.28: "1/4", one beat per "Regular" repeat
    s.values[Pan] = 1.0f;
    Stereo signal{std::vector<float>(70000, 0.5f), std::vector<float>(70000, 0.5f)};
    Looper looper(s);
    looper.run(signal, 0, signal.left.size(), {32});
    // Each repeat rises from silence: the first sample after a repeat start is the
    // first non-zero one of the repeat's side.
    const size_t second = 22052, third = second + 22051;
    for (size_t i = 0; i < second; ++i)
        ASSERT_EQ(signal.right[i], 0.0f) << i;
    EXPECT_EQ(signal.right[second - 1], 0.0f);
    EXPECT_GT(signal.right[second], 0.0f);
    EXPECT_FLOAT_EQ(signal.left[1000], 0.5f);
    for (size_t i = second - 1; i < third; ++i)
        ASSERT_EQ(signal.left[i], 0.0f) << i;
    EXPECT_FLOAT_EQ(signal.right[second + 1000], 0.5f);
    EXPECT_GT(signal.left[third], 0.0f);
    EXPECT_EQ(signal.right[third + 1000], 0.0f);
}

TEST(PtLooperX, EndlessKeepsLoopingAcrossAdjacentZones)
{
    for (const bool endless : {false, true})
    {
        SCOPED_TRACE(endless);
        Settings s;
        s.values[Size] = 0.5f;
        s.options[Volume] = endless ? 1 : 0;
        const Stereo first = noise(11026, 1);
        const Stereo second = noise(11026, 2);
        Stereo signal = first;
        signal.left.insert(signal.left.end(), second.left.begin(), second.left.end());
        signal.right.insert(signal.right.end(), second.right.begin(), second.right.end());
        Looper looper(s);
        looper.run(signal, 0, 11026, {32});
        looper.startZone(s, 11026.0, false);
        looper.run(signal, 11026, signal.left.size(), {32});
        // Mid-way through the second zone's first repeat: the recording it plays.
        const Stereo& source = endless ? first : second;
        const size_t offset = endless ? 11026 - 2 * 5513 : 0;
        for (size_t j = 500; j < 5000; j += 7)
            ASSERT_EQ(signal.left[11026 + j], source.left[offset + j]) << j;
    }
}

TEST(PtLooperX, SizeCurvesAndFactors)
{
    PtTestHost host;
    PtLooperX unit(0, host.info.get());
    EXPECT_EQ(unit.sizeSamples(0, 0.28f), 22050.0);
    EXPECT_EQ(unit.sizeSamples(1, 0.0f), 3.0 * 22050.0); // "1/2P"
    EXPECT_NEAR(unit.sizeSamples(2, 1.0f), 2.0 * 44.1, 1e-3);
    EXPECT_NEAR(unit.sizeSamples(2, 0.0f), 100.0 * 44.1, 1e-2);
    EXPECT_EQ(unit.sizeSamples(7, 0.5f), 0.0);

    struct Case
    {
        float v, f;
    };
    const Case factors[] = {{0.0f, 0.125f},      {0.5f, 1.0f},  {0.50001f, 0.500075f},
                            {0.5667f, 1.00025f}, {1.0f, 4.25f}, {0.25f, 0.5625f}};
    for (const Case& c : factors)
        EXPECT_NEAR(PtLooperX::sizeFactor(c.v), c.f, 1e-5f) << c.v;
    EXPECT_EQ(PtLooperX::staticPitch(1.0f), 3.0f);
    EXPECT_EQ(PtLooperX::staticPitch(0.5f), 1.0f);
    EXPECT_EQ(PtLooperX::staticPitch(0.0f), 0.25f);
}

TEST(PtLooperX, TempoChangesKeepEveryAccessInsideTheRing)
{
    PtTestHost host;
    PtLooperX unit(0, host.info.get());
    EXPECT_EQ(unit.ringLength(), 8 * 22050);
    unit.restart();
    unit.setActive(false);
    unit.setActive(true);
    unit.setParameter(Size, 0.0f); // "1/1": repeats longer than the ring at large sizes
    unit.setParameter(SizeChange, 1.0f);
    unit.setParameter(Swing, 1.0f);
    unit.setOption(SizeChange, 120); // clamped to the last play mode
    unit.startZone(400000.0, 0);
    Stereo signal = noise(32, 5);
    for (int block = 0; block < 12000; ++block)
    {
        if (block == 2000)
        {
            host.info->applyTempo(499.0); // the ring shrinks below what was recorded
            unit.tempoChanged();
        }
        if (block == 5000)
        {
            host.info->applyTempo(45.0); // the slowest tempo: room was prepared
            unit.tempoChanged();
            EXPECT_EQ(unit.ringLength(), int32_t(host.info->samplesPerBeatF * 8.0f));
        }
        Stereo piece = signal;
        unit.process(piece.left.data(), piece.right.data(), 32);
        for (float v : piece.left)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) <= 0.5f) << block;
    }
}

TEST(PtLooperX, PlayModesAndPitchDrift)
{
    const Stereo input = noise(12000, 9);
    {
        Settings s; // "Reverse": the second repeat runs backwards from its last sample
        s.values[Size] = 0.5f;
        s.options[SizeChange] = 1;
        Stereo signal = input;
        Looper looper(s);
        looper.run(signal, 0, signal.left.size(), {32});
        for (size_t j = 64; j < 5400; ++j)
            ASSERT_EQ(signal.left[5513 + j], input.left[5512 - j]) << j;
    }
    {
        Settings s; // "Up/Down" at Pitch 1: the second repeat plays at 1.1 times
        s.values[Size] = 0.5f;
        s.values[Pitch] = 1.0f;
        Stereo signal = input;
        Looper looper(s);
        looper.run(signal, 0, signal.left.size(), {32});
        for (size_t j : {size_t(100), size_t(1000), size_t(4000)})
        {
            const double position = 1.1 * double(j);
            const size_t i = size_t(position);
            const float frac = float(position - double(i));
            const float expected = input.left[i] + (input.left[i + 1] - input.left[i]) * frac;
            EXPECT_NEAR(signal.left[5513 + j], expected, 1e-4f) << j;
        }
    }
}
