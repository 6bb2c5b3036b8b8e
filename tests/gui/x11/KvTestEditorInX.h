#pragma once
// A test editor of the caller's kind, made by the bundle's factory and attached to the
// test host's window on a private Xvfb, as a DAW attaches the view; input goes through
// xdotool. Derived fixtures call open() from SetUp with their editor's maker.
#include "KvTestEditor.h"

#include "core/client/KvEditorFactory.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"

#include "support/KvGuiHarness.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

template <class Editor> class KvTestEditorInX : public ::testing::Test
{
protected:
    // A 1024 x 640 editor; wrap the call in ASSERT_NO_FATAL_FAILURE.
    void open(KvEditorFactory make)
    {
        kvUseBundleFonts();
        std::string error;
        ASSERT_TRUE(xvfb.start(error)) << error;
        previous = setEditorFactory(make);
        factory = kvGetPluginFactory();
        KvTestEditor::width = 1024;
        KvTestEditor::height = 640;
        plugin = std::make_unique<KvTestHost>(factory);
        ASSERT_TRUE(plugin->create(error)) << error;
        ASSERT_FALSE(KvTestEditor::made.empty());
        editor = static_cast<Editor*>(KvTestEditor::made.back());
        host = std::make_unique<KvEditorHost>(KvEditorHost::Options{});
        ASSERT_TRUE(host->open(error)) << error;
        ASSERT_EQ(host->attach(plugin->controller(), error), Steinberg::kResultOk) << error;
        host->run(150);
        ASSERT_TRUE(editor->isOpen());
    }
    void TearDown() override
    {
        host.reset();
        plugin.reset();
        if (factory) factory->release();
        setEditorFactory(previous);
        KvTestEditor::width = 2048;
        KvTestEditor::height = 1440;
    }
    // Real input, then the host's loop long enough for it to arrive and be drawn.
    void input(const std::vector<std::string>& args, int ms = 150)
    {
        ASSERT_TRUE(kvXdotool(args));
        host->run(ms);
    }
    KvFrame* frame() { return editor->getFrame(); }

    KvXvfb xvfb;
    KvEditorFactory previous = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    std::unique_ptr<KvTestHost> plugin;
    std::unique_ptr<KvEditorHost> host;
    Editor* editor = nullptr;
};
