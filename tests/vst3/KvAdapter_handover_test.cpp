// The adapter's threads meeting: the host's audio thread processes while its
// UI thread saves and restores the state and reads parameters, and a loader
// thread asks for a display refresh. Run under ThreadSanitizer in CI.
#include "tools/KvTestHost.h"
#include "support/KvBundleFixture.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"

#include <gtest/gtest.h>

#include <atomic>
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
        AEffect* aeffect =
            static_cast<KvVST3WrapperComponent*>(host.component())->getCore()->getAeffect();

        std::atomic<bool> uiDone{false};
        std::atomic<int> blocks{0};
        std::thread audio(
            [&]
            {
                std::vector<float> l(128), r(128);
                float* out[2] = {l.data(), r.data()};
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
        for (int i = 0; i < 20; ++i)
        {
            std::vector<uint8_t> now;
            host.getState(now);
            host.setState(saved);
            host.controller()->getParameterCount();
            host.controller()->getParamNormalized(10000);
        }
        loader.join();
        uiDone = true;
        audio.join();
        EXPECT_GE(blocks.load(), 50);
        host.destroy();
    }
    factory->release();
}
