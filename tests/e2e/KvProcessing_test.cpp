// Audio through the built bundle, driven block by block as a host does.
#include "support/KvBundleFixture.h"

#include "tools/KvRender.h"

#include <cmath>
#include <limits>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// A NaN or infinity fails, and so does a finite sample beyond the bound, which catches a runaway
// level that isfinite alone would pass. An empty vector passes, so callers must know that
// something was rendered.
bool allFinite(const std::vector<float>& v, float bound = 16.0f)
{
    for (float x : v)
        if (!std::isfinite(x) || std::fabs(x) > bound) return false;
    return true;
}

using ProcessingTest = BundleTest;
} // namespace

TEST_F(ProcessingTest, AutomationAndNotesAtOffsets)
{
    start(48000.0, 256);
    KvStereoAudio in, out;
    ASSERT_TRUE(makeTestSignal("tones", 2.0, 48000.0, in));
    KvRenderOptions options;
    options.blockSize = 256;
    // The first number is the frame in the whole render, not in a block: with blocks of 256,
    // frames 1000 and 1001 both land in the block starting at 768, at offsets 232 and 233.
    options.parameters = {{1000, 1, 0.3},     {1001, 1, 0.8},     {5000, 2, 0.6},
                          {7000, 30007, 1.0}, {9000, 30128, 0.5}, {9100, 30129, 0.25},
                          {12000, 0, 1.0}};
    options.notes = {{300, 60, 1.0f, 0}, {24000, 60, 0.0f, 0}, {30000, 36, 0.7f, 0}};
    std::string error;
    ASSERT_TRUE(kvRender(*host, in, options, out, error)) << error;
    EXPECT_EQ(out.frames(), in.frames());
    EXPECT_TRUE(allFinite(out.left));
    EXPECT_TRUE(allFinite(out.right));
}

TEST_F(ProcessingTest, OutputsAreAlwaysWritten)
{
    start(44100.0, 128);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int32 frames : {128, 1, 77})
    {
        // Filled with NaN anew for each length, so a single sample that process leaves unwritten
        // fails allFinite.
        std::vector<float> l(size_t(frames), nan), r(size_t(frames), nan);
        float* out[2] = {l.data(), r.data()};
        ASSERT_EQ(host->process(nullptr, out, frames), kResultOk);
        EXPECT_TRUE(allFinite(l)) << frames;
        EXPECT_TRUE(allFinite(r)) << frames;
    }
}

TEST_F(ProcessingTest, FlushAndEmptyBlocks)
{
    start(48000.0, 256);
    // No buffers at all: parameters and events still go in.
    host->parameterChanges().add(1, 0, 0.4);
    host->events().addNoteOn(0, 60, 1.0f);
    EXPECT_EQ(host->process(nullptr, nullptr, 0), kResultOk);
    std::vector<float> l(4), r(4);
    float* out[2] = {l.data(), r.data()};
    EXPECT_EQ(host->process(nullptr, out, 0), kResultOk);
    // Frames to render but nowhere to write them: the call must still succeed.
    EXPECT_EQ(host->process(nullptr, nullptr, 256), kResultOk);
}

TEST_F(ProcessingTest, BlocksLargerThanPreparedAreSliced)
{
    start(48000.0, 64);
    KvStereoAudio in, out;
    ASSERT_TRUE(makeTestSignal("noise", 0.5, 48000.0, in));
    KvRenderOptions options;
    // Far above the 64 frames given to start: one block is 15 slices of 64 and a rest of 40.
    options.blockSize = 1000;
    std::string error;
    ASSERT_TRUE(kvRender(*host, in, options, out, error)) << error;
    EXPECT_TRUE(allFinite(out.left));
    EXPECT_TRUE(allFinite(out.right));
}

TEST_F(ProcessingTest, ManyEventsInOneBlock)
{
    start(48000.0, 512);
    // Offsets run from -50 to 549, so 50 events lie before the block and 38 past its end. Pitches
    // reach 129, above MIDI's 127.
    for (int i = 0; i < 600; ++i)
        host->events().addNoteOn(i - 50, int16(i % 130), float(i % 3) * 0.5f, int16(i % 20));
    // Offsets run from -50 to 643 (n = 99) and start over at -50 for n = 100. Values fall from 2.0
    // to -1.87, leaving the normalized range 0..1 at both ends.
    for (int n = 0; n < 130; ++n)
        host->parameterChanges().add(ParamID(30000 + n), (n * 7) % 700 - 50, 2.0 - n * 0.03);
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    EXPECT_EQ(host->process(nullptr, out, 512), kResultOk);
    EXPECT_TRUE(allFinite(l));
}

TEST_F(ProcessingTest, ActivationTogglesKeepTheState)
{
    start();
    std::vector<uint8_t> before;
    ASSERT_TRUE(host->getState(before));
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(host->setActive(false));
        ASSERT_TRUE(host->setActive(true));
    }
    // Hosts may toggle from their audio thread, too.
    std::thread(
        [&]
        {
            // Goes straight to the component, past the test host's own setActive. The join below
            // ends the thread before process runs, so the calls never overlap.
            host->component()->setActive(false);
            host->component()->setActive(true);
        })
        .join();
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    EXPECT_EQ(host->process(nullptr, out, 512), kResultOk);
    std::vector<uint8_t> after;
    ASSERT_TRUE(host->getState(after));
    EXPECT_EQ(before, after);
}

TEST_F(ProcessingTest, TerminateAndInitializeAgain)
{
    start();
    IComponent* c = host->component();
    // A component has to be inactive before it is terminated.
    ASSERT_TRUE(host->setActive(false));
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_EQ(c->terminate(), kResultOk);
        ASSERT_EQ(c->initialize(host->hostContext()), kResultOk);
        // A bus left over from the previous round would make this 2.
        EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
        EXPECT_EQ(c->getBusCount(kEvent, kInput), 1);
    }
    // The component is inactive since before the loop, so it is started again before it may
    // process.
    start();
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    EXPECT_EQ(host->process(nullptr, out, 512), kResultOk);
    EXPECT_TRUE(allFinite(l));
}

TEST_F(ProcessingTest, ProgramChangeRequests)
{
    start();
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    // Normalized steps of 1/127: programs 0, 5 and 127.
    for (double value : {0.0, 5.0 / 127.0, 1.0})
    {
        host->parameterChanges().add(20000, 10, value);
        EXPECT_EQ(host->process(nullptr, out, 512), kResultOk);
    }
    // Each call overwrites the buffers, so this looks at the last request's block only.
    EXPECT_TRUE(allFinite(l));
    EXPECT_GT(host->controller()->getParameterCount(), 0);
}

TEST_F(ProcessingTest, TwoInstancesInOneModule)
{
    // Both instances live in the same loaded module and so share its static data.
    KvTestHost second(module);
    std::string error;
    ASSERT_TRUE(second.create(error)) << error;
    start();
    ASSERT_TRUE(second.setup(44100.0, 128));
    ASSERT_TRUE(second.setActive(true));
    std::vector<float> l(128), r(128);
    float* out[2] = {l.data(), r.data()};
    host->parameterChanges().add(2, 0, 0.9);
    EXPECT_EQ(host->process(nullptr, out, 128), kResultOk);
    EXPECT_EQ(second.process(nullptr, out, 128), kResultOk);
    // The first instance is still active here and must go on processing after the second is gone.
    second.destroy();
    EXPECT_EQ(host->process(nullptr, out, 128), kResultOk);
}
