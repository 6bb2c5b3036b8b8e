#pragma once
// One plug-in instance in the test host through the module's own factory, linked into
// the test rather than loaded from the bundle, so a test can reach the core behind
// the component. Released in reverse order: the host's instance, then the factory.

#include "support/KvBundleFixture.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class KvInProcessTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        usePrivateHome();
        createInstance();
    }
    void TearDown() override
    {
        host.reset();
        factory->release();
    }
    /// For a SetUp that prepares the home or the editor factory first.
    void createInstance()
    {
        factory = kvGetPluginFactory();
        host = std::make_unique<KvTestHost>(factory);
        std::string error;
        ASSERT_TRUE(host->create(error)) << error;
    }
    KvVST3WrapperComponent* component() const
    {
        return static_cast<KvVST3WrapperComponent*>(host->component());
    }

    Steinberg::IPluginFactory* factory = nullptr;
    std::unique_ptr<KvTestHost> host;
};
