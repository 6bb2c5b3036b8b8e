// The bundle loaded and unloaded again and again in one process, as hosts that
// scan or close projects do: each round starts clean and leaves nothing behind
// (the sanitizer builds report what an unload left on the heap).
#include "support/KvBundleFixture.h"

#include <dlfcn.h>

using namespace Steinberg;
using namespace Steinberg::Vst;

TEST(ModuleReload, EveryRoundWorksAndTheModuleIsUnmapped)
{
    usePrivateHome();
    const std::string so = KvPluginModule::binaryPath(builtBundlePath());
    std::vector<uint8_t> firstState;
    for (int round = 0; round < 3; ++round)
    {
        KvPluginModule module;
        std::string error;
        ASSERT_TRUE(module.load(builtBundlePath(), error)) << error;
        {
            KvTestHost host(module);
            ASSERT_TRUE(host.create(error)) << error;
            ASSERT_TRUE(host.setup(44100.0, 128));
            ASSERT_TRUE(host.setActive(true));
            std::vector<float> l(128, 0.25f), r(128, -0.25f);
            const float* in[2] = {l.data(), r.data()};
            std::vector<float> ol(128), orr(128);
            float* out[2] = {ol.data(), orr.data()};
            EXPECT_EQ(host.process(in, out, 128), kResultOk) << round;
            std::vector<uint8_t> state;
            ASSERT_TRUE(host.getState(state)) << round;
            // A fresh module makes the same fresh plug-in.
            if (round == 0)
                firstState = state;
            else
                EXPECT_EQ(state, firstState) << round;
        }
        module.unload();
        // Nobody else holds it: the unload really unmapped the module.
        EXPECT_EQ(dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << round;
    }
}
