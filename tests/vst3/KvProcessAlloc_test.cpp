// The audio path allocates nothing: every operator new during process() is
// counted, with parameter changes, notes and time info in the block.
#include "support/KvBundleFixture.h"
#include "support/KvCountedNew.h"
#include "support/KvInProcessFixture.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"

#include "core/sequencer/PtPatternEngine.h"

#include <gtest/gtest.h>

#include <atomic>

// Created in the fixture, so a failed assertion still releases the factory.
using KvProcessAlloc = KvInProcessTest;

TEST_F(KvProcessAlloc, ProcessAllocatesNothing)
{
    ASSERT_TRUE(host->setup(48000.0, 256));
    ASSERT_TRUE(host->setActive(true));
    std::vector<float> l(1024, 0.1f), r(1024, -0.1f), ol(1024), orr(1024);
    const float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    for (int block = 0; block < 40; ++block)
    {
        // Filled before counting: the host's lists are the host's business.
        for (int n = 0; n < 300; ++n)
            host->events().addNoteOn(n % 256, int16_t(n % 128), 0.8f);
        host->parameterChanges().add(1, 3, 0.3);
        host->parameterChanges().add(10000, 0, block % 2);
        host->parameterChanges().add(20000, 5, 0.5);
        host->parameterChanges().add(30007, 9, 1.0);
        host->transport.tempo = 100.0 + block;
        const int32_t frames = block % 3 == 0 ? 1024 : 256; // also longer than prepared
        allocations = 0;
        counting = true;
        host->process(in, out, frames);
        counting = false;
        if (block >= 2) // after the first blocks have warmed up
        {
            EXPECT_EQ(allocations.load(), 0) << "block " << block;
        }
    }
}

TEST_F(KvProcessAlloc, TempoSweepWithEveryLanePlayingAllocatesNothingInAndBeyondTheUnitsRange)
{
    // Every lane holds a zone over the whole loop, so every unit hears each tempo.
    KvUniClient& core = *component()->getCore();
    for (int lane = 0; lane < KvUniClient::kNumLanes; ++lane)
    {
        core.patternEngine->rows[0][lane].findOrCreateZone(0)->end = 31;
        core.patternEngine->laneOn[lane] = 1.0f;
    }
    ASSERT_TRUE(host->setup(48000.0, 256));
    ASSERT_TRUE(host->setActive(true));
    std::vector<float> l(256), r(256), ol(256), orr(256);
    for (int i = 0; i < 256; ++i)
        l[size_t(i)] = r[size_t(i)] = 0.3f * float((i * 7919) % 101 - 50) / 50.0f;
    const float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    int block = 0;
    // Beyond 45..500 BPM the units are held at its ends while the steps follow the host.
    for (double tempo = 600.0; tempo >= 20.0; tempo -= 2.5, ++block)
    {
        host->transport.tempo = tempo;
        allocations = 0;
        counting = true;
        host->process(in, out, 256);
        counting = false;
        if (block >= 2)
        {
            EXPECT_EQ(allocations.load(), 0) << "at " << tempo << " BPM";
        }
    }
}
