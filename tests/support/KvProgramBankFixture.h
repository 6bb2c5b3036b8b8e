#pragma once
// A plug-in instance in the test host (48 kHz, 256-sample blocks, active), built after
// its content folder holds a "Midi Programs" bank of four presets, p0 to p3, told apart
// by their swing: the core scans the bank when it is built.

#include "support/KvContentFolder.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class KvProgramBankFixture : public ::testing::Test
{
protected:
    /// The swing of program p.
    static constexpr float kSwings[4] = {0.1f, 0.2f, 0.3f, 0.4f};

    void SetUp() override
    {
        for (int i = 0; i < 4; ++i)
            folder.writePreset("Presets/Midi Programs/p" + std::to_string(i) + ".kvpt", kSwings[i]);
        factory = kvGetPluginFactory();
        host = std::make_unique<KvTestHost>(factory);
        std::string error;
        ASSERT_TRUE(host->create(error)) << error;
        ASSERT_TRUE(host->setup(48000.0, 256));
        ASSERT_TRUE(host->setActive(true));
    }
    void TearDown() override
    {
        host.reset();
        factory->release();
    }
    KvUniClient* core() const
    {
        return static_cast<KvVST3WrapperComponent*>(host->component())->getCore();
    }

    KvContentFolder folder;
    Steinberg::IPluginFactory* factory = nullptr;
    std::unique_ptr<KvTestHost> host;
};
