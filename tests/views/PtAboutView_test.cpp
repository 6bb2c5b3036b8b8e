// The about panel and colour editor headless, in the editor's place: the theme table,
// the coverage bars in effect order, colour picks stored and read by a new instance,
// the theme arrows, the manual, link and version buttons (the version against a TLS
// server on the loopback with its three answers), and its life in the frame's list.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/model/PtLaneKinds.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/KvHeadlessWindow.h"
#include "platform/KvMessages.h"
#include "platform/KvRegistry.h"
#include "views/KvUniClientEditor.h"
#include "views/PtAboutView.h"
#include "views/PtButton.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"
#include "support/KvHeadlessEditorTest.h"
#include "support/KvTlsTestServer.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace
{
// Fixture for the about panel inside a real editor, with no window on screen. Call openEditor()
// first: until then panel is null, and the helpers reach everything through the editor, its client
// and the panel. Mouse input goes through the frame, as a user's would, so hit testing, visibility
// and popup handling take part. The base class supplies the temporary home and the recorded
// messages that the tests read.
class AboutPanel : public KvHeadlessEditorTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first. The copy below is needed because picking a colour writes
        // into the static "Custom" row: the 44 that one test stores for lane 3 would otherwise
        // still be there in the next test of the same process.
        KvHeadlessEditorTest::SetUp();
        // The "Custom" row is module-wide; every test starts from its first state.
        std::copy(std::begin(PtAboutView::themes[0]), std::end(PtAboutView::themes[0]),
                  std::begin(PtAboutView::themes[PtAboutView::kCustomTheme]));
    }

    void openEditor()
    {
        // A fatal assertion leaves only the function it stands in, so callers wrap openEditor() in
        // ASSERT_NO_FATAL_FAILURE as well. Each call makes a new editor, so the panel pointer is
        // fetched again and both hooks are installed anew.
        ASSERT_NO_FATAL_FAILURE(openFreshEditor());
        panel = editor->aboutView;
        ASSERT_NE(panel, nullptr);
        // The hook replaces the real opening of an address: it records the request and reports
        // success, so no browser starts during a test.
        panel->openAddress = [this](const std::string& address)
        {
            opened.push_back(address);
            return true;
        };
        panel->openManual = [this]
        {
            opened.push_back("manual");
            return manualAnswer;
        };
    }
    // As the header's about button opens it.
    void show()
    {
        // The shade is shown here by hand, as the header would do it. The panel has to hide it
        // again when it closes, which the listing test checks.
        panel->bringToFront(10);
        editor->shadeOverlay->setVisible(true);
        editor->idle();
    }
    // Sends a press and a release at the same frame position and returns the result of the press,
    // so a test can tell whether it was consumed. With tick false the editor does not idle
    // afterwards, which leaves state that the next tick would clear open to inspection.
    int32_t click(int32_t x, int32_t y, int32_t buttons = kLButton, bool tick = true)
    {
        CPoint p(x, y);
        const int32_t down = editor->getFrame()->onMouseDown(p, buttons, 0);
        // The release gets a fresh point, so it lands on the requested position whatever the press
        // handler did with p.
        CPoint q(x, y);
        editor->getFrame()->onMouseUp(q, buttons, 0);
        if (tick) editor->idle();
        return down;
    }
    void clickChild(int32_t tag, bool tick = true)
    {
        // View rectangles are in frame coordinates, so the centre can go to click() as it is. The
        // tag must exist, as the lookup result is not checked. A hidden child still has a
        // rectangle, so the mode that shows it must be active first.
        const CRect r = panel->findChildByTag(tag)->getViewSize();
        click((r.left + r.right) / 2, (r.top + r.bottom) / 2, kLButton, tick);
    }
    CRect placeOf(int32_t tag) const
    {
        // Moves the rectangle from frame coordinates to the panel's own, whose top left corner
        // sits at (464, 320) in the frame. Expected layouts can then be written from zero.
        CRect r = panel->findChildByTag(tag)->getViewSize();
        r.offset(-464, -320);
        return r;
    }
    // Takes palette indexes, not colours. The array is passed by reference with its length, so a
    // table with the wrong number of lanes does not compile.
    void setLaneColours(const int32_t (&indexes)[PtGuiHelper::kLanes])
    {
        for (int32_t lane = 0; lane < PtGuiHelper::kLanes; ++lane)
            client->editContext->setLaneColour(lane, *PtGuiHelper::paletteColour(indexes[lane]));
    }
    // Writes a zone into the pattern that is current at the time of the call. Both bounds are
    // inclusive, so 4 to 11 covers eight steps. Two zones on one lane need different slots, or the
    // second overwrites the first.
    void addZone(int32_t lane, int32_t start, int32_t end, int32_t slot)
    {
        PtPatternEngine* engine = client->getPatternEngine();
        PtZone& z = engine->rows[engine->currentPattern.load()][lane].zones[slot];
        z.start = uint64_t(start);
        z.end = uint64_t(end);
        z.publish(uint64_t(100 + slot));
    }
    // Reads the stored palette index of a lane. A missing entry gives -1, which matches no palette
    // index, so a colour that was not stored fails the comparison.
    int32_t storedColour(int32_t lane)
    {
        int32_t v = -1;
        return readRegistryInt("col" + std::to_string(lane), v) ? v : -1;
    }
    KvUpdateEndpoint endpointOf(const KvTlsTestServer& server) const
    {
        // The port is known only once the server object exists, so build the endpoint after it.
        // The CA file comes from the same test PKI as the server's certificate, which lets the
        // client verify the loopback connection.
        KvUpdateEndpoint e;
        e.host = "127.0.0.1";
        e.port = server.port;
        e.caFile = pki.caFile;
        return e;
    }
    // Ticks the editor until the check's answer has been shown (bounded).
    void tickUntilAnswered()
    {
        // The editor's tick delivers the answer, so sleeping alone would not end the check. The
        // limit is 2000 rounds of 5 ms, about ten seconds, after which the expectation below fails
        // instead of the test hanging.
        for (int i = 0; i < 2000 && panel->checkRunning; ++i)
        {
            editor->idle();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_FALSE(panel->checkRunning);
    }

    KvTestPki pki;
    PtAboutView* panel = nullptr;
    // Both hooks append here, so it holds manual and address requests in the order they were made.
    std::vector<std::string> opened;
    // What the manual hook returns. Zero means that nothing was opened and makes the panel show a
    // message; the non-zero default counts as success.
    int32_t manualAnswer = 42;
};
} // namespace

TEST_F(AboutPanel, ThemeTableAndDetection)
{
    // The fifth row repeats the first because SetUp() has just copied it into "Custom".
    const int32_t expected[5][14] = {
        {32, 35, 3, 4, 6, 7, 8, 15, 17, 18, 24, 25, 26, 27},
        {38, 39, 41, 42, 9, 10, 11, 13, 16, 22, 28, 30, 33, 0},
        {18, 22, 23, 29, 34, 33, 4, 2, 5, 40, 7, 42, 8, 11},
        {8, 15, 17, 18, 24, 25, 28, 37, 38, 39, 40, 5, 6, 7},
        {32, 35, 3, 4, 6, 7, 8, 15, 17, 18, 24, 25, 26, 27},
    };
    const char* names[5] = {"Parvatone 2", "Parvatone 1", "Zoo", "Earth", "Custom"};
    for (int32_t t = 0; t < 5; ++t)
    {
        EXPECT_STREQ(PtAboutView::themeNames[t], names[t]);
        for (int32_t lane = 0; lane < 14; ++lane)
            EXPECT_EQ(PtAboutView::themes[t][lane], expected[t][lane]) << t << " " << lane;
    }
    // The first theme must agree with the lane kinds' own palette indexes, so a change to either
    // table has to be made in both.
    for (int32_t lane = 0; lane < 14; ++lane)
        EXPECT_EQ(PtAboutView::themes[0][lane], ptLaneKinds[lane].paletteIndex);

    ASSERT_NO_FATAL_FAILURE(openEditor());
    // Stops before "Custom": its row equals row 0 here, so its colours would be recognised as
    // "Parvatone 2".
    for (int32_t t = 0; t < 4; ++t)
    {
        setLaneColours(PtAboutView::themes[t]);
        show();
        EXPECT_EQ(panel->themeName, names[t]);
        EXPECT_STREQ(panel->themeMenu->captionText, names[t]);
        EXPECT_EQ(panel->themeMenu->getValue(), float(t));
        // Closes the panel, so that the next show() is a new opening and has to detect the theme
        // again from the lane colours.
        panel->looseFocus();
    }
    int32_t mixed[14];
    std::copy(std::begin(expected[2]), std::end(expected[2]), mixed);
    // "Zoo" with only its last entry changed, from 11 to 44. One differing lane is enough for the
    // set to match no named theme.
    mixed[13] = 44;
    setLaneColours(mixed);
    show();
    EXPECT_EQ(panel->themeName, "Custom");
}

TEST_F(AboutPanel, InfoModeBarsShowEachLanesCoverageInEffectOrder)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    PtPatternEngine* engine = client->getPatternEngine();
    // Lane 2 covers all 32 steps, lane 5 eight, lane 9 one; the others nothing.
    addZone(2, 0, 15, 0);
    // Starts where the first zone ends, so the two add up to 16 + 16 = 32 steps and the bar must
    // reflect the sum over all zones of the lane.
    addZone(2, 16, 31, 1);
    addZone(5, 4, 11, 0);
    addZone(9, 31, 31, 0);
    const int32_t order[14] = {13, 9, 5, 2, 0, 1, 3, 4, 6, 7, 8, 10, 11, 12};
    for (int32_t i = 0; i < 14; ++i)
        engine->order[i] = order[i];
    show();
    EXPECT_EQ(panel->mode, 0);
    for (int32_t i = 0; i < 14; ++i)
    {
        const int32_t lane = order[i];
        // A bar is 200 high plus 250 for full coverage, rounded down. Eight of 32 steps give 62.5,
        // so 262; one step gives 7.8, so 207; all 32 give 450.
        const int32_t height = lane == 2 ? 450 : lane == 5 ? 262 : lane == 9 ? 207 : 200;
        // Bars are placed by position in the effect order, not by lane number: position 0 holds
        // lane 13. Tag 9 + i therefore names a position too, and 14 bars of 80 fill the panel's
        // width of 1120.
        EXPECT_EQ(placeOf(9 + i), CRect(80 * i, 0, 80 * i + 80, height)) << "position " << i;
        EXPECT_EQ(panel->stripes[i]->colour, client->editContext->laneColour(lane));
    }
    // Info mode: credits and buttons, no palette.
    for (int32_t tag : {72, 0, 1, 3, 70, 71})
        EXPECT_TRUE(panel->findChildByTag(tag)->isVisible()) << tag;
    for (int32_t tag : {73, 5, 6, 7, 8, 24, 68})
        EXPECT_FALSE(panel->findChildByTag(tag)->isVisible()) << tag;
}

TEST_F(AboutPanel, BarsSwitchModesAndCellsGiveTheChosenLaneAFreeColour)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    PtPatternEngine* engine = client->getPatternEngine();
    // Lane 3 comes first so that position and lane differ. A mix-up of the two would recolour lane
    // 0 instead.
    const int32_t order[14] = {3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    for (int32_t i = 0; i < 14; ++i)
        engine->order[i] = order[i];
    show();
    // The bar at position 0 (lane 3): colour mode, that bar tall.
    clickChild(9);
    EXPECT_EQ(panel->mode, 1);
    EXPECT_EQ(panel->selectedStripe, 0);
    for (int32_t i = 0; i < 14; ++i)
        EXPECT_EQ(placeOf(9 + i).height(), i == 0 ? 384 : 200) << i;
    for (int32_t tag : {73, 5, 6, 7, 8, 24, 68})
        EXPECT_TRUE(panel->findChildByTag(tag)->isVisible()) << tag;
    for (int32_t tag : {72, 0, 1, 3})
        EXPECT_FALSE(panel->findChildByTag(tag)->isVisible()) << tag;
    // Cells: used where a lane has the colour, chosen where the chosen lane has it.
    for (int32_t k = 0; k < kPaletteSize; ++k)
    {
        // Relies on a fresh editor starting with the colours of row 0, where lane 3 has palette
        // index 4.
        const bool used =
            std::find(std::begin(PtAboutView::themes[0]), std::end(PtAboutView::themes[0]), k) !=
            std::end(PtAboutView::themes[0]);
        EXPECT_EQ(panel->cells[k]->used, used) << k;
        EXPECT_EQ(panel->cells[k]->chosen, k == PtAboutView::themes[0][3]) << k;
        // Fifteen cells of 48 by 48 to a row, 70 apart. Cell 44 is column 14 of row 2, so its top
        // left corner is at (45 + 980, 470 + 140) = (1025, 610).
        EXPECT_EQ(placeOf(24 + k), CRect(45 + 70 * (k % 15), 470 + 70 * (k / 15),
                                         93 + 70 * (k % 15), 518 + 70 * (k / 15)));
    }

    // A used cell (lane 0's colour) does not take the press.
    client->editContext->coloursChanged = 0;
    clickChild(24 + 32);
    EXPECT_EQ(client->editContext->laneColour(3), *PtGuiHelper::paletteColour(4));
    EXPECT_EQ(panel->themeName, "Parvatone 2");

    // Free cell 44 for lane 3.
    clickChild(24 + 44, false);
    EXPECT_TRUE(client->editContext->coloursChanged.load()) << "the editor's tick recolours";
    editor->idle();
    EXPECT_FALSE(client->editContext->coloursChanged.load());
    EXPECT_EQ(client->editContext->laneColour(3), *PtGuiHelper::paletteColour(44));
    EXPECT_EQ(PtAboutView::themes[4][3], 44);
    EXPECT_EQ(panel->themeName, "Custom");
    EXPECT_TRUE(panel->cells[44]->chosen);
    // Index 4 belonged to lane 3 alone, so its cell becomes free as soon as that lane moves to 44.
    EXPECT_FALSE(panel->cells[4]->used);
    EXPECT_EQ(panel->stripes[0]->colour, *PtGuiHelper::paletteColour(44));
    // A pick stores all the lanes, not just the changed one, so the saved set is complete without
    // relying on defaults.
    for (int32_t lane = 0; lane < 14; ++lane)
        EXPECT_EQ(storedColour(lane), lane == 3 ? 44 : PtAboutView::themes[0][lane]) << lane;

    // Another bar moves the choice; the chosen one again returns to info mode.
    clickChild(10);
    EXPECT_EQ(panel->selectedStripe, 1);
    EXPECT_EQ(placeOf(10).height(), 384);
    EXPECT_EQ(placeOf(9).height(), 200);
    clickChild(10);
    EXPECT_EQ(panel->mode, 0);
    EXPECT_EQ(panel->selectedStripe, -1);

    // A new instance starts with the picked colour.
    ASSERT_NO_FATAL_FAILURE(openEditor());
    EXPECT_EQ(client->editContext->laneColour(3), *PtGuiHelper::paletteColour(44));
    show();
    EXPECT_EQ(panel->themeName, "Custom");
}

TEST_F(AboutPanel, ThemeArrowsWrapApplyAndStore)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    // Enters colour mode, where the arrows are visible. It also selects stripe 0, which the loop
    // uses as an index; in info mode selectedStripe is -1.
    clickChild(9);
    ASSERT_EQ(panel->themeMenu->getValue(), 0.0f);
    struct Step
    {
        int32_t button;
        int32_t theme;
    };
    // Tag 7 steps forward and tag 8 back, each starting from the theme the step before left. The
    // first two cross the ends: 0 back to 4, then 4 forward to 0.
    for (const Step s : {Step{8, 4}, Step{7, 0}, Step{7, 1}, Step{7, 2}, Step{7, 3}, Step{8, 2}})
    {
        clickChild(s.button);
        EXPECT_EQ(panel->themeMenu->getValue(), float(s.theme));
        // At step {8, 4} the "Custom" row still equals row 0, so the name has to follow the chosen
        // row and not a fresh comparison of colours.
        EXPECT_EQ(panel->themeName, PtAboutView::themeNames[s.theme]);
        for (int32_t lane = 0; lane < 14; ++lane)
        {
            const int32_t index = PtAboutView::themes[s.theme][lane];
            EXPECT_EQ(client->editContext->laneColour(lane), *PtGuiHelper::paletteColour(index));
            EXPECT_EQ(storedColour(lane), index) << s.theme << " " << lane;
        }
        EXPECT_EQ(panel->stripes[panel->selectedStripe]->colour,
                  client->editContext->laneColour(client->getPatternEngine()->order[0].load()));
    }
    // The menu itself: "Earth" chosen in its list.
    KvOptionMenu* menu = panel->themeMenu;
    clickChild(PtAboutView::kTagThemeMenu);
    ASSERT_TRUE(menu->isPopupOpen());
    // Aims at the middle of row 3, "Earth". Subtracting the first visible row keeps the position
    // right if the list opens scrolled.
    click(menu->popupRect.left + 40, menu->popupRect.top + menu->topPadding +
                                         (3 - menu->firstVisibleRow()) * menu->rowHeight() +
                                         menu->rowHeight() / 2);
    EXPECT_FALSE(menu->isPopupOpen());
    EXPECT_EQ(panel->themeName, "Earth");
    for (int32_t lane = 0; lane < 14; ++lane)
        EXPECT_EQ(storedColour(lane), PtAboutView::themes[3][lane]) << lane;
}

TEST_F(AboutPanel, ManualAndLinkButtons)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    clickChild(0);
    EXPECT_EQ(opened, std::vector<std::string>{"manual"});
    EXPECT_TRUE(messages.entries().empty());
    manualAnswer = 0; // no "installpath": nothing was opened, and the user hears why
    clickChild(0);
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_NE(messages.entries()[0].text.find("installpath"), std::string::npos);
    panel->downloadPage = "https://downloads.example/parvatone2";
    clickChild(1);
    EXPECT_EQ(opened.back(), "https://downloads.example/parvatone2");
}

TEST_F(AboutPanel, VersionButtonAsksTheServerAndShowsItsAnswer)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    panel->downloadPage = "https://downloads.example/parvatone2";
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    struct Case
    {
        const char* what;
        std::string reply;
        // Whether the message asks the user something or only informs.
        bool question;
        // The user's reply to the question; it has no effect in cases that ask none.
        bool yes;
        const char* shown; // a part of the text shown
        bool pageOpened;
    };
    const Case cases[] = {
        {"no release", "HTTP/1.1 404 Not Found\r\n\r\n", false, false, "Unable to check", false},
        {"this release", ok + "version\n2.0.4\nbuild\n602\r\n", false, false, "up-to-date", false},
        {"another, declined", ok + "version\n2.1.0\nbuild\n700\r\n", true, false, "2.1.0 Build 700",
         false},
        {"another, taken", ok + "version\n2.1.0\nbuild\n700\r\n", true, true, "2.1.0 Build 700",
         true},
        {"a format in the reply", ok + "version\n%s%n\nbuild\n700\r\n", true, false, "%s%n Build",
         false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case has its own server with a single prepared reply, so the endpoint must be set
        // again after it is built.
        KvTlsTestServer server(pki.server, KvTlsTestServer::Mode::reply, {c.reply});
        panel->updateEndpoint = endpointOf(server);
        messages.answer = c.yes;
        opened.clear();
        // Messages add up over the cases, so each one is checked against the count before its own
        // press.
        const size_t before = messages.entries().size();
        clickChild(3);
        // The press returns at once; the answer comes with a later tick.
        EXPECT_TRUE(panel->checkRunning);
        EXPECT_EQ(panel->versionButton->label, "Checking...");
        tickUntilAnswered();
        EXPECT_EQ(panel->versionButton->label, "Version: 2.0.4");
        ASSERT_EQ(messages.entries().size(), before + 1);
        const auto shown = messages.entries().back();
        EXPECT_EQ(shown.question, c.question);
        EXPECT_NE(shown.text.find(c.shown), std::string::npos) << shown.text;
        EXPECT_EQ(opened.size(), c.pageOpened ? 1u : 0u);
        if (c.pageOpened)
        {
            EXPECT_EQ(opened[0], "https://downloads.example/parvatone2");
        }
        EXPECT_NE(server.request().find("GET /version-check?name=Parvatone2&version=2.0.4"),
                  std::string::npos);
    }
}

TEST_F(AboutPanel, ShownAndHiddenTwiceItIsListedOnceAndClosingRepaintsTheShade)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    KvFrame* frame = editor->getFrame();
    // Counts entries instead of searching for one, so a panel added to the frame a second time is
    // noticed.
    auto listed = [&]
    {
        int32_t n = 0;
        for (int32_t i = 0; i < frame->getNbViews(); ++i)
            n += frame->getView(i) == panel;
        return n;
    };
    EXPECT_EQ(listed(), 1);
    EXPECT_EQ(panel->styleFlags, uint32_t(kStyleNineSlice));
    EXPECT_EQ(panel->getViewSize(), CRect(464, 320, 1584, 1120));
    for (int round = 0; round < 2; ++round)
    {
        show();
        EXPECT_EQ(listed(), 1) << round;
        EXPECT_EQ(frame->getFrontView(), panel);
        clickChild(PtAboutView::kTagClose);
        EXPECT_FALSE(panel->isVisible());
        EXPECT_FALSE(editor->shadeOverlay->isVisible());
        // Closing may take the panel out of the frame's list or leave it there hidden; both pass.
        // Only a duplicate is wrong.
        EXPECT_LE(listed(), 1) << round;
    }
    // The core's about hook: a press that nothing takes inside closes it.
    editor->showAboutView();
    EXPECT_EQ(listed(), 1);
    // Panel position (700, 300) lies below the bars, which are 200 high without zones, and so
    // reaches no control.
    click(464 + 700, 320 + 300);
    EXPECT_FALSE(panel->isVisible());
    // Opened from the header, a press outside closes it and is consumed.
    show();
    // The point lies left of and above the panel. The return value matters as much as the closing:
    // it keeps the press from also acting on whatever lies beneath.
    EXPECT_EQ(click(100, 100), kMouseHandledNoMore);
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(AboutPanel, UnknownSenderAndFailingColourWrites)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    // Tag 77 belongs to none of the panel's controls, so valueChanged() has to end in its fallback
    // message.
    PtButton stranger(CRect(0, 0, 1, 1), nullptr, 77, editor->getFrame(), nullptr,
                      std::array<int32_t, 4>{}.data(), true);
    panel->valueChanged(&stranger);
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_EQ(messages.entries()[0].text, "unhandled valueChanged in PtAboutView");

    // An ordinary file stands where a parent directory is needed, so the configuration directory
    // below it cannot be created and every colour write fails.
    const std::string blocker = home.root + "/blocker";
    {
        std::ofstream(blocker) << "x";
    }
    home.set("XDG_CONFIG_HOME", blocker + "/config");
    clickChild(9);
    clickChild(24 + 44);
    clickChild(24 + 43);
    clickChild(7);
    // Index 38 is lane 0 in row 1, "Parvatone 1", so the arrow applied its theme although nothing
    // could be stored.
    EXPECT_EQ(client->editContext->laneColour(0), *PtGuiHelper::paletteColour(38))
        << "the colours apply regardless";
    // One message is from the unknown sender above. The two cells and the arrow together add just
    // one more, because the failure is reported once per opening.
    EXPECT_EQ(messages.entries().size(), 2u) << "told once in this opening";
    panel->looseFocus();
    show();
    clickChild(9);
    clickChild(7);
    EXPECT_EQ(messages.entries().size(), 3u) << "told again after opening again";
}

TEST_F(AboutPanel, Screenshots)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    addZone(0, 0, 7, 0);
    addZone(4, 0, 31, 0);
    addZone(8, 8, 23, 0);
    addZone(12, 24, 27, 0);
    show();
    // The whole frame is marked for redrawing and drawn before the back buffer is written, so the
    // picture shows the current state and not an earlier one. A failed assertion here leaves only
    // the lambda.
    auto shoot = [&](const char* name)
    {
        editor->getFrame()->invalid();
        auto* window = dynamic_cast<KvHeadlessWindow*>(editor->getFrame()->getPlatformWindow());
        ASSERT_NE(window, nullptr);
        window->update();
        ASSERT_TRUE(editor->getFrame()->getBackBuffer()->writePng(kvArtefactPath(name)));
    };
    shoot("about-info.png");
    clickChild(13);
    shoot("about-colours.png");
}
