// A host that hands the plug-in a huge burst: rendered through the built bundle by pthost,
// the lanes that ring on longest sound it out as a full-scale burst, not for a minute.
#include "support/KvOfflineRender.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
constexpr double kRate = 44100.0;
constexpr std::size_t kBurstAt = 22050, kBurstLength = 64;

/// Silence but for a 64-sample burst half a second in.
KvStereoAudio burst(float level)
{
    KvStereoAudio s;
    s.sampleRate = kRate;
    s.left.assign(std::size_t(4.5 * kRate), 0.0f);
    s.right = s.left;
    for (std::size_t i = kBurstAt; i < kBurstAt + kBurstLength; ++i)
    {
        s.left[i] = level;
        s.right[i] = i % 2 == 0 ? -level : level;
    }
    return s;
}

/// Seconds from the burst's end to the last sample above -60 dBFS.
double ringSeconds(const KvStereoAudio& out)
{
    std::size_t last = kBurstAt + kBurstLength;
    for (std::size_t i = last; i < out.frames(); ++i)
        if (std::fabs(out.left[i]) > 1e-3f || std::fabs(out.right[i]) > 1e-3f) last = i + 1;
    return double(last - kBurstAt - kBurstLength) / kRate;
}
} // namespace

TEST(LoudBurstRender, RingsOutAsAFullScaleBurst)
{
    // A Tonalizer zone over the loop, a Reverb after it.
    const std::string zones = "--zone Tonalizer:0-31 --zone Reverb:0-31";
    const KvStereoAudio full = kvRenderZones("burst-full", zones, burst(1.0f));
    const KvStereoAudio loud = kvRenderZones("burst-huge", zones, burst(1e30f));
    ASSERT_EQ(loud.frames(), full.frames());
    for (std::size_t i = 0; i < loud.frames(); ++i)
        ASSERT_TRUE(std::fabs(loud.left[i]) <= 64.0f && std::fabs(loud.right[i]) <= 64.0f)
            << "at " << i << ": " << loud.left[i] << " " << loud.right[i];
    const std::size_t after = kBurstAt + kBurstLength + std::size_t(0.1 * kRate);
    const float fullPeak = std::max(ptmeasure::peak(full.left, kBurstAt + kBurstLength),
                                    ptmeasure::peak(full.right, kBurstAt + kBurstLength));
    EXPECT_GT(fullPeak, 1e-3f) << "the lanes do not ring";
    EXPECT_LE(ptmeasure::peak(loud.left, after), fullPeak);
    EXPECT_LE(ptmeasure::peak(loud.right, after), fullPeak);
    const double fullRing = ringSeconds(full);
    EXPECT_LT(fullRing, 3.5) << "the render ends before the full-scale burst's ring";
    EXPECT_LE(ringSeconds(loud), fullRing + 0.1);
}
