// Hostile conditions for Spectrum, Tonalizer, Reverb and Level through their lanes: every rate
// the core accepts, extreme tempos changing while zones play and tails ring, block sizes
// set between runs, every option byte, far-out parameters and hostile input.

#include "support/PtLaneDriver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
// Plays harsh signals through four effect lanes and checks that no output sample becomes
// non-finite or reaches the ceiling. Each pass fills a buffer, runs it in place with timed zone
// events, then scans it. One driver serves all block sizes, or all option bytes, of a case, so
// state left by one pass meets the next settings.
constexpr int kLanes[] = {5, 6, 12, 13}; // Spectrum, Tonalizer, Reverb, Level
constexpr float kCeiling = 15.85f;       // +24 dBFS

enum class Input
{
    noise,
    square,
    denormal,
};

PtStereo makeInput(Input kind, std::size_t frames, double rate)
{
    // Noise needs no branch: the other kinds overwrite it. The square's period of rate / 110
    // samples keeps it at 110 Hz for every rate, and 1e-40f lies below the smallest normal float,
    // about 1.2e-38.
    PtStereo s = PtStereo::noise(frames, 3, 1.0f);
    for (std::size_t i = 0; i < frames; ++i)
    {
        if (kind == Input::square)
            s.left[i] = s.right[i] =
                std::fmod(double(i), rate / 110.0) < rate / 220.0 ? 1.0f : -1.0f;
        else if (kind == Input::denormal)
            s.left[i] = s.right[i] = (i % 2 ? 1.0f : -1.0f) * 1e-40f;
    }
    return s;
}

// Zone, back-to-back zone with a tempo change, end, tail with a tempo change, and a
// zone after the gap.
std::vector<PtLaneEvent> script(PtLaneDriver& lane, std::size_t frames)
{
    // With 26460 frames (0.6 s at 44.1 kHz) the events fall at 1323, 7938, 13230 and 18522. The
    // tempo callbacks hold the lane by reference, so it must outlive the list.
    const auto at = [&](double share) { return int64_t(double(frames) * share); };
    return {
        {at(0.05), PtLaneEvent::startZone},
        {at(0.3), PtLaneEvent::startZone, 0.0, [&] { lane.setTempo(300.0); }},
        {at(0.5), PtLaneEvent::endZone},
        {at(0.7), PtLaneEvent::startZone, 0.0, [&] { lane.setTempo(499.0); }},
    };
}

::testing::AssertionResult bounded(const PtStereo& s, std::size_t from = 0)
{
    // The finite test is needed beside the limit, because comparing NaN with kCeiling yields
    // false.
    for (std::size_t i = from; i < s.frames(); ++i)
        for (float v : {s.left[i], s.right[i]})
            if (!std::isfinite(v) || std::abs(v) >= kCeiling)
                return ::testing::AssertionFailure() << "sample " << i << " is " << v;
    return ::testing::AssertionSuccess();
}
} // namespace

TEST(SoundingUnitsRobustness, RatesTemposBlocksAndInputs)
{
    const double rates[] = {11050, 22050, 32000, 44100, 48000, 96000, 192000};
    const int32_t blocks[] = {1, 64, 4096, 65536};
    for (int kind : kLanes)
        for (double rate : rates)
            for (Input input : {Input::noise, Input::square, Input::denormal})
            {
                SCOPED_TRACE(::testing::Message()
                             << "lane " << kind << " at " << rate << " Hz, input " << int(input));
                PtLaneDriver lane(kind, rate, 45.0);
                const auto frames = std::size_t(rate * 0.6);
                for (int32_t block : blocks)
                {
                    lane.context->blockSize = block;
                    notifyBlockSizeChanged(lane.effects);
                    PtStereo s = makeInput(input, frames, rate);
                    // For 65536 the effects are told of a larger block than the 4096 passed here.
                    lane.run(s, script(lane, frames), std::min(block, 4096));
                    ASSERT_TRUE(bounded(s)) << "block " << block;
                    lane.setTempo(45.0);
                }
            }
}

TEST(SoundingUnitsRobustness, EveryOptionByteAndFarOutParameters)
{
    const float values[] = {0.0f, 1.0f, -1e30f, 1e30f, 7.0f, -3.0f};
    for (int kind : kLanes)
    {
        SCOPED_TRACE(kind);
        PtLaneDriver lane(kind);
        for (int byte = 0; byte < 128; ++byte)
        {
            for (int r = 0; r < 7; ++r)
            {
                lane.option(r, byte);
                // Seven parameters share six values, shifted by one per byte: parameter 2 gets
                // -1e30 at byte 0 and 1e30 at byte 1, so six bytes in a row show it every value.
                lane.set(r, values[std::size_t(byte + r) % std::size(values)]);
            }
            PtStereo s = PtStereo::noise(2048, unsigned(byte), 1.0f);
            lane.run(s, {{0, PtLaneEvent::startZone}, {1500, PtLaneEvent::endZone}}, 256);
            ASSERT_TRUE(bounded(s)) << "option byte " << byte;
        }
    }
}
