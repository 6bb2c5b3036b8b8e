// Delay, Modulation and Phaser under every accepted rate, slow and fast tempo with
// tempo changes while a tail rings, every option byte, parameters at their ends and far
// outside, and hostile input: the output stays finite and below +24 dBFS.

#include "support/PtHarshInputs.h"
#include "support/PtLaneDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float kLimit = 15.848932f; // +24 dBFS
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
const double kRates[] = {11050.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0};
const double kTempos[] = {45.0, 300.0, 499.0};
constexpr int kKinds[] = {9, 10, 11};

using pttest::denormals;
using pttest::input;
using pttest::inputCount;
using pttest::noise;
using pttest::square;

float parameterValue(int variant, int index)
{
    if (variant < 2) return float(variant);
    const float far[] = {1e30f, -1e30f, kInf, kNan, -kInf, 7.0f, -3.0f, 1e-30f};
    return far[index % 8];
}

bool bounded(const PtStereo& s, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        for (float v : {s.left[i], s.right[i]})
            if (!(std::fabs(v) < kLimit)) return false;
    return true;
}
} // namespace

TEST(TimeUnitsRobustness, EveryRateTempoOptionAndParameterExtreme)
{
    for (double rate : kRates)
        for (int kind : kKinds)
            for (int option = 0; option < 128; ++option)
            {
                const int variant = option % 3;
                const int in = (option / 3) % inputCount;
                const double tempo = kTempos[(option / 9) % 3];
                SCOPED_TRACE(testing::Message() << "kind " << kind << " rate " << rate << " tempo "
                                                << tempo << " option " << option << " parameters "
                                                << variant << " input " << in);
                PtLaneDriver lane(kind, rate, tempo);
                for (int j = 0; j < 8; ++j)
                {
                    lane.set(j, parameterValue(variant, j + option));
                    lane.option(j, option);
                }
                PtStereo s = input(in, 6000, unsigned(option));
                const double other = tempo == 45.0 ? 499.0 : 45.0;
                // Zones back to back, a tail with tempo changes under it (the Delay's lines
                // shrink under their contents), a zone after the gap.
                lane.run(s,
                         {{0, PtLaneEvent::startZone},
                          {700, PtLaneEvent::startZone},
                          {1500, PtLaneEvent::endZone},
                          {2000, PtLaneEvent::endZone, 0.0, [&] { lane.setTempo(other); }},
                          {2600, PtLaneEvent::endZone, 0.0, [&] { lane.setTempo(tempo); }},
                          {3000, PtLaneEvent::startZone}},
                         64);
                ASSERT_TRUE(bounded(s, 0, s.frames()));
            }
}

TEST(TimeUnitsRobustness, NanAndInfBurstsPassAndTheUnitRecovers)
{
    // Fed directly (the bundle's input guard would stop them), the bursts may come out,
    // but after a restart following a gap the unit is finite again.
    for (double rate : {11050.0, 44100.0, 192000.0})
        for (int kind : kKinds)
        {
            SCOPED_TRACE(testing::Message() << "kind " << kind << " rate " << rate);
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
            EXPECT_TRUE(bounded(s, 9000, s.frames()));
        }
}
