// The drawing editor on a fake run loop with a headless window: its tick drives
// the frame's idle pass, a tick never re-enters itself, and taking the run loop
// back leaves nothing registered.
#include "core/base/KvBaseLibrary.h"
#include "gui/KvControl.h"
#include "gui/KvFrame.h"
#include "gui/KvGuiEditor.h"

#include "support/KvFakeRunLoop.h"
#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

namespace
{
class Counter : public KvControl
{
public:
    Counter(KvFrame* f, KvFakeRunLoop& loop)
        : KvControl(CRect(0, 0, 10, 10), nullptr, 0, f), loop(loop)
    {
    }
    void onIdle(int32_t arg) override
    {
        ++idles;
        // A modal loop inside a handler pumps the host's run loop.
        if (pumpInside) loop.advance(100);
        KvControl::onIdle(arg);
    }
    KvFakeRunLoop& loop;
    int idles = 0;
    bool pumpInside = false;
};

class Editor : public KvGuiEditor
{
public:
    Editor(KvFakeRunLoop& loop) : KvGuiEditor(nullptr, 200, 100), loop(loop) {}
    void buildFrame(KvFrame* f) override
    {
        counter = new Counter(f, loop);
        f->addView(counter);
    }
    KvFakeRunLoop& loop;
    Counter* counter = nullptr;
};
} // namespace

TEST(KvGuiEditor, TicksDriveTheFrameAndNeverReenter)
{
    kvUseBundleFonts();
    markBaseLibraryInitialised(); // as under the adapter: the timer runs from construction
    KvFakeRunLoop loop;
    Editor editor(loop);
    EXPECT_TRUE(editor.getTimer().isRunning());
    EXPECT_TRUE(loop.empty()); // pending until a run loop is handed over
    editor.setRunLoop(&loop);
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(loop.timers[0].interval, 25u);
    loop.advance(100); // no window yet: the ticks do nothing
    ASSERT_TRUE(editor.openWith(std::make_unique<KvHeadlessWindow>()));
    const int opened = editor.counter->idles;
    loop.advance(100);
    EXPECT_EQ(editor.counter->idles, opened + 4);

    editor.counter->pumpInside = true;
    loop.advance(25);
    editor.counter->pumpInside = false;
    EXPECT_EQ(editor.counter->idles, opened + 5); // the nested ticks were skipped

    ERect* rect = nullptr;
    ASSERT_TRUE(editor.getRect(&rect));
    EXPECT_EQ(rect->right - rect->left, 200);
    EXPECT_EQ(rect->bottom - rect->top, 100);

    editor.close();
    EXPECT_FALSE(editor.isOpen());
    loop.advance(100);
    editor.setRunLoop(nullptr);
    EXPECT_TRUE(loop.empty());
}

TEST(KvGuiEditor, OpeningOnX11NeedsARunLoopAndAParent)
{
    KvFakeRunLoop loop;
    Editor editor(loop);
    EXPECT_FALSE(editor.open(nullptr));
    EXPECT_FALSE(editor.isOpen());
}
