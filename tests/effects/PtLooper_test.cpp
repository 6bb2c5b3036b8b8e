#include "effects/PtLooper.h"

#include "core/model/PtParameterData.h"
#include "support/PtControlTicks.h"
#include "support/PtLaneDriver.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using P = PtLooper::Parameter;

struct Settings
{
    float values[7] = {0.2f, 1.0f, 0.75f, 0.0f, 1.0f, 0.0f, 1.0f};
    int options[3] = {0, 0, 0}; // size mode, loop mode, direction
};

// Looper B driven as its lane drives it: zones in pieces of 32 with updateTargets
// after each, whole blocks in between (the unit keeps recording there).
struct Looper
{
    PtTestHost host;
    PtLooper unit{1, host.info.get()};

    Looper()
    {
        unit.restart();
        unit.setActive(false);
    }
    void start(const Settings& s, bool afterGap = true)
    {
        if (afterGap) unit.setActive(true);
        for (uint32_t i = 0; i < 7; ++i)
            unit.setParameter(i, s.values[i]);
        for (int32_t i = 0; i < 3; ++i)
            unit.setOption(i, s.options[i]);
        unit.startZone(1e6, 0);
    }
    void play(PtStereo& s, size_t from, size_t to) { ptPlayInTicks(unit, s, from, to); }
    void tail(PtStereo& s, size_t from, size_t to, size_t block = 4096)
    {
        for (; from < to; from += block)
            unit.process(&s.left[from], &s.right[from], int32_t(std::min(block, to - from)));
    }
};

/// Indexes where a repeat starts: with a constant input every repeat begins and ends
/// on a silent sample (its edge fades), so a start is a silent sample after another.
std::vector<size_t> repeatStarts(const std::vector<float>& out)
{
    std::vector<size_t> starts{0};
    for (size_t i = 1; i < out.size(); ++i)
        if (out[i] == 0.0f && out[i - 1] == 0.0f && i - starts.back() > 1) starts.push_back(i);
    return starts;
}
} // namespace

TEST(PtLooper, SizesInEveryMode)
{
    PtTestHost host; // 120 BPM, 44,100 Hz: 22,050 samples per beat
    PtLooper unit(1, host.info.get());
    struct Case
    {
        int mode;
        float x;
        double samples;
    };
    const Case cases[] = {
        {2, 0.0f, 22050.0},            // "Milliseconds" 0: one beat
        {2, 1.0f, 1102.5},             // 0.05 beat, 1,102 samples once truncated
        {0, 0.0f, 4.0 * 22050.0},      // "1/1"
        {0, 1.0f, 0.015625 * 22050.0}, // "1/256"
        {1, 0.0f, 3.0 * 22050.0},      // "1/2P"
        {5, 0.5f, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(unit.sizeSamples(c.mode, c.x), c.samples, 0.01) << c.mode << " " << c.x;
    EXPECT_EQ(unit.ringLength(), 16 * 22050);
}

TEST(PtLooper, ContinuesAtNormalSpeedReproducesTheInput)
{
    Settings s;
    s.values[P::Size] = 1.0f; // 1,102-sample repeats
    s.values[P::SpeedEnd] = 1.0f;
    s.options[0] = 2;
    s.options[1] = PtLooper::Continues;
    const PtStereo input = PtStereo::noise(20000, 3);
    PtStereo out = input;
    Looper looper;
    looper.tail(out, 0, 5000);
    looper.start(s);
    looper.play(out, 5000, out.left.size());
    for (size_t i = 0; i < 5000; ++i)
        ASSERT_EQ(out.left[i], input.left[i]) << i;
    // Each repeat lasts 1,103 samples; only its 32-sample edges differ from the input.
    for (size_t i = 5000; i < out.left.size(); ++i)
    {
        const int64_t remaining = 1102 - int64_t((i - 5000) % 1103);
        if (remaining >= 32 && remaining <= 1102 - 32)
        {
            ASSERT_EQ(out.left[i], input.left[i]) << i;
            ASSERT_EQ(out.right[i], input.right[i]) << i;
        }
        else
            ASSERT_LE(std::fabs(out.left[i]), std::fabs(input.left[i])) << i;
    }
}

TEST(PtLooper, BackwardsAtNormalSpeedFromTheLoopStart)
{
    Settings s;
    s.values[P::Size] = 1.0f;
    s.values[P::SpeedStart] = 0.5f;
    s.values[P::SpeedEnd] = 0.5f;
    s.options[0] = 2;
    const PtStereo input = PtStereo::noise(12000, 4);
    PtStereo out = input;
    Looper looper;
    looper.tail(out, 0, 6000, 441); // recorded before the zone, in host blocks
    looper.start(s);
    looper.play(out, 6000, out.left.size());
    // Every repeat ("Loop") reads backwards from the zone's first input sample.
    for (size_t start = 6000; start + 1103 < out.left.size(); start += 1103)
        for (size_t j = 40; j < 1060; ++j)
            ASSERT_EQ(out.left[start + j], input.left[6000 - j]) << start << " " << j;
}

TEST(PtLooper, SwingAndDecayShapeEveryRepeat)
{
    Settings s;
    s.values[P::Size] = 1.0f; // 1,102 samples
    s.values[P::SpeedEnd] = 1.0f;
    s.options[0] = 2;
    s.options[1] = PtLooper::Continues;
    {
        Settings swing = s;
        swing.values[P::Swing] = 1.0f; // L +- 551, plus one
        PtStereo out(12000, 0.5f);
        Looper looper;
        looper.start(swing);
        looper.play(out, 0, out.left.size());
        const std::vector<size_t> starts = repeatStarts(out.left);
        ASSERT_GE(starts.size(), 6u);
        for (size_t k = 1; k < 6; ++k)
            EXPECT_EQ(starts[k] - starts[k - 1], k % 2 == 1 ? 1654u : 552u) << k;
    }
    {
        Settings decay = s;
        decay.values[P::Decay] = 0.0f; // release from 12.5 % of the repeat on
        PtStereo out(3000, 0.5f);
        Looper looper;
        looper.start(decay);
        looper.play(out, 0, out.left.size());
        // p = 1 - remaining / 1102 first exceeds 0.125 at the 138th sample.
        const float c = std::exp(-78.53981f / 44100.0f);
        EXPECT_EQ(out.left[137], 0.5f);
        EXPECT_FLOAT_EQ(out.left[138], 0.5f * c);
        EXPECT_FLOAT_EQ(out.left[139], 0.5f * c * c);
        EXPECT_NEAR(out.left[1000], 0.5f * std::pow(c, 863.0f), 1e-4f); // 12.7 ms release
    }
}

TEST(PtLooper, DefaultsSlowEachRepeatToAStop)
{
    // A ramp input shows the read speed: the step between output samples.
    Settings s; // Speed 1 -> 0 over "1/4" repeats (22,050 samples)
    PtStereo out(30000);
    for (size_t i = 0; i < out.left.size(); ++i)
        out.left[i] = out.right[i] = float(i % 20000) * 1e-5f;
    Looper looper;
    looper.start(s);
    looper.play(out, 0, out.left.size());
    auto speed = [&](size_t i) { return (out.left[i + 1] - out.left[i]) / 1e-5f; };
    EXPECT_NEAR(speed(100), 1.0f, 0.02f);
    EXPECT_LT(speed(5000), 0.6f); // quickly at first
    EXPECT_NEAR(speed(21000), 0.0f, 0.01f);
    for (size_t i = 200; i < 21000; i += 500)
        EXPECT_LE(speed(i + 500), speed(i) + 1e-3f) << i;
}

TEST(PtLooper, EndlessFreezesHalfARingAndCarriesAcrossAdjacentZones)
{
    const size_t beat = 22050;
    Settings s;
    s.values[P::Size] = 0.25f; // "1/4": one beat
    s.values[P::SpeedEnd] = 1.0f;
    for (const int mode : {int(PtLooper::Loop), int(PtLooper::Endless)})
    {
        SCOPED_TRACE(mode);
        s.options[1] = mode;
        const PtStereo input = PtStereo::noise(17 * beat + 4000, 11);
        PtStereo out = input;
        Looper looper;
        looper.start(s);
        looper.play(out, 0, out.left.size());
        // After 16 beats the loop start holds new audio, unless the ring froze at 8.
        const size_t late = 16 * beat + 16 + 500;
        const size_t j = (late) % (beat + 1);
        if (mode == PtLooper::Endless)
            EXPECT_EQ(out.left[late], input.left[j]);
        else
            EXPECT_EQ(out.left[late], input.left[16 * beat + j]);
    }
    {
        // An adjacent "Endless" zone keeps its running repeat: only the joint blends.
        s.options[1] = PtLooper::Endless;
        const PtStereo input = PtStereo::noise(3 * beat, 12);
        PtStereo one = input, two = input;
        Looper a, b;
        a.start(s);
        a.play(one, 0, one.left.size());
        b.start(s);
        b.play(two, 0, beat + 320);
        b.start(s, false);
        b.play(two, beat + 320, two.left.size());
        for (size_t i = beat + 420; i < two.left.size(); ++i)
            ASSERT_EQ(two.left[i], one.left[i]) << i;
    }
}

TEST(PtLooper, PassesThroughBitExactOutsideZones)
{
    Settings s;
    const PtStereo input = PtStereo::noise(40000, 5);
    PtStereo out = input;
    Looper looper;
    looper.tail(out, 0, 10000, 4096);
    looper.start(s);
    looper.play(out, 10000, 20000);
    looper.unit.setActive(false);
    looper.tail(out, 20000, 40000, 7);
    for (size_t i : {size_t(0), size_t(9999), size_t(20000), size_t(39999)})
        EXPECT_EQ(out.left[i], input.left[i]) << i;
    for (size_t i = 20000; i < 40000; ++i)
        ASSERT_EQ(out.right[i], input.right[i]) << i;
}

TEST(PtLooper, RingsReservedForTheSlowestTempo)
{
    // Bytes reserved at 48 kHz and 192 kHz (both channels): 16 beats at 45 BPM.
    for (const double rate : {48000.0, 192000.0})
    {
        PtTestHost host(rate, 120.0);
        PtLooper unit(1, host.info.get());
        const double beats45 = rate * 60.0 / 45.0;
        EXPECT_NEAR(double(unit.reservedBytes()), 8.0 * (16.0 * beats45 + 1.0), 64.0) << rate;
        host.info->applyTempo(45.0);
        unit.tempoChanged();
        EXPECT_EQ(unit.ringLength(), int32_t(float(host.info->samplesPerBeatF) * 16.0f));
    }
}
