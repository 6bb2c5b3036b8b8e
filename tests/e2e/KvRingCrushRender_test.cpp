// An offline render as a user makes one: zones placed with ptdemo, the state rendered
// through the built bundle by pthost at 48 kHz and 120 BPM into a WAV file, a 1 kHz
// sine with quiet noise as input. What a listener would notice is checked on the file.
#include "support/KvOfflineRender.h"
#include "support/PtMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

namespace
{
constexpr double kRate = 48000.0;

struct Window
{
    std::size_t from, to;
    std::size_t size() const { return to - from; }
};

std::vector<float> slice(const std::vector<float>& x, Window w)
{
    return {x.begin() + long(w.from), x.begin() + long(w.to)};
}

double level(const std::vector<float>& x, Window w, double hz)
{
    return ptmeasure::amplitude(x.data() + w.from, w.size(), hz, kRate);
}
} // namespace

TEST(RingCrushRender, ZonesSoundAsSetAndLeaveTheRestAlone)
{
    const std::string dir = testing::TempDir();
    const std::string state = dir + "ring-crush.state";
    const std::string inPath = dir + "ring-crush-in.wav";
    const std::string outPath = dir + "ring-crush-out.wav";

    // Inside the default loop of 8 steps: Ring over steps 1..2; Crush holding (Sample Rate
    // 1, "Normal") over 4..5; a neutral Crush (Drive 0, EQ flat, no reduction) on step 7.
    ASSERT_TRUE(kvRun(kvBinary("tools/ptdemo") + " --zone Ring:1-2:0=0.2,2=0,3=0,5=0.5" +
                      " --zone Crush:4-5:0=0,4=0,5=1" +
                      " --zone Crush:7-7:0=0,1=0.5,2=0.5,3=0.5,4=0,5=0 --option Crush:5=0 " +
                      state));

    KvStereoAudio in;
    in.sampleRate = kRate;
    const std::size_t frames = std::size_t(kRate * 5.0);
    in.left.resize(frames);
    in.right.resize(frames);
    std::mt19937 random(77);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const float tone = 0.5f * float(std::sin(2.0 * ptmeasure::pi * 1000.0 * double(i) / kRate));
        in.left[i] = tone + noise(random);
        in.right[i] = tone + noise(random);
    }
    std::string error;
    ASSERT_TRUE(writeAudioFile(inPath, in, error)) << error;
    ASSERT_TRUE(kvRun(kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") +
                      " --in " + inPath + " --out " + outPath +
                      " --rate 48000 --tempo 120 --state " + state));
    KvStereoAudio out;
    ASSERT_TRUE(readAudioFile(outPath, out, error)) << error;
    ASSERT_EQ(out.frames(), frames);
    const std::vector<float>& y = out.left;
    const std::vector<float>& x = in.left;

    // The first changed sample is the Ring zone's start, step 1 (the lane's mix ramps in
    // from dry, so it may be a sample or two late).
    std::size_t first = 0;
    while (first < frames && y[first] == x[first])
        ++first;
    ASSERT_LT(first, frames) << "nothing sounds";
    const std::size_t step = first / 100 * 100;
    ASSERT_GT(step, 8000u);
    ASSERT_LE(step * 8, frames);
    auto inside = [&](int a, int b) // steps a..b, away from the edges
    {
        return Window{std::size_t(a) * step + step / 4, std::size_t(b + 1) * step - step / 8};
    };

    // Ring: the carrier of 339.2 Hz moves the 1 kHz line to 1000 +/- 339.2 Hz.
    const Window ring = inside(1, 2);
    const std::vector<float> ringPart = slice(y, ring);
    EXPECT_NEAR(ptmeasure::strongest(ringPart, 600.0, 720.0, 0.25, kRate), 660.8, 2.0);
    EXPECT_NEAR(ptmeasure::strongest(ringPart, 1280.0, 1400.0, 0.25, kRate), 1339.2, 2.0);
    const double lower = level(y, ring, 660.8), upper = level(y, ring, 1339.2);
    EXPECT_LT(ptmeasure::decibels(level(y, ring, 1000.0) / std::min(lower, upper)), -30.0);

    // Crush holding every int(200 x 48000 / 44100) = 217 samples: images of the tone at
    // |1000 - k x 48000 / 217| Hz, next to a rate of 220.5 Hz at 44.1 kHz.
    const Window hold = inside(4, 5);
    const double holdRate = kRate / 217.0;
    for (double image :
         {1000.0 - holdRate, 1000.0 + holdRate, 1000.0 - 4.0 * holdRate, 5.0 * holdRate - 1000.0})
    {
        EXPECT_GT(ptmeasure::decibels(level(y, hold, image) / 0.5), -30.0) << image;
        EXPECT_LT(ptmeasure::decibels(level(x, hold, image) / 0.5), -50.0) << image;
    }

    // The neutral Crush passes the tone within 0.1 dB.
    const Window neutral = inside(7, 7);
    EXPECT_NEAR(ptmeasure::decibels(level(y, neutral, 1000.0) / level(x, neutral, 1000.0)), 0.0,
                0.1);

    // Outside the zones, once the lane's fade is over, the output is the input.
    for (Window dry : {Window{0, step}, Window{3 * step + step / 4, 4 * step},
                       Window{6 * step + step / 4, 7 * step}})
        EXPECT_TRUE(std::equal(x.begin() + long(dry.from), x.begin() + long(dry.to),
                               y.begin() + long(dry.from)))
            << dry.from;

    // No click at a zone edge: no step larger than the signal's own plus 0.1. Zones start
    // on steps 1, 4 and 7 and end on 3, 6 and 8; the holds inside the Crush zone are the
    // effect itself, so only the samples leading into a start and out of an end count.
    const float own = ptmeasure::largestStep(x, 0, frames);
    for (int edge : {1, 4, 7})
    {
        const std::size_t at = std::size_t(edge) * step;
        EXPECT_LT(ptmeasure::largestStep(y, at - 2000, at + 100), own + 0.1f) << "start " << edge;
    }
    for (int edge : {3, 6, 8})
    {
        const std::size_t at = std::size_t(edge) * step;
        EXPECT_LT(ptmeasure::largestStep(y, at - 1, at + 4000), own + 0.1f) << "end " << edge;
    }
}
