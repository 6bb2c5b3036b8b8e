// The Filter's output bits for every type and every vowel kind, with a constant and a
// swept cutoff, across zones after a gap and zones back to back. The digests were taken
// from the unit before its inner loops were reworked for speed (channels and sections in
// SSE lanes): any change is a change to what a musician hears. (They hold for this x86-64
// build with its libm; a deliberate change of sound needs them taken again.)

#include "effects/PtFilter.h"

#include "core/effect/PtSystemInfo.h"
#include "support/KvSampleDigest.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace
{
using Digest = KvSampleDigest;

// Three zones: the type, then another type right after it (a fade), then that type again
// after a gap. Pieces of 32 frames and now and then 17, a control tick after each.
uint64_t play(int type, int kind, bool swept, float amplitude = 0.7f)
{
    constexpr double rate = 48000.0;
    PtTestHost host(rate);
    notifySampleRateChanged(host.effects);
    auto filter = std::make_unique<PtFilter>(8, host.info.get());
    filter->restart();
    filter->setActive(false);
    std::mt19937 random(unsigned(type * 7 + kind));
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    Digest digest;
    double phase = 0.0;
    for (int zone = 0; zone < 3; ++zone)
    {
        filter->setActive(true);
        const float values[] = {0.5f, 0.7f, 0.5f, 0.2f, 0.8f, 0.9f, 0.3f};
        for (uint32_t i = 0; i < 7; ++i)
            filter->setParameter(i, values[i]);
        filter->setOption(0, zone == 0 ? type : (type + 5) % PtFilter::typeCount);
        filter->vowelFilter.setOption(0, kind);
        filter->startZone(rate, 0);
        for (int piece = 0; piece < 150; ++piece)
        {
            float left[32], right[32];
            for (int i = 0; i < 32; ++i)
                left[i] = d(random), right[i] = d(random);
            const int n = piece % 5 == 0 ? 17 : 32;
            filter->process(left, right, n);
            digest.add(left, n);
            digest.add(right, n);
            if (swept)
            {
                phase += 0.05;
                filter->setParameter(0, 0.5f + 0.45f * float(std::sin(phase)));
                filter->setParameter(1, 0.5f + 0.45f * float(std::cos(0.3 * phase)));
            }
            filter->updateTargets();
        }
        if (zone == 1) filter->setActive(false);
    }
    return digest.value;
}
} // namespace

TEST(FilterBitExact, EveryTypeAndVowelKind)
{
    constexpr uint64_t kDigests[PtFilter::typeCount] = {
        0x7d0da17cd92798cdull, 0x9ee5ffe5f213465cull, 0x16da9815e207cc0bull, 0xbfc7ad7c4ffe176aull,
        0xb2b979fece1d5e33ull, 0x68cde952fdf0e5d5ull, 0x7fa5c5b24255b898ull, 0xb1d31d35597f5bccull,
        0xca91247fcfaf0871ull, 0x76ecb796deabca2bull, 0xad3d6762bc05e1faull, 0xf6e5cafaa1e8f44cull,
        0x1c68cfeb9fa1a5afull, 0x23675870d79bd56eull, 0xcd332dbca30dfd84ull, 0xcf134dd5fde6bf93ull,
    };
    for (int type = 0; type < PtFilter::typeCount; ++type)
    {
        Digest all;
        for (int kind = 0; kind <= KvVowelFilter::kCombKind; ++kind)
            for (bool swept : {false, true})
            {
                const uint64_t d = play(type, kind, swept);
                all.add(reinterpret_cast<const float*>(&d), 2);
            }
        EXPECT_EQ(all.value, kDigests[type]) << "type " << type;
    }
}

// Input beyond full scale: the comb holds it to full scale, the other kinds take it as is.
TEST(FilterBitExact, LoudInputThroughEveryVowelKind)
{
    constexpr uint64_t kDigest = 0x39ec78400dd5e22ull;
    Digest all;
    for (int type : {0, 2, 8})
        for (int kind = 0; kind <= KvVowelFilter::kCombKind; ++kind)
        {
            const uint64_t d = play(type, kind, true, 3.0f);
            all.add(reinterpret_cast<const float*>(&d), 2);
        }
    EXPECT_EQ(all.value, kDigest);
}
