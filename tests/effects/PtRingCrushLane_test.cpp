// Ring and Crush in their lanes, driven as the engine drives them: clean starts after a
// gap, fades (Ring) or continuity (Crush) when a zone follows another.

#include "effects/PtOverdrive.h"
#include "effects/PtRing.h"

#include "core/model/PtParameterData.h"
#include "support/PtLaneDriver.h"
#include "support/PtRingCrushSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

namespace
{
constexpr int kRing = 3;
constexpr int kCrush = 7;

using LaneCase = PtRingCrushSetting;

const std::vector<LaneCase>& laneCases()
{
    return ptRingCrushSettings();
}

} // namespace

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
