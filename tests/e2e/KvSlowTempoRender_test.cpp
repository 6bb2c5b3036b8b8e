// Below the slowest tempo the core takes (45 BPM) the units keep the last tempo, yet the
// host's song position moves at the host's pace and sets where steps change. Rendered
// through the bundle at slow tempos, zone edges must be as smooth as at 120 BPM.
#include "support/KvOfflineRender.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{
constexpr double kRate = 48000.0;
// Level on step 1, Filter over 1-2, Ring over 2-3 and Looper A on step 3: their edges lie
// on steps 1 to 4 of the default loop.
const char* const kZones =
    "--zone Level:1-1:1=0.25 --zone Filter:1-2 --zone Ring:2-3:0=0.2 --zone LooperA:3-3";
constexpr int kEdges[] = {1, 2, 3, 4};
constexpr int kLoopSteps = 8;

KvStereoAudio sine(double seconds)
{
    KvStereoAudio in;
    in.sampleRate = kRate;
    const auto frames = std::size_t(kRate * seconds);
    in.left.resize(frames);
    in.right.resize(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        in.left[i] = 0.5f * float(std::sin(2.0 * ptmeasure::pi * 55.0 * double(i) / kRate));
        in.right[i] = 0.5f * float(std::sin(2.0 * ptmeasure::pi * 82.5 * double(i) / kRate));
    }
    return in;
}

/// The largest sample-to-sample step within 5 ms of any zone edge of the render.
float largestStepAtEdges(const KvStereoAudio& out, double tempo)
{
    const double step = kRate * 60.0 / tempo / 2.0; // eighth steps
    const auto near = std::size_t(kRate * 0.005);
    float largest = 0.0f;
    for (int loop = 0;; ++loop)
        for (int edge : kEdges)
        {
            const auto at = std::size_t(std::lround((loop * kLoopSteps + edge) * step));
            if (at + near >= out.frames()) return largest;
            for (const auto* channel : {&out.left, &out.right})
                largest =
                    std::max(largest, ptmeasure::largestStep(*channel, at - near, at + near + 1));
        }
}
} // namespace

TEST(SlowTempoRender, ZoneEdgesAreFadedBelowTheSlowestTempoAsAt120Bpm)
{
    // At 20 BPM a step lasts 1.5 s: the render reaches past the last edge, step 4.
    const KvStereoAudio in = sine(6.2);
    const KvStereoAudio reference = kvRenderZones("edges-120", kZones, in, 120.0);
    ASSERT_EQ(reference.frames(), in.frames());
    const float allowed = largestStepAtEdges(reference, 120.0);
    ASSERT_GT(allowed, 0.0f);
    for (const double tempo : {20.0, 30.0, 40.0})
    {
        const std::string name = "edges-" + std::to_string(int(tempo));
        const KvStereoAudio out = kvRenderZones(name, kZones, in, tempo);
        ASSERT_EQ(out.frames(), in.frames()) << tempo;
        // Something sounds: the zones play at this tempo too.
        EXPECT_FALSE(std::equal(in.left.begin(), in.left.end(), out.left.begin())) << tempo;
        EXPECT_LE(largestStepAtEdges(out, tempo), allowed) << tempo;
    }
}
