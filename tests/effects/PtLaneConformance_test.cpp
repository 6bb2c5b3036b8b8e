// What every one of the fourteen lanes must do, whatever its unit, one table row per lane:
// sound the same however the host cuts its blocks (at its defaults, and at settings of its
// own that reach its other paths), stay finite through hostile bursts and
// come back from them, ring out or fall silent after its zone as its kind says, join its
// zone edges without clicks, allocate nothing and take no lock while it plays, and sound the
// same after its settings went through a saved state.

#include "core/base/KvBaseLibrary.h"
#include "core/effect/KvSystemInfo.h"
#include "core/model/PtLaneKinds.h"
#include "effects/KvGrainChild.h"
#include "effects/KvReverb3LO.h"
#include "effects/PtEffectFactory.h"
#include "effects/PtFilter.h"
#include "effects/PtLevel.h"
#include "effects/PtLooper.h"
#include "effects/PtOverdrive.h"
#include "effects/PtRing.h"
#include "effects/PtSpectralDelay.h"
#include "effects/PtTonalizer.h"
#include "effects/PtVinyl.h"
#include "support/KvCoreRender.h"
#include "support/KvCountedLocks.h"
#include "support/KvCountedNew.h"
#include "support/PtHarshInputs.h"
#include "support/PtHostBlocks.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtRingCrushSettings.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <shared_mutex>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int64_t kSecond = 44100;

/// The lanes whose unit records its input and replays it while its zone plays.
bool records(int kind)
{
    return kind == 0 || kind == 1 || kind == 2 || kind == 4;
}

/// Grain draws from the process-wide generator: every render starts it alike.
PtStereo render(int kind, PtStereo s, const std::vector<PtLaneEvent>& script, int32_t block)
{
    setRandomState(1);
    PtLaneDriver lane(kind, kRate);
    lane.run(s, script, block);
    return s;
}

/// After a gap, directly after the previous zone, the end, a zone after a gap and its end.
std::vector<PtLaneEvent> edgesScript()
{
    return {{3000, PtLaneEvent::startZone},
            {11000, PtLaneEvent::startZone},
            {19000, PtLaneEvent::endZone},
            {25000, PtLaneEvent::startZone},
            {33000, PtLaneEvent::endZone}};
}

std::string laneName(const testing::TestParamInfo<int>& info)
{
    std::string name = ptLaneKinds[info.param].name;
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    return name;
}

class LaneConformance : public testing::TestWithParam<int>
{
};
} // namespace

TEST_P(LaneConformance, SoundsTheSameForAnyHostBlock)
{
    // Bit for bit, but for Looper B: at a zone joining the previous one, host blocks
    // shorter than the control interval move its output by a few parts in a million.
    const int kind = GetParam();
    ptSameStereoForAnyHostBlock(
        kind, 40000, 7,
        [](PtLaneDriver&)
        {
            setRandomState(1);
            return edgesScript();
        },
        0.5f, 0, kind == 1 ? 1e-5f : 0.0f);
}

namespace
{
/// A lane at settings of its own, through every host block size: what it plays and what
/// the render must show besides (dry where no zone has sounded yet, changed in its zones).
struct OwnSettings
{
    std::string name;
    int kind;
    std::size_t frames;
    unsigned seed;
    float amplitude;
    /// Frames compared between block sizes (0: all).
    std::size_t compared;
    std::function<std::vector<PtLaneEvent>(PtLaneDriver&)> configure;
    /// The input passes untouched before this frame and from dryFrom on (0: no check).
    std::size_t dryUntil, dryFrom;
    /// Frames of [wetFrom, wetTo) are not all the input.
    std::size_t wetFrom, wetTo;
    /// At least this many of the first wetTo frames differ from the input (0: no check).
    int changedAtLeast;
};

/// The time units: a half-wet lane mix and a modulated record (the Delay's and
/// Modulation's "Cutoff", the Phaser's "Stereo"), so values change at the control ticks.
std::vector<PtLaneEvent> timeUnitScript(PtLaneDriver& lane)
{
    lane.setLaneMix(0.5f);
    lane.zone.params[5].type = uint8_t(ModulationType::LfoSine);
    lane.zone.params[5].depth = 0.5f;
    return {{0, PtLaneEvent::startZone},
            {30000, PtLaneEvent::startZone},
            {50000, PtLaneEvent::endZone},
            {61000, PtLaneEvent::startZone},
            {80000, PtLaneEvent::endZone}};
}

/// A zone after a gap, one directly after it with its first record (or `record`)
/// modulated, a zone end and a last zone after a gap.
std::vector<PtLaneEvent> modulatedScript(PtLaneDriver& lane, int record = 0)
{
    return {{2000, PtLaneEvent::startZone},
            {9000, PtLaneEvent::startZone, 0.0,
             [&lane, record]
             {
                 lane.zone.params[record].type = uint8_t(ModulationType::LfoSine);
                 lane.zone.params[record].speed = 0.8f;
             }},
            {17000, PtLaneEvent::endZone},
            {21000, PtLaneEvent::startZone}};
}

/// Looper A at records and menu choices (-1: the lane's own byte): a zone at the start
/// (told it lasts five seconds) and one directly after it, which fades in over the first.
OwnSettings looperA(const char* name, std::array<float, 7> values, std::array<int, 7> options)
{
    return {name,
            0,
            60000,
            7,
            0.5f,
            0,
            [values, options](PtLaneDriver& lane)
            {
                for (int j = 0; j < 7; ++j)
                {
                    lane.set(j, values[std::size_t(j)]);
                    if (options[std::size_t(j)] >= 0) lane.option(j, options[std::size_t(j)]);
                }
                return std::vector<PtLaneEvent>{{0, PtLaneEvent::startZone, 220500.0},
                                                {30000, PtLaneEvent::startZone, 30000.0}};
            },
            0,
            0,
            0,
            60000,
            0};
}

std::vector<OwnSettings> ownSettings()
{
    std::vector<OwnSettings> rows = {
        {"LooperA", 0, 40000, 5, 0.5f, 0,
         [](PtLaneDriver& lane)
         {
             lane.set(0, 0.4f);
             return std::vector<PtLaneEvent>{{3000, PtLaneEvent::startZone},
                                             {14025, PtLaneEvent::startZone},
                                             {25050, PtLaneEvent::endZone},
                                             {31000, PtLaneEvent::startZone}};
         },
         3000, 0, 3000, 40000, 0},
        // Recording in whole host blocks before and between zones, zones after a gap and back
        // to back, tempo changes, a modulated record.
        {"LooperB", 1, 40000, 5, 0.5f, 0,
         [](PtLaneDriver& lane)
         {
             using P = PtLooper::Parameter;
             lane.set(P::Size, 0.7f);
             lane.set(P::SpeedStart, 0.6f);
             lane.set(P::Swing, 0.4f);
             lane.option(P::SpeedStart, PtLooper::Continues);
             lane.zone.params[P::Slope].type = uint8_t(ModulationType::LfoSine);
             return ptTempoChangeScript(lane,
                                        [&] { lane.option(P::SpeedStart, PtLooper::Endless); });
         },
         3000, 0, 3000, 19000, 0},
        // With a fixed generator state.
        {"Grain", 2, 40000, 5, 0.5f, 0,
         [](PtLaneDriver& lane)
         {
             using P = KvGrainChild::Parameter;
             lane.set(P::Tempo, 0.3f);
             lane.set(P::Density, 0.9f);
             lane.option(P::Density, 2); // "Ping Pong"
             lane.option(P::Grainsize, 4);
             lane.zone.params[P::Pitch].type = uint8_t(ModulationType::LfoTriangular);
             setRandomState(12345);
             return ptTempoChangeScript(lane, [&] { lane.option(P::Pitch, 1); });
         },
         3000, 0, 3000, 19000, 0},
        // An ordinary lane, called only in zones.
        {"Vinyl", 4, 40000, 5, 0.5f, 0,
         [](PtLaneDriver& lane)
         {
             using P = PtVinyl::Parameter;
             lane.set(P::Scratch, 0.7f);
             lane.set(P::Pattern, 0.8f);
             lane.option(P::Pattern, 1);
             lane.zone.params[P::Curve].type = uint8_t(ModulationType::LfoSine);
             return ptTempoChangeScript(lane, [&] { lane.option(P::Time, 1); });
         },
         3000, 36000, 3000, 19000, 0},
        {"Spectrum", 5, 34000, 4, 0.5f, 0,
         [](PtLaneDriver& lane)
         {
             lane.set(PtSpectralDelay::delay, 0.4f);
             lane.set(PtSpectralDelay::pan, 0.6f);
             lane.option(PtSpectralDelay::input, 1);
             lane.zone.params[PtSpectralDelay::frequency].type =
                 uint8_t(ModulationType::LfoTriangular);
             lane.zone.params[PtSpectralDelay::frequency].speed = 0.7f;
             return std::vector<PtLaneEvent>{{3000, PtLaneEvent::startZone},
                                             {12000, PtLaneEvent::startZone},
                                             {20000, PtLaneEvent::endZone},
                                             {26000, PtLaneEvent::startZone}};
         },
         0, 0, 0, 0, 0},
        {"Tonalizer", 6, 26000, 4, 0.5f, 0,
         [](PtLaneDriver& lane)
         {
             lane.set(PtTonalizer::note, 0.3f);
             lane.set(PtTonalizer::cutoff, 0.4f);
             lane.set(PtTonalizer::stereo, 0.7f);
             lane.option(PtTonalizer::stereo, 1);
             lane.option(PtTonalizer::cutoff, 2);
             lane.zone.params[PtTonalizer::cutoff].type = uint8_t(ModulationType::LfoTriangular);
             lane.zone.params[PtTonalizer::cutoff].speed = 0.7f;
             return std::vector<PtLaneEvent>{{1000, PtLaneEvent::startZone},
                                             {9000, PtLaneEvent::startZone},
                                             {15000, PtLaneEvent::endZone},
                                             {20000, PtLaneEvent::startZone}};
         },
         0, 0, 0, 0, 0},
        {"Phaser", 9, 80000 + 44100, 11, 0.5f, 0, timeUnitScript, 0, 0, 0, 0, 60000},
        {"Modulation", 10, 80000 + 44100, 11, 0.5f, 0, timeUnitScript, 0, 0, 0, 0, 60000},
        {"Delay", 11, 80000 + 44100, 11, 0.5f, 0, timeUnitScript, 0, 0, 0, 0, 60000},
        // The tail compared for a second after the last zone.
        {"Reverb", 12, 30000 + 44100 + 5000, 4, 0.5f, 30000 + 44100,
         [](PtLaneDriver& lane)
         {
             lane.set(KvReverb3LO::size, 0.9f);
             lane.set(KvReverb3LO::preDelay, 0.3f);
             lane.set(KvReverb3LO::wet, 0.8f);
             return std::vector<PtLaneEvent>{{2000, PtLaneEvent::startZone},
                                             {12000, PtLaneEvent::startZone},
                                             {20000, PtLaneEvent::endZone},
                                             {26000, PtLaneEvent::startZone},
                                             {30000, PtLaneEvent::endZone}};
         },
         2000, 0, 2000, 30000 + 44100, 0},
        {"Level", 13, 26000, 4, 0.7f, 0,
         [](PtLaneDriver& lane)
         {
             lane.set(PtLevel::gain, 0.8f);
             lane.set(PtLevel::limiter, 0.3f);
             lane.set(PtLevel::stereo, 0.9f);
             lane.set(PtLevel::pan, 0.3f);
             return std::vector<PtLaneEvent>{{1000, PtLaneEvent::startZone},
                                             {9000, PtLaneEvent::startZone},
                                             {15000, PtLaneEvent::endZone},
                                             {20000, PtLaneEvent::startZone}};
         },
         0, 0, 0, 0, 0},
        // Looper A's play modes: "Regular", "Wonky" size and pitch, milliseconds with
        // "Long Reverse" and "Up/Down".
        looperA("LooperARegular", {0.28f, 0.5f, 0.5f, 0.0f, 1.0f, 0.0f, 1.0f},
                {0, 0, 0, -1, -1, -1, 0}),
        looperA("LooperAWonky", {0.8f, 0.9f, 0.9f, 0.6f, 1.0f, 0.7f, 1.0f},
                {0, 7, 2, -1, -1, -1, 0}),
        looperA("LooperAMilliseconds", {0.3f, 0.2f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},
                {2, 4, 0, -1, -1, -1, 0}),
    };
    // Filter types across its families: biquads, ladders, vowels, combs.
    // Ring in both qualities and waveform LFOs, Crush in two bit depth and rate modes.
    for (const PtRingCrushSetting& c : ptRingCrushSettings())
        rows.push_back({c.name, c.kind, 26000, 11, 0.5f, 0,
                        [setup = c.setup](PtLaneDriver& lane)
                        {
                            setup(lane);
                            return modulatedScript(lane);
                        },
                        0, 0, 0, 26000, 0});
    for (int type : {0, 2, 3, 5, 11, 12, 13, 14, 15})
    {
        rows.push_back({"FilterType" + std::to_string(type), 8, 26000, 11, 0.5f, 0,
                        [type](PtLaneDriver& lane)
                        {
                            lane.option(PtFilter::Cutoff, type);
                            lane.set(PtFilter::Cutoff, 0.4f);
                            lane.set(PtFilter::Resonance, 0.7f);
                            lane.set(PtFilter::FilterVowel, 0.3f);
                            return modulatedScript(lane, PtFilter::Cutoff);
                        },
                        0, 0, 0, 26000, 0});
    }
    return rows;
}

class LaneAtItsOwnSettings : public testing::TestWithParam<OwnSettings>
{
};
} // namespace

TEST_P(LaneAtItsOwnSettings, SoundsTheSameForAnyHostBlock)
{
    const OwnSettings& c = GetParam();
    const PtStereo out =
        ptSameStereoForAnyHostBlock(c.kind, c.frames, c.seed, c.configure, c.amplitude, c.compared);
    const PtStereo in = PtStereo::noise(c.frames, c.seed, c.amplitude);
    const auto same = [&](std::size_t from, std::size_t to)
    {
        return std::equal(in.left.begin() + std::ptrdiff_t(from),
                          in.left.begin() + std::ptrdiff_t(to),
                          out.left.begin() + std::ptrdiff_t(from));
    };
    if (c.dryUntil > 0)
    {
        EXPECT_TRUE(same(0, c.dryUntil)) << "not dry before the first zone";
    }
    if (c.dryFrom > 0)
    {
        EXPECT_TRUE(same(c.dryFrom, c.frames)) << "not dry after the last zone";
    }
    if (c.wetTo > 0)
    {
        EXPECT_FALSE(same(c.wetFrom, c.wetTo)) << "the zones leave the input as it is";
    }
    if (c.changedAtLeast > 0)
    {
        // The unit sounds: most samples inside the zones differ from the input.
        int changed = 0;
        for (std::size_t i = 0; i < 80000; ++i)
            changed += out.left[i] != in.left[i] ? 1 : 0;
        EXPECT_GT(changed, c.changedAtLeast);
    }
}

INSTANTIATE_TEST_SUITE_P(Lanes, LaneAtItsOwnSettings, testing::ValuesIn(ownSettings()),
                         [](const testing::TestParamInfo<OwnSettings>& info)
                         { return info.param.name; });

namespace
{
/// The whole core with zones on several lanes, through every host block size: the
/// sequencer cuts blocks at step starts, so the output must not follow the host's cut.
struct CorePattern
{
    const char* name;
    double rate;
    long long frames;
    std::function<void(PtPatternEngine&)> setUp;
    /// Noise of this seed, or (0) kvPitchedNoise on both channels.
    unsigned seed;
    /// 0: bit for bit.
    float tolerance;
    /// What the first render must show besides.
    std::function<void(const PtStereo& in, const PtStereo& out)> check;
    /// Where a looser tolerance holds.
    PtToleranceAt looser = nullptr;
};

/// 1/16 steps: 5,512.5 samples at 44.1 kHz, 6,000 at 48 kHz.
constexpr float kSixteenths = 3.0f * 0.09090909f + 0.04545455f;

/// Looper A in steps 0..1 and 3 of a four-step loop, the second zone's size modulated,
/// at a swing and a step rate (3: 1/16, 4: 1/32).
CorePattern looperAInCore(const char* name, float swing, int rate)
{
    return {name,
            44100.0,
            rate == 3 ? 2 * 4 * 5513 : 3 * 4 * 2757,
            [swing, rate](PtPatternEngine& engine)
            {
                engine.setPatternResolution(float(rate) * 0.09090909f + 0.04545455f);
                engine.swing = swing;
                engine.loopEnd[0] = 4;
                engine.rows[0][0].findOrCreateZone(0)->end = 1;
                PtZone* second = engine.rows[0][0].findOrCreateZone(3);
                second->params[0].type = uint8_t(ModulationType::LfoTriangular);
                second->params[0].speed = 0.5f;
            },
            0,
            1e-5f,
            [](const PtStereo&, const PtStereo& out)
            { EXPECT_GT(ptmeasure::energy(out.left), 1.0) << "the render is silent"; }};
}

/// A Filter zone at a mid cutoff, high resonance and both paths sounding, in a loop of 12
/// steps.
void filterZone(PtPatternEngine& engine, int first, int last, int type)
{
    engine.loopEnd[0] = 12;
    PtZone& z = ptDrawnZone(engine, 8, first, last);
    z.params[0].value = 0.4f;
    z.params[1].value = 0.6f;
    z.params[2].value = 0.3f;
    z.options[0] = uint8_t(type);
}

/// A recording unit's zones at steps 2..5 (after a gap), 6..9 (directly after) and
/// 14..16 (after a gap again), at 44.1 kHz. Exact except just after a zone starts or
/// ends: the lane mixer's glide and the zone-end fade begin with the lane's next piece,
/// whose length follows the host block (a trait of the lane, not of these units).
CorePattern recordingUnitInCore(const char* name, int lane)
{
    constexpr double kStep = 5512.5;
    return {name,
            44100.0,
            (long long)(18 * kStep),
            [lane](PtPatternEngine& engine)
            {
                engine.setPatternResolution(kSixteenths);
                engine.laneOn[lane] = 1.0f;
                engine.rows[0][lane].findOrCreateZone(2)->end = 5;
                engine.rows[0][lane].findOrCreateZone(6)->end = 9;
                engine.rows[0][lane].findOrCreateZone(14)->end = 16;
                setRandomState(2024);
            },
            0,
            0.0f,
            [](const PtStereo& in, const PtStereo& out)
            {
                // Dry before the first zone; the unit sounds inside the first two.
                for (std::size_t i = 0; i < std::size_t(2 * kStep) - 64; ++i)
                    ASSERT_NEAR(out.left[i], in.left[i], 1e-6f) << i;
                double difference = 0.0;
                for (auto i = std::size_t(2 * kStep); i < std::size_t(10 * kStep); ++i)
                    difference += std::fabs(double(out.left[i]) - double(in.left[i]));
                EXPECT_GT(difference, 100.0);
            },
            [](std::size_t i)
            {
                for (const double step : {2.0, 6.0, 10.0, 14.0, 17.0})
                    if (double(i) >= step * kStep - 2.0 && double(i) < step * kStep + 64.0)
                        return 0.05f;
                return 0.0f;
            }};
}

const CorePattern kCorePatterns[] = {
    recordingUnitInCore("LooperBZones", 1),
    recordingUnitInCore("GrainZones", 2),
    recordingUnitInCore("VinylZones", 4),
    looperAInCore("LooperA", 0.0f, 3),
    looperAInCore("LooperASwing", 0.6f, 3),
    looperAInCore("LooperAThirtySeconds", 0.0f, 4),
    looperAInCore("LooperAThirtySecondsFullSwing", 1.0f, 4),
    // Tonalizer zones back to back, Reverb, Level and Spectrum overlapping them.
    {"SoundingLanes", 48000.0, 6 * 6000,
     [](PtPatternEngine& e)
     {
         e.setPatternResolution(kSixteenths);
         ptDrawnZone(e, 6, 0, 1).params[2].value = 0.6f;
         ptDrawnZone(e, 6, 2, 3);
         ptDrawnZone(e, 12, 1, 2);
         ptDrawnZone(e, 13, 3, 4).params[2].value = 0.8f;
         ptDrawnZone(e, 5, 2, 4).params[0].value = 0.7f;
     },
     4, 1e-5f, nullptr},
    // "24dB LP" on steps 1..2 and 3..4, "Moog 1" directly after, "Moog 4" after a gap.
    {"FilterZones", 48000.0, 12 * 6000,
     [](PtPatternEngine& e)
     {
         e.setPatternResolution(kSixteenths);
         filterZone(e, 1, 2, 8);
         filterZone(e, 3, 4, 8);
         filterZone(e, 5, 6, 12);
         filterZone(e, 9, 10, 15);
     },
     6, 0.0f, nullptr},
    // Ring in "High Quality", then a zone with a modulated frequency; Crush over both.
    {"RingAndCrush", 44100.0, 88200,
     [](PtPatternEngine& engine)
     {
         engine.setPatternResolution(kSixteenths);
         engine.laneOn[3] = 1.0f;
         engine.laneOn[7] = 1.0f;
         PtZone* ring = engine.rows[0][3].findOrCreateZone(2);
         ring->end = 5;
         ring->options[PtRing::RingFreq] = PtRing::highQuality;
         PtZone* next = engine.rows[0][3].findOrCreateZone(6);
         next->end = 9;
         next->params[PtRing::RingFreq].type = uint8_t(ModulationType::LfoTriangular);
         PtZone* crush = engine.rows[0][7].findOrCreateZone(4);
         crush->end = 12;
         crush->params[PtOverdrive::BitDepth].value = 0.3f;
         crush->options[PtOverdrive::BitDepth] = PtOverdrive::bitsProgressive;
         crush->params[PtOverdrive::SampleRate].value = 0.3f;
         crush->options[PtOverdrive::SampleRate] = PtOverdrive::rateSmooth;
     },
     21, 1e-5f,
     [](const PtStereo& in, const PtStereo& out)
     {
         // Dry before the first zone (step 2 starts at sample 11025), changed inside it.
         EXPECT_TRUE(std::equal(in.left.begin(), in.left.begin() + 11000, out.left.begin()));
         EXPECT_GT(ptmeasure::largestStep(out.left, 0, out.frames()), 0.0f);
         EXPECT_FALSE(std::equal(in.left.begin() + 12000, in.left.begin() + 20000,
                                 out.left.begin() + 12000));
     }},
};

class CoreWithZones : public testing::TestWithParam<CorePattern>
{
};
} // namespace

TEST_P(CoreWithZones, SoundsTheSameForAnyHostBlock)
{
    const CorePattern& c = GetParam();
    const auto frames = std::size_t(c.frames);
    PtStereo in = PtStereo::noise(frames, c.seed);
    for (std::size_t i = 0; c.seed == 0 && i < frames; ++i)
        in.left[i] = in.right[i] = kvPitchedNoise((long long)i);
    const PtStereo out = ptSameCoreRenderForAnyHostBlock(
        c.frames, c.rate, c.setUp,
        [&](long long at, float& left, float& right)
        {
            left = in.left[std::size_t(at)];
            right = in.right[std::size_t(at)];
        },
        c.tolerance, c.looser);
    if (c.check) c.check(in, out);
}

INSTANTIATE_TEST_SUITE_P(Patterns, CoreWithZones, testing::ValuesIn(kCorePatterns),
                         [](const testing::TestParamInfo<CorePattern>& info)
                         { return std::string(info.param.name); });

TEST_P(LaneConformance, ComesBackFromHugeAndDenormalBursts)
{
    // A 64-sample burst one second into a three-second zone; the output stays finite.
    // Denormals sound as the silence they nearly are, from the burst on. After a burst of
    // 1e30 a recording unit may replay it until its zone ends; the Tonalizer's resonators
    // and the Reverb ring it out as their tail, below +24 dBFS a second later; every
    // other lane is back on the clean render within a second.
    const int kind = GetParam();
    const int64_t burstAt = kSecond, zoneEnd = 3 * kSecond, total = zoneEnd + kSecond / 2;
    const std::vector<PtLaneEvent> script = {{100, PtLaneEvent::startZone},
                                             {zoneEnd, PtLaneEvent::endZone}};
    const PtStereo input = PtStereo::noise(std::size_t(total), 9);
    const auto withBurst = [&](float burst)
    {
        PtStereo s = input;
        for (int64_t i = burstAt; i < burstAt + 64; ++i)
        {
            s.left[std::size_t(i)] = burst;
            s.right[std::size_t(i)] = i % 2 == 0 ? -burst : burst;
        }
        return s;
    };
    const PtStereo clean = render(kind, input, script, 64);
    const PtStereo silent = render(kind, withBurst(0.0f), script, 64);
    const bool rings = kind == 6 || kind == 12;
    for (float burst : {1e-40f, -3e-39f, 1e30f})
    {
        SCOPED_TRACE(burst);
        const PtStereo out = render(kind, withBurst(burst), script, 64);
        for (std::size_t i = 0; i < out.frames(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i]))
                << "at " << i << ": " << out.left[i] << " " << out.right[i];
        const bool huge = burst > 1.0f;
        int64_t from = burstAt;
        if (huge) from = records(kind) ? zoneEnd + kSecond / 10 : burstAt + 64 + kSecond;
        const PtStereo& want = huge ? clean : silent;
        std::vector<float> got, expected;
        for (auto i = std::size_t(from); i < std::size_t(total); ++i)
        {
            got.insert(got.end(), {out.left[i], out.right[i]});
            expected.insert(expected.end(), {want.left[i], want.right[i]});
        }
        if (huge && rings)
            EXPECT_LT(ptmeasure::peak(got), 15.848932f) << "above +24 dBFS from " << from;
        else
            EXPECT_LE(ptmeasure::rmsDifference(got, expected), 1e-3 * ptmeasure::rms(expected))
                << "not back on the reference render from " << from;
    }
}

namespace
{
/// How a lane's output ends after a 64-sample burst in silence.
struct BurstRecovery
{
    /// Largest magnitude after the burst, in its first 0.1 s and from then on.
    float early = 0.0f, late = 0.0f;
    /// From the burst's end to the last sample above -60 dBFS.
    double seconds = 0.0;
    /// The last sample above -60 dBFS lies this long before the render's end.
    double spare = 0.0;
    bool finite = true;
};

/// Silence but for the burst (left: its level, right: alternating signs) 0.25 s in, a zone
/// from 0.2 s on; a recording unit's zone starts again at 2 s, as a loop that wraps.
BurstRecovery burstRecovery(int kind, double rate, float burst, double seconds)
{
    const auto at = std::size_t(0.25 * rate), end = at + 64, grace = end + std::size_t(0.1 * rate);
    PtStereo s(std::size_t(seconds * rate));
    for (std::size_t i = at; i < end; ++i)
    {
        s.left[i] = burst;
        s.right[i] = i % 2 == 0 ? -burst : burst;
    }
    std::vector<PtLaneEvent> script = {{int64_t(0.2 * rate), PtLaneEvent::startZone}};
    if (records(kind)) script.push_back({int64_t(2.0 * rate), PtLaneEvent::startZone});
    setRandomState(1);
    PtLaneDriver lane(kind, rate);
    lane.run(s, script, 64);
    BurstRecovery r;
    std::size_t last = end;
    for (std::size_t i = end; i < s.frames(); ++i)
        for (const float v : {s.left[i], s.right[i]})
        {
            r.finite = r.finite && std::isfinite(v);
            float& peak = i < grace ? r.early : r.late;
            peak = std::max(peak, std::fabs(v));
            if (!(std::fabs(v) <= 1e-3f)) last = i + 1;
        }
    r.seconds = double(last - end) / rate;
    r.spare = double(s.frames() - last) / rate;
    return r;
}

/// Seconds each lane renders: its full-scale burst's ring, a recording unit's wrap, and a
/// margin.
constexpr double kBurstRender[ptLaneKindCount] = {2.4, 2.4, 2.6, 0.8, 2.4, 1.0, 3.9,
                                                  0.8, 0.8, 0.8, 1.0, 1.4, 1.6, 0.8};
} // namespace

TEST_P(LaneConformance, RecoversFromALoudBurstAsFromAFullScaleOne)
{
    // Whatever a unit keeps (resonators, feedback lines, filter states, recorded audio)
    // holds a burst of any level as no more than a full-scale one, or +36 dBFS where it
    // replays its input: from 0.1 s after the burst on it is no louder than after a
    // full-scale burst, and above -60 dBFS at most 0.1 s longer. Within those 0.1 s, at
    // most +36 dBFS. A recording unit replays the burst, held at +36 dBFS, until its loop
    // wraps.
    const int kind = GetParam();
    for (const double rate : {44100.0, 96000.0})
    {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        const BurstRecovery full = burstRecovery(kind, rate, 1.0f, kBurstRender[kind]);
        ASSERT_TRUE(full.finite);
        ASSERT_GE(full.spare, 0.1) << "the render ends before the full-scale burst's ring";
        const float fullPeak = std::max(full.early, full.late);
        for (const float burst : {64.0f, 1e3f, 1e30f})
        {
            SCOPED_TRACE(burst);
            const BurstRecovery loud = burstRecovery(kind, rate, burst, kBurstRender[kind]);
            ASSERT_TRUE(loud.finite);
            EXPECT_LE(loud.seconds, full.seconds + 0.1);
            if (records(kind))
            {
                EXPECT_LE(std::max(loud.early, loud.late), 64.0f * fullPeak * 1.001f);
                continue;
            }
            EXPECT_LE(loud.early, 64.0f);
            EXPECT_LE(loud.late, fullPeak);
        }
    }
}

TEST_P(LaneConformance, FiniteAgainAfterNonFiniteBursts)
{
    // NaN and Inf fed straight to the lane (the bundle's input guard stops them before
    // any lane): they may come out while they last and while the zone plays on, but the
    // next zone after a gap is finite again, and within +24 dBFS.
    const int kind = GetParam();
    // Only the Vinyl among the recording units promises it: the loopers and Grain replay
    // what their ring holds.
    if (records(kind) && kind != 4) GTEST_SKIP();
    PtStereo s = PtStereo::noise(60000, 5);
    for (std::size_t i = 3000; i < 3100; ++i)
    {
        s.left[i] = std::numeric_limits<float>::quiet_NaN();
        s.right[i] = (i % 2 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
    }
    s = render(kind, s,
               {{1000, PtLaneEvent::startZone},
                {5000, PtLaneEvent::endZone},
                {20000, PtLaneEvent::startZone}},
               128);
    // Finite, and below +24 dBFS.
    for (std::size_t i = 20000; i < s.frames(); ++i)
        for (float v : {s.left[i], s.right[i]})
            ASSERT_TRUE(std::isfinite(v) && std::abs(v) < 15.85f) << "at " << i << ": " << v;
}

namespace
{
// Hostile conditions a lane must come through finite and below +24 dBFS: every rate the
// core accepts, the tempo window's ends changing while zones play and tails ring, every
// option byte, records at their ends and far outside, full-scale squares and denormals.
// Each lane runs the recipes that reach its own paths; one table row per lane and recipe.
constexpr float kCeiling = 15.848932f; // +24 dBFS
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr double kRates[] = {11050.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0};

::testing::AssertionResult bounded(const PtStereo& s, std::size_t from = 0,
                                   std::size_t to = SIZE_MAX)
{
    for (std::size_t i = from; i < std::min(to, s.frames()); ++i)
        for (float v : {s.left[i], s.right[i]})
            if (!(std::fabs(v) < kCeiling))
                return ::testing::AssertionFailure() << "sample " << i << " is " << v;
    return ::testing::AssertionSuccess();
}

/// 0: every record 0; 1: every record 1; 2: far outside, a different way each (`far` of
/// them from the list).
float extremeValue(int variant, int index, int far)
{
    if (variant < 2) return float(variant);
    const float values[] = {1e30f, -1e30f, kInf, kNan, -kInf, 7.0f, -3.0f, 1e-30f};
    return values[index % far];
}

/// Each option byte with a parameter variant, an input and a tempo of its own; zones back to
/// back, a tail with tempo changes under it (delay lines shrink under their contents), a
/// zone after the gap.
void everyRateTempoOptionAndExtreme(int kind)
{
    const double tempos[] = {45.0, 300.0, 499.0};
    for (double rate : kRates)
        for (int option = 0; option < 128; ++option)
        {
            const int variant = option % 3;
            const int in = (option / 3) % pttest::inputCount;
            const double tempo = tempos[(option / 9) % 3];
            SCOPED_TRACE(testing::Message()
                         << "rate " << rate << " tempo " << tempo << " option " << option
                         << " parameters " << variant << " input " << in);
            PtLaneDriver lane(kind, rate, tempo);
            for (int j = 0; j < 8; ++j)
            {
                lane.set(j, extremeValue(variant, j + option, 8));
                lane.option(j, option);
            }
            PtStereo s = pttest::input(in, 6000, unsigned(option));
            const double other = tempo == 45.0 ? 499.0 : 45.0;
            lane.run(s,
                     {{0, PtLaneEvent::startZone},
                      {700, PtLaneEvent::startZone},
                      {1500, PtLaneEvent::endZone},
                      {2000, PtLaneEvent::endZone, 0.0, [&] { lane.setTempo(other); }},
                      {2600, PtLaneEvent::endZone, 0.0, [&] { lane.setTempo(tempo); }},
                      {3000, PtLaneEvent::startZone}},
                     64);
            ASSERT_TRUE(bounded(s));
        }
}

/// Every option byte with every parameter variant and input, at both ends of the usual
/// tempo range, on short zones.
void everyRateBothTemposAndOptionByte(int kind)
{
    int runs = 0;
    for (double rate : kRates)
        for (double tempo : {45.0, 300.0})
            for (int option = 0; option < 128; ++option)
            {
                const int variant = option % 3;
                const int in = (option / 3) % pttest::inputCount;
                SCOPED_TRACE(testing::Message()
                             << "rate " << rate << " tempo " << tempo << " option " << option
                             << " parameters " << variant << " input " << in);
                PtLaneDriver lane(kind, rate, tempo);
                for (int j = 0; j < 6; ++j)
                {
                    lane.set(j, extremeValue(variant, j, 7));
                    lane.option(j, option);
                }
                PtStereo s = pttest::input(in, 2600, unsigned(option));
                lane.run(s,
                         {{0, PtLaneEvent::startZone},
                          {700, PtLaneEvent::startZone},
                          {1500, PtLaneEvent::endZone},
                          {1800, PtLaneEvent::startZone}},
                         64);
                ASSERT_TRUE(bounded(s));
                ++runs;
            }
    EXPECT_EQ(runs, 7 * 2 * 128);
}

/// Every rate and input at 45 BPM going to 300 and 499 in its zones, with the block size
/// the host announces changing between runs (up to 65,536).
void everyRateTempoAndAnnouncedBlock(int kind)
{
    for (double rate : kRates)
        for (int in = 0; in < 3; ++in)
        {
            SCOPED_TRACE(testing::Message() << "rate " << rate << " input " << in);
            PtLaneDriver lane(kind, rate, 45.0);
            const auto frames = std::size_t(rate * 0.6);
            const auto at = [&](double share) { return int64_t(double(frames) * share); };
            for (int32_t block : {1, 64, 4096, 65536})
            {
                lane.context->blockSize = block;
                notifyBlockSizeChanged(lane.effects);
                // Full-scale noise, a full-scale square at 110 Hz, or denormals.
                PtStereo s = PtStereo::noise(frames, 3, 1.0f);
                for (std::size_t i = 0; in > 0 && i < frames; ++i)
                    s.left[i] = s.right[i] =
                        in == 1 ? (std::fmod(double(i), rate / 110.0) < rate / 220.0 ? 1.0f : -1.0f)
                                : (i % 2 ? 1.0f : -1.0f) * 1e-40f;
                lane.run(s,
                         {{at(0.05), PtLaneEvent::startZone},
                          {at(0.3), PtLaneEvent::startZone, 0.0, [&] { lane.setTempo(300.0); }},
                          {at(0.5), PtLaneEvent::endZone},
                          {at(0.7), PtLaneEvent::startZone, 0.0, [&] { lane.setTempo(499.0); }}},
                         std::min(block, 4096));
                ASSERT_TRUE(bounded(s)) << "block " << block;
                lane.setTempo(45.0);
            }
        }
}

/// One lane through every option byte in turn, records far outside (+-1e30, 7, -3).
void everyOptionByteInTurn(int kind)
{
    const float values[] = {0.0f, 1.0f, -1e30f, 1e30f, 7.0f, -3.0f};
    PtLaneDriver lane(kind);
    for (int byte = 0; byte < 128; ++byte)
    {
        for (int r = 0; r < 7; ++r)
        {
            lane.option(r, byte);
            lane.set(r, values[std::size_t(byte + r) % std::size(values)]);
        }
        PtStereo s = PtStereo::noise(2048, unsigned(byte), 1.0f);
        lane.run(s, {{0, PtLaneEvent::startZone}, {1500, PtLaneEvent::endZone}}, 256);
        ASSERT_TRUE(bounded(s)) << "option byte " << byte;
    }
}

/// The recording units over a second and a half at every rate: six zones, odd ones
/// directly after the previous, option bytes and values (NaN and Inf among them) changing
/// with every zone, the tempo window's ends while zones play and while tails record;
/// noise, a full-scale square, denormals and noise again. Under the sanitizers every ring
/// access stays inside its ring.
void recordingUnitHostileRun(int kind)
{
    const float values[] = {0.0f, 1.0f, 1e9f, -1e9f, kInf, -kInf, kNan, 0.5f};
    for (double rate : kRates)
    {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        PtLaneDriver lane(kind, rate, 300.0);
        const auto frames = std::size_t(rate * 1.5);
        PtStereo s = PtStereo::noise(frames, 3, 1.0f);
        const std::size_t quarter = frames / 4;
        const auto period = std::size_t(rate / 200.0);
        for (std::size_t i = quarter; i < 2 * quarter; ++i)
            s.left[i] = s.right[i] = (i / (period / 2)) % 2 == 0 ? 1.0f : -1.0f;
        for (std::size_t i = 2 * quarter; i < 3 * quarter; ++i)
            s.left[i] = s.right[i] = (i % 2 == 0 ? 1.0f : -1.0f) * 1e-39f;
        std::vector<PtLaneEvent> script;
        const double tempos[] = {45.0, 499.0, 300.0, 45.0, 300.0, 499.0};
        const auto step = int64_t(frames / 12);
        for (int z = 0; z < 6; ++z)
        {
            const auto before = [&lane, z, tempos, values]
            {
                lane.setTempo(tempos[z]);
                for (int j = 0; j < 7; ++j)
                {
                    lane.set(j, values[(z * 3 + j) % 8]);
                    lane.option(j, (z * 37 + j * 11) % 128);
                }
            };
            script.push_back({2 * z * step, PtLaneEvent::startZone, 0.0, before});
            if (z % 2 == 1)
                script.push_back({(2 * z + 1) * step, PtLaneEvent::endZone, 0.0,
                                  [&lane, z, tempos] { lane.setTempo(tempos[5 - z]); }});
            else
                script.push_back({(2 * z + 1) * step, PtLaneEvent::startZone, 0.0,
                                  [&lane, z, tempos] { lane.setTempo(tempos[(z + 1) % 6]); }});
        }
        setRandomState(7);
        lane.run(s, script, 512);
        ASSERT_TRUE(bounded(s));
    }
}

/// Every option byte on every record lands inside the record's menu, and playing on it
/// stays bounded.
void everyOptionByteHeldToItsMenu(int kind)
{
    PtTestHost host;
    auto unit = ptCreateLaneEffect(kind, host.info.get());
    unit->restart();
    unit->setActive(false);
    PtStereo s = PtStereo::noise(64, 1);
    for (int32_t j = 0; j < 7; ++j)
    {
        KvStringList menu;
        unit->getOptionNames(j, menu);
        for (int32_t b = 0; b < 128; ++b)
        {
            unit->setActive(true);
            unit->setOption(j, b);
            EXPECT_LT(unit->getOption(j), std::max<int32_t>(int32_t(menu.size()), 1))
                << "record " << j << " byte " << b;
            unit->startZone(1000.0, 0);
            unit->process(s.left.data(), s.right.data(), 32);
            unit->updateTargets();
            unit->process(s.left.data() + 32, s.right.data() + 32, 32);
            unit->setActive(false);
        }
    }
    EXPECT_TRUE(bounded(s));
}

/// A NaN or Inf reaching a recording unit directly sounds only while it is in the ring (at
/// 499 BPM, record 0 at 0.9, menu 1 on record 1); the Vinyl's next zone starts clean.
void finiteOnceTheNanHasLeftTheRing(int kind)
{
    PtTestHost host(44100.0, 499.0);
    auto unit = ptCreateLaneEffect(kind, host.info.get());
    unit->restart();
    unit->setActive(false);
    unit->setActive(true);
    unit->setOption(1, 1);
    unit->setParameter(0, 0.9f);
    unit->startZone(1e7, 0);
    const std::size_t ring = std::size_t(host.info->samplesPerBeatF * 64.0f) + 5000;
    PtStereo s = PtStereo::noise(ring + 20000, 2);
    for (std::size_t i = 1000; i < 1100; ++i)
    {
        s.left[i] = kNan;
        s.right[i] = i % 2 ? kInf : -kInf;
    }
    for (std::size_t at = 0; at < s.frames(); at += 32)
    {
        unit->process(&s.left[at], &s.right[at],
                      int32_t(std::min<std::size_t>(32, s.frames() - at)));
        unit->updateTargets();
    }
    EXPECT_TRUE(bounded(s, ring)) << "after the ring";

    unit->setActive(false);
    unit->setActive(true);
    unit->startZone(1e7, 0);
    PtStereo next = PtStereo::noise(4096, 4);
    for (std::size_t at = 0; at < next.frames(); at += 32)
        unit->process(&next.left[at], &next.right[at], 32);
    if (kind == 4)
    {
        EXPECT_TRUE(bounded(next)) << "next zone";
    }
}

/// NaN and Inf fed straight in at the lowest, the usual and the highest rate, half wet
/// (the Delay, mixing itself, fully): finite and bounded once a zone after a gap plays.
void nonFiniteRecoveryAtEveryRate(int kind)
{
    for (double rate : {11050.0, 44100.0, 192000.0})
    {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        PtLaneDriver lane(kind, rate);
        lane.setLaneMix(kind == 11 ? 1.0f : 0.5f);
        PtStereo s = PtStereo::noise(40000, 3, 0.5f);
        for (std::size_t i = 1000; i < 1100; ++i)
        {
            s.left[i] = i % 2 ? kNan : kInf;
            s.right[i] = i % 3 ? -kInf : kNan;
        }
        lane.run(s,
                 {{0, PtLaneEvent::startZone},
                  {3000, PtLaneEvent::endZone},
                  {8000, PtLaneEvent::startZone}},
                 64);
        EXPECT_TRUE(bounded(s, 9000));
    }
}

/// NaN and Inf fed straight in under the first five menu choices on every record: finite
/// once a zone after a gap plays.
void nonFiniteRecoveryInEveryMenuChoice(int kind)
{
    for (int option = 0; option < 5; ++option)
    {
        SCOPED_TRACE(testing::Message() << "option " << option);
        PtLaneDriver lane(kind);
        lane.set(4, 0.5f);
        lane.set(5, 0.5f);
        for (int j = 0; j < 6; ++j)
            lane.option(j, option);
        PtStereo s = PtStereo::noise(6000, 8);
        for (std::size_t i = 500; i < 700; ++i)
        {
            s.left[i] = i % 2 ? kNan : kInf;
            s.right[i] = -kInf;
        }
        lane.run(s,
                 {{0, PtLaneEvent::startZone},
                  {2000, PtLaneEvent::endZone},
                  {3000, PtLaneEvent::startZone}},
                 32);
        for (std::size_t i = 3000; i < s.frames(); ++i)
            ASSERT_TRUE(std::isfinite(s.left[i]) && std::isfinite(s.right[i])) << "at " << i;
    }
}

/// Every Filter type and vowel kind at every accepted rate, two tempos, Cutoff and
/// Resonance far outside 0..1, inputs of noise, full-scale square, denormals and NaN/Inf
/// bursts: the output stays finite and below 16, except while non-finite input is fed in;
/// after a NaN burst, a zone after a gap is finite again.
void filterEveryRateTypeAndInput(int)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (double rate : {11050.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0})
        for (double bpm : {45.0, 300.0})
            for (int type = 0; type < PtFilter::typeCount; ++type)
            {
                SCOPED_TRACE(std::to_string(rate) + " " + std::to_string(type));
                PtLaneDriver lane(8, rate, bpm);
                lane.option(PtFilter::Cutoff, type);
                lane.option(3, type % 4);
                if (type == 15) static_cast<PtFilter&>(*lane.unit).vowelFilter.setOption(0, 4);
                lane.set(PtFilter::FilterVowel, 0.5f);
                const float extremes[] = {-5.0f, 0.0f, 1.0f, 7.0f};
                lane.set(PtFilter::Cutoff, extremes[type % 4]);
                lane.set(PtFilter::Resonance, extremes[(type + 1) % 4]);
                PtStereo s = PtStereo::noise(4096, unsigned(type), 1.0f);
                for (std::size_t i = 1024; i < 2048; ++i)
                    s.left[i] = s.right[i] = (i / 37) % 2 ? 1.0f : -1.0f;
                for (std::size_t i = 2048; i < 3072; ++i)
                    s.left[i] = s.right[i] = 1e-40f;
                lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
                for (float v : s.left)
                    ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 16.0f) << v;

                // Non-finite input, then a gap and a new zone on clean input.
                std::vector<float> l(64, nan), r(64, inf);
                lane.process(l.data(), r.data(), 64);
                lane.endZone();
                PtStereo after = PtStereo::noise(4096, 5, 0.5f);
                lane.run(after, {{64, PtLaneEvent::startZone}}, 64);
                for (std::size_t i = 64; i < after.frames(); ++i)
                    ASSERT_TRUE(std::isfinite(after.left[i]) && std::isfinite(after.right[i])) << i;
            }
}

/// Every option byte 0..127 on the Filter's type and vowel kind is taken safely.
void filterAnyOptionByteIsSafe(int)
{
    for (int byte = 0; byte < 128; ++byte)
    {
        PtLaneDriver lane(8);
        lane.option(PtFilter::Cutoff, byte);
        lane.option(3, byte);
        lane.set(PtFilter::FilterVowel, 0.5f);
        PtStereo s = PtStereo::noise(2048, unsigned(byte), 1.0f);
        lane.run(s, {{0, PtLaneEvent::startZone}}, 64);
        for (float v : s.left)
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 16.0f) << byte;
    }
}

/// NaN fed to the Filter itself (no lane guard in front), every type and vowel kind: a
/// restart after a gap clears it.
void filterNanFedDirectlyClearsAfterARestart(int)
{
    for (int type = 0; type < PtFilter::typeCount; ++type)
        for (int kind = 0; kind <= KvVowelFilter::kCombKind; ++kind)
        {
            PtLaneDriver lane(8);
            auto& filter = static_cast<PtFilter&>(*lane.unit);
            filter.setActive(true);
            filter.setOption(0, type);
            filter.setParameter(PtFilter::FilterVowel, 0.5f);
            filter.vowelFilter.setOption(0, kind);
            filter.restart();
            std::vector<float> l(32, std::numeric_limits<float>::quiet_NaN()), r = l;
            filter.process(l.data(), r.data(), 32);
            filter.updateTargets();
            filter.setActive(false);
            filter.setActive(true);
            filter.restart();
            PtStereo s = PtStereo::noise(512, 2);
            for (int at = 0; at < 512; at += 32)
            {
                filter.process(&s.left[std::size_t(at)], &s.right[std::size_t(at)], 32);
                filter.updateTargets();
            }
            for (std::size_t i = 0; i < 512; ++i)
                ASSERT_TRUE(std::isfinite(s.left[i]) && std::isfinite(s.right[i]))
                    << type << " " << kind << " " << i;
        }
}

struct Hostile
{
    const char* recipe;
    void (*run)(int kind);
    std::vector<int> kinds;
};

const Hostile kHostile[] = {
    {"EveryRateTempoOptionAndExtreme", everyRateTempoOptionAndExtreme, {9, 10, 11}},
    {"EveryRateBothTemposAndOptionByte", everyRateBothTemposAndOptionByte, {3, 7}},
    {"EveryRateTempoAndAnnouncedBlock", everyRateTempoAndAnnouncedBlock, {5, 6, 12, 13}},
    {"EveryOptionByteInTurn", everyOptionByteInTurn, {5, 6, 12, 13}},
    {"RecordingUnitHostileRun", recordingUnitHostileRun, {1, 2, 4}},
    {"EveryOptionByteHeldToItsMenu", everyOptionByteHeldToItsMenu, {1, 2, 4}},
    {"FiniteOnceTheNanHasLeftTheRing", finiteOnceTheNanHasLeftTheRing, {1, 2, 4}},
    {"NonFiniteRecoveryAtEveryRate", nonFiniteRecoveryAtEveryRate, {9, 10, 11}},
    {"NonFiniteRecoveryInEveryMenuChoice", nonFiniteRecoveryInEveryMenuChoice, {3, 7}},
    {"FilterEveryRateTypeAndInput", filterEveryRateTypeAndInput, {8}},
    {"FilterAnyOptionByteIsSafe", filterAnyOptionByteIsSafe, {8}},
    {"FilterNanFedDirectlyClearsAfterARestart", filterNanFedDirectlyClearsAfterARestart, {8}},
};

struct HostileRow
{
    const Hostile* recipe;
    int kind;
};

std::vector<HostileRow> hostileRows()
{
    std::vector<HostileRow> rows;
    for (const Hostile& h : kHostile)
        for (int kind : h.kinds)
            rows.push_back({&h, kind});
    return rows;
}

class LaneUnderHostileConditions : public testing::TestWithParam<HostileRow>
{
};
} // namespace

TEST_P(LaneUnderHostileConditions, StaysFiniteAndBelow24dBFS)
{
    GetParam().recipe->run(GetParam().kind);
}

INSTANTIATE_TEST_SUITE_P(Recipes, LaneUnderHostileConditions, testing::ValuesIn(hostileRows()),
                         [](const testing::TestParamInfo<HostileRow>& info)
                         {
                             std::string name = ptLaneKinds[info.param.kind].name;
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return std::string(info.param.recipe->recipe) + "_" + name;
                         });

TEST_P(LaneConformance, AfterItsZoneRingsOutOrPassesTheSignal)
{
    // Delay and Reverb ring out after their zone until their tail has gone, then pass the
    // signal untouched; every other lane is back on its dry signal once the lane's fade
    // to dry is over (20 ms at most), tail units recording on unheard.
    const int kind = GetParam();
    const PtStereo input = PtStereo::noise(5 * kSecond, 3, 0.25f);
    const int64_t end = 11000;
    const PtStereo out =
        render(kind, input, {{3000, PtLaneEvent::startZone}, {end, PtLaneEvent::endZone}}, 64);
    // The last sample that is not the input.
    int64_t last = -1;
    for (std::size_t i = 0; i < input.frames(); ++i)
        if (out.left[i] != input.left[i] || out.right[i] != input.right[i]) last = int64_t(i);
    if (kind == 11 || kind == 12)
    {
        std::vector<float> tail;
        for (auto i = std::size_t(end); i < std::size_t(end + kSecond / 10); ++i)
            tail.push_back(out.left[i] - input.left[i]);
        EXPECT_GT(ptmeasure::rms(tail), 1e-3) << "no tail after the zone";
    }
    if (kind == 12) return; // its tail outlasts the render
    const int64_t by = kind == 11 ? 4 * kSecond : end + kSecond / 50;
    EXPECT_LT(last, by) << "not the input from " << by;
}

TEST_P(LaneConformance, ZoneEdgesJoinWithoutClicks)
{
    // A quiet sine through every kind of edge: a start after a gap, a start directly after
    // the previous zone, an end. A de-click fade walks a jump at no more than one full
    // scale per millisecond, so around each edge no step is larger than the largest the
    // lane makes elsewhere (or the dry sine's) plus 1/44.1. The Phaser clears its stages
    // at every zone start; their start-up (0.05 here) is its sound, which a small jump's
    // two-sample fade leaves as it is.
    const int kind = GetParam();
    const PtStereo input = PtStereo::sine(40000, 220.0, kRate, 0.25f);
    const PtStereo out = render(kind, input, edgesScript(), 64);
    const auto steps = [&](std::size_t from, std::size_t to)
    {
        return std::max(ptmeasure::largestStep(out.left, from, to),
                        ptmeasure::largestStep(out.right, from, to));
    };
    const float dry = ptmeasure::largestStep(input.left, 0, input.frames());
    const float body =
        std::max({steps(3200, 10900), steps(11200, 18900), steps(25200, 32900), dry});
    const float spare = kind == 9 ? 0.05f : 1e-4f;
    for (std::size_t edge : {3000u, 11000u, 19000u, 25000u, 33000u})
        EXPECT_LE(steps(edge - 2, edge + 64), body + 1.0f / 44.1f + spare) << "edge at " << edge;
}

TEST_P(LaneConformance, TakesNoLockWhilePlaying)
{
    // The count sees the locks the standard library takes, so a zero below means none.
    {
        std::mutex mutex;
        std::shared_mutex shared;
        locks = 0;
        countingLocks = true;
        mutex.lock();
        mutex.unlock();
        shared.lock_shared();
        shared.unlock_shared();
        countingLocks = false;
        ASSERT_EQ(locks.load(), 2);
    }
    const int kind = GetParam();
    setRandomState(1);
    PtLaneDriver lane(kind, kRate);
    PtStereo s = PtStereo::noise(40000, 7);
    const std::vector<PtLaneEvent> script = edgesScript();
    locks = 0;
    countingLocks = true;
    lane.run(s, script, 64);
    lane.setTempo(300.0); // tempo changes may reach a unit on the audio thread
    lane.run(s, script, 7);
    countingLocks = false;
    EXPECT_EQ(locks.load(), 0);
}

TEST_P(LaneConformance, SoundsTheSameAfterASavedState)
{
    // A zone over the whole loop at random settings (values, menu choices, a modulated
    // record) goes through the state a host saves; a fresh instance restores it. Its
    // records read back as written, and it renders the same samples as the first.
    const int kind = GetParam();
    std::mt19937 random(unsigned(kind) + 11);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    KvCoreRender first(64);
    PtPatternEngine& engine = first.engine();
    PtZone* zone = engine.rows[0][kind].findOrCreateZone(0);
    ASSERT_NE(zone, nullptr);
    zone->end = 7;
    KvEffect* effect = engine.laneEffects[kind];
    const int count = int(std::min<uint32_t>(effect->parameterCount, 7));
    for (int j = 0; j < count; ++j)
    {
        zone->params[j].value = unit(random);
        KvStringList names;
        effect->getOptionNames(j, names);
        if (names.size() > 1) zone->options[j] = uint8_t(random() % names.size());
    }
    zone->params[0].type = uint8_t(ModulationType::LfoSine);
    zone->params[0].depth = 0.5f;
    const std::vector<char> state = first.state();
    ASSERT_FALSE(state.empty());

    KvCoreRender second(64);
    ASSERT_TRUE(second.restore(state));
    const PtZone* restored = second.engine().rows[0][kind].findOrCreateZone(0);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->end.load(), zone->end.load());
    for (int j = 0; j < PtZone::parameterSlots; ++j)
    {
        EXPECT_EQ(restored->params[j].value.load(), zone->params[j].value.load()) << "record " << j;
        EXPECT_EQ(restored->params[j].type.load(), zone->params[j].type.load()) << "record " << j;
        EXPECT_EQ(restored->params[j].depth.load(), zone->params[j].depth.load()) << "record " << j;
        EXPECT_EQ(restored->options[j].load(), zone->options[j].load()) << "option " << j;
    }

    const auto input = [](long long at, float& l, float& r)
    {
        l = kvPitchedNoise(at);
        r = kvPitchedNoise(at + 1000);
    };
    setRandomState(1);
    const std::vector<float> before = first.render(66150, input);
    setRandomState(1);
    const std::vector<float> after = second.render(66150, input);
    ASSERT_EQ(before.size(), after.size());
    EXPECT_EQ(0, std::memcmp(before.data(), after.data(), before.size() * sizeof(float)));
    // The zone sounds: a round trip of a silent lane would prove nothing.
    std::vector<float> dry(before.size());
    for (std::size_t i = 0; i < dry.size(); ++i)
    {
        float r = 0.0f;
        input(static_cast<long long>(i), dry[i], r);
    }
    EXPECT_GT(ptmeasure::rmsDifference(before, dry), 1e-4);
}

TEST_P(LaneConformance, AllocatesNothingWhilePlaying)
{
    const int kind = GetParam();
    setRandomState(1);
    PtLaneDriver lane(kind, kRate);
    PtStereo s = PtStereo::noise(40000, 7);
    const std::vector<PtLaneEvent> script = edgesScript();
    allocations = 0;
    counting = true;
    lane.run(s, script, 64);
    lane.setTempo(300.0); // tempo changes may reach a unit on the audio thread
    lane.run(s, script, 7);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(EveryLane, LaneConformance, testing::Range(0, ptLaneKindCount), laneName);
