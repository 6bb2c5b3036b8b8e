// Modulation (flanger/chorus) through its lane: delay ranges, LFO positions, loop
// gain, the standby line, and short delays at low rates.

#include "effects/PtFlanger.h"

#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtScalarTwins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
constexpr int kModulationLane = 10;

PtFlanger& flangerOf(PtLaneDriver& lane)
{
    return static_cast<PtFlanger&>(*lane.unit);
}

// Plays a silent zone of the given length so the control ticks run.
void play(PtLaneDriver& lane, std::size_t frames)
{
    PtStereo s(frames);
    lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
}
} // namespace

TEST(ModulationLane, DelayRangesAndLineLength)
{
    struct Case
    {
        double rate;
        int flangerMin, flangerMax, chorusMin, chorusMax, length;
    };
    const Case cases[] = {{44100.0, 44, 882, 882, 2160, 8640},
                          {48000.0, 48, 960, 960, 2352, 9408},
                          {11050.0, 11, 221, 221, 541, 4096}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.rate);
        PtLaneDriver lane(kModulationLane, c.rate);
        const PtFlanger& f = flangerOf(lane);
        EXPECT_EQ(f.rangeMin(0), c.flangerMin);
        EXPECT_EQ(f.rangeMax(0), c.flangerMax);
        EXPECT_EQ(f.rangeMin(1), c.chorusMin);
        EXPECT_EQ(f.rangeMax(1), c.chorusMax);
        EXPECT_EQ(f.lineLength(), c.length);
    }
}

TEST(ModulationLane, DepthOneOffsetZeroSweepsTheWholeRange)
{
    for (int range : {0, 1})
    {
        SCOPED_TRACE(range);
        PtLaneDriver lane(kModulationLane);
        lane.set(0, 1.0f); // "Free", fastest: 0.0101 s per cycle
        lane.option(0, 1);
        lane.set(1, 1.0f);
        lane.set(2, 0.0f);
        lane.option(2, range);
        PtFlanger& f = flangerOf(lane);
        lane.startZone(44100.0);
        float lo = 1e9f, hi = -1e9f;
        for (int tick = 0; tick < 200; ++tick)
        {
            f.updateTargets();
            lo = std::min(lo, f.lfoTarget(0));
            hi = std::max(hi, f.lfoTarget(0));
        }
        EXPECT_NEAR(lo, float(f.rangeMin(range)), 0.5f);
        EXPECT_NEAR(hi, float(f.rangeMax(range)), 3.0f);
    }
}

TEST(ModulationLane, StandingLfoRestsAtTheShapeAndWidth)
{
    // "Rate" 0 in "Sync" is "Off": the phase stays 0 and the delays rest.
    struct Case
    {
        int shape;
        float width, right; // right LFO value 0..1
    };
    const Case cases[] = {{0, 0.0f, 0.0f}, {0, 0.5f, 0.5f},  {0, 1.0f, 1.0f}, {1, 0.5f, 0.5f},
                          {1, 1.0f, 1.0f}, {3, 0.5f, 0.75f}, {5, 0.4f, 1.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " width " << c.width);
        PtLaneDriver lane(kModulationLane);
        lane.set(0, 0.0f);
        lane.option(1, c.shape);
        lane.set(4, c.width);
        lane.set(1, 1.0f);
        lane.set(2, 0.5f);
        play(lane, 4410);
        PtFlanger& f = flangerOf(lane);
        EXPECT_EQ(f.lfoPhase(), 0.0);
        const float h = 0.5f * 0.5f * (882.0f - 44.0f) + 44.0f;
        const float g = 882.0f - h;
        EXPECT_NEAR(f.lfoTarget(0), PtFlanger::shapeValue(c.shape, 0.0) * g + h, 1e-3f);
        EXPECT_NEAR(f.lfoTarget(1), c.right * g + h, 0.01f);
        // The glided delay settles there.
        EXPECT_NEAR(f.delayTarget(1), c.right * g + h, 0.01f);
    }
}

TEST(ModulationLane, SineShapeStaysInsideZeroToOne)
{
    for (int k = 0; k <= 1000; ++k)
    {
        const float y = PtFlanger::shapeValue(0, double(k) / 1000.0);
        ASSERT_GE(y, -1e-6f) << k;
        ASSERT_LE(y, 1.0f + 1e-6f) << k;
    }
    EXPECT_EQ(PtFlanger::shapeValue(0, 0.0), 0.0f);
    EXPECT_EQ(PtFlanger::shapeValue(0, 0.5), 1.0f);
    EXPECT_EQ(PtFlanger::shapeValue(0, 0.25), 0.5f);
}

TEST(ModulationLane, LoopGainAndPolarity)
{
    PtLaneDriver lane(kModulationLane);
    lane.set(3, 1.0f);
    play(lane, 64);
    EXPECT_FLOAT_EQ(flangerOf(lane).loopGain(), 0.9f);
    lane.option(3, 1);
    play(lane, 64);
    EXPECT_FLOAT_EQ(flangerOf(lane).loopGain(), -0.9f);
}

TEST(ModulationLane, OffItPassesTheSignalBitExact)
{
    PtLaneDriver lane(kModulationLane);
    PtStereo s = PtStereo::noise(20000, 2);
    const PtStereo dry = s;
    lane.run(s, {}, 256);
    for (std::size_t i = 0; i < s.frames(); ++i)
        ASSERT_EQ(s.left[i], dry.left[i]) << i;
}

TEST(ModulationLane, ZoneAfterAGapPlaysTheRecordedInputNotOldFeedback)
{
    // A fixed delay of the flanger's shortest 44 samples, no feedback: a zone after a
    // gap starts on the standby line, which holds the input of just before the zone.
    PtLaneDriver lane(kModulationLane);
    lane.set(1, 0.0f);
    lane.set(2, 0.0f);
    lane.set(3, 0.0f);
    lane.setLaneMix(1.0f);
    PtStereo s = PtStereo::noise(16000, 4);
    const PtStereo dry = s;
    lane.run(s, {{5000, PtLaneEvent::startZone}}, 64);
    // Once the delay has glided in (100 ms of ticks) the output is the input about 44
    // samples earlier (plus the open tilt filters' few samples).
    int best = -1;
    double bestSum = 0.0;
    for (int lag = 0; lag < 400; ++lag)
    {
        double sum = 0.0;
        for (std::size_t i = 11000; i < 16000; ++i)
            sum += double(s.left[i]) * double(dry.left[i - std::size_t(lag)]);
        if (sum > bestSum) bestSum = sum, best = lag;
    }
    EXPECT_GE(best, 44);
    EXPECT_LE(best, 48);
}

TEST(ModulationLane, ShortDelaysAtLowRatesReadFreshSamples)
{
    // At 11,050 Hz the flanger's shortest delay is 11 samples, shorter than a piece.
    PtLaneDriver lane(kModulationLane, 11050.0);
    lane.set(1, 0.0f);
    lane.set(2, 0.0f);
    lane.set(3, 0.0f);
    lane.setLaneMix(1.0f);
    PtStereo s(9000);
    s.left[3000] = 1.0f;
    lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
    // Written in read-all-then-write order the click would come back a line later.
    const auto line = std::size_t(flangerOf(lane).lineLength());
    double near = 0.0, late = 0.0;
    for (std::size_t i = 3011; i < 3111; ++i)
    {
        near += std::fabs(s.left[i]);
        late += std::fabs(s.left[i + line]);
    }
    EXPECT_GT(near, 0.5);
    EXPECT_LT(late, 1e-3);
    for (std::size_t i = 2990; i < 3010; ++i)
        EXPECT_LT(std::fabs(s.left[i]), 1e-3f) << i;
}

TEST(ModulationLane, CutoffEndsCloseTheTiltAtTwentyHertzAndTwentyKilohertz)
{
    // A fixed delay, no feedback, fully wet: what is heard is the delayed input through
    // the tilt. 0 closes the low-pass to 20 Hz (two sections, critically damped there),
    // 1 raises the high-pass to 20 kHz (which the state-variable section reaches only
    // as far as about 8 kHz at 48 kHz), 0.5 leaves both open.
    struct Case
    {
        float cutoff;
        double hz, lowestDb, highestDb;
    };
    const Case cases[] = {
        {0.0f, 20.0, -25.0, -10.0},  {0.0f, 80.0, -100.0, -40.0},   {0.0f, 1000.0, -300.0, -100.0},
        {1.0f, 20000.0, -3.0, 15.0}, {1.0f, 1000.0, -100.0, -25.0}, {1.0f, 100.0, -300.0, -60.0},
        {0.5f, 100.0, -1.0, 1.0},    {0.5f, 1000.0, -0.5, 0.5},     {0.5f, 12000.0, -1.0, 1.0},
    };
    constexpr double kRate = 48000.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "cutoff " << c.cutoff << " at " << c.hz << " Hz");
        PtLaneDriver lane(kModulationLane, kRate);
        lane.set(1, 0.0f);
        lane.set(2, 0.0f);
        lane.set(3, 0.0f);
        lane.set(5, c.cutoff);
        lane.setLaneMix(1.0f);
        PtStereo s = PtStereo::sine(std::size_t(kRate), c.hz, kRate, 0.25f);
        lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
        // The last half second: whole cycles of every tested frequency.
        const std::size_t from = std::size_t(kRate / 2);
        const double gain =
            ptmeasure::amplitude(&s.left[from], s.frames() - from, c.hz, kRate) / 0.25;
        EXPECT_GT(ptmeasure::decibels(gain), c.lowestDb);
        EXPECT_LT(ptmeasure::decibels(gain), c.highestDb);
    }
}

TEST(ModulationLane, ZoneAfterZoneFadesFromTheLastWetSampleInTwoMillisecondUnits)
{
    // The second zone switches to "Chorus": the delay leaves the flanger's shortest
    // one, and an edge of the input just between the two delays makes the wet signal
    // jump by twice the amplitude. The fade lasts 2 ms per full-scale unit of that
    // jump, at most 4 ms; a tiny jump takes two steps of 0.5. A zone after a gap
    // starts without a fade.
    struct Case
    {
        double rate;
        float amplitude;
        bool afterGap;
        int fadeSamples; // samples until the fade is over
    };
    const Case cases[] = {
        {44100.0, 0.5f, false, 88},  // a jump of 1: 2 ms
        {44100.0, 1.0f, false, 176}, // 4 ms
        {44100.0, 1.5f, false, 176}, // longer jumps keep the 4 ms
        {44100.0, 0.005f, false, 1},
        {48000.0, 0.4f, false, 76}, // the measure follows the rate: 0.8 x 96 samples
        {48000.0, 0.9f, false, 172},
        {44100.0, 1.0f, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, amplitude " << c.amplitude
                                        << (c.afterGap ? ", after a gap" : ""));
        PtLaneDriver lane(kModulationLane, c.rate);
        PtFlanger& f = flangerOf(lane);
        lane.set(0, 0.0f); // "Off": the LFO stands
        lane.set(1, 0.0f);
        lane.set(2, 0.0f);
        lane.set(3, 0.0f);
        const int second = 20000;
        // The first zone ends on the shortest delay; the second starts a few samples
        // further back (the first tick of its glide toward the chorus range).
        const int edge = second - f.rangeMin(0) - 3;
        PtStereo s(std::size_t(second + 400));
        for (int i = 0; i < int(s.frames()); ++i)
            s.left[std::size_t(i)] = s.right[std::size_t(i)] =
                i < edge ? c.amplitude : -c.amplitude;
        PtStereo first{std::size_t(second)};
        std::copy_n(s.left.begin(), second, first.left.begin());
        std::copy_n(s.right.begin(), second, first.right.begin());
        std::vector<PtLaneEvent> script = {{0, PtLaneEvent::startZone}};
        if (c.afterGap) script.push_back({second - 1000, PtLaneEvent::endZone});
        lane.run(first, script, 64);
        ASSERT_FALSE(f.declickRunning());

        lane.option(2, 1);
        lane.startZone(400.0);
        int faded = 0;
        while (f.declickRunning() && faded < 400)
        {
            const auto i = std::size_t(second + faded++);
            lane.process(&s.left[i], &s.right[i], 1);
        }
        EXPECT_EQ(faded, c.fadeSamples);
    }
}

TEST(ModulationLane, LimiterLanesAreThePlainLimiterBitForBit)
{
    // The same double arithmetic per lane as the plain limiter, so outputs and envelopes
    // agree to the bit: the coefficient of every accepted rate (a different one per lane,
    // so crossed lanes show), envelopes on both sides of 1, input from quiet to far past
    // full scale with infinities and NaN, which restart the envelope, over runs of every
    // length.
    const double rates[] = {11025.0, 22050.0, 44100.0, 48000.0, 96000.0, 192000.0};
    const auto coefficient = [](double rate)
    { return std::exp2(-6.643856 / (0.0028 * rate + 0.001)); };
    const int32_t lengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10, 11,
                               12, 13, 14, 15, 16, 17, 64, 65, 511, 512};
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f), loud(-8.0f, 8.0f);
    std::uniform_int_distribution<int> rate(0, 5);
    for (int32_t frames : lengths)
        for (int round = 0; round < 8; ++round)
        {
            SCOPED_TRACE(testing::Message() << frames << " frames, round " << round);
            const double k[2] = {coefficient(rates[rate(random)]),
                                 coefficient(rates[rate(random)])};
            double level[2] = {3.0 * double(unit(random)), 3.0 * double(unit(random))};
            __m128d envelope = _mm_set_pd(level[1], level[0]);
            for (int block = 0; block < 3; ++block)
                for (int32_t i = 0; i < frames; ++i)
                {
                    float y[2];
                    for (float& v : y)
                    {
                        const float u = unit(random);
                        v = u < 0.02f   ? std::numeric_limits<float>::infinity()
                            : u < 0.04f ? std::numeric_limits<float>::quiet_NaN()
                            : u < 0.06f ? 1.0e38f
                            : u < 0.5f  ? 0.1f * loud(random)
                                        : loud(random);
                    }
                    float got[4];
                    _mm_storeu_ps(got, PtFlanger::limitLanes(envelope, _mm_set_pd(k[1], k[0]),
                                                             _mm_set_ps(0.0f, 0.0f, y[1], y[0])));
                    double e[2];
                    _mm_storeu_pd(e, envelope);
                    for (int c = 0; c < 2; ++c)
                    {
                        const float want = pttwin::flangerLimit(level[c], k[c], y[c]);
                        ASSERT_EQ(std::memcmp(&got[c], &want, 4), 0) << block << " " << i;
                        ASSERT_EQ(std::memcmp(&e[c], &level[c], 8), 0) << block << " " << i;
                    }
                }
        }
}

TEST(ModulationLane, RenderedSoundIsTheSoundBeforeTheSpeedWork)
{
    // The unit's whole sound path through its lane (lines, feedback, tilt, limiter,
    // fades), its records still and swinging on LFOs, zones after gaps and back to back,
    // loud and non-finite input, host blocks of odd sizes: digests of the output taken
    // from the unit before its inner loops were reworked for speed. A change to any of
    // them is a change to what a musician hears.
    struct Case
    {
        const char* name;
        double rate;
        int range, shape, polarity;
        float cutoff, resonance;
        bool moving;
        uint64_t digest;
    };
    const Case cases[] = {
        {"flanger still", 48000.0, 0, 0, 0, 0.5f, 0.0f, false, 0x19a957b776ea7c2bull},
        {"flanger moving", 48000.0, 0, 1, 0, 0.5f, 0.3f, true, 0xbc068f1fd7c3b157ull},
        {"chorus dark", 44100.0, 1, 2, 1, 0.2f, 0.6f, false, 0xa67000176dc8b6d4ull},
        {"chorus bright moving", 96000.0, 1, 4, 0, 0.8f, 0.9f, true, 0xf840af908bd4c39eull},
        {"flanger inverse bright", 44100.0, 0, 5, 1, 0.7f, 0.0f, true, 0x7c9e878966f0a456ull},
    };
    const int32_t blocks[] = {64, 37, 1, 97, 32, 200, 5};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        PtLaneDriver lane(kModulationLane, c.rate);
        lane.set(3, 0.8f);
        lane.option(1, c.shape);
        lane.option(2, c.range);
        lane.option(3, c.polarity);
        lane.set(5, c.cutoff);
        lane.set(6, c.resonance);
        if (c.moving)
            for (const auto& [record, speed] : {std::pair{1, 0.05f}, {3, 0.1f}, {5, 0.2f}})
            {
                lane.zone.params[record].type = uint8_t(ModulationType::LfoSine);
                lane.zone.params[record].speed = speed;
            }
        PtStereo s = PtStereo::noise(std::size_t(c.rate * 1.5), 7, 0.7f);
        // A burst far past full scale and a non-finite sample in the second zone.
        for (std::size_t i = 30000; i < 30200; ++i)
            s.left[i] *= 40.0f;
        s.right[31000] = std::numeric_limits<float>::quiet_NaN();
        s.left[31001] = std::numeric_limits<float>::infinity();
        const auto frames = int64_t(s.frames());
        lane.run(
            s,
            {{0, PtLaneEvent::startZone},
             {20000, PtLaneEvent::startZone}, // back to back: a fade
             {40000, PtLaneEvent::endZone},
             {45000, PtLaneEvent::startZone}, // after a gap: the standby line
             {frames - 9000, PtLaneEvent::startZone, 0.0, [&] { lane.option(2, 1 - c.range); }}},
            blocks, std::size(blocks));
        uint64_t digest = 1469598103934665603ull;
        for (const std::vector<float>* channel : {&s.left, &s.right})
            for (const float v : *channel)
            {
                uint32_t bits;
                std::memcpy(&bits, &v, 4);
                for (int b = 0; b < 4; ++b)
                    digest = (digest ^ ((bits >> (8 * b)) & 0xffu)) * 1099511628211ull;
            }
        EXPECT_EQ(digest, c.digest) << std::hex << "0x" << digest;
    }
}
