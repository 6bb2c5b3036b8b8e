#pragma once
// A panel test's fixture: the product's editor opened headless on a fresh instance as a
// host opens it, in a home of its own, with the bundle's fonts and a recording sink in
// place of the editor's message panel and of the desktop's.

#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "effects/PtEffectFactory.h"
#include "gui/base/KvHeadlessWindow.h"
#include "platform/KvMessages.h"
#include "views/KvUniClientEditor.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <memory>

class KvHeadlessEditorTest : public ::testing::Test
{
protected:
    /// factory: how the core makes the editor (the product's by default).
    explicit KvHeadlessEditorTest(KvEditorFactory factory = kvMakeUniClientEditor)
        : factory(factory)
    {
    }
    void SetUp() override
    {
        kvUseBundleFonts();
        setMessageSink(&messages);
        previous = setEditorFactory(factory);
    }
    void TearDown() override
    {
        client.reset();
        setEditorMessageSink(nullptr);
        setEditorFactory(previous);
        setMessageSink(nullptr);
    }

    /// A fresh instance with its editor open; the one before closes its editor first.
    /// Call through ASSERT_NO_FATAL_FAILURE.
    void openFreshEditor()
    {
        if (client) client->getEditor()->close();
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->openOn(std::make_unique<KvHeadlessWindow>()));
        setEditorMessageSink(&messages);
    }

    KvTempHome home;
    KvRecordingMessageSink messages;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;

private:
    KvEditorFactory factory;
    KvEditorFactory previous = nullptr;
};
