// The "Swing" host parameter must move the step clock, and a saved state must bring the
// same swing back, both to the clock and to the host parameter.
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvTempHome.h"
#include "support/KvUniClientTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
constexpr int32_t blockFrames = 512;
constexpr double samplesPerBeat = 22050.0; // 120 BPM at 44.1 kHz, one step per beat

/// Plays from the song start; the block during which step 1 begins (-1: never).
int blockWhereStepOneBegins(KvUniClient& client, KvFakeHost& host)
{
    host.timeInfo.flags = timeInfoPlaying;
    StereoBlock block(blockFrames);
    for (int n = 0; n < 200; ++n)
    {
        host.timeInfo.ppqPos = double(n) * blockFrames / samplesPerBeat;
        block.process(client);
        if (client.patternEngine->currentStep == 1) return n;
    }
    return -1;
}

int blockOf(double beats)
{
    return int(beats * samplesPerBeat) / blockFrames;
}
} // namespace

TEST(KvUniClientSwing, HostParameterDrivesTheStepClockAndStatesKeepIt)
{
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;

    auto straight = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    ASSERT_EQ(straight->patternEngine->swing, 0.0f);
    EXPECT_EQ(blockWhereStepOneBegins(*straight, host), blockOf(1.0));

    // Swing 0.6 starts odd steps 0.3 of a step late.
    auto swung = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    swung->setParameter(2, 0.6f);
    EXPECT_EQ(blockWhereStepOneBegins(*swung, host), blockOf(1.3));

    void* data = nullptr;
    const int32_t size = swung->getChunk(&data, false);
    ASSERT_GT(size, 0);
    const std::vector<char> saved(static_cast<char*>(data), static_cast<char*>(data) + size);

    auto restored = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    ASSERT_NE(restored->setChunk(const_cast<char*>(saved.data()), size, false), 0);
    EXPECT_FLOAT_EQ(restored->getParameter(2), 0.6f);
    EXPECT_FLOAT_EQ(restored->patternEngine->swing, 0.6f);
    EXPECT_EQ(blockWhereStepOneBegins(*restored, host), blockOf(1.3));
}
