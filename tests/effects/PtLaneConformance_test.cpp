// What every one of the fourteen lanes must do, whatever its unit, one table row per lane:
// sound the same however the host cuts its blocks (at its defaults, and at settings of its
// own that reach its other paths), stay finite through hostile bursts and
// come back from them, ring out or fall silent after its zone as its kind says, join its
// zone edges without clicks, allocate nothing and take no lock while it plays, and sound the
// same after its settings went through a saved state.

#include "core/base/KvBaseLibrary.h"
#include "core/model/PtLaneKinds.h"
#include "effects/KvGrainChild.h"
#include "effects/KvReverb3LO.h"
#include "effects/PtLevel.h"
#include "effects/PtLooper.h"
#include "effects/PtSpectralDelay.h"
#include "effects/PtTonalizer.h"
#include "effects/PtVinyl.h"
#include "support/KvCoreRender.h"
#include "support/KvCountedLocks.h"
#include "support/KvCountedNew.h"
#include "support/PtHostBlocks.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <random>
#include <shared_mutex>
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
    const char* name;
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

const OwnSettings kOwnSettings[] = {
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
         return ptTempoChangeScript(lane, [&] { lane.option(P::SpeedStart, PtLooper::Endless); });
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
         lane.zone.params[PtSpectralDelay::frequency].type = uint8_t(ModulationType::LfoTriangular);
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
};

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

INSTANTIATE_TEST_SUITE_P(Lanes, LaneAtItsOwnSettings, testing::ValuesIn(kOwnSettings),
                         [](const testing::TestParamInfo<OwnSettings>& info)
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
