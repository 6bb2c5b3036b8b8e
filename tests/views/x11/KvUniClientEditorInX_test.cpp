// The product's editor in a real X server, attached by our test host through the
// adapter (the plug-in linked in) as a DAW attaches it: its size, the play marker
// following a running transport, preset keys and the message panel answered by
// real clicks from xdotool.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "platform/KvMessages.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "views/KvMessagePanel.h"
#include "views/KvUniClientEditor.h"
#include "vst3/KvModule.h"

#include "support/KvContentFolder.h"
#include "support/KvEditorInstancesInX.h"
#include "support/KvGuiHarness.h"
#include "support/KvTrackedEditor.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

using namespace Steinberg;

namespace
{
struct TrackedTag;
using TrackedEditor = KvTrackedEditor<TrackedTag>;

class UniClientEditorInX : public KvEditorInstancesInX<TrackedEditor>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(TrackedEditor::make)); }
};

// Bounding box of the pixels that differ.
CRect difference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w, int h,
                 int fromY = 0, int toY = -1)
{
    CRect box(w, h, -1, -1);
    for (int y = fromY; y < (toY < 0 ? h : toY); ++y)
        for (int x = 0; x < w; ++x)
            if (a[size_t(y) * size_t(w) + size_t(x)] != b[size_t(y) * size_t(w) + size_t(x)])
            {
                box.left = std::min(box.left, x), box.top = std::min(box.top, y);
                box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
            }
    return box;
}

// Plays until the sequencer's step has moved on by `steps`.
int32_t playSteps(KvTestHost& plugin, KvUniClient& core, int32_t steps)
{
    std::vector<float> left(512), right(512);
    float* out[2] = {left.data(), right.data()};
    const int32_t start = core.getPatternEngine()->currentStep.load();
    for (int i = 0; i < 2000; ++i)
    {
        plugin.process(nullptr, out, 512);
        const int32_t now = core.getPatternEngine()->currentStep.load();
        if (start >= 0 && now >= 0 && now - start >= steps) return now;
        if (start < 0 && now >= 0 && steps == 0) return now;
    }
    return core.getPatternEngine()->currentStep.load();
}
} // namespace

TEST_F(UniClientEditorInX, OpensAtTheViewSizeAndTheMarkerAloneFollowsTheTransport)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    std::vector<uint32_t> first, second;
    int w = 0, h = 0;
    ASSERT_TRUE(in.host->capture(first, w, h));
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 1440);
    in.host->screenshot(kvArtefactPath("editor-100.png"));

    KvUniClient& core = *in.editor->getClient();
    ASSERT_TRUE(in.plugin->setup(48000, 512));
    ASSERT_TRUE(in.plugin->setActive(true));
    in.plugin->transport.playing = true;
    const int32_t a = playSteps(*in.plugin, core, 0);
    ASSERT_GE(a, 0);
    in.host->run(120);
    ASSERT_TRUE(in.host->capture(first, w, h));
    const int32_t b = playSteps(*in.plugin, core, 3);
    ASSERT_GE(b, a + 3);
    in.host->run(120);
    ASSERT_TRUE(in.host->capture(second, w, h));
    in.host->screenshot(kvArtefactPath("editor-marker-moved.png"));

    // Below the loop bar only the two marker places differ: 308 + step x 52, 48 wide,
    // from y 192; in the loop bar (y 120..168) only its playing-step mark, in the cells
    // of the two steps; nothing above it.
    const CRect changed = difference(first, second, w, h, 168);
    ASSERT_FALSE(changed.isEmpty());
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    EXPECT_GE(changed.left, 308 + lo * 52 - 1);
    EXPECT_LE(changed.right, 356 + hi * 52 + 1);
    EXPECT_GE(changed.top, 192);
    EXPECT_LE(changed.bottom, 1180);
    const CRect mark = difference(first, second, w, h, 0, 168);
    if (!mark.isEmpty())
    {
        EXPECT_GE(mark.left, 308 + lo * 52 - 1);
        EXPECT_LE(mark.right, 308 + (hi + 1) * 52 + 1);
        EXPECT_GE(mark.top, 120);
    }
    in.plugin->setActive(false);
    in.host->remove();
}

TEST_F(UniClientEditorInX, ANoticeAndAQuestionAreAnsweredByRealClicks)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    KvMessagePanel* panel = in.editor->messagePanel();
    std::thread clicker;
    int32_t button = 0;
    panel->onShown = [&]
    {
        // Called from the editor's tick once the panel is drawn; the click comes from
        // outside, as a user's, while the host's loop keeps turning.
        const CRect r = panel->buttonRect(button);
        const std::string x = std::to_string((r.left + r.right) / 2);
        const std::string y = std::to_string((r.top + r.bottom) / 2);
        clicker = std::thread(
            [x, y] {
                kvXdotool({"sleep", "0.2", "mousemove", x, y, "click", "1"});
            });
    };
    auto runWhileShowing = [&]
    {
        for (int i = 0; i < 200 && (panel->isShowing() || !clicker.joinable()); ++i)
            in.host->run(25);
        if (clicker.joinable()) clicker.join();
    };

    button = 0;
    EXPECT_EQ(showMessageFormatted("The preset %s could not be read.", "Bass"), 1);
    EXPECT_TRUE(panel->isShowing()); // shown, and nothing waited for it
    runWhileShowing();
    EXPECT_FALSE(panel->isShowing());
    in.host->run(50);
    in.host->screenshot(kvArtefactPath("editor-after-notice.png"));

    // Asked as the editor's own views ask: on its panel.
    const KvMessageScope ownPanel(in.editor->messageSink());
    for (const bool yes : {true, false})
    {
        button = yes ? 0 : 1;
        int answers = 0;
        bool answered = !yes;
        askYesNoThen(
            [&](bool a)
            {
                ++answers;
                answered = a;
            },
            "Overwrite %s?", yes ? "a.kvpt" : "b.kvpt");
        EXPECT_EQ(answers, 0);
        runWhileShowing();
        EXPECT_EQ(answers, 1);
        EXPECT_EQ(answered, yes);
    }
    in.host->remove();
}

TEST_F(UniClientEditorInX, TwentyOpenAndCloseRoundsAndTwoInstancesAtOnce)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    for (int round = 0; round < 20; ++round)
    {
        in.host->remove();
        ASSERT_FALSE(in.editor->isOpen());
        ASSERT_EQ(KvUniClientEditor::openEditorCount(), 0) << round;
        std::string error;
        ASSERT_EQ(in.host->attach(in.plugin->controller(), error), kResultOk) << error;
        in.host->run(30);
        ASSERT_TRUE(in.editor->isOpen()) << round;
    }
    Instance other;
    KvEditorHost::Options right;
    right.x = 300;
    ASSERT_TRUE(attach(other, right));
    EXPECT_EQ(KvUniClientEditor::openEditorCount(), 2);
    for (int i = 0; i < 5; ++i)
    {
        in.host->run(20);
        other.host->run(20);
    }
    in.host->remove();
    other.host->run(50);
    EXPECT_TRUE(other.editor->isOpen());
    other.host->remove();
    EXPECT_EQ(KvUniClientEditor::getBitmap(1004), nullptr);
}

TEST_F(UniClientEditorInX, LearnChosenInTheEditorTakesTheNextControllerFromTheHost)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    ASSERT_TRUE(in.plugin->setup(48000, 256));
    ASSERT_TRUE(in.plugin->setActive(true));
    in.editor->learnMenuChosen(0, 5);
    // Controller 7 arrives as the host's "Midi CC 7" parameter.
    in.plugin->parameterChanges().add(30000 + 7, 0, 0.5);
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    in.plugin->process(nullptr, out, 256);
    in.plugin->process(nullptr, out, 256);
    KvMidiAssignment record;
    record.param = 5;
    EXPECT_EQ(core.findMidiAssignment(record), 7);
    EXPECT_EQ(in.editor->learnMenuRow(1, 5), "Clear Midi (CC:7)");
    in.editor->learnMenuChosen(1, 5);
    EXPECT_EQ(core.findMidiAssignment(record), -1);
    in.plugin->setActive(false);
    in.host->remove();
}

TEST_F(UniClientEditorInX, ZoomAndPresetKeysFromTheKeyboardReachTheHost)
{
    KvContentFolder folder;
    for (int i = 0; i < 3; ++i)
        folder.writePreset("Presets/Bank/p" + std::to_string(i) + ".kvpt", 0.1f * float(i + 1));
    // 110 % (1584 rows) and a host's title bar and toolbar need more than 1600 rows.
    KvXvfb large;
    std::string error;
    ASSERT_TRUE(large.start(error, "3840x2400x24")) << error;
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    auto windowSize = [&](int& w, int& h)
    {
        std::vector<uint32_t> pixels;
        return in.host->capture(pixels, w, h);
    };
    int w = 0, h = 0;
    const int requests = in.host->resizeRequests();

    // Ctrl+keypad plus: the next of the twelve factors (110 %), through the host.
    ASSERT_TRUE(kvXdotool({"mousemove", "600", "600", "key", "ctrl+KP_Add"}));
    in.host->run(200);
    EXPECT_GT(in.host->resizeRequests(), requests);
    ASSERT_TRUE(windowSize(w, h));
    EXPECT_EQ(w, int(2048 * 1.1f));
    EXPECT_EQ(h, int(1440 * 1.1f));
    in.host->screenshot(kvArtefactPath("editor-110.png"));

    // Shift+PageDown halves it, forced; Shift+PageUp doubles it back.
    ASSERT_TRUE(kvXdotool({"key", "shift+Next"}));
    in.host->run(200);
    ASSERT_TRUE(windowSize(w, h));
    EXPECT_EQ(w, int(2048 * 0.55f));
    ASSERT_TRUE(kvXdotool({"key", "shift+Prior"}));
    in.host->run(200);
    ASSERT_TRUE(windowSize(w, h));
    EXPECT_EQ(w, int(2048 * 1.1f));

    // The right arrow loads the next preset; the host hears of it.
    core.setProgram(0);
    in.host->run(100);
    const float before = core.patternEngine->swing;
    const size_t restarts = in.plugin->record().restartFlags.size();
    ASSERT_TRUE(kvXdotool({"key", "Right"}));
    in.host->run(300);
    EXPECT_EQ(core.getProgram(), 1);
    EXPECT_NE(core.patternEngine->swing, before);
    EXPECT_GT(in.plugin->record().restartFlags.size(), restarts);
    in.host->remove();
}

TEST_F(UniClientEditorInX, At150PercentOnALargeScreen)
{
    KvXvfb large;
    std::string error;
    ASSERT_TRUE(large.start(error, "3840x2400x24")) << error;
    Instance in;
    ASSERT_TRUE(attach(in));
    EXPECT_EQ(in.editor->getZoom().dpiFactor, 1.0f);
    ASSERT_TRUE(in.editor->setZoom(1.5f, false));
    in.host->run(300);
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    ASSERT_TRUE(in.host->capture(pixels, w, h));
    EXPECT_EQ(w, 3072);
    EXPECT_EQ(h, 2160);
    in.host->screenshot(kvArtefactPath("editor-150.png"));
    in.host->remove();
}
