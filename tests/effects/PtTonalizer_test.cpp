#include "effects/PtTonalizer.h"

#include "support/PtControlTicks.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
using enum PtTonalizer::Parameter;
constexpr int kTonalizerLane = 6;
constexpr int kMajor = 0, kOctave = 9, kUnisono = 10;

// A Tonalizer made and started as its lane does it, fed in control ticks.
struct Tonalizer
{
    PtTestHost host;
    PtTonalizer unit;

    explicit Tonalizer(double rate = 44100.0) : host(rate), unit(kTonalizerLane, host.info.get())
    {
        unit.sampleRateChanged();
        unit.restart();
        unit.setActive(false);
    }
    void start(std::initializer_list<std::pair<PtTonalizer::Parameter, float>> values,
               std::initializer_list<std::pair<PtTonalizer::Parameter, int>> options = {})
    {
        unit.setActive(true);
        for (uint32_t i = 0; i < unit.parameterCount; ++i)
            unit.setParameter(i, unit.getDefault(int32_t(i)));
        for (auto [index, v] : values)
            unit.setParameter(index, v);
        for (int32_t i = 0; i < 6; ++i)
            unit.setOption(i, 0);
        for (auto [index, o] : options)
            unit.setOption(int32_t(index), o);
        unit.startZone(1e6, 0);
    }
    void run(PtStereo& s) { ptPlayInTicks(unit, s, 0, s.frames()); }
    float midiOfVoice(int k) const
    {
        const double hz = host.info->sampleRate / unit.voiceDelay(k);
        return float(69.0 + 12.0 * std::log2(hz / 440.0));
    }
};

} // namespace

TEST(PtTonalizer, SpreadSetsHowManyVoicesSound)
{
    struct Case
    {
        int chord;
        float spread;
        float gains[8];
    };
    const Case cases[] = {
        {kMajor, 0.8f, {1, 1, 1, 1, 1, 1, 0.6f, 0}}, {kMajor, 0.0f, {1, 0, 0, 0, 0, 0, 0, 0}},
        {kMajor, 1.0f, {1, 1, 1, 1, 1, 1, 1, 1}},    {8, 0.8f, {1, 1, 1, 1, 1, 1, 0.6f, 0}},
        {kOctave, 0.0f, {1, 1, 1, 1, 1, 1, 1, 1}},   {kUnisono, 0.0f, {1, 1, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "chord " << c.chord << " spread " << c.spread);
        Tonalizer t;
        t.start({{spread, c.spread}}, {{spread, c.chord}});
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(t.unit.voiceGain(k), c.gains[k], 1e-5f) << k;
    }
}

// Voices sit at the chord's notes; above MIDI 127 one octave down, then further down
// until below 0.45 of the rate.
TEST(PtTonalizer, VoicesTuneToTheChord)
{
    struct Case
    {
        double rate;
        float note;
        int chord;
        float spreadValue;
        float midi[8];
    };
    const Case cases[] = {
        {44100.0, 0.6f, kMajor, 0.8f, {60, 64, 67, 72, 76, 79, 84, 88}},
        {44100.0, 0.0f, kOctave, 0.5f, {24, 36, 48, 60, 72, 84, 96, 108}},
        {44100.0, 0.4f, kUnisono, 1.0f, {48, 49, 50, 51, 52, 53, 54, 55}},
        {44100.0, 0.4f, kUnisono, 0.0f, {48, 48, 48, 48, 48, 48, 48, 48}},
        // 84 + 84 = 168 folds to 156 (67 kHz), then on to 132 (16.7 kHz).
        {44100.0, 1.0f, kOctave, 0.5f, {84, 96, 108, 120, 120, 132, 132, 132}},
        // At 11,050 Hz the ceiling is 4,972 Hz (MIDI 110.6): 112 comes down to 100.
        {11050.0, 1.0f, kMajor, 1.0f, {84, 88, 91, 96, 100, 103, 108, 100}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.rate << " Hz, note " << c.note << ", chord " << c.chord);
        Tonalizer t(c.rate);
        t.start({{note, c.note}, {spread, c.spreadValue}}, {{spread, c.chord}});
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(t.midiOfVoice(k), c.midi[k], 0.02f) << k;
    }
}

TEST(PtTonalizer, FeedbackMapsAndInverts)
{
    Tonalizer t;
    t.start({});
    EXPECT_NEAR(t.unit.feedbackTarget(), 1.0f - 0.13f * 0.13f, 1e-6f);
}

// "Major", root MIDI 48, Spread 0: one resonator at 130.81 Hz; "Inverse" makes it ring
// an octave lower (a comb with negative feedback has odd harmonics of half its rate).
TEST(PtTonalizer, ResonatorPitch)
{
    struct Case
    {
        double rate;
        int sign;
        double hz;
    };
    const Case cases[] = {{44100.0, 0, 130.81}, {96000.0, 0, 130.81}, {44100.0, 1, 65.41}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, feedback sign " << c.sign);
        Tonalizer t(c.rate);
        t.start({{note, 0.4f}, {spread, 0.0f}}, {{feedback, c.sign}});
        PtStereo s = PtStereo::noise(std::size_t(c.rate * 4.0), 5);
        t.run(s);
        const double found =
            ptmeasure::strongestHann(s.left, s.frames() / 8, c.hz * 0.95, c.hz * 1.05, c.rate);
        EXPECT_NEAR(found, c.hz, c.hz * 0.01);
    }
}

// "Major" on MIDI 60 with Spread 0.8 at 48 kHz rings at C, E and G.
TEST(PtTonalizer, MajorChordPeaksOnNoise)
{
    PtLaneDriver lane(kTonalizerLane, 48000.0);
    lane.set(note, 0.6f);
    lane.set(spread, 0.8f);
    PtStereo s = PtStereo::noise(48000, 8);
    lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
    for (double hz : {261.63, 329.63, 392.0})
    {
        SCOPED_TRACE(hz);
        EXPECT_NEAR(ptmeasure::strongestHann(s.left, 24000, hz * 0.97, hz * 1.03, 48000.0), hz,
                    hz * 0.01);
        // Well above the noise between the chord's notes.
        EXPECT_GT(ptmeasure::hannLevel(s.left, 24000, hz, 48000.0),
                  5.0 * ptmeasure::hannLevel(s.left, 24000, hz * 1.06, 48000.0));
    }
}

// What a previous zone left in the lines is never heard after a gap: only the readable
// part of each line is cleared, and that must be enough.
TEST(PtTonalizer, NothingOfTheLastZoneIsHeardAfterAGap)
{
    std::vector<float> second[2];
    for (int loud = 0; loud < 2; ++loud)
    {
        Tonalizer t;
        t.start({{note, 0.1f}, {spread, 1.0f}});
        PtStereo first = loud ? PtStereo::noise(30000, 1, 1.0f) : PtStereo(30000);
        t.run(first);
        t.unit.setActive(false);
        t.start({{note, 0.1f}, {spread, 1.0f}});
        PtStereo s = PtStereo::noise(20000, 2);
        t.run(s);
        second[loud] = s.left;
    }
    EXPECT_EQ(second[0], second[1]);
}

TEST(PtTonalizer, TempoChangeRetunesAtTheNextTick)
{
    Tonalizer t;
    t.start({{note, 0.5f}});
    const float before = t.unit.voiceDelay(0);
    t.host.info->applyTempo(300.0);
    t.unit.tempoChanged();
    EXPECT_EQ(t.unit.voiceDelay(0), 0.0f);
    PtStereo s = PtStereo::noise(64, 3);
    t.run(s);
    EXPECT_EQ(t.unit.voiceDelay(0), before);
    EXPECT_EQ(t.unit.lineLength(), uint32_t(44100 * 60 / 300 * 6));
}
