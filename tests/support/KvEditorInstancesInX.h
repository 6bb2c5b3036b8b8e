#pragma once
// Plug-in instances made by the bundle's factory, each with its view attached to its own
// test host window on a private Xvfb, as a DAW attaches them. Editor is the editor kind
// the factory installs; it lists the editors made in Editor::made.
#include "core/client/KvEditorFactory.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"

#include "support/KvGuiHarness.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

template <class Editor> class KvEditorInstancesInX : public ::testing::Test
{
protected:
    // Wrap the call in ASSERT_NO_FATAL_FAILURE.
    void start(KvEditorFactory make)
    {
        kvUseBundleFonts();
        std::string error;
        ASSERT_TRUE(xvfb.start(error)) << error;
        ASSERT_TRUE(kvXdotool({"version"})) << "xdotool is missing (tools/install-deps.sh)";
        previous = setEditorFactory(make);
        factory = kvGetPluginFactory();
    }
    void TearDown() override
    {
        if (factory) factory->release();
        setEditorFactory(previous);
    }

    // A plug-in instance with its view attached; false (with a failure) if not.
    struct Instance
    {
        std::unique_ptr<KvTestHost> plugin;
        std::unique_ptr<KvEditorHost> host;
        Editor* editor = nullptr;
    };
    bool attach(Instance& in, KvEditorHost::Options options = {})
    {
        std::string error;
        in.plugin = std::make_unique<KvTestHost>(factory);
        EXPECT_TRUE(in.plugin->create(error)) << error;
        in.editor = Editor::made.empty() ? nullptr : Editor::made.back();
        in.host = std::make_unique<KvEditorHost>(options);
        EXPECT_TRUE(in.host->open(error)) << error;
        const Steinberg::tresult r = in.host->attach(in.plugin->controller(), error);
        EXPECT_EQ(r, Steinberg::kResultOk) << error;
        in.host->run(150);
        return r == Steinberg::kResultOk && in.editor && in.editor->isOpen();
    }

    KvXvfb xvfb;
    KvEditorFactory previous = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
};
