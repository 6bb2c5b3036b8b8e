// The lane's envelope followers, which run in vector pairs, against the plain follower:
// the same double arithmetic per follower, so every level must agree to the bit.

#include "core/sequencer/PtLaneSlot.h"

#include "core/model/PtParameterData.h"
#include "core/model/PtZone.h"
#include "support/PtScalarTwins.h"
#include "support/PtSpyUnit.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

TEST(LaneSlot, FollowerPairsAreThePlainFollowerBitForBit)
{
    // One to eight followers (one to four pairs, an odd one paired with a spare), on any of
    // the records, with coefficients from the whole knob range (0 included) that change
    // between blocks; blocks of every parity and several multiples of 4, cut into control
    // pieces, so the pieces start on both parities of the lane's stream; the unit working
    // in place and beside the lane mixer. Input with repeats and signed zeros takes both
    // coefficients and the tie.
    constexpr int kEightRecordLane = 11;
    constexpr float kRate = 48000.0f;
    const int32_t lengths[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,   10, 11,
                               12, 13, 14, 15, 16, 17, 64, 65, 511, 512};
    for (int count = 1; count <= 8; ++count)
        for (int32_t frames : lengths)
            for (bool inPlace : {false, true})
            {
                SCOPED_TRACE(testing::Message() << count << " followers, " << frames
                                                << " frames, in place " << inPlace);
                std::mt19937 random(unsigned(count * 1000 + frames * 2 + (inPlace ? 1 : 0)));
                std::uniform_real_distribution<float> unit(0.0f, 1.0f), sample(-1.0f, 1.0f);
                PtTestHost host(kRate);
                PtSpyUnit spy(kEightRecordLane, host.info.get());
                PtLaneSlot slot;
                slot.effect = &spy;
                slot.noLaneMixer = inPlace;
                slot.laneMix = 0.5f;
                PtZone zone;
                int records[8] = {0, 1, 2, 3, 4, 5, 6, 7};
                std::shuffle(records, records + 8, random);
                std::sort(records, records + count);
                const auto knob = [&] { return unit(random) < 0.1f ? 0.0f : unit(random); };
                double level[8] = {};
                for (int f = 0; f < count; ++f)
                {
                    PtParameterData& record = zone.params[records[f]];
                    record.type = uint8_t(ModulationType::EnvelopeFollower);
                    record.attackCoef = envelopeCoefficient(knob(), kRate);
                    record.releaseCoef = envelopeCoefficient(knob(), kRate);
                    level[f] = double(unit(random));
                    slot.followers[records[f]].level = level[f];
                }
                slot.startZone(1.0e6, &zone);
                ASSERT_EQ(slot.activeCount, uint64_t(count));
                const int32_t total = std::max(600, 3 * frames);
                std::vector<float> left(static_cast<std::size_t>(frames)),
                    right(static_cast<std::size_t>(frames));
                for (int32_t at = 0; at < total; at += frames)
                {
                    if (unit(random) < 0.3f)
                        zone.params[records[0]].attackCoef = envelopeCoefficient(knob(), kRate);
                    for (int32_t i = 0; i < frames; ++i)
                    {
                        const float u = unit(random);
                        // A repeat of the last sample read ties with a level that a
                        // coefficient of 0 set to it.
                        left[std::size_t(i)] = u < 0.05f            ? -0.0f
                                               : u < 0.1f           ? 0.0f
                                               : u < 0.2f && i >= 2 ? left[std::size_t(i - 2)]
                                                                    : sample(random);
                        right[std::size_t(i)] = sample(random);
                    }
                    const std::vector<float> input = left;
                    slot.process(left.data(), right.data(), frames, &zone);
                    for (int f = 0; f < count; ++f)
                    {
                        const PtParameterData& record = zone.params[records[f]];
                        level[f] = pttwin::follow(level[f], record.attackCoef, record.releaseCoef,
                                                  input.data(), at & 1, frames);
                        const double got = slot.followers[records[f]].level;
                        ASSERT_EQ(std::memcmp(&got, &level[f], sizeof got), 0)
                            << "follower " << f << " at " << at;
                    }
                }
            }
}
