/*
 * Runs a stereo reverb through a small fixture and checks its line lengths, pre-delay, panning,
 * cut filter, tail and exact output. The sound tests take a Reverb that has fallen idle, open a
 * zone with start(), send audio through it in place and read the result from the same buffers.
 * Clearing the active flag ends the zone and leaves the tail to ring over silence. The last two
 * tests hash the output bits against stored digests, so they notice changes far too small to hear.
 */
#include "effects/KvReverb3LO.h"

#include "support/KvVectorPathScope.h"
#include "support/PtLaneDriver.h"
#include "support/PtMeasure.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using enum KvReverb3LO::Parameter;
constexpr int kReverbLane = 12;

// A reverb made as its lane makes it, run silent until idle, so the next zone start
// snaps its smoothers to their targets.
struct Reverb
{
    // Must stay above unit: members are built in declaration order and unit needs host.info at
    // once. Destruction runs in reverse, so the host also outlives the unit.
    PtTestHost host;
    KvReverb3LO unit;

    explicit Reverb(double rate = 44100.0) : host(rate), unit(kReverbLane, host.info.get())
    {
        unit.sampleRateChanged();
        unit.setMix(1.0f);
        unit.setActive(false);
        unit.restart();
        // Twelve blocks of 4096 are 49,152 silent samples, about 1.1 s at 44.1 kHz.
        std::vector<float> l(4096, 0.0f), r(4096, 0.0f);
        for (int i = 0; i < 12; ++i)
            unit.process(l.data(), r.data(), 4096);
    }
    // Opens a zone and expects an idle unit, since otherwise the smoothers would glide on from the
    // last zone's values. wet is set to 1 before the list is applied, so a list can still override
    // it, as the wet 0 case below does.
    void start(std::initializer_list<std::pair<KvReverb3LO::Parameter, float>> values)
    {
        EXPECT_TRUE(unit.isIdle());
        unit.setActive(true);
        unit.setParameter(wet, 1.0f);
        for (auto [index, v] : values)
            unit.setParameter(index, v);
        // Comes after the parameters, so the smoothers snap to the values just set.
        unit.startZone(1e6, 0);
    }
    // Overwrites s, so a caller that needs the dry input keeps a copy. The last block takes what
    // is left: 13,000 frames in blocks of 32 give 406 full blocks and one of 8. A block of 0 would
    // never end the loop.
    void run(PtStereo& s, int32_t block = 32)
    {
        for (std::size_t at = 0; at < s.frames(); at += std::size_t(block))
        {
            const auto n = int32_t(std::min<std::size_t>(std::size_t(block), s.frames() - at));
            unit.process(&s.left[at], &s.right[at], n);
        }
    }
};

using ptmeasure::energy;
} // namespace

TEST(KvReverb3LO, LineLengthsFollowTheRate)
{
    // The first argument of the length getters is the channel (0 left, 1 right), the second the
    // line. Right combs are 23 samples longer than their left partners at 44.1 kHz.
    Reverb at44;
    const int32_t left[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    for (int k = 0; k < 8; ++k)
    {
        EXPECT_EQ(at44.unit.combLength(0, k), left[k]);
        EXPECT_EQ(at44.unit.combLength(1, k), left[k] + 23);
    }
    EXPECT_EQ(at44.unit.allpassLength(0, 0), 556);
    EXPECT_EQ(at44.unit.allpassLength(1, 3), 248);

    Reverb at96(96000.0);
    // Lengths scale with the rate and lose their fraction: 1116 x 96000 / 44100 = 2429.4 gives
    // 2429, and 248 x 96000 / 44100 = 539.9 gives 539, not 540.
    EXPECT_EQ(at96.unit.combLength(0, 0), 2429);
    EXPECT_EQ(at96.unit.allpassLength(1, 3), 539);
}

// The pre-delay line covers the largest block and the longest pre-delay, whatever
// order the host sets block size and rate in.
TEST(KvReverb3LO, PreDelayLineCoversTheLargestBlock)
{
    Reverb reverb;
    reverb.host.info->blockSize = 65536;
    reverb.unit.blockSizeChanged();
    // 10,583.76 samples of pre-delay round up to 10,584, so at least 76,122 samples are needed.
    EXPECT_GE(reverb.unit.preDelayLength(), 65536 + 10584 + 2);
    // Only the rate changes now, so the new size must still count the block size set earlier. The
    // pre-delay grows to 46,078 whole samples, which asks for at least 111,616 in all.
    reverb.host.info->applySampleRate(192000.0);
    reverb.unit.sampleRateChanged();
    EXPECT_GE(reverb.unit.preDelayLength(), 65536 + int(10583.76 * 192000.0 / 44100.0) + 2);
}

// An impulse comes back after the pre-delay and the first comb: with 10,583.76 samples
// of pre-delay the first wet sample is 0.24 of the impulse at 10,583 + 1,116.
TEST(KvReverb3LO, PreDelayIsFractional)
{
    Reverb reverb;
    reverb.start({{preDelay, 1.0f}, {highCut, 1.0f}, {lowCut, 0.0f}});
    PtStereo s(13000);
    s.left[0] = s.right[0] = 1.0f;
    reverb.run(s);
    // Sample 0 holds the dry impulse, so the search starts behind it.
    std::size_t first = 1;
    while (first < s.frames() && s.left[first] == 0.0f)
        ++first;
    // A delay of 10,583.76 falls between two samples: the earlier one gets 1 - 0.76 = 0.24 of the
    // impulse, the later one the rest. The shortest comb adds 1,116, which makes index 11,699. The
    // next comb answers 72 samples later and cannot disturb this value of about 0.00756.
    EXPECT_EQ(first, 10583u + 1116u);
    // in = (left + right) x gate 0.015, wet1 = 1.05; four allpasses negate it four times.
    EXPECT_NEAR(s.left[first] / (1.05 * 2.0 * 0.015), 0.24, 1e-3);
}

// Finds the wet signal by subtracting the input from the output, which relies on the dry part
// passing at unit gain. The wet 0 case checks just that.
TEST(KvReverb3LO, PanWidthAndWetShapeTheWetSignal)
{
    struct Case
    {
        float pan, width, wetLevel;
        bool rightSilent, sidesEqual, dryOnly;
    };
    const Case cases[] = {
        {0.0f, 1.0f, 1.0f, true, false, false},
        {0.5f, 1.0f, 1.0f, false, false, false},
        {0.5f, 0.0f, 1.0f, false, true, false},
        {0.5f, 1.0f, 0.0f, true, true, true},
    };
    const PtStereo input = PtStereo::noise(20000, 7);
    // Left wet energy of the first width 1 case, which is pan 0; zero means not stored yet. The
    // pan 0.5 case is compared with it, so moving from hard left to the middle must not change the
    // left level.
    double leftAtCentre = 0.0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pan " << c.pan << " width " << c.width);
        // A new reverb for each case keeps the tail of the last one out of the difference.
        Reverb reverb;
        reverb.start({{pan, c.pan}, {width, c.width}, {wet, c.wetLevel}});
        PtStereo s = input;
        reverb.run(s);
        std::vector<float> wetL(s.frames()), wetR(s.frames());
        for (std::size_t i = 0; i < s.frames(); ++i)
        {
            wetL[i] = s.left[i] - input.left[i];
            wetR[i] = s.right[i] - input.right[i];
        }
        // With no wet sound the output must equal the input exactly. The case ends here because
        // the energy check below demands audible wet sound.
        if (c.dryOnly)
        {
            EXPECT_EQ(s.left, input.left);
            EXPECT_EQ(s.right, input.right);
            continue;
        }
        EXPECT_GT(energy(wetL, 0, wetL.size()), 1.0);
        if (c.rightSilent)
        {
            EXPECT_LT(energy(wetR, 0, wetR.size()), 1e-20);
        }
        if (c.sidesEqual)
        {
            // The subtraction leaves float rounding behind, so the sides are compared with a
            // tolerance.
            for (std::size_t i = 0; i < s.frames(); ++i)
                ASSERT_NEAR(wetL[i], wetR[i], 1e-6f) << i;
        }
        if (c.width == 1.0f)
        {
            if (leftAtCentre == 0.0)
                leftAtCentre = energy(wetL, 0, wetL.size());
            else
                EXPECT_NEAR(energy(wetL, 0, wetL.size()) / leftAtCentre, 1.0, 1e-6);
        }
    }
}

// Cut coefficients are per 44.1 kHz and saturate at 1 below it: the default High Cut
// keeps a 22.05 kHz reverb sounding.
TEST(KvReverb3LO, HighCutCoefficientFollowsTheRate)
{
    struct Case
    {
        double rate;
        float value;
        double f;
    };
    // f is the value squared times 44100 / rate, at most 1. High Cut 0.8 gives 0.64 at 44.1 kHz,
    // but 0.64 x 2 = 1.28 at 22.05 kHz, which is held at 1; 0.5 gives 0.25 x 2 = 0.5.
    const Case cases[] = {
        {44100.0, 1.0f, 1.0}, {44100.0, 0.8f, 0.64}, {96000.0, 1.0f, 0.459375},
        {22050.0, 0.8f, 1.0}, {22050.0, 0.5f, 0.5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, High Cut " << c.value);
        Reverb reverb(c.rate);
        reverb.start({{highCut, c.value}});
        PtStereo s = PtStereo::noise(2000, 3);
        reverb.run(s);
        EXPECT_NEAR(reverb.unit.highCutCoefficient(), c.f, 1e-5);
        EXPECT_GT(energy(s.left, 0, s.frames()), 1.0);
    }
}

// A tail decays smoothly and the unit goes idle only after a second of quiet; a loud
// zero-mean tail never counts as quiet.
TEST(KvReverb3LO, TailRingsOutWithoutASuddenDrop)
{
    for (double rate : {44100.0, 22050.0})
    {
        SCOPED_TRACE(rate);
        Reverb reverb(rate);
        reverb.start({{size, 1.0f}});
        PtStereo burst = PtStereo::noise(std::size_t(rate), 2, 1.0f);
        reverb.run(burst, 4096);
        reverb.unit.setActive(false);
        // A tenth of a second: 4,410 samples at 44.1 kHz, 2,205 at 22.05 kHz.
        const auto window = std::size_t(rate / 10.0);
        PtStereo tail(std::size_t(rate) * 30);
        // Zero means not idle yet. The flag is read after each block, so idleAt is a block's end
        // and can lie up to a block behind the real moment.
        std::size_t idleAt = 0;
        for (std::size_t at = 0; at < tail.frames() && idleAt == 0; at += 4096)
        {
            const auto n = int32_t(std::min<std::size_t>(4096, tail.frames() - at));
            reverb.unit.process(&tail.left[at], &tail.right[at], n);
            if (reverb.unit.isIdle()) idleAt = at + std::size_t(n);
        }
        ASSERT_GT(idleAt, 0u) << "the tail never ended";
        EXPECT_GT(idleAt, std::size_t(rate)) << "idle within a second of the zone's end";
        const double start = energy(tail.left, 0, window);
        double before = start;
        for (std::size_t w = window; w + window < idleAt; w += window)
        {
            const double e = energy(tail.left, w, w + window);
            if (before < start * 1e-6) break; // 60 dB down
            // Each window is held against the one before it, not against the start, so a steady
            // decay passes and a cut-off fails: after an energy of 50 the next window must exceed
            // 5.
            EXPECT_GT(e, before * 0.1) << "a drop of more than 10 dB at sample " << w << " of "
                                       << idleAt << ", " << 10.0 * std::log10(e / start) << " dB";
            before = e;
        }
        // The last second before idle was quiet.
        for (std::size_t i = idleAt - std::size_t(rate) / 2; i < idleAt; ++i)
            ASSERT_LT(std::abs(tail.left[i]), 0.01f) << i;
    }
}

// Zones apart by more than the idle time start alike: the cut filters from rest, the
// smoothers at their targets.
TEST(KvReverb3LO, ZonesAfterIdleStartAlike)
{
    // One unit plays all three zones, so whatever a zone leaves behind would show in the next.
    Reverb reverb;
    const PtStereo input = PtStereo::noise(8000, 11);
    std::vector<float> first;
    for (int zone = 0; zone < 3; ++zone)
    {
        SCOPED_TRACE(zone);
        reverb.start({{highCut, 0.5f}, {lowCut, 0.4f}, {preDelay, 0.2f}});
        PtStereo s = input;
        reverb.run(s);
        if (first.empty())
            first = s.left;
        else
            for (std::size_t i = 0; i < s.frames(); ++i)
                ASSERT_NEAR(s.left[i], first[i], 1e-3f) << i;
        reverb.unit.setActive(false);
        // Twelve seconds for the tail to die away; start() in the next round checks that the unit
        // did go idle.
        PtStereo silence(44100 * 12);
        reverb.run(silence, 4096);
    }
}

// The tank works a run of samples at a time in vectors, in an SSE2 and an AVX2 copy. Both
// copies give the same bits on the same input, and the bits the per-sample loop gave
// (its digest), at two rates and with host blocks of odd sizes.
TEST(KvReverb3LO, TankSoundsAsThePerSampleLoopOnEveryVectorPath)
{
    struct Case
    {
        double rate;
        int32_t block;
        uint64_t digest;
    };
    for (const Case c :
         {Case{44100.0, 37, 0xf4d446dd048ae537ull}, Case{96000.0, 512, 0x04e8645c59119bb7ull}})
    {
        SCOPED_TRACE(c.rate);
        // Kept outside the lambda so that a later path can be compared with the first.
        std::vector<float> first;
        kvOnEachVectorPath(
            [&](KvVectorPath path)
            {
                SCOPED_TRACE(int(path));
                // Built anew for each path, so that every path starts from the same state.
                Reverb reverb(c.rate);
                reverb.start({{size, 0.9f}, {damp, 0.4f}, {width, 0.7f}, {preDelay, 0.1f}});
                // Half a second does not divide evenly into blocks: 22,050 frames end with a block
                // of 35 instead of 37, and 48,000 with 384 instead of 512.
                PtStereo s = PtStereo::noise(std::size_t(c.rate / 2), 5, 1.0f);
                reverb.run(s, c.block);
                reverb.unit.setActive(false);
                PtStereo tail(std::size_t(c.rate / 2));
                reverb.run(tail, c.block);
                // The digest depends on this order: left, right, then the tail's left and right.
                std::vector<float> all = s.left;
                all.insert(all.end(), s.right.begin(), s.right.end());
                all.insert(all.end(), tail.left.begin(), tail.left.end());
                all.insert(all.end(), tail.right.begin(), tail.right.end());
                // An FNV-1a style hash that takes a whole 32-bit sample per step instead of a
                // byte. The unsigned product wraps at 64 bits by definition, so the result is the
                // same on every platform.
                uint64_t h = 1469598103934665603ull;
                for (float v : all)
                {
                    uint32_t bits;
                    // Hashes the bit pattern, so 0.0 and -0.0 count as different.
                    std::memcpy(&bits, &v, sizeof bits);
                    h = (h ^ bits) * 1099511628211ull;
                }
                EXPECT_EQ(h, c.digest);
                // Shows whether the paths agree with each other even when the digest check has
                // failed.
                if (first.empty())
                    first = all;
                else
                    EXPECT_EQ(0, std::memcmp(first.data(), all.data(), sizeof(float) * all.size()));
            });
    }
}

// Parameters moving between blocks (every smoother on its way), loud input the limiter
// turns down, NaN and Inf frames, tiny and fractional pre-delays held still: the bits
// the per-sample loops gave, on every vector path.
TEST(KvReverb3LO, MovingParametersSoundAsThePerSampleLoops)
{
    struct Case
    {
        double rate;
        int32_t block;
        float amplitude;
        // When false, only size and damp move and the pre-delay stays at heldPreDelay.
        bool allMoving;
        float heldPreDelay;
        uint64_t digest;
    };
    const Case cases[] = {
        {44100.0, 37, 0.5f, true, 0.0f, 0xa34e01867d823b6full},
        {48000.0, 32, 4.0f, true, 0.0f, 0xf8815ad06878da1dull},
        {48000.0, 32, 0.9f, false, 0.0f, 0xcdf277254a63d54bull},
        {48000.0, 64, 0.9f, false, 1e-7f, 0x25bbd1d882caa0e1ull},
        {96000.0, 100, 0.7f, false, 0.37f, 0x504f292be5a79178ull},
        {22050.0, 29, 2.0f, false, 0.999f, 0x598f8c84e3ef8368ull},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, block " << c.block << ", amplitude "
                                        << c.amplitude << ", pre-delay " << c.heldPreDelay);
        std::vector<float> first;
        kvOnEachVectorPath(
            [&](KvVectorPath path)
            {
                SCOPED_TRACE(int(path));
                Reverb reverb(c.rate);
                reverb.start({{size, 0.6f}, {pan, 0.3f}, {preDelay, c.heldPreDelay}});
                const auto frames = std::size_t(c.rate * 0.75);
                PtStereo s = PtStereo::noise(frames, 9, c.amplitude);
                // The step of 4099 moves the bad frames through the block: with blocks of 32 they
                // fall at offsets 8, 11, 14 and so on. The right channel's bad sample comes 7
                // frames after the left's.
                for (std::size_t i = 1000; i < frames; i += 4099)
                {
                    s.left[i] = std::nanf("");
                    s.right[i + 7] = -INFINITY;
                }
                PtStereo tail(frames / 2);
                // Counts on through the tail, so the parameter curves do not jump back when the
                // zone ends.
                int32_t blockIndex = 0;
                auto move = [&]
                {
                    const double t = double(blockIndex++ * c.block) / c.rate;
                    // Swings between 0 and 1. The rates and phases differ so that the parameters
                    // do not move in step; changing one changes the digests.
                    auto sine = [&](double hz, double phase)
                    { return float(0.5 + 0.5 * std::sin(6.2831853 * hz * t + phase)); };
                    reverb.unit.setParameter(size, sine(0.7, 0.0));
                    reverb.unit.setParameter(damp, sine(1.1, 1.0));
                    if (!c.allMoving) return;
                    reverb.unit.setParameter(width, sine(1.7, 2.0));
                    reverb.unit.setParameter(preDelay, 0.2f * sine(0.9, 3.0));
                    reverb.unit.setParameter(pan, sine(2.3, 4.0));
                    reverb.unit.setParameter(lowCut, 0.5f * sine(1.3, 5.0));
                    reverb.unit.setParameter(highCut, sine(0.5, 6.0));
                    reverb.unit.setParameter(wet, sine(3.1, 0.5));
                };
                for (PtStereo* part : {&s, &tail})
                {
                    for (std::size_t at = 0; at < part->frames(); at += std::size_t(c.block))
                    {
                        // Once before every block, so each block starts with new targets.
                        move();
                        const auto n = int32_t(
                            std::min<std::size_t>(std::size_t(c.block), part->frames() - at));
                        reverb.unit.process(&part->left[at], &part->right[at], n);
                    }
                    // After the first part this ends the zone, so the second part is pure tail.
                    // After the second it no longer affects the collected output.
                    reverb.unit.setActive(false);
                }
                std::vector<float> all = s.left;
                for (const std::vector<float>* v : {&s.right, &tail.left, &tail.right})
                    all.insert(all.end(), v->begin(), v->end());
                uint64_t h = 1469598103934665603ull;
                for (float v : all)
                {
                    uint32_t bits;
                    std::memcpy(&bits, &v, sizeof bits);
                    h = (h ^ bits) * 1099511628211ull;
                }
                EXPECT_EQ(h, c.digest);
                if (first.empty())
                    first = all;
                else
                    EXPECT_EQ(0, std::memcmp(first.data(), all.data(), sizeof(float) * all.size()));
            });
    }
}
