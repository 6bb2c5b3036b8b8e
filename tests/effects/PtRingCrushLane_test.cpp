// Ring and Crush in their lanes, driven as the engine drives them: the same output at
// every host block size, clean starts after a gap, fades (Ring) or continuity (Crush)
// when a zone follows another; and both through the whole core with real zones.

#include "effects/PtOverdrive.h"
#include "effects/PtRing.h"

#include "core/model/PtParameterData.h"
#include "support/KvCoreRender.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr int kRing = 3;
constexpr int kCrush = 7;

struct LaneCase
{
    const char* name;
    int kind;
    std::function<void(PtLaneDriver&)> setup;
};

const std::vector<LaneCase>& laneCases()
{
    static const std::vector<LaneCase> cases = {
        {"Ring standard", kRing,
         [](PtLaneDriver& d)
         {
             d.set(PtRing::LfoAmount, 0.7f);
             d.set(PtRing::Drive, 0.4f);
             d.set(PtRing::Width, 0.6f);
             d.set(PtRing::WaveForm, 0.2f);
             d.option(PtRing::LfoAmount, PtRing::stairway);
         }},
        {"Ring high quality", kRing,
         [](PtLaneDriver& d)
         {
             d.set(PtRing::WaveForm, 0.8f);
             d.set(PtRing::LfoAmount, 0.5f);
             d.option(PtRing::RingFreq, PtRing::highQuality);
             d.option(PtRing::LfoAmount, PtRing::square);
         }},
        {"Crush progressive smooth", kCrush,
         [](PtLaneDriver& d)
         {
             d.set(PtOverdrive::Drive, 1.0f);
             d.set(PtOverdrive::BitDepth, 0.3f);
             d.set(PtOverdrive::SampleRate, 0.4f);
             d.option(PtOverdrive::BitDepth, PtOverdrive::bitsProgressive);
             d.option(PtOverdrive::SampleRate, PtOverdrive::rateSmooth);
         }},
        {"Crush high dynamic", kCrush,
         [](PtLaneDriver& d)
         {
             d.set(PtOverdrive::Low, 0.9f);
             d.set(PtOverdrive::Mid, 0.1f);
             d.set(PtOverdrive::BitDepth, 0.2f);
             d.set(PtOverdrive::SampleRate, 0.6f);
             d.option(PtOverdrive::BitDepth, PtOverdrive::bitsHigh);
             d.option(PtOverdrive::SampleRate, PtOverdrive::rateDynamic);
         }},
    };
    return cases;
}

/// A zone after a gap, one directly after it with a modulated record, a zone end and a
/// last zone after a gap.
std::vector<PtLaneEvent> script(PtLaneDriver& lane)
{
    return {{2000, PtLaneEvent::startZone},
            {9000, PtLaneEvent::startZone, 0.0,
             [&lane]
             {
                 PtParameterData& record = lane.zone.params[0];
                 record.type = uint8_t(ModulationType::LfoSine);
                 record.speed = 0.8f;
             }},
            {17000, PtLaneEvent::endZone},
            {21000, PtLaneEvent::startZone}};
}

PtStereo playLane(const LaneCase& c, int32_t block)
{
    PtLaneDriver lane(c.kind);
    c.setup(lane);
    PtStereo s = PtStereo::noise(26000, 11);
    lane.run(s, script(lane), block);
    return s;
}
} // namespace

TEST(RingCrushLane, OutputDoesNotDependOnHostBlocks)
{
    for (const LaneCase& c : laneCases())
    {
        SCOPED_TRACE(c.name);
        const PtStereo reference = playLane(c, 32);
        const PtStereo dry = PtStereo::noise(26000, 11);
        EXPECT_NE(reference.left, dry.left);
        for (int32_t block : {1, 7, 441, 4096})
        {
            const PtStereo s = playLane(c, block);
            EXPECT_EQ(s.left, reference.left) << block;
            EXPECT_EQ(s.right, reference.right) << block;
        }
    }
}

// After a gap a unit starts from its fresh state: the zone sounds as in a new lane
// (Ring's oversampler keeps its history, so its first samples in "High Quality" differ).
TEST(RingCrushLane, ZoneAfterAGapStartsClean)
{
    for (const LaneCase& c : laneCases())
    {
        SCOPED_TRACE(c.name);
        PtLaneDriver used(c.kind), fresh(c.kind);
        c.setup(used);
        c.setup(fresh);
        PtStereo a = PtStereo::noise(12000, 4), b = a;
        used.run(a,
                 {{1000, PtLaneEvent::startZone, 4000.0},
                  {5000, PtLaneEvent::endZone},
                  {8000, PtLaneEvent::startZone}},
                 64);
        fresh.run(b, {{8000, PtLaneEvent::startZone}}, 64);
        const bool keepsHistory =
            c.kind == kRing && used.zone.options[PtRing::RingFreq] == PtRing::highQuality;
        const std::size_t from = keepsHistory ? 8010 : 8000;
        EXPECT_TRUE(
            std::equal(a.left.begin() + long(from), a.left.end(), b.left.begin() + long(from)));
        if (c.kind == kRing)
        {
            auto& ring = static_cast<PtRing&>(*used.unit);
            EXPECT_FALSE(ring.fade.running());
        }
    }
}

// Ring fades into a zone that follows another: by the jump (3 ms per unit, at most 6 ms)
// in "Standard", a fixed 3 ms in "High Quality".
TEST(RingCrushLane, RingFadesIntoAFollowingZone)
{
    for (int quality : {PtRing::standard, PtRing::highQuality})
    {
        SCOPED_TRACE(quality);
        PtLaneDriver lane(kRing);
        lane.option(PtRing::RingFreq, quality);
        PtStereo s = PtStereo::sine(12000, 200.0, 44100.0, 0.9f);
        lane.run(s, {{1000, PtLaneEvent::startZone}}, 32);
        auto& ring = static_cast<PtRing&>(*lane.unit);
        const float lastLeft = s.left[11999];
        lane.set(PtRing::RingFreq, 0.9f);
        lane.set(PtRing::WaveForm, 0.0f);
        lane.startZone(44100.0);
        ASSERT_TRUE(ring.fade.running());
        float l[32], r[32];
        std::fill(l, l + 32, 0.9f);
        std::fill(r, r + 32, 0.9f);
        lane.process(l, r, 32);
        const float fixedStep = 1.0f / (0.003f * 44100.0f);
        if (quality == PtRing::highQuality)
        {
            EXPECT_NEAR(ring.fade.step, fixedStep, 1e-7f);
            // 3 ms at 44.1 kHz: still fading after 128 samples, done after 133.
            for (int k = 0; k < 3; ++k)
                lane.process(l, r, 32);
            EXPECT_TRUE(ring.fade.running());
            lane.process(l, r, 5);
            EXPECT_FALSE(ring.fade.running());
        }
        else
        {
            EXPECT_GE(ring.fade.step, 1.0f / (2.0f * 132.3f));
            EXPECT_NE(ring.fade.step, fixedStep);
        }
        (void)lastLeft;
    }
}

// Crush carries a zone that follows another on without a break: the same as one long zone.
TEST(RingCrushLane, CrushKeepsEverythingIntoAFollowingZone)
{
    const LaneCase& c = laneCases()[2];
    PtLaneDriver split(kCrush), whole(kCrush);
    c.setup(split);
    c.setup(whole);
    PtStereo a = PtStereo::noise(20000, 9), b = a;
    // The second start falls on a control tick, as it would if the zone just went on.
    split.run(a, {{1000, PtLaneEvent::startZone}, {7016, PtLaneEvent::startZone}}, 32);
    whole.run(b, {{1000, PtLaneEvent::startZone}}, 32);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

namespace
{
// The whole core over two bars at 120 BPM with Ring and Crush zones in 1/16 steps.
std::vector<float> renderCore(int block)
{
    KvCoreRender core(block);
    auto& engine = core.engine();
    engine.setPatternResolution(3.0f * 0.09090909f + 0.04545455f); // 1/16 steps
    engine.laneOn[kRing] = 1.0f;
    engine.laneOn[kCrush] = 1.0f;
    PtZone* ring = engine.rows[0][kRing].findOrCreateZone(2);
    ring->end = 5;
    ring->options[PtRing::RingFreq] = PtRing::highQuality;
    PtZone* next = engine.rows[0][kRing].findOrCreateZone(6);
    next->end = 9;
    next->params[PtRing::RingFreq].type = uint8_t(ModulationType::LfoTriangular);
    PtZone* crush = engine.rows[0][kCrush].findOrCreateZone(4);
    crush->end = 12;
    crush->params[PtOverdrive::BitDepth].value = 0.3f;
    crush->options[PtOverdrive::BitDepth] = PtOverdrive::bitsProgressive;
    crush->params[PtOverdrive::SampleRate].value = 0.3f;
    crush->options[PtOverdrive::SampleRate] = PtOverdrive::rateSmooth;

    const PtStereo input = PtStereo::noise(88200, 21);
    return core.render(static_cast<long long>(input.frames()),
                       [&](long long at, float& left, float& right)
                       {
                           left = input.left[std::size_t(at)];
                           right = input.right[std::size_t(at)];
                       });
}
} // namespace

TEST(RingCrushLane, WholeCoreGivesTheSameOutputAtEveryBlockSize)
{
    const std::vector<float> reference = renderCore(4096);
    const PtStereo dry = PtStereo::noise(88200, 21);
    // Dry before the first zone (step 2 starts at sample 11025), changed inside it.
    EXPECT_TRUE(std::equal(dry.left.begin(), dry.left.begin() + 11000, reference.begin()));
    EXPECT_GT(ptmeasure::largestStep(reference, 0, reference.size()), 0.0f);
    EXPECT_FALSE(
        std::equal(dry.left.begin() + 12000, dry.left.begin() + 20000, reference.begin() + 12000));
    for (int block : {1, 7, 32, 441})
    {
        const std::vector<float> out = renderCore(block);
        ASSERT_EQ(out.size(), reference.size());
        float worst = 0.0f;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::fabs(out[i] - reference[i]));
        EXPECT_LT(worst, 1e-5f) << block;
    }
}
