// The three shared blocks (EQ, direct filter, oversampler) under every accepted rate,
// parameters at their ends and far outside, and hostile input: the output stays finite and
// below +24 dBFS; and host input that is not finite never reaching a unit.

#include "core/effect/KvDirectFilter.h"
#include "core/effect/KvEQ.h"
#include "core/effect/PtOversampler.h"
#include "effects/PtOverdrive.h"
#include "effects/PtRing.h"

#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "support/KvFakeHost.h"
#include "support/KvTempHome.h"
#include "support/PtHarshInputs.h"
#include "support/PtLaneDriver.h"
#include "support/PtTestHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
// The limit is a linear sample value with full scale at 1.0: 10^(24/20) = 15.849.
constexpr float kLimit = 15.848932f; // +24 dBFS
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
const double kRates[] = {11050.0, 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0};

using pttest::input;
using pttest::inputCount;

/// 0: every parameter 0; 1: every parameter 1; 2: far outside, a different way each.
float parameterValue(int variant, int index)
{
    // Variants 0 and 1 ignore the index, so every parameter sits at the same end of its range.
    if (variant < 2) return float(variant);
    const float far[] = {1e30f, -1e30f, kInf, kNan, -kInf, 7.0f, -3.0f};
    // The index wraps at seven and must not be negative. Neighbouring indices get different kinds
    // of value, for example 3 gives NaN and 4 gives -Inf.
    return far[index % 7];
}

// Collects over every buffer passed to take(), so one bad sample anywhere keeps finite false for
// good.
struct Bounds
{
    bool finite = true;
    float peak = 0.0f;
    void take(const PtStereo& s)
    {
        for (std::size_t i = 0; i < s.frames(); ++i)
            for (float v : {s.left[i], s.right[i]})
            {
                finite = finite && std::isfinite(v);
                // std::max keeps the old peak when the new value is NaN, because the comparison is
                // false. A NaN therefore shows only in finite, and both fields have to be checked.
                peak = std::max(peak, std::fabs(v));
            }
    }
};
} // namespace

TEST(SignalRobustness, SharedBlocks)
{
    for (double rate : kRates)
    {
        SCOPED_TRACE(rate);
        PtTestHost host(rate);
        // The blocks are built once per rate and kept through all variants and inputs, so whatever
        // state one harsh run leaves behind is carried into the next.
        KvDirectFilter filter(host.info.get());
        KvEQ eq(0, host.info.get());
        PtOversampler over[2];
        for (int variant = 0; variant < 3; ++variant)
            for (int in = 0; in < inputCount; ++in)
            {
                SCOPED_TRACE(testing::Message() << "parameters " << variant << " input " << in);
                // The seven types shifted by one give indices 0 to 6, so in variant 2 the cutoff
                // takes each far value once. The resonance is one entry ahead and wraps: type 5
                // pairs -3 with 1e30.
                for (int type = -1; type <= 5; ++type)
                {
                    const float cutoff = parameterValue(variant, type + 1);
                    const float resonance = parameterValue(variant, type + 2);
                    filter.setFilter(type, cutoff, resonance);
                    PtStereo s = input(in, 4096, unsigned(type + 7));
                    for (std::size_t at = 0; at < s.frames(); at += 32)
                        filter.process(&s.left[at], &s.right[at], 32, type, cutoff, resonance);
                    Bounds b;
                    b.take(s);
                    ASSERT_TRUE(b.finite) << "filter type " << type;
                    ASSERT_LT(b.peak, kLimit) << "filter type " << type;
                }
                // In variant 2 the three bands get 1e30, -1e30 and +Inf.
                for (uint32_t band = 0; band < 3; ++band)
                    eq.setParameter(band, parameterValue(variant, int(band)));
                PtStereo s = input(in, 4096, 3);
                eq.process(s.left.data(), s.right.data(), 4096);
                Bounds b;
                b.take(s);
                ASSERT_TRUE(b.finite) << "EQ";
                ASSERT_LT(b.peak, kLimit) << "EQ";

                PtStereo t = input(in, 4096, 5);
                // Holds 32 frames at four times the rate, 4 x 32 = 128 samples. The clip loop runs
                // over the whole array, so the block length and this size must change together.
                float work[128];
                // Index 4 is -Inf in variant 2 and clamps to 0, so the amounts used are 0, 1 and
                // 0. Index 3 would not do here, as a NaN passes through std::clamp.
                const float amount = std::clamp(parameterValue(variant, 4), 0.0f, 1.0f);
                for (std::size_t at = 0; at < t.frames(); at += 32)
                    for (int c = 0; c < 2; ++c)
                    {
                        float* x = c == 0 ? &t.left[at] : &t.right[at];
                        // Each channel has its own oversampler because it keeps history between
                        // blocks.
                        over[c].upsample(x, 32, work);
                        for (float& v : work)
                            v = PtOversampler::softClip(v, amount);
                        over[c].downsample(work, 32, x);
                    }
                // The EQ's results are still in these bounds, but they have passed their checks,
                // so a failure from here on comes from the oversampler.
                b.take(t);
                ASSERT_TRUE(b.finite) << "oversampler";
                ASSERT_LT(b.peak, kLimit) << "oversampler";
            }
    }
}

// Through the audio callback host input that is not finite never reaches a unit.
TEST(SignalRobustness, NonFiniteHostInputThroughTheCallback)
{
    KvTempHome home;
    KvFakeHost host;
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    client->setSampleRate(48000.0f);
    client->setBlockSize(256);
    client->resume();
    // The cast to a reference throws if the client runs another engine, which ends the test before
    // the lanes are touched.
    auto& engine = dynamic_cast<PtPatternEngine&>(client->getEngine());
    engine.laneOn[3] = engine.laneOn[7] = 1.0f;
    PtZone* ring = engine.rows[0][3].findOrCreateZone(0);
    ring->end = 31;
    ring->options[PtRing::RingFreq] = PtRing::highQuality;
    PtZone* crush = engine.rows[0][7].findOrCreateZone(0);
    crush->end = 31;
    crush->params[PtOverdrive::SampleRate].value = 0.5f;
    crush->options[PtOverdrive::SampleRate] = PtOverdrive::rateSmooth;
    host.timeInfo.flags = timeInfoPlaying;
    host.timeInfo.tempo = 120.0;
    std::vector<float> inL(256), inR(256), outL(256), outR(256);
    bool finite = true;
    for (int block = 0; block < 200; ++block)
    {
        for (std::size_t i = 0; i < 256; ++i)
        {
            // Every seventh block, starting with block 3, has bad values in every third sample.
            // The six normal blocks between bursts would reveal a NaN that stayed in a unit's
            // state.
            const bool burst = block % 7 == 3 && i % 3 == 0;
            inL[i] = burst ? kNan : 0.5f * std::sin(0.05f * float(i));
            inR[i] = burst ? -kInf : 0.25f;
        }
        // At 120 BPM and 48 kHz a beat lasts 24000 samples, so the position moves on by 256 /
        // 24000 per block, and 200 blocks cover about 2.1 beats.
        host.timeInfo.ppqPos = block * 256.0 / 24000.0;
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        client->processReplacing(inputs, outputs, 256);
        // Checked within the loop because the next block overwrites the same output buffers.
        for (std::size_t i = 0; i < 256; ++i)
            finite = finite && std::isfinite(outL[i]) && std::isfinite(outR[i]);
    }
    EXPECT_TRUE(finite);
}
