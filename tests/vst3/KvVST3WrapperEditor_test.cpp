// The host view around the core's editor, with a recording editor installed
// through the core's editor factory and a host frame that answers resize
// requests by calling onSize back at once, as some hosts do.
#include "core/client/KvEditorFactory.h"
#include "core/plugin/KvKeyCodes.h"
#include "platform/KvMessages.h"
#include "platform/KvSpawn.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditController.h"

#include "support/KvBundleFixture.h"
#include "support/KvInProcessFixture.h"
#include "tools/KvTestHost.h"

#include "pluginterfaces/gui/iplugview.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
class RecordingEditor : public AEffEditor
{
public:
    AudioEffect* getEffect() override { return nullptr; }
    bool getRect(ERect** out) override
    {
        *out = &rect;
        return true;
    }
    bool open(void*) override { return opened = true; }
    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void idle() override {}
    bool onKeyDown(VstKeyCode& key) override
    {
        keys.push_back(key);
        return key.character == 'a';
    }
    bool onKeyUp(VstKeyCode& key) override
    {
        keys.push_back(key);
        return false;
    }

    ERect rect{10, 20, 10 + 1440, 20 + 2048};
    bool opened = false;
    std::vector<VstKeyCode> keys;
};

RecordingEditor* lastEditor = nullptr;

AEffEditor* makeRecordingEditor(KvUniClient*)
{
    lastEditor = new RecordingEditor;
    return lastEditor;
}

class EchoFrame : public IPlugFrame, public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IPlugFrame)
        QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
        QUERY_INTERFACE(iid, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
        *obj = nullptr;
        return kNoInterface;
    }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override
    {
        return kResultFalse;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override
    {
        return kResultFalse;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) override
    {
        timer = handler;
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
    {
        if (handler == timer) timer = nullptr;
        return kResultOk;
    }
    Linux::ITimerHandler* timer = nullptr;
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        ++requests;
        sizes.push_back(*size);
        view->onSize(size); // the host answers at once
        return kResultOk;
    }
    int requests = 0;
    std::vector<ViewRect> sizes;
};

class EditorViewTest : public KvInProcessTest
{
protected:
    void SetUp() override
    {
        usePrivateHome();
        previous = setEditorFactory(makeRecordingEditor);
        ASSERT_NO_FATAL_FAILURE(createInstance());
        editor = lastEditor;
        ASSERT_NE(editor, nullptr);
    }
    void TearDown() override
    {
        KvInProcessTest::TearDown();
        setEditorFactory(previous);
    }

    KvEditorFactory previous = nullptr;
    RecordingEditor* editor = nullptr;
};
} // namespace

TEST_F(EditorViewTest, SizeAttachAndTheResizeGuard)
{
    IPlugView* view = host->controller()->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ViewRect size;
    ASSERT_EQ(view->getSize(&size), kResultOk);
    EXPECT_EQ(size.getWidth(), 2048);
    EXPECT_EQ(size.getHeight(), 1440);
    EXPECT_EQ(size.left, 0);
    EXPECT_EQ(view->getSize(nullptr), kResultFalse);

    EchoFrame frame;
    view->setFrame(&frame);
    int parent = 0;
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_TRUE(editor->isOpen());
    EXPECT_EQ(frame.requests, 1); // the echo did not start a second request

    // While the editor is open no second view is made.
    EXPECT_EQ(host->controller()->createView(ViewType::kEditor), nullptr);

    // A host's other size is answered by one request for the editor's size.
    ViewRect other(0, 0, 300, 200);
    EXPECT_EQ(view->onSize(&other), kResultOk);
    EXPECT_EQ(frame.requests, 2);
    for (const ViewRect& r : frame.sizes)
    {
        EXPECT_EQ(r.getWidth(), 2048);
        EXPECT_EQ(r.getHeight(), 1440);
    }
    // The core's own size request goes through the same guard.
    auto* aeffect =
        static_cast<KvVST3WrapperComponent*>(host->component())->getCore()->getAeffect();
    EXPECT_EQ(wrapperHostCallback(aeffect, 15, 2048, 1440, nullptr, 0), 1);
    EXPECT_EQ(frame.requests, 3);

    // Work posted from another thread is done at the run loop's next tick.
    const size_t before = host->record().restartFlags.size();
    std::thread([&] { wrapperHostCallback(aeffect, 42, 0, 0, nullptr, 0); }).join();
    EXPECT_EQ(host->record().restartFlags.size(), before);
    ASSERT_NE(frame.timer, nullptr);
    frame.timer->onTimer();
    ASSERT_EQ(host->record().restartFlags.size(), before + 1);
    EXPECT_EQ(host->record().restartFlags.back(), 0x14);

    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(frame.timer, nullptr);
    EXPECT_FALSE(editor->isOpen());
    view->setFrame(nullptr);
    view->release();
    IPlugView* again = host->controller()->createView(ViewType::kEditor);
    ASSERT_NE(again, nullptr);
    again->release();
}

TEST_F(EditorViewTest, KeysPassUnchanged)
{
    IPlugView* view = host->controller()->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->onKeyDown(u'a', KvKeyCodes::KEY_LEFT, KvKeyCodes::kShiftKey), kResultOk);
    EXPECT_EQ(view->onKeyDown(u'b', KvKeyCodes::KEY_PAGEDOWN, KvKeyCodes::kControlKey),
              kResultFalse);
    EXPECT_EQ(view->onKeyUp(0x00e9, KvKeyCodes::KEY_NUMPAD0, 0x0102), kResultFalse);
    ASSERT_EQ(editor->keys.size(), 3u);
    EXPECT_EQ(editor->keys[0].character, 0x61);
    EXPECT_EQ(editor->keys[0].virt, 11);
    EXPECT_EQ(editor->keys[0].modifier, 1);
    EXPECT_EQ(editor->keys[1].virt, 16);
    EXPECT_EQ(editor->keys[1].modifier, 8);
    EXPECT_EQ(editor->keys[2].character, 0xe9);
    EXPECT_EQ(editor->keys[2].virt, 24);
    EXPECT_EQ(editor->keys[2].modifier, 2); // the low byte only
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
    view->release();
}

namespace
{
// A zenity that never exits, first on PATH, with a display named: a call that waited
// for it would never return. Each start writes its process id.
class HangingZenity
{
public:
    HangingZenity()
    {
        folder = std::filesystem::temp_directory_path() /
                 ("pt-hanging-zenity-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        pids = folder / "pids";
        const auto script = folder / "zenity";
        std::ofstream(script) << "#!/bin/sh\necho $$ >> '" << pids.string()
                              << "'\nexec sleep 600\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        keep("PATH", folder.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : ""));
        keep("DISPLAY", ":97");
    }
    ~HangingZenity()
    {
        endAll();
        for (const auto& [name, value] : kept)
            value.first ? ::setenv(name.c_str(), value.second.c_str(), 1)
                        : ::unsetenv(name.c_str());
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
    std::vector<pid_t> started() const
    {
        std::vector<pid_t> out;
        std::ifstream in(pids);
        for (pid_t pid; in >> pid;)
            out.push_back(pid);
        return out;
    }
    /// Ends every stand-in started so far; true when there was one.
    bool endAll()
    {
        const auto all = started();
        for (pid_t pid : all)
            ::kill(pid, SIGKILL);
        for (int i = 0; i < 50 && !all.empty(); ++i)
        {
            kvReapChildren();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::error_code error;
        std::filesystem::remove(pids, error);
        return !all.empty();
    }

private:
    void keep(const std::string& name, const std::string& value)
    {
        const char* old = std::getenv(name.c_str());
        kept.emplace_back(name, std::make_pair(old != nullptr, old ? std::string(old) : ""));
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::filesystem::path folder, pids;
    std::vector<std::pair<std::string, std::pair<bool, std::string>>> kept;
};

// Runs what on this thread; a watchdog ends the stand-ins if it has not returned in
// 20 s, so a call that waits fails the test instead of hanging it. True when what
// returned by itself.
template <class F> bool returnsWithoutWaiting(HangingZenity& zenity, F what)
{
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::atomic<bool> rescued{false};
    std::thread watchdog(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!wake.wait_for(lock, std::chrono::seconds(20), [&] { return done; }))
                rescued = zenity.endAll();
        });
    what();
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    wake.notify_all();
    watchdog.join();
    return !rescued;
}
} // namespace

TEST_F(EditorViewTest, TheHostsUiThreadNeverWaitsForANoticeOrAQuestion)
{
    HangingZenity zenity;
    auto notifyAndAsk = [&](const char* when)
    {
        SCOPED_TRACE(when);
        int later = -1;
        bool asked = true;
        EXPECT_TRUE(returnsWithoutWaiting(zenity,
                                          [&]
                                          {
                                              EXPECT_EQ(showMessage("A notice."), 1);
                                              asked = askYesNo("%s", "A question?");
                                              askYesNoThen([&](bool yes) { later = yes; }, "%s",
                                                           "Another question?");
                                          }));
        EXPECT_FALSE(asked); // the quiet answer, at once
        EXPECT_EQ(later, 0);
        // The notice was shown by the stand-in, which still runs; questions start none.
        for (int i = 0; i < 500 && zenity.started().empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(zenity.started().size(), 1u);
        zenity.endAll();
    };
    // The controller was initialized on this thread, as a host does on its UI thread.
    notifyAndAsk("after the controller's initialize");

    // The view's attach marks it as well (a host that made the controller elsewhere).
    forgetMessageUiThread();
    IPlugView* view = host->controller()->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EchoFrame frame;
    view->setFrame(&frame);
    int parent = 0;
    ASSERT_EQ(view->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultOk);
    notifyAndAsk("after the view's attach");
    EXPECT_EQ(view->removed(), kResultOk);
    view->setFrame(nullptr);
    view->release();
    forgetMessageUiThread();
}
