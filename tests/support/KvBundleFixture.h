#pragma once
// Loads the built bundle (PT_BINARY_DIR/Parvatone2.vst3) through our test host,
// as a DAW does, with a private HOME so the plug-in's settings stay apart.
#include "tools/KvTestHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

inline std::string builtBundlePath()
{
    const char* dir = std::getenv("PT_BINARY_DIR");
    return std::string(dir ? dir : ".") + "/Parvatone2.vst3";
}

inline void usePrivateHome()
{
    static bool done = false;
    if (done) return;
    done = true;
    char pattern[] = "/tmp/pt-vst3-home-XXXXXX";
    if (const char* root = mkdtemp(pattern))
    {
        setenv("HOME", root, 1);
        setenv("XDG_CONFIG_HOME", (std::string(root) + "/.config").c_str(), 1);
    }
}

class BundleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrivateHome();
        std::string error;
        ASSERT_TRUE(module.load(builtBundlePath(), error)) << error;
        host = std::make_unique<KvTestHost>(module);
        ASSERT_TRUE(host->create(error)) << error;
    }
    void TearDown() override
    {
        host.reset();
        module.unload();
    }

    // Stereo set-up and activation at the given rate and largest block.
    void start(double rate = 48000.0, Steinberg::int32 block = 512)
    {
        ASSERT_TRUE(host->setup(rate, block));
        ASSERT_TRUE(host->setActive(true));
    }

    KvPluginModule module;
    std::unique_ptr<KvTestHost> host;
};
