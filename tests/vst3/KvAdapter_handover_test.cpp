// The adapter's threads meeting: the host's audio thread processes while its
// UI thread saves and restores the state and reads parameters, and a loader
// thread asks for a display refresh. Run under ThreadSanitizer in CI.
#include "support/KvBundleFixture.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"

#include "core/sequencer/PtPatternEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace Steinberg;

TEST(KvAdapterHandOver, ProcessWhileTheUiThreadSavesAndRestores)
{
    usePrivateHome();
    IPluginFactory* factory = kvGetPluginFactory();
    {
        KvTestHost host(factory);
        std::string error;
        ASSERT_TRUE(host.create(error)) << error;
        ASSERT_TRUE(host.setup(48000.0, 128));
        ASSERT_TRUE(host.setActive(true));
        std::vector<uint8_t> saved;
        ASSERT_TRUE(host.getState(saved));
        // Fetched before the threads start, so the loader thread needs only this pointer and never
        // goes through the host object.
        AEffect* aeffect =
            static_cast<KvVST3WrapperComponent*>(host.component())->getCore()->getAeffect();

        std::atomic<bool> uiDone{false};
        std::atomic<int> blocks{0};
        std::thread audio(
            [&]
            {
                std::vector<float> l(128), r(128);
                float* out[2] = {l.data(), r.data()};
                // Both conditions must fall: the loop runs until the UI thread is done and at
                // least 50 blocks are through. If the 20 save and restore rounds end after 12
                // blocks, 38 more still follow.
                while (!uiDone.load() || blocks.load() < 50)
                {
                    host.parameterChanges().add(1, 0, (blocks.load() % 10) / 10.0);
                    host.events().addNoteOn(blocks.load() % 128, 60, 1.0f);
                    host.process(nullptr, out, 128);
                    blocks.fetch_add(1);
                }
            });
        std::thread loader(
            [&]
            {
                for (int i = 0; i < 20; ++i)
                    wrapperHostCallback(aeffect, 42, 0, 0, nullptr, 0);
            });
        // The results are not looked at here; the rounds exist to make the calls meet the running
        // audio thread. The test below checks what a restore leaves behind.
        for (int i = 0; i < 20; ++i)
        {
            std::vector<uint8_t> now;
            host.getState(now);
            host.setState(saved);
            host.controller()->getParameterCount();
            host.controller()->getParamNormalized(10000);
        }
        // The loader ends while audio still runs, so all its calls fall beside processing. The
        // audio thread must be joined before destroy(), because its lambda uses the host by
        // reference.
        loader.join();
        uiDone = true;
        audio.join();
        EXPECT_GE(blocks.load(), 50);
        host.destroy();
    }
    // The inner scope has ended the host by now, so the factory reference goes last.
    factory->release();
}

TEST(KvAdapterHandOver, StateLoadsRacingHostParameterChangesEndConsistent)
{
    usePrivateHome();
    IPluginFactory* factory = kvGetPluginFactory();
    {
        KvTestHost host(factory);
        std::string error;
        ASSERT_TRUE(host.create(error)) << error;
        ASSERT_TRUE(host.setup(48000.0, 64));
        ASSERT_TRUE(host.setActive(true));
        KvUniClient& core = *static_cast<KvVST3WrapperComponent*>(host.component())->getCore();
        // Written straight into the engine while no other thread runs. The state saved below
        // carries swing 0.75 and pattern 7, which the last checks look for.
        core.patternEngine->swing = 0.75f;
        core.patternEngine->selectPattern(7);
        core.mirrorParameterValues();
        std::vector<uint8_t> saved;
        ASSERT_TRUE(host.getState(saved));

        std::atomic<bool> stop{false};
        std::thread audio(
            [&]
            {
                std::vector<float> l(64), r(64);
                float* out[2] = {l.data(), r.data()};
                // The three cycles of 10, 12 and 7 blocks keep shifting against each other. Swing
                // moves in tenths and so never hits 0.75: finding that value at the end proves it
                // came from the state.
                for (int b = 0; !stop.load(); ++b)
                {
                    host.parameterChanges().add(2, 0, (b % 10) / 10.0); // Swing
                    host.parameterChanges().add(3, 0, (b % 12) / 12.0); // Pattern
                    host.parameterChanges().add(5, 0, (b % 7) / 7.0);   // a lane parameter
                    // Blocks 0, 3, 6 and so on have no samples, as when a host only delivers
                    // parameter changes; these must be taken in too.
                    host.process(nullptr, out, b % 3 == 0 ? 0 : 64);
                }
            });
        for (int i = 0; i < 30; ++i)
            ASSERT_EQ(host.setState(saved), kResultOk);
        stop = true;
        audio.join();

        // Whatever won, the model and the host values agree; a change that waited for
        // the load lands in the next block.
        std::vector<float> l(64), r(64);
        float* out[2] = {l.data(), r.data()};
        host.process(nullptr, out, 64);
        EXPECT_FLOAT_EQ(core.patternEngine->swing, core.getParameter(2));
        // Turns the host value into one of 12 patterns by rounding to the nearest: 8/12 gives 7.33
        // + 0.5 = 7.83, cut to 7.
        EXPECT_EQ(core.patternEngine->currentPattern,
                  int(std::trunc(core.getParameter(3) * 11.0f + 0.5f)));

        // The last word is the state's: the core and the controller show it.
        ASSERT_EQ(host.setState(saved), kResultOk);
        // No change is queued between the restore and this block, so nothing may move the values
        // away from the saved ones.
        host.process(nullptr, out, 64);
        EXPECT_FLOAT_EQ(core.patternEngine->swing, 0.75f);
        EXPECT_FLOAT_EQ(core.getParameter(2), 0.75f);
        EXPECT_EQ(core.patternEngine->currentPattern, 7);
        EXPECT_FLOAT_EQ(float(host.controller()->getParamNormalized(2)), 0.75f);
        EXPECT_FLOAT_EQ(float(host.controller()->getParamNormalized(3)),
                        PtPatternEngine::patternHostValue(7));
        host.destroy();
    }
    factory->release();
}
