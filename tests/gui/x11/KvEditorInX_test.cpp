// The editor in a real X server, as a DAW shows it: our test host creates the view
// through the real adapter (the plug-in linked in), gives it a parent window and a
// run loop, and real input arrives from xdotool.
#include "KvTestEditor.h"

#include "core/client/KvEditorFactory.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvX11Window.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"

#include "support/KvEditorInstancesInX.h"
#include "support/KvFakeRunLoop.h"
#include "support/KvGuiHarness.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

using namespace Steinberg;

namespace
{
class EditorInX : public KvEditorInstancesInX<KvTestEditor>
{
protected:
    void SetUp() override
    {
        // A fatal failure inside start would only leave start itself; the macro makes SetUp stop
        // as well.
        ASSERT_NO_FATAL_FAILURE(start(kvMakeTestEditor));
        // The size is static and shared by all test editors, so it is set anew for each test. A
        // test that wants another size changes it before attaching.
        KvTestEditor::width = 2048;
        KvTestEditor::height = 1440;
    }

    // Sends input, then lets the run loop deliver it.
    void input(Instance& in, const std::vector<std::string>& args)
    {
        ASSERT_TRUE(kvXdotool(args));
        in.host->run(120);
    }
};

// A play marker: a bar that moves on every tick and counts its draws.
class MovingMarker : public CView
{
public:
    MovingMarker() : CView(CRect(600, 400, 606, 700)) {}
    void draw(CDrawContext* c) override
    {
        ++draws;
        c->setFillColor(CColor{0xFF, 0x40, 0x20, 255});
        c->drawRect(getViewSize(), KvDrawStyle::Filled);
    }
    void tick()
    {
        // Called while the view still has its old rectangle, so the place it leaves is repainted
        // too.
        invalid();
        CRect r = getViewSize();
        r.offset(8, 0);
        setViewSize(r);
    }
    // Lets a test tell whether the view was drawn at all, which the picture alone would not show.
    int draws = 0;
};

// Filters the log for any kind of event, not just presses. The records are copies, so they remain
// usable after the log is cleared.
std::vector<KvInputRecord> presses(const std::vector<KvInputRecord>& log, const char* what)
{
    std::vector<KvInputRecord> out;
    for (const auto& r : log)
        if (r.what == what) out.push_back(r);
    return out;
}
} // namespace

TEST_F(EditorInX, ClicksDragsWheelAndKeysReachTheControls)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    // A reference into the editor's own pad, so it follows new events and must not be used once
    // the editor is gone.
    auto& log = in.editor->pad->log;

    input(in, {"mousemove", "150", "160"});
    input(in, {"click", "1"});
    ASSERT_EQ(presses(log, "down").size(), 1u);
    EXPECT_EQ(presses(log, "down")[0].x, 150);
    EXPECT_EQ(presses(log, "down")[0].y, 160);
    EXPECT_EQ(presses(log, "down")[0].buttons, kLButton);
    EXPECT_EQ(presses(log, "down")[0].index, 0);
    ASSERT_EQ(presses(log, "up").size(), 1u);

    // Cleared before each step, so the counts below belong to that step alone.
    log.clear();
    input(in, {"click", "3"});
    ASSERT_EQ(presses(log, "down").size(), 1u);
    EXPECT_EQ(presses(log, "down")[0].buttons, kRButton);

    // A quick second click is a double click; the implicit grab keeps a drag with
    // the pad even outside it.
    log.clear();
    // The pause separates this from the click before it, which would otherwise pair with the first
    // of these two. The 80 between the clicks is well within the limit for a double click.
    input(in, {"sleep", "0.5", "click", "--repeat", "2", "--delay", "80", "1"});
    auto downs = presses(log, "down");
    ASSERT_EQ(downs.size(), 2u);
    EXPECT_EQ(downs[0].buttons, kLButton);
    EXPECT_EQ(downs[1].buttons, kLButton | kDoubleClick);

    log.clear();
    // One chain of commands, so the button stays down during the move and goes up at the new
    // place.
    input(in, {"sleep", "0.5", "mousedown", "1", "mousemove", "700", "500", "mouseup", "1"});
    auto moves = presses(log, "move");
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().x, 700);
    EXPECT_EQ(moves.back().y, 500);
    // Masked, because only the held left button matters here, not other bits that may be set.
    EXPECT_EQ(moves.back().buttons & kLButton, kLButton);
    ASSERT_EQ(presses(log, "up").size(), 1u);
    EXPECT_EQ(presses(log, "up")[0].x, 700);

    log.clear();
    // The drag left the pointer at 700, 500, so it first returns to the pad.
    input(in, {"sleep", "0.5", "mousemove", "150", "160", "keydown", "shift", "click", "1", "keyup",
               "shift"});
    ASSERT_FALSE(presses(log, "down").empty());
    EXPECT_EQ(presses(log, "down")[0].buttons, kLButton | kShift);

    log.clear();
    // Buttons 4 and 5 are one wheel step up and one down.
    input(in, {"click", "4", "click", "5"});
    auto wheels = presses(log, "wheel");
    ASSERT_EQ(wheels.size(), 2u);
    EXPECT_EQ(wheels[0].distance, 1.0f);
    EXPECT_EQ(wheels[1].distance, -1.0f);
    EXPECT_EQ(wheels[0].x, 150);

    log.clear();
    input(in, {"key", "a", "key", "Left", "key", "ctrl+KP_Add"});
    auto keys = presses(log, "key");
    // Three, although control was pressed as well: a modifier shows up only in the modifier field
    // of the key it goes with.
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key.character, 'a');
    EXPECT_EQ(keys[1].key.virt, 11);
    EXPECT_EQ(keys[2].key.virt, 35);
    EXPECT_EQ(keys[2].key.modifier, 8);
    EXPECT_EQ(presses(log, "keyup").size(), 3u);
    in.host->remove();
}

TEST_F(EditorInX, TheWindowShowsTheHeadlessRenderPixelForPixel)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    // Gives the first drawing time to reach the X server before the capture.
    in.host->run(200);
    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    ASSERT_TRUE(in.host->capture(shot, w, h));
    ASSERT_EQ(w, 2048);
    ASSERT_EQ(h, 1440);
    in.host->screenshot(kvArtefactPath("editor-in-xvfb.png"));

    // The same editor class, opened on a headless window without a host or a run loop. Its back
    // buffer is the reference for what the X window shows.
    KvTestEditor headless(nullptr);
    ASSERT_TRUE(headless.openWith(std::make_unique<KvHeadlessWindow>()));
    COffscreenContext* buffer = headless.getFrame()->getBackBuffer();
    buffer->writePng(kvArtefactPath("editor-headless.png"));
    // Only the lower 24 bits are compared, since the buffer's top byte is alpha and the captured
    // words hold colour alone.
    int differing = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if ((buffer->pixel(x, y) & 0xFFFFFF) != shot[size_t(y) * size_t(w) + size_t(x)])
                ++differing;
    EXPECT_EQ(differing, 0);
    headless.close();
    in.host->remove();
}

TEST_F(EditorInX, RemovedLeavesNoHandlerWindowOrConnection)
{
    Instance in;
    // Counted before attaching, so descriptors that the fixture already holds do not matter.
    const int descriptors = kvOpenDescriptors();
    ASSERT_TRUE(attach(in));
    // Checked while attached, so the zero counts after the removal mean that something was really
    // given back.
    EXPECT_EQ(in.host->childWindows().size(), 1u);
    EXPECT_GT(in.host->runLoop().handlerCount(), 0u);
    EXPECT_GT(kvOpenDescriptors(), descriptors + 1); // the host's connection and ours
    in.host->remove();
    EXPECT_EQ(in.host->runLoop().handlerCount(), 0u);
    EXPECT_TRUE(in.host->childWindows().empty());
    EXPECT_EQ(kvOpenDescriptors(), descriptors + 1); // only the host's own is left
    EXPECT_FALSE(in.editor->isOpen());
}

TEST_F(EditorInX, TheEditorOnAFakeRunLoopGivesBackEverything)
{
    Instance in;
    in.plugin = std::make_unique<KvTestHost>(factory);
    std::string error;
    ASSERT_TRUE(in.plugin->create(error)) << error;
    KvEditorHost parent;
    ASSERT_TRUE(parent.open(error)) << error;
    // Creating the plug-in has made an editor, and the newest one is last in the list.
    KvTestEditor* editor = KvTestEditor::made.back();
    KvFakeRunLoop loop;
    // The run loop has to be in place before open, which registers the editor's event handler and
    // timer with it.
    editor->setRunLoop(&loop);
    ASSERT_TRUE(editor->open(reinterpret_cast<void*>(parent.parentWindow())));
    EXPECT_EQ(loop.events.size(), 1u);
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(loop.timers[0].interval, 25u);
    loop.advance(100);
    // A timer of 25 fires four times in 100. The fake loop moves its own clock, so the count is
    // exact and does not depend on the machine.
    EXPECT_EQ(editor->ticks, 4);
    // close comes before the run loop is taken away, as the editor needs the loop to remove its
    // handlers from it.
    editor->close();
    editor->setRunLoop(nullptr);
    EXPECT_TRUE(loop.empty());
    EXPECT_TRUE(parent.childWindows().empty());
}

TEST_F(EditorInX, WithoutARunLoopTheHostKeepsItsGenericView)
{
    Instance in;
    in.plugin = std::make_unique<KvTestHost>(factory);
    std::string error;
    ASSERT_TRUE(in.plugin->create(error)) << error;
    KvEditorHost::Options options;
    options.offerRunLoop = false;
    KvEditorHost host(options);
    ASSERT_TRUE(host.open(error));
    // Attaching is refused with kResultFalse, and the checks below make sure that the refusal
    // leaves no child window and no open editor behind.
    EXPECT_EQ(host.attach(in.plugin->controller(), error), kResultFalse);
    EXPECT_TRUE(host.childWindows().empty());
    EXPECT_FALSE(KvTestEditor::made.back()->isOpen());
}

TEST_F(EditorInX, HostsThatAnswerTheSizeLater)
{
    Instance in;
    KvEditorHost::Options options;
    options.answerSizeLater = true;
    ASSERT_TRUE(attach(in, options));
    in.host->run(100);
    // At least one request must be made, or the late answer would not have been tested.
    EXPECT_GE(in.host->resizeRequests(), 1);
    EXPECT_LE(in.host->resizeRequests(), 2); // the answer starts no new request
    in.host->remove();
}

TEST_F(EditorInX, TwentyRoundsOfAttachAndRemove)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    for (int round = 0; round < 20; ++round)
    {
        // Each round starts with the removal, because the editor is attached before the loop; this
        // also leaves it attached at the end, hence the last remove.
        in.host->remove();
        ASSERT_TRUE(in.host->childWindows().empty()) << round;
        ASSERT_EQ(in.host->runLoop().handlerCount(), 0u) << round;
        std::string error;
        ASSERT_EQ(in.host->attach(in.plugin->controller(), error), kResultOk) << error;
        in.host->run(30);
        // in.editor is still the pointer from the first attach, so this is the same editor opened
        // again, not a new one.
        ASSERT_TRUE(in.editor->isOpen()) << round;
    }
    in.host->remove();
}

TEST_F(EditorInX, TwoInstancesEachGetTheirOwnEventsAndTicks)
{
    // Small enough for both windows to stand side by side on one screen: the second starts at 800,
    // beyond the first one's width of 600.
    KvTestEditor::width = 600;
    KvTestEditor::height = 400;
    Instance a, b;
    ASSERT_TRUE(attach(a));
    KvEditorHost::Options right;
    right.x = 800;
    ASSERT_TRUE(attach(b, right));
    ASSERT_NE(a.editor, b.editor);
    a.editor->ticks = b.editor->ticks = 0;

    // Both clicks are sent before either loop runs, so each host finds its events waiting and has
    // to take only its own.
    ASSERT_TRUE(kvXdotool({"mousemove", "150", "150", "click", "1"}));
    ASSERT_TRUE(kvXdotool({"mousemove", "1000", "200", "click", "1"}));
    // One loop each, as two hosts would; run them in turn.
    for (int i = 0; i < 10; ++i)
    {
        a.host->run(20);
        b.host->run(20);
    }
    auto da = presses(a.editor->pad->log, "down"), db = presses(b.editor->pad->log, "down");
    ASSERT_EQ(da.size(), 1u);
    ASSERT_EQ(db.size(), 1u);
    EXPECT_EQ(da[0].x, 150);
    // The click at 1000 on the screen lies 200 inside a window that starts at 800.
    EXPECT_EQ(db[0].x, 200); // in its own window's coordinates
    // Each editor's timer runs only on its own host's loop.
    a.editor->ticks = b.editor->ticks = 0;
    // Only the first host's loop runs here, so a tick in the other editor would mean that its
    // timer had been registered with the wrong loop.
    a.host->run(200);
    // A timer of 25 would fire about eight times; asking for four leaves room for a slow machine.
    EXPECT_GE(a.editor->ticks, 4);
    EXPECT_EQ(b.editor->ticks, 0);
    const int aTicks = a.editor->ticks;
    b.host->run(200);
    EXPECT_GE(b.editor->ticks, 4);
    EXPECT_EQ(a.editor->ticks, aTicks);
    a.host->remove();
    b.host->remove();
}

TEST_F(EditorInX, AHiddenEditorDrawsNothingAndCatchesUpWhenShown)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    // The parent lies in a top-level window of the host's, which the host hides and
    // shows as a DAW does with its plug-in window; a window manager then frames it anew.
    ASSERT_TRUE(in.host->frameParent());
    auto* marker = new MovingMarker;
    in.editor->getFrame()->addView(marker);
    // The callback holds a plain pointer to the marker, so it is cleared before the editor is
    // removed at the end.
    in.editor->onTick = [marker] { marker->tick(); };
    in.host->run(150);
    auto* window = dynamic_cast<KvX11Window*>(in.editor->getFrame()->getPlatformWindow());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(window->viewable());
    // The marker must have been drawn while visible, or the unchanged count further down would
    // prove nothing.
    ASSERT_GT(marker->draws, 0);

    // The second round puts the parent into a new frame first, so hiding must still be noticed
    // after the window's ancestors have changed.
    for (const bool reframed : {false, true})
    {
        if (reframed)
        {
            ASSERT_TRUE(in.host->frameParent());
        }
        in.host->run(100);
        ASSERT_TRUE(window->viewable()) << reframed;
        in.host->setShown(false);
        // Lets the hiding reach the editor before the counters are read; a draw still under way
        // would otherwise be counted as one made while hidden.
        in.host->run(60);
        EXPECT_FALSE(window->viewable()) << reframed;
        const uint64_t puts = window->imagesPut();
        const int draws = marker->draws;
        const int ticks = in.editor->ticks;
        const CRect before = marker->getViewSize();
        in.host->run(400);
        // Ticks go on while hidden and the marker keeps moving; only drawing and sending images
        // stop.
        EXPECT_GE(in.editor->ticks - ticks, 8) << reframed;
        EXPECT_GT(marker->getViewSize().left, before.left) << reframed;
        EXPECT_EQ(window->imagesPut(), puts) << reframed;
        EXPECT_EQ(marker->draws, draws) << reframed;

        // Shown again: the marker where it stands now, drawn once.
        in.editor->onTick = nullptr;
        // The tick callback is cleared before the window is shown, so the marker stands still and
        // exactly one draw can be expected.
        in.host->setShown(true);
        in.host->run(150);
        EXPECT_TRUE(window->viewable()) << reframed;
        EXPECT_GT(window->imagesPut(), puts) << reframed;
        // All the moves made while hidden come down to a single draw at the present place.
        EXPECT_EQ(marker->draws, draws + 1) << reframed;
        std::vector<uint32_t> shot;
        int w = 0, h = 0;
        ASSERT_TRUE(in.host->capture(shot, w, h));
        const CRect now = marker->getViewSize();
        const auto at = [&](int32_t x, int32_t y)
        { return shot[size_t(y) * size_t(w) + size_t(x)]; };
        // The sample lies inside the bar, which is 6 wide and runs from 400 to 700; the value is
        // the marker's own colour.
        EXPECT_EQ(at(now.left + 2, 500), 0xFF4020u) << reframed;
        // Each tick moves the bar by 8, more than its width, so the old place must show the
        // background again.
        EXPECT_NE(at(before.left + 2, 500), 0xFF4020u) << reframed;
        if (!reframed) in.host->screenshot(kvArtefactPath("editor-shown-again.png"));
        // Starts the marker moving again for the next round.
        in.editor->onTick = [marker] { marker->tick(); };
    }
    in.editor->onTick = nullptr;
    in.host->remove();
}
