// The settings panel and the about panel with its colour editor in a real X server:
// the plug-in linked in, its view attached by our test host as a DAW attaches it,
// every press a real click from xdotool. A musician ticks an option, gives a lane
// another colour and asks for updates against a TLS server on the loopback; each
// choice is in the settings file and a new instance starts with it.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "platform/KvMessages.h"
#include "platform/KvRegistry.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "views/KvMessagePanel.h"
#include "views/KvUniClientEditor.h"
#include "views/PtAboutView.h"
#include "views/PtButton.h"
#include "views/PtSettingsView.h"

#include "support/KvEditorInstancesInX.h"
#include "support/KvGuiHarness.h"
#include "support/KvTempHome.h"
#include "support/KvTlsTestServer.h"
#include "support/KvTrackedEditor.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct PanelTag;
using PanelEditor = KvTrackedEditor<PanelTag>;

class PanelsInX : public KvEditorInstancesInX<PanelEditor>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(PanelEditor::make)); }

    // A real click at a frame point (the window lies at the screen's origin at 100 %).
    static void clickAt(Instance& in, int32_t x, int32_t y)
    {
        ASSERT_TRUE(kvXdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"}));
        in.host->run(150);
    }
    static CPoint centre(const CRect& r)
    {
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static uint32_t pixel(Instance& in, int32_t x, int32_t y)
    {
        std::vector<uint32_t> rgb;
        int w = 0, h = 0;
        EXPECT_TRUE(in.host->capture(rgb, w, h));
        return rgb.empty() ? 0 : rgb[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFFu;
    }
    // The mean brightness (0..765) of a part of the window.
    static double brightness(Instance& in, const CRect& area)
    {
        std::vector<uint32_t> rgb;
        int w = 0, h = 0;
        EXPECT_TRUE(in.host->capture(rgb, w, h));
        double sum = 0.0;
        int64_t n = 0;
        for (int32_t y = area.top; y < area.bottom && y < h; ++y)
            for (int32_t x = area.left; x < area.right && x < w; ++x, ++n)
            {
                const uint32_t p = rgb[size_t(y) * size_t(w) + size_t(x)];
                sum += double((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF));
            }
        return n ? sum / double(n) : 0.0;
    }
    static uint32_t rgbOf(const PtColour& c)
    {
        return uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
    }

    KvTempHome home; // the settings file of these instances only
};
} // namespace

TEST_F(PanelsInX, ATickedOptionIsInTheSettingsFileAndANewInstanceStartsWithIt)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    const int32_t before = core.LinkLoopbar.load();
    PtSettingsView* settings = in.editor->settingsView;
    // As the header's settings button opens it.
    settings->syncFromModel();
    settings->bringToFront(2);
    in.editor->shadeOverlay->setVisible(true);
    in.host->run(150);
    in.host->screenshot(kvArtefactPath("settings-panel-x11.png"));

    // The caption "Link related to Loop bar" takes the click as the box does.
    const CRect box = settings->findChildByTag(PtSettingsView::kTagLinkLoopbar)->getViewSize();
    clickAt(in, box.right + 150, (box.top + box.bottom) / 2);
    EXPECT_EQ(core.LinkLoopbar.load(), before ? 0 : 1);
    EXPECT_EQ(getRegistryInt("LinkLoopbar"), before ? 0 : 1);
    in.host->screenshot(kvArtefactPath("settings-panel-x11-ticked.png"));

    const CRect close = settings->findChildByTag(PtSettingsView::kTagClose)->getViewSize();
    const CPoint c = centre(close);
    clickAt(in, c.x, c.y);
    EXPECT_FALSE(settings->isVisible());
    EXPECT_FALSE(in.editor->shadeOverlay->isVisible());

    Instance next;
    KvEditorHost::Options right;
    right.x = 300;
    ASSERT_TRUE(attach(next, right));
    EXPECT_EQ(next.editor->getClient()->LinkLoopbar.load(), before ? 0 : 1);
    next.host->remove();
    in.host->remove();
}

TEST_F(PanelsInX, TheHeaderOpensThePanelsOverTheShade)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    // A part of the window outside both panels, brighter before the shade covers it.
    const CRect outside(0, 100, 400, 1400);
    // The pointer where the closing press goes, so that what it hovers there is lit in
    // both measurements.
    ASSERT_TRUE(kvXdotool({"mousemove", "100", "1300"}));
    in.host->run(150);
    const double open = brightness(in, outside);
    struct Case
    {
        const char* what;
        int32_t x, y;
        KvControl* panel;
    };
    const Case cases[] = {
        {"settings", 2008, 48, in.editor->settingsView},
        {"about", 154, 42, in.editor->aboutView},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        clickAt(in, c.x, c.y);
        in.host->run(150);
        EXPECT_TRUE(c.panel->isVisible());
        EXPECT_EQ(in.editor->getFrame()->getFrontView(), c.panel);
        EXPECT_TRUE(in.editor->shadeOverlay->isVisible());
        EXPECT_LT(brightness(in, outside), open * 0.8);
        // A press outside closes it and takes the shade away.
        clickAt(in, 100, 1300);
        in.host->run(150);
        EXPECT_FALSE(c.panel->isVisible());
        EXPECT_FALSE(in.editor->shadeOverlay->isVisible());
        EXPECT_EQ(brightness(in, outside), open);
    }
    in.host->remove();
}

TEST_F(PanelsInX, ALaneTakesAnotherPaletteColourAndANewInstanceStartsWithIt)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtAboutView* about = in.editor->aboutView;
    in.editor->showAboutView();
    in.host->run(150);
    in.host->screenshot(kvArtefactPath("about-info-x11.png"));

    // Bar 2 (lane order[2]) chosen, then the free palette cell 44.
    const int32_t lane = core.getPatternEngine()->order[2].load();
    const CPoint bar = centre(about->stripes[2]->getViewSize());
    clickAt(in, bar.x, bar.y + 40);
    ASSERT_EQ(about->mode, 1);
    const CPoint cell = centre(about->cells[44]->getViewSize());
    clickAt(in, cell.x, cell.y);
    const PtColour picked = *PtGuiHelper::paletteColour(44);
    EXPECT_EQ(core.editContext->laneColour(lane), picked);
    in.host->run(100);
    in.host->screenshot(kvArtefactPath("about-colours-x11.png"));
    // A click on the chosen bar goes back to the info view: the bar shows the colour plain.
    clickAt(in, bar.x, bar.y + 40);
    ASSERT_EQ(about->mode, 0);
    const CRect shown = about->stripes[2]->getViewSize();
    EXPECT_EQ(pixel(in, shown.left + 4, shown.top + 150), rgbOf(picked));
    EXPECT_EQ(getRegistryInt("col" + std::to_string(lane)), 44);

    Instance next;
    KvEditorHost::Options right;
    right.x = 300;
    ASSERT_TRUE(attach(next, right));
    EXPECT_EQ(next.editor->getClient()->editContext->laneColour(lane), picked);
    next.host->remove();
    in.host->remove();
}

TEST_F(PanelsInX, TheVersionButtonAsksTheServerWhileTheWindowKeepsDrawing)
{
    KvTestPki pki;
    Instance in;
    ASSERT_TRUE(attach(in));
    PtAboutView* about = in.editor->aboutView;
    std::vector<std::string> opened;
    about->openAddress = [&](const std::string& address)
    {
        opened.push_back(address);
        return true;
    };
    about->downloadPage = "https://downloads.example/parvatone2";
    KvMessagePanel* messages = in.editor->messagePanel();
    std::thread clicker;
    int32_t button = 0;
    std::string shot;
    messages->onShown = [&]
    {
        // Called from the editor's tick once the panel is drawn; the click comes from outside.
        in.host->screenshot(kvArtefactPath(shot));
        const CPoint p = centre(messages->buttonRect(button));
        clicker = std::thread(
            [p]
            {
                kvXdotool({"sleep", "0.2", "mousemove", std::to_string(p.x), std::to_string(p.y),
                           "click", "1"});
            });
    };
    auto endpoint = [&](const KvTlsTestServer& server, std::chrono::milliseconds limit)
    {
        KvUpdateEndpoint e;
        e.host = "127.0.0.1";
        e.port = server.port;
        e.caFile = pki.caFile;
        e.timeLimit = limit;
        return e;
    };
    in.editor->showAboutView();
    in.host->run(150);
    const CPoint version = centre(about->versionButton->getViewSize());

    {
        // A server that says nothing until it goes away: the window keeps drawing while
        // the check waits; the failure is then told in the editor's panel.
        auto silent = std::make_unique<KvTlsTestServer>(pki.server, KvTlsTestServer::Mode::silent,
                                                        std::vector<std::string>{});
        about->updateEndpoint = endpoint(*silent, std::chrono::milliseconds(60000));
        button = 0;
        shot = "about-version-failed-x11.png";
        clickAt(in, version.x, version.y);
        EXPECT_TRUE(about->checkRunning);
        in.host->run(100);
        in.host->screenshot(kvArtefactPath("about-version-checking-x11.png"));
        EXPECT_EQ(about->versionButton->label, "Checking...");
        // The window answers the pointer meanwhile: the Manual button lights under it.
        std::vector<uint32_t> before, after;
        int w = 0, h = 0;
        ASSERT_TRUE(in.host->capture(before, w, h));
        const CPoint manual = centre(about->manualButton->getViewSize());
        ASSERT_TRUE(kvXdotool({"mousemove", std::to_string(manual.x), std::to_string(manual.y)}));
        in.host->run(150);
        EXPECT_TRUE(about->checkRunning);
        EXPECT_TRUE(about->manualButton->hovered);
        ASSERT_TRUE(in.host->capture(after, w, h));
        EXPECT_NE(before, after);
        silent.reset();
        // The panel's answer comes from the editor's tick after the click.
        for (int i = 0; i < 400 && (about->checkRunning || messages->isShowing()); ++i)
            in.host->run(50);
        if (clicker.joinable()) clicker.join();
        EXPECT_FALSE(about->checkRunning);
        EXPECT_FALSE(messages->isShowing());
    }
    {
        // Another release: the question, answered Yes by a click, opens the page.
        const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n"
                                  "version\n2.1.0\nbuild\n700\r\n";
        KvTlsTestServer newer(pki.server, KvTlsTestServer::Mode::reply, {reply});
        about->updateEndpoint = endpoint(newer, std::chrono::milliseconds(10000));
        button = 0;
        shot = "about-version-question-x11.png";
        clickAt(in, version.x, version.y);
        for (int i = 0; i < 200 && (about->checkRunning || messages->isShowing()); ++i)
            in.host->run(50);
        if (clicker.joinable()) clicker.join();
        EXPECT_FALSE(about->checkRunning);
        EXPECT_EQ(opened, std::vector<std::string>{"https://downloads.example/parvatone2"});
    }
    in.host->remove();
}

// The built bundle in pthost, its panels opened by real clicks on the header while the
// editor runs; the screenshots pthost takes at the end show them open.
TEST(PanelsInPthost, OpenedByRealClicksOnTheHeader)
{
    const char* bin = std::getenv("PT_BINARY_DIR");
    ASSERT_NE(bin, nullptr);
    KvTempHome home;
    KvXvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(error)) << error;
    struct Case
    {
        const char* shot;
        std::vector<std::pair<int32_t, int32_t>> clicks;
    };
    // Header: about at (22, 18) 264 x 48, settings at (1992, 32) 32 x 32; about's bar 3.
    const Case cases[] = {
        {"pthost-settings-panel.png", {{2008, 48}}},
        {"pthost-about-info.png", {{154, 42}}},
        {"pthost-about-colours.png", {{154, 42}, {464 + 3 * 80 + 40, 320 + 100}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shot);
        const std::string shot = kvArtefactPath(c.shot);
        std::filesystem::remove(shot);
        const std::string cmd = std::string(bin) + "/tools/pthost --plugin " + bin +
                                "/Parvatone2.vst3 --generate noise:0.5 --out " +
                                testing::TempDir() + "panels.wav --editor 5 --editor-zoom 1 " +
                                "--screenshot " + shot + " >/dev/null 2>&1";
        int status = -1;
        std::thread host([&] { status = std::system(cmd.c_str()); });
        // Waits for the host's window, then for the editor to draw in it.
        EXPECT_TRUE(kvXdotool({"search", "--sync", "--name", "pthost"}));
        EXPECT_TRUE(kvXdotool({"sleep", "1.5"}));
        for (const auto& [x, y] : c.clicks)
            EXPECT_TRUE(kvXdotool(
                {"mousemove", std::to_string(x), std::to_string(y), "click", "1", "sleep", "0.4"}));
        host.join();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(std::filesystem::exists(shot));
    }
}
