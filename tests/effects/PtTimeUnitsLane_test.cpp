// Delay, Modulation and Phaser through a real lane: the same output for any host
// block size while zones play (after a gap and back to back) and for the first
// second of a tail.

#include "support/PtHostBlocks.h"
#include "support/PtLaneDriver.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
struct Unit
{
    const char* name;
    int kind;
    float laneMix;
};
constexpr Unit kUnits[] = {{"Delay", 11, 0.5f}, {"Modulation", 10, 0.5f}, {"Phaser", 9, 0.5f}};

} // namespace

TEST(TimeUnitsLane, SameOutputForEveryHostBlockSize)
{
    const std::size_t compared = 80000 + 44100;
    for (const Unit& u : kUnits)
    {
        SCOPED_TRACE(u.name);
        const PtStereo reference = ptSameStereoForAnyHostBlock(
            u.kind, compared, 11,
            [&u](PtLaneDriver& lane)
            {
                lane.setLaneMix(u.laneMix);
                // A modulated record (the Delay's and Modulation's "Cutoff", the Phaser's
                // "Stereo"), so values change at the control ticks too.
                lane.zone.params[5].type = uint8_t(ModulationType::LfoSine);
                lane.zone.params[5].depth = 0.5f;
                return std::vector<PtLaneEvent>{{0, PtLaneEvent::startZone},
                                                {30000, PtLaneEvent::startZone},
                                                {50000, PtLaneEvent::endZone},
                                                {61000, PtLaneEvent::startZone},
                                                {80000, PtLaneEvent::endZone}};
            });
        // The unit sounds: most samples inside the zones differ from the input.
        const PtStereo dry = PtStereo::noise(compared, 11);
        int changed = 0;
        for (std::size_t i = 0; i < 80000; ++i)
            changed += reference.left[i] != dry.left[i] ? 1 : 0;
        EXPECT_GT(changed, 60000);
    }
}
