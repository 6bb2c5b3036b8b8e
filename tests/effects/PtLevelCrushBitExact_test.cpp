// Level's and Crush's output bits over noise, with parameters held (long stretches at rest)
// and moving (a new value every piece, steps and sweeps), in pieces of uneven length,
// across zones after a gap and back to back. The digests were taken from the units before
// their inner loops were reworked for speed (channels side by side, settled slides and
// gains hoisted out of the loops): any change is a change to what a musician hears. (They
// hold for this x86-64 build with its libm; a deliberate change of sound needs them taken
// again.)

#include "effects/PtLevel.h"
#include "effects/PtOverdrive.h"

#include "core/effect/PtSystemInfo.h"
#include "support/KvSampleDigest.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>

namespace
{
using Digest = KvSampleDigest;

enum class Motion
{
    still,  // the zone's values throughout
    steps,  // a jump now and then, held in between
    sweeps, // every parameter on a sine of its own speed, a new value every piece
};

struct Case
{
    const char* name;
    int kind; // 7 Crush, 13 Level
    float values[6];
    int option; // Level's limiter speed, Crush's bit mode
    int rateMode;
    Motion motion;
    float amplitude;
};

uint64_t play(const Case& c)
{
    constexpr double rate = 48000.0;
    PtTestHost host(rate);
    notifySampleRateChanged(host.effects);
    std::unique_ptr<KvTableEffect> unit;
    if (c.kind == 7)
        unit = std::make_unique<PtOverdrive>(7, host.info.get());
    else
        unit = std::make_unique<PtLevel>(13, host.info.get());
    const auto count = uint32_t(c.kind == 7 ? 6 : 5);
    unit->restart();
    unit->setActive(false);
    std::mt19937 random(unsigned(c.kind * 31 + c.option + int(c.motion) * 7));
    std::uniform_real_distribution<float> d(-c.amplitude, c.amplitude);
    Digest digest;
    double phase = 0.0;
    const int lengths[] = {32, 17, 32, 1, 32, 5, 32, 32};
    for (int zone = 0; zone < 3; ++zone)
    {
        unit->setActive(true);
        for (uint32_t i = 0; i < count; ++i)
            unit->setParameter(i, c.values[i]);
        unit->setOption(c.kind == 7 ? 4 : 3, c.option);
        if (c.kind == 7) unit->setOption(5, c.rateMode);
        unit->startZone(rate, 0);
        for (int piece = 0; piece < 400; ++piece)
        {
            float left[32], right[32];
            for (int i = 0; i < 32; ++i)
                left[i] = d(random), right[i] = d(random);
            const int n = lengths[piece % 8];
            unit->process(left, right, n);
            digest.add(left, n);
            digest.add(right, n);
            phase += 0.02;
            for (uint32_t i = 0; i < count; ++i)
            {
                const float base = c.values[i];
                if (c.motion == Motion::sweeps)
                    unit->setParameter(
                        i, base + 0.3f * float(std::sin(phase * (1.0 + 0.37 * double(i)))));
                else if (c.motion == Motion::steps && piece % 97 == int(i) * 11)
                    unit->setParameter(i, piece % 2 == 0 ? base * 0.5f : 1.0f - base * 0.5f);
            }
            unit->updateTargets();
        }
        if (zone == 1) unit->setActive(false);
    }
    return digest.value;
}

// Level: volume, pan, gain, limiter, stereo. Crush: drive, low, mid, high, bits, rate.
const Case kCases[] = {
    {"LevelDefaults", 13, {1.0f, 0.5f, 0.0f, 0.0f, 0.5f}, 0, 0, Motion::still, 0.9f},
    {"LevelQuiet", 13, {0.4f, 0.5f, 0.0f, 0.0f, 0.5f}, 1, 0, Motion::steps, 0.7f},
    {"LevelLimited", 13, {0.8f, 0.3f, 0.7f, 0.6f, 0.8f}, 0, 0, Motion::still, 0.9f},
    {"LevelLimitedSteps", 13, {0.8f, 0.3f, 0.7f, 0.6f, 0.8f}, 1, 0, Motion::steps, 0.9f},
    {"LevelSweeps", 13, {0.6f, 0.5f, 0.5f, 0.5f, 0.5f}, 2, 0, Motion::sweeps, 0.9f},
    {"LevelLoud", 13, {1.0f, 0.7f, 1.0f, 1.0f, 0.2f}, 0, 0, Motion::sweeps, 3.0f},
    {"CrushFlat", 7, {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.0f}, 0, 0, Motion::still, 0.7f},
    {"CrushEq", 7, {0.3f, 0.8f, 0.2f, 0.9f, 0.0f, 0.0f}, 0, 0, Motion::steps, 0.7f},
    {"CrushSweeps", 7, {0.5f, 0.5f, 0.5f, 0.5f, 0.4f, 0.3f}, 4, 3, Motion::sweeps, 0.7f},
    {"CrushBitsAndHolds", 7, {0.8f, 0.2f, 0.6f, 0.4f, 0.6f, 0.5f}, 1, 1, Motion::steps, 0.9f},
};

constexpr uint64_t kDigests[] = {
    0xbdd3cb4b8b26f926ull, // LevelDefaults
    0xca3df86798b49dfaull, // LevelQuiet
    0x6115317478e89ebdull, // LevelLimited
    0x7dba5681bdd09ac5ull, // LevelLimitedSteps
    0x82917f8414a18898ull, // LevelSweeps
    0x98a0f4739f06728eull, // LevelLoud
    0x6f9b5642243a017dull, // CrushFlat
    0x1da81770e9229ebcull, // CrushEq
    0xe282fb7288a4b051ull, // CrushSweeps
    0xaa057fdc94ba294eull, // CrushBitsAndHolds
};
} // namespace

TEST(LevelCrushBitExact, HeldAndMovingParameters)
{
    static_assert(std::size(kCases) == std::size(kDigests));
    for (std::size_t i = 0; i < std::size(kCases); ++i)
        EXPECT_EQ(play(kCases[i]), kDigests[i]) << kCases[i].name;
}
