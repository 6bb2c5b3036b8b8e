// The zoom in a real X server through the adapter's view, as a DAW shows it: the
// screen's size sets the DPI factor, a real Ctrl+keypad plus makes the host resize
// its window through resizeView and our child window follows, clicks are divided
// back to base pixels, and the window shows the base render through our scaler.
#include "KvTestEditor.h"

#include "core/client/KvEditorFactory.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "gui/base/KvScaler.h"
#include "gui/base/KvScreen.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"

#include "support/KvGuiHarness.h"
#include "support/KvTempHome.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

using namespace Steinberg;

namespace
{
class ZoomingEditor : public KvTestEditor
{
public:
    explicit ZoomingEditor(AudioEffect* e) : KvTestEditor(e) { initZoom(2048, 1440); }
};

AEffEditor* makeZoomingEditor(KvUniClient* client)
{
    return new ZoomingEditor(client);
}

class ZoomInX : public ::testing::Test
{
protected:
    // screen: Xvfb's WIDTHxHEIGHTxDEPTH, read by the editor when it is made.
    void start(const std::string& screen)
    {
        kvUseBundleFonts();
        std::string error;
        ASSERT_TRUE(xvfb.start(error, screen)) << error;
        ASSERT_TRUE(kvXdotool({"version"})) << "xdotool is missing (tools/install-deps.sh)";
        previous = setEditorFactory(makeZoomingEditor);
        factory = kvGetPluginFactory();
    }
    void TearDown() override
    {
        if (host) host->remove();
        host.reset();
        plugin.reset();
        if (factory) factory->release();
        setEditorFactory(previous);
    }
    bool attach(KvEditorHost::Options options = {})
    {
        std::string error;
        plugin = std::make_unique<KvTestHost>(factory);
        EXPECT_TRUE(plugin->create(error)) << error;
        editor = KvTestEditor::made.empty() ? nullptr : KvTestEditor::made.back();
        host = std::make_unique<KvEditorHost>(options);
        EXPECT_TRUE(host->open(error)) << error;
        const tresult r = host->attach(plugin->controller(), error);
        EXPECT_EQ(r, kResultOk) << error;
        host->run(150);
        return r == kResultOk && editor && editor->isOpen();
    }
    void input(const std::vector<std::string>& args)
    {
        ASSERT_TRUE(kvXdotool(args));
        host->run(150);
    }
    // Our child window's size as the X server has it.
    bool childSize(int& w, int& h)
    {
        auto children = host->childWindows();
        return children.size() == 1 && host->windowSize(children[0], w, h);
    }
    ViewRect viewSize()
    {
        ViewRect r;
        host->view()->getSize(&r);
        return r;
    }

    KvTempHome home; // no stored factor from another test
    KvXvfb xvfb;
    KvEditorFactory previous = nullptr;
    IPluginFactory* factory = nullptr;
    std::unique_ptr<KvTestHost> plugin;
    std::unique_ptr<KvEditorHost> host;
    KvTestEditor* editor = nullptr;
};
} // namespace

TEST_F(ZoomInX, CtrlKeypadPlusResizesTheHostWindowAndOurs)
{
    start("4200x3000x24");
    ASSERT_TRUE(attach());
    EXPECT_EQ(viewSize().getWidth(), 2048);
    EXPECT_EQ(editor->getZoom().dpiFactor, 1.0f);
    const int before = host->resizeRequests();

    input({"mousemove", "150", "160", "click", "1"}); // our window takes the focus
    input({"key", "ctrl+KP_Add"});
    EXPECT_EQ(editor->getZoom().currentLabel, "110 %");
    EXPECT_EQ(host->resizeRequests(), before + 1);
    EXPECT_EQ(host->parentWidth(), 2252);
    EXPECT_EQ(host->parentHeight(), 1584);
    int w = 0, h = 0;
    ASSERT_TRUE(childSize(w, h));
    EXPECT_EQ(w, 2252);
    EXPECT_EQ(h, 1584);

    input({"key", "ctrl+KP_Subtract"});
    input({"key", "ctrl+KP_Subtract"});
    EXPECT_EQ(editor->getZoom().currentLabel, "90 %");
    ASSERT_TRUE(childSize(w, h));
    EXPECT_EQ(w, 1843);
    EXPECT_EQ(host->parentWidth(), 1843);
}

TEST_F(ZoomInX, At150PercentClicksAndPixelsAreScaled)
{
    start("4200x3000x24");
    ASSERT_TRUE(attach());
    ASSERT_TRUE(editor->setZoom(1.5f, false));
    host->run(200);
    EXPECT_EQ(viewSize().getWidth(), 3072);
    EXPECT_EQ(viewSize().getHeight(), 2160);

    auto& log = editor->pad->log;
    log.clear();
    input({"mousemove", "301", "151", "click", "1"});
    std::vector<KvInputRecord> downs;
    for (const auto& r : log)
        if (r.what == "down") downs.push_back(r);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].x, 200);
    EXPECT_EQ(downs[0].y, 100);
    input({"mousemove", "4000", "2900"}); // the pointer away, for the picture

    std::vector<uint32_t> shot;
    int w = 0, h = 0;
    ASSERT_TRUE(host->capture(shot, w, h));
    ASSERT_EQ(w, 3072);
    ASSERT_EQ(h, 2160);
    kvWriteRgbPng(kvArtefactPath("zoom-150-in-xvfb.png"), shot, w, h);

    KvTestEditor headless(nullptr);
    ASSERT_TRUE(headless.openWith(std::make_unique<KvHeadlessWindow>()));
    COffscreenContext* back = headless.getFrame()->getBackBuffer();
    const KvWindowScale s = KvWindowScale::make(1.5f, 2048, 1440);
    std::vector<uint32_t> scaled(size_t(s.scaledWidth) * size_t(s.scaledHeight));
    kvScaleRect({back->pixels(), back->getWidth(), back->getHeight(), back->stride()}, s,
                CRect(0, 0, s.scaledWidth, s.scaledHeight),
                {reinterpret_cast<uint8_t*>(scaled.data()), s.scaledWidth * 4, CPoint()});
    headless.close();
    int differing = 0;
    for (size_t i = 0; i < scaled.size(); ++i)
        differing += (scaled[i] & 0xFFFFFF) != shot[i];
    EXPECT_EQ(differing, 0);
}

TEST_F(ZoomInX, HostKindTwoTakesTheZoomOfTheHostsWindowOnce)
{
    start("4200x3000x24");
    ASSERT_TRUE(attach());
    // As a host of kind 2 does: it opens its window at the size it remembers.
    host->resizeParent(3072, 2160);
    editor->setAdoptHostSizeOnce(true);
    const int before = host->resizeRequests();
    host->run(200);
    EXPECT_EQ(editor->getZoom().currentLabel, "150 %");
    EXPECT_EQ(host->resizeRequests(), before + 1);
    int w = 0, h = 0;
    ASSERT_TRUE(childSize(w, h));
    EXPECT_EQ(w, 3072);
    host->resizeParent(2048, 1440); // later sizes are the host's business
    host->run(200);
    EXPECT_EQ(editor->getZoom().currentLabel, "150 %");
}

TEST_F(ZoomInX, AHostThatRefusesTheSizeLeavesTheEditorAt100Percent)
{
    start("4200x3000x24");
    KvEditorHost::Options options;
    options.refuseResize = true;
    ASSERT_TRUE(attach(options));
    const int before = host->resizeRequests();
    EXPECT_TRUE(editor->setZoom(1.5f, false));
    host->run(150);
    EXPECT_EQ(host->resizeRequests(), before + 1);
    EXPECT_EQ(editor->getZoom().currentLabel, "100 %");
    EXPECT_EQ(viewSize().getWidth(), 2048);
    int w = 0, h = 0;
    ASSERT_TRUE(childSize(w, h));
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 1440);
}

TEST_F(ZoomInX, OnAFullHdScreenTheViewIsHalfTheBaseSize)
{
    start("1920x1080x24");
    ASSERT_TRUE(attach());
    EXPECT_EQ(editor->getZoom().dpiFactor, 0.5f);
    EXPECT_EQ(editor->getZoom().currentLabel, "100 %");
    EXPECT_EQ(viewSize().getWidth(), 1024);
    EXPECT_EQ(viewSize().getHeight(), 720);
    int w = 0, h = 0;
    ASSERT_TRUE(childSize(w, h));
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(h, 720);
    input({"mousemove", "1900", "1070"}); // the pointer away, for the picture
    std::vector<uint32_t> shot;
    ASSERT_TRUE(host->capture(shot, w, h));
    ASSERT_EQ(w, 1024);
    ASSERT_EQ(h, 720);
    kvWriteRgbPng(kvArtefactPath("zoom-100-at-dpi-half.png"), shot, w, h);
    // The pad (base 100..500 x 100..300) keeps all four 1-px white frame lines, also
    // the right and bottom ones on odd base pixels (499, 299): each is averaged with
    // the pad's blue, so its green stands far above the pad's 0x34.
    auto green = [&](int x, int y) { return int(shot[size_t(y) * 1024 + size_t(x)] >> 8 & 0xFF); };
    for (int i = 0; i < 90; ++i)
    {
        EXPECT_GE(green(50, 55 + i), 0x34 + 64) << "left, row " << 55 + i;
        EXPECT_GE(green(249, 55 + i), 0x34 + 64) << "right, row " << 55 + i;
        EXPECT_GE(green(55 + i, 50), 0x34 + 64) << "top, column " << 55 + i;
        EXPECT_GE(green(150 + i, 149), 0x34 + 64) << "bottom, column " << 150 + i;
    }
    EXPECT_LT(green(150, 100), 0x34 + 16); // inside the pad: its blue
    // The window is the headless base render through the window's scaler.
    KvTestEditor headless(nullptr);
    ASSERT_TRUE(headless.openWith(std::make_unique<KvHeadlessWindow>()));
    COffscreenContext* back = headless.getFrame()->getBackBuffer();
    const KvPixelsIn base{back->pixels(), back->getWidth(), back->getHeight(), back->stride()};
    const KvWindowScale s = KvWindowScale::make(0.5f, 2048, 1440);
    KvWindowScaler scaler;
    scaler.set(s);
    scaler.takeDamage(base, CRect(0, 0, 2048, 1440));
    std::vector<uint32_t> scaled(size_t(s.scaledWidth) * size_t(s.scaledHeight));
    scaler.scaleRect(base, CRect(0, 0, s.scaledWidth, s.scaledHeight),
                     {reinterpret_cast<uint8_t*>(scaled.data()), s.scaledWidth * 4, CPoint()});
    headless.close();
    int differing = 0;
    for (size_t i = 0; i < scaled.size(); ++i)
        differing += (scaled[i] & 0xFFFFFF) != shot[i];
    EXPECT_EQ(differing, 0);
    // The largest zoom that fits 1080 rows with room left for the host window's title
    // bar and toolbar; 150 % (1080 rows, the whole screen) and 200 % do not.
    EXPECT_FALSE(editor->setZoom(2.0f, false));
    EXPECT_FALSE(editor->setZoom(1.5f, false));
    EXPECT_FALSE(editor->setZoom(1.4f, false));
    ASSERT_TRUE(editor->setZoom(1.3f, false));
    host->run(100);
    EXPECT_EQ(viewSize().getWidth(), 1331);
    EXPECT_EQ(viewSize().getHeight(), 935); // 1440 x 0.65f, truncated
    ASSERT_TRUE(childSize(w, h));
    EXPECT_EQ(h, 935);
}

TEST_F(ZoomInX, TheWorkAreaOfAWindowManagerWinsOverTheRootWindow)
{
    start("2560x1600x24");
    KvScreenSize screen = kvReadScreenSize();
    EXPECT_TRUE(screen.known);
    EXPECT_EQ(screen.width, 2560);
    EXPECT_EQ(screen.height, 1600);
    KvEditorHost wm;
    std::string error;
    ASSERT_TRUE(wm.open(error)) << error;
    ASSERT_TRUE(wm.publishWorkArea(0, 40, 2560, 1400)); // a 2560 x 1440 screen with a panel
    screen = kvReadScreenSize();
    EXPECT_EQ(screen.width, 2560);
    EXPECT_EQ(screen.height, 1400);
    // The editor made now starts at half size: 1400 rows cannot hold 1440.
    ASSERT_TRUE(attach());
    EXPECT_EQ(editor->getZoom().dpiFactor, 0.5f);
    EXPECT_EQ(viewSize().getWidth(), 1024);
}

TEST_F(ZoomInX, AHostThatAnswersLaterIsAskedOncePerZoomChange)
{
    start("4200x3000x24");
    KvEditorHost::Options options;
    options.answerSizeLater = true;
    ASSERT_TRUE(attach(options));
    input({"mousemove", "150", "160", "click", "1"});
    for (const char* k : {"ctrl+KP_Add", "ctrl+KP_Add", "ctrl+KP_Subtract", "ctrl+0"})
    {
        const int before = host->resizeRequests();
        input({"key", k});
        host->run(300); // many loop passes, each delivering the host's onSize
        EXPECT_EQ(host->resizeRequests(), before + 1) << k;
        int w = 0, h = 0;
        ASSERT_TRUE(childSize(w, h));
        EXPECT_EQ(w, editor->getZoom().scaledWidth) << k;
        EXPECT_EQ(host->parentWidth(), editor->getZoom().scaledWidth) << k;
    }
    EXPECT_EQ(editor->getZoom().currentLabel, "100 %");
}
