// Outside 45 to 500 BPM the units run at the nearer end of that range (their rings are
// sized for 45), while the host's song position moves at the host's pace and sets where
// steps change, and the zones' modulation follows the steps. Rendered through the bundle
// at slow and fast tempos: zone edges without jumps, echoes at the held tempo,
// a From-To rising once over its zone.
#include "support/KvOfflineRender.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

/// Whether each sample of the render lies within 5 ms of a zone edge.
std::vector<bool> nearEdges(std::size_t frames, double tempo)
{
    const double step = kRate * 60.0 / tempo; // a step is a beat (the default "1/4")
    const auto near = std::size_t(kRate * 0.005);
    std::vector<bool> marks(frames, false);
    for (int loop = 0;; ++loop)
        for (int edge : kEdges)
        {
            const auto at = std::size_t(std::lround((loop * kLoopSteps + edge) * step));
            if (at >= frames) return marks;
            for (std::size_t i = at - near; i <= std::min(at + near, frames - 1); ++i)
                marks[i] = true;
        }
}

/// The largest sample-to-sample step of the render within 5 ms of the zone edges, or
/// away from them.
float largestStep(const KvStereoAudio& out, double tempo, bool atEdges)
{
    const std::vector<bool> marks = nearEdges(out.frames(), tempo);
    float largest = 0.0f;
    for (const auto* channel : {&out.left, &out.right})
        for (std::size_t i = 1; i < out.frames(); ++i)
            if (marks[i] == atEdges)
                largest = std::max(largest, std::fabs((*channel)[i] - (*channel)[i - 1]));
    return largest;
}
} // namespace

TEST(SlowTempoRender, ZoneEdgesAreFadedBelowTheSlowestTempo)
{
    // At 20 BPM a step lasts 3 s: the render reaches past the last edge, step 4. Near an
    // edge the sound may move no faster than the zones' own sound does away from the
    // edges (the Ring's carrier is the steepest), as at 45 BPM, where the units run
    // below it; a jump at an edge is several times steeper.
    const KvStereoAudio in = sine(12.2);
    const KvStereoAudio reference = kvRenderZones("edges-45", kZones, in, 45.0);
    ASSERT_EQ(reference.frames(), in.frames());
    const float allowed = 1.1f * largestStep(reference, 45.0, false);
    EXPECT_LE(largestStep(reference, 45.0, true), allowed);
    for (const double tempo : {20.0, 30.0, 40.0})
    {
        const std::string name = "edges-" + std::to_string(int(tempo));
        const KvStereoAudio out = kvRenderZones(name, kZones, in, tempo);
        ASSERT_EQ(out.frames(), in.frames()) << tempo;
        // Something sounds: the zones play at this tempo too.
        EXPECT_FALSE(std::equal(in.left.begin(), in.left.end(), out.left.begin())) << tempo;
        EXPECT_LE(largestStep(out, tempo, true), allowed) << tempo;
    }
}

namespace
{
constexpr double kClickRate = 44100.0;
constexpr std::size_t kClickAt = 1200;

/// Where the first echo of a click lies after it: a Delay zone at its defaults ("1/32")
/// over the first step.
std::size_t firstEchoAfterClick(double tempo)
{
    KvStereoAudio in;
    in.sampleRate = kClickRate;
    in.left.assign(std::size_t(kClickRate * 0.3), 0.0f);
    in.right = in.left;
    in.left[kClickAt] = in.right[kClickAt] = 0.8f;
    const KvStereoAudio out =
        kvRenderZones("echo-" + std::to_string(int(tempo)), "--zone Delay:0-0", in, tempo);
    EXPECT_EQ(out.frames(), in.frames()) << tempo;
    std::size_t at = kClickAt + 1;
    float loudest = 0.0f;
    for (std::size_t i = kClickAt + 1; i < out.frames(); ++i)
        if (const float wet = std::fabs(out.left[i] - in.left[i]); wet > loudest)
            loudest = wet, at = i;
    EXPECT_GT(loudest, 0.05f) << tempo;
    return at - kClickAt;
}
} // namespace

TEST(SlowTempoRender, UnitsBeyondTheirTempoRangeRunAtItsNearerEnd)
{
    // "1/32" is an eighth of a beat: 7,350 samples at 45 BPM, plus the sample or two of
    // the Delay's input filter. At 500 BPM it would be shorter than the Delay's pitch
    // window (1,028 samples), so the Delay takes the next longer row, "1/16": 1,323.
    const std::size_t slowest = firstEchoAfterClick(45.0);
    EXPECT_GE(slowest, 7350u);
    EXPECT_LE(slowest, 7354u);
    for (const double tempo : {20.0, 30.0, 40.0})
        EXPECT_EQ(firstEchoAfterClick(tempo), slowest) << tempo;
    const std::size_t fastest = firstEchoAfterClick(500.0);
    EXPECT_GE(fastest, 1323u);
    EXPECT_LE(fastest, 1327u);
    for (const double tempo : {600.0, 900.0})
        EXPECT_EQ(firstEchoAfterClick(tempo), fastest) << tempo;
}

TEST(SlowTempoRender, FromToRisesOnceOverItsZoneAtAnyTempo)
{
    // Level's volume moved by a From-To from 0.2 to its target 0.5 (straight line) over
    // steps 1-2, on a steady input: the output's gain is the volume, times the centred
    // pan's gain.
    constexpr std::size_t kBlock = 512; // pthost's block
    for (const double tempo : {120.0, 20.0, 30.0, 40.0, 600.0})
    {
        SCOPED_TRACE(tempo);
        const double step = kClickRate * 60.0 / tempo; // a step is a beat ("1/4")
        const auto zoneStart = std::size_t(std::lround(step));
        const auto zoneEnd = std::size_t(std::lround(3.0 * step));
        KvStereoAudio in;
        in.sampleRate = kClickRate;
        in.left.assign(zoneEnd + std::size_t(step / 2.0), 0.5f);
        in.right = in.left;
        const KvStereoAudio out =
            kvRenderZones("fromto-" + std::to_string(int(tempo)),
                          "--zone Level:1-2:0=0.2,7=1 --modulate Level:0=1", in, tempo);
        ASSERT_EQ(out.frames(), in.frames());
        std::vector<double> gain(out.frames());
        for (std::size_t i = 0; i < gain.size(); ++i)
            gain[i] = double(out.left[i]) / double(in.left[i]);

        // Past the lane's fade-in from the dry signal, the start value 0.2 scales the pan's
        // gain: the target's gain follows.
        const std::size_t settled = zoneStart + 2 * kBlock;
        const double rise = 0.3 / double(zoneEnd - zoneStart); // per sample
        const double pan = gain[settled] / (0.2 + rise * double(settled - zoneStart));
        ASSERT_GT(pan, 0.5);
        const double target = 0.5 * pan;
        // Rising, never falling back, over the whole zone.
        for (std::size_t i = settled; i + 32 < zoneEnd; i += 32)
            ASSERT_LE(gain[i], gain[i + 32] + 1e-6) << "at " << i;
        // The target is reached at the zone's end, within a block, and not before.
        std::size_t reached = settled;
        while (reached < zoneEnd && gain[reached] < target * (1.0 - 1e-4))
            ++reached;
        EXPECT_LT(reached, zoneEnd) << "never reached";
        EXPECT_GE(reached + kBlock, zoneEnd) << "reached early";
        // Halfway, halfway there.
        const std::size_t middle = (zoneStart + zoneEnd) / 2;
        EXPECT_NEAR(gain[middle] / pan, 0.35, rise * double(kBlock) + 0.01);
    }
}
