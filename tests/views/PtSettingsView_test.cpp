// The settings panel headless, in the editor's place, driven by presses through the
// frame as the pointer gives them: its rows and menus, each option written to the core
// and the settings file, the MIDI table commands with undo, the automation reset, the
// zoom menu on fake screens, and a failing settings file told once per opening.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvUndoStep.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/KvHeadlessWindow.h"
#include "platform/KvMessages.h"
#include "platform/KvRegistry.h"
#include "views/KvUniClientEditor.h"
#include "views/PtButton.h"
#include "views/PtSettingsView.h"
#include "views/PtStrips.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"
#include "support/KvHeadlessEditorTest.h"
#include "support/KvPluginStateTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <memory>

namespace
{
// The editor on a screen of the test's choice.
class ScreenEditor : public KvUniClientEditor
{
public:
    // The base constructor runs first; initZoom then repeats the zoom setup for the base size with
    // the test's screen. The screen is read here once, so changing it later has no effect on an
    // editor that already exists.
    explicit ScreenEditor(KvUniClient* client) : KvUniClientEditor(client)
    {
        initZoom(kBaseWidth, kBaseHeight, screen);
    }
    // Static because the factory below receives nothing but the client. A test sets it before
    // openEditor().
    static inline KvScreenSize screen;
};

// A plain function, as the fixture's constructor takes it; the test's screen therefore travels
// through ScreenEditor::screen.
AEffEditor* makeScreenEditor(KvUniClient* client)
{
    return new ScreenEditor(client);
}

// Drives the panel through the frame's mouse entry points. A test calls openEditor() first, then
// show(), because openEditor() sets the panel pointer and show() fills the controls from the core.
// Helpers containing ASSERT return only from themselves on failure, so callers wrap them in
// ASSERT_NO_FATAL_FAILURE to stop the test too.
class SettingsPanel : public KvHeadlessEditorTest
{
protected:
    SettingsPanel() : KvHeadlessEditorTest(makeScreenEditor) {}
    void SetUp() override
    {
        KvHeadlessEditorTest::SetUp();
        // The static outlives a test, so without this reset the last screen of the zoom test would
        // shape the editors of whichever test runs next.
        ScreenEditor::screen = KvScreenSize{};
    }

    // A fresh instance with its editor open headless.
    void openEditor()
    {
        ASSERT_NO_FATAL_FAILURE(openFreshEditor());
        // Fetched anew on each opening, since the panel of an earlier editor is not the one on
        // show. Pointers a test took from the earlier panel or client must not be used after this.
        panel = editor->settingsView;
        ASSERT_NE(panel, nullptr);
    }
    // As the header's settings button opens it.
    void show()
    {
        // The controls take the core's values before the panel comes up, so a setting changed
        // directly on the client beforehand is shown. The 2 is the close mode in which a press
        // outside closes the panel.
        panel->syncFromModel();
        panel->bringToFront(2);
        editor->shadeOverlay->setVisible(true);
        editor->getFrame()->idle();
    }
    // Gives a full press and release at one place, then an idle tick. The result is that of the
    // press alone.
    int32_t click(int32_t x, int32_t y, int32_t buttons = kLButton)
    {
        CPoint p(x, y);
        const int32_t down = editor->getFrame()->onMouseDown(p, buttons, 0);
        // The release has its own point, so it lands at the given place whatever the press
        // handling does to p.
        CPoint q(x, y);
        editor->getFrame()->onMouseUp(q, buttons, 0);
        editor->getFrame()->idle();
        return down;
    }
    // The centre of a child, in frame coordinates.
    CPoint centreOf(int32_t tag) const
    {
        // Child rectangles are already in frame coordinates, so no panel offset is added. Tag 11
        // lies 32, 122 into the panel at 464, 320 and is 48 square: it spans 496 to 544 and 442 to
        // 490, centre 520, 466. The tag must exist, as the result is not tested for null.
        const CRect r = panel->findChildByTag(tag)->getViewSize();
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Opens the menu by a press on it and chooses row by a press and release on it.
    void choose(KvOptionMenu* menu, int32_t row)
    {
        const CRect r = menu->getViewSize();
        click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
        chooseOpen(menu, row);
    }
    // For a popup that is already open, such as the ones a right click brings up. The row counts
    // from the first entry, not from the first one visible, and has to be within the visible part.
    void chooseOpen(KvOptionMenu* menu, int32_t row)
    {
        ASSERT_TRUE(menu->isPopupOpen());
        // Rows scrolled out above are taken off, and half a row height aims at the middle of the
        // row. With nothing scrolled, row 5 lies five and a half row heights below the top
        // padding.
        const int32_t y = menu->popupRect.top + menu->topPadding +
                          (row - menu->firstVisibleRow()) * menu->rowHeight() +
                          menu->rowHeight() / 2;
        click(menu->popupRect.left + 40, y);
        // A popup still open here means that the press missed the rows or the choice was not
        // taken.
        EXPECT_FALSE(menu->isPopupOpen());
    }
    std::vector<std::string> entries(KvOptionMenu* menu) const
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < menu->getEntryCount(); ++i)
        {
            std::string text;
            menu->getEntryText(i, text);
            out.push_back(text);
        }
        return out;
    }
    // Fills the client's table with two entries that differ in controller, lane and parameter, so
    // that a lost or swapped entry shows in a comparison.
    std::vector<KvMidiAssignmentEntry> someAssignments()
    {
        std::vector<KvMidiAssignmentEntry> table;
        KvMidiAssignmentEntry a;
        a.controller = 7;
        a.record.param = 1;
        table.push_back(a);
        a.controller = 20;
        // Starts again from a default record, so nothing set for the first entry is carried into
        // the second.
        a.record = KvMidiAssignment{};
        a.record.lane = 3;
        a.record.param = 2;
        table.push_back(a);
        EXPECT_EQ(client->replaceMidiAssignments(table), 2);
        // Returns the client's own copy, not the local table, so later comparisons are against the
        // form in which the client keeps the entries.
        return client->copyMidiAssignments();
    }

    // Null until openEditor() has run; replaced by each further call.
    PtSettingsView* panel = nullptr;
};

// One check box with its caption, its key in the settings file and the core value it switches. The
// caption's label has the box's tag plus one.
struct CheckCase
{
    int32_t tag;
    const char* caption;
    const char* stored;
    // A pointer to member, because the table is constant while the client is replaced during a
    // test; it is applied to the current client at each use.
    KvRelaxed<int32_t> KvUniClient::*setting;
    int32_t x, y; // in the panel
};

// Left column first, then the right one, with rows 84 apart. The layout test and the storing test
// both walk this table, so a new entry is checked for its place and for its storing.
const CheckCase kChecks[] = {
    {11, "Assign Midi per step", "Midiperzone", &KvUniClient::Midiperzone, 32, 122},
    {5, "Midi CC Recall Lock", "CCRecallLock", &KvUniClient::CCRecallLock, 32, 206},
    {15, "Ignore Midi Program Change", "ignorePrgChange", &KvUniClient::ignorePrgChange, 32, 290},
    {13, "Prioritize automation", "prioritizeAutomation", &KvUniClient::prioritizeAutomation, 592,
     122},
    {9, "Link related to Loop bar", "LinkLoopbar", &KvUniClient::LinkLoopbar, 592, 206},
    {17, "Mousewheel rastered", "MouseWheelRastered", &KvUniClient::MouseWheelRastered, 592, 290},
};
} // namespace

// Pins the layout in numbers: moving, resizing or renaming a control in the panel means changing
// the tables here as well.
TEST_F(SettingsPanel, RowsMenusAndTheirPlaces)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    EXPECT_EQ(panel->getTag(), 1014);
    EXPECT_EQ(panel->getViewSize(), CRect(464, 320, 1584, 960));
    EXPECT_NE(panel->getParentView(), editor->getFrame());
    EXPECT_EQ(panel->getBackground(), KvUniClientEditor::getBitmap(1126));
    EXPECT_EQ(panel->styleFlags, uint32_t(kStyleBitmap));

    struct Place
    {
        int32_t tag, x, y, w, h;
    };
    // Positions are relative to the panel's corner at 464, 320. Tag 3 at 1064, 24 with size 32 is
    // therefore expected at 1528, 344 to 1560, 376.
    const Place places[] = {
        {1, 26, 20, 300, 80},    {3, 1064, 24, 32, 32},   {4, 558, 134, 4, 458},
        {11, 32, 122, 48, 48},   {12, 100, 132, 300, 80}, {5, 32, 206, 48, 48},
        {6, 100, 216, 300, 80},  {15, 32, 290, 48, 48},   {16, 100, 300, 300, 80},
        {13, 592, 122, 48, 48},  {14, 660, 132, 300, 80}, {9, 592, 206, 48, 48},
        {10, 660, 216, 300, 80}, {17, 592, 290, 48, 48},  {18, 660, 300, 300, 80},
        {29, 32, 380, 150, 80},  {28, 182, 374, 278, 48}, {25, 198, 382, 280, 32},
        {34, 32, 464, 150, 80},  {33, 182, 458, 278, 48}, {30, 198, 466, 280, 32},
        {36, 32, 548, 150, 80},  {37, 182, 542, 278, 48}, {35, 198, 550, 280, 32},
    };
    for (const Place& p : places)
    {
        KvControl* c = panel->findChildByTag(p.tag);
        ASSERT_NE(c, nullptr) << p.tag;
        EXPECT_EQ(c->getViewSize(), CRect(464 + p.x, 320 + p.y, 464 + p.x + p.w, 320 + p.y + p.h))
            << p.tag;
    }
    // The mouse area reaches 6 beyond the box to the left, above and below, and 320 to the right.
    // For tag 11 this gives 490, 436 to 864, 496, which takes in the 300 wide caption that starts
    // 68 from the box's left edge.
    for (const CheckCase& c : kChecks)
    {
        auto* box = dynamic_cast<PtButton*>(panel->findChildByTag(c.tag));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->getBackground(), KvUniClientEditor::getBitmap(1009));
        EXPECT_EQ(box->momentary, 0);
        // The caption's area is part of the box's mouse area.
        EXPECT_EQ(box->getMouseableArea(),
                  CRect(464 + c.x - 6, 320 + c.y - 6, 464 + c.x + 48 + 320, 320 + c.y + 54));
        auto* label = dynamic_cast<KvLabel*>(panel->findChildByTag(c.tag + 1));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->getText(), c.caption);
    }
    // The row number is the value that is stored, so the order matters as much as the texts: "C 1"
    // is row 5, and an entry inserted before it would change the meaning of settings already
    // saved.
    EXPECT_EQ(entries(panel->patternMenu),
              (std::vector<std::string>{"Disable Midi", "Any Octave", "C -2", "C -1", "C 0", "C 1",
                                        "C 2"}));
    EXPECT_EQ(entries(panel->randomMenu),
              (std::vector<std::string>{"Gentle", "Medium", "Extreme"}));
    for (KvOptionMenu* m : {panel->patternMenu, panel->randomMenu})
    {
        EXPECT_EQ(m->popupOffsetX, 270);
        EXPECT_EQ(m->popupOffsetY, -64);
        EXPECT_EQ(m->captionColor, (CColor{149, 141, 154, 255}));
    }
    EXPECT_EQ(entries(panel->clearMidiMenu),
              (std::vector<std::string>{"Clear All Midi Assignments"}));
    EXPECT_EQ(entries(panel->resetAutomationMenu),
              (std::vector<std::string>{"Reset automation state"}));
}

// Each case opens two instances: one to change the option and one to read it back. The changed
// value stays in the file for the cases after it, which is why each takes its starting value from
// the core.
TEST_F(SettingsPanel, EachOptionWritesTheCoreAndTheSettingsFileAndANewInstanceStartsWithIt)
{
    for (const CheckCase& c : kChecks)
    {
        SCOPED_TRACE(c.caption);
        ASSERT_NO_FATAL_FAILURE(openEditor());
        show();
        const int32_t before = ((*client).*c.setting).load();
        auto* box = panel->findChildByTag(c.tag);
        EXPECT_EQ(box->getValue(), float(before)) << "shown as the core holds it";
        // A click on the box, then one on its caption.
        const CPoint centre = centreOf(c.tag);
        click(centre.x, centre.y);
        // Written as a flip of the starting value, since an option may start on or off.
        EXPECT_EQ(((*client).*c.setting).load(), before ? 0 : 1);
        EXPECT_EQ(getRegistryInt(c.stored), before ? 0 : 1);
        // The caption starts 68 right of the box's left edge and is 300 wide, so 68 + 150 is its
        // middle; for the first case that is x 714. The click puts the option back to its starting
        // value.
        click(464 + c.x + 68 + 150, centre.y);
        EXPECT_EQ(((*client).*c.setting).load(), before);
        EXPECT_EQ(getRegistryInt(c.stored), before);
        // A third click leaves the option changed. Had it ended on its starting value, a new
        // instance that ignored the file could pass as well.
        click(centre.x, centre.y);
        const int32_t chosen = before ? 0 : 1;
        // Another instance reads the file.
        ASSERT_NO_FATAL_FAILURE(openEditor());
        EXPECT_EQ(((*client).*c.setting).load(), chosen);
        show();
        EXPECT_EQ(panel->findChildByTag(c.tag)->getValue(), float(chosen));
    }
    // The list is read after all cases, so a message told during any of them fails the test.
    EXPECT_TRUE(messages.entries().empty());
}

TEST_F(SettingsPanel, MenusWriteTheCoreAndTheSettingsFile)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    EXPECT_EQ(panel->patternMenu->getValue(), float(client->PatternTrig.load()));
    EXPECT_EQ(panel->randomMenu->getValue(), float(client->Random.load()));
    struct MenuCase
    {
        KvOptionMenu* menu;
        int32_t row;
        // Refers into the current client, so the table must not be used once openEditor() has
        // replaced that client.
        KvRelaxed<int32_t>& setting;
        const char* stored;
    };
    // Two different rows for each menu, so at least one choice is a real change whatever the menu
    // started with. The second row of each is what the new instance below has to find.
    const MenuCase cases[] = {
        {panel->patternMenu, 5, client->PatternTrig, "PatternTrig"},
        {panel->patternMenu, 0, client->PatternTrig, "PatternTrig"},
        {panel->randomMenu, 2, client->Random, "Random"},
        {panel->randomMenu, 1, client->Random, "Random"},
    };
    for (const MenuCase& c : cases)
    {
        ASSERT_NO_FATAL_FAILURE(choose(c.menu, c.row));
        EXPECT_EQ(c.setting.load(), c.row) << c.stored;
        EXPECT_EQ(getRegistryInt(c.stored), c.row) << c.stored;
    }
    ASSERT_NO_FATAL_FAILURE(openEditor());
    EXPECT_EQ(client->PatternTrig.load(), 0);
    EXPECT_EQ(client->Random.load(), 1);
}

// Compares the whole table after each step of undo and redo, for both ways of emptying it: the
// per-step box and the menu behind a right click.
TEST_F(SettingsPanel, MidiTableCommandsClearTheTableAndUndoBringsItBack)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    const std::vector<KvMidiAssignmentEntry> original = someAssignments();
    ASSERT_EQ(original.size(), 2u);
    // Counted after the table has been filled, so the difference below comes from the two clicks
    // alone.
    const std::size_t entriesBefore = client->undoStack.count();

    // "Assign Midi per step" on, then off: two entries, an empty table.
    const CPoint perStep = centreOf(PtSettingsView::kTagMidiPerStep);
    click(perStep.x, perStep.y);
    click(perStep.x, perStep.y);
    EXPECT_EQ(client->undoStack.count(), entriesBefore + 2);
    ASSERT_NE(client->undoStack.top(), nullptr);
    // The name ends in a space, and the comparison is exact.
    EXPECT_STREQ(client->undoStack.top()->name(), "KvCommandMidiAssignments ");
    EXPECT_TRUE(client->copyMidiAssignments().empty());
    // The first undo takes back the second click, which found the table already empty, so it is
    // still empty. The second undo takes back the first click and with it the loss of the two
    // entries.
    kvUndoStep(*client);
    EXPECT_TRUE(client->copyMidiAssignments().empty());
    kvUndoStep(*client);
    EXPECT_EQ(client->copyMidiAssignments(), original);
    kvRedoStep(*client);
    kvRedoStep(*client);
    EXPECT_TRUE(client->copyMidiAssignments().empty());
    kvUndoStep(*client);
    kvUndoStep(*client);
    EXPECT_EQ(client->copyMidiAssignments(), original);

    // A right click on the "Midi CC Recall Lock" caption opens its menu, which clears.
    const int32_t lock = client->CCRecallLock.load();
    const CPoint recall = centreOf(PtSettingsView::kTagRecallLock);
    // 200 right of the box's centre is x 720, on the caption, which runs from 564 to 864. The
    // press itself opens the menu, so chooseOpen() is used below; choose() would press on the menu
    // first.
    EXPECT_EQ(click(recall.x + 200, recall.y, kRButton), kMouseHandledNoMore);
    EXPECT_EQ(client->CCRecallLock.load(), lock) << "a right click does not toggle";
    ASSERT_NO_FATAL_FAILURE(chooseOpen(panel->clearMidiMenu, 0));
    EXPECT_TRUE(client->copyMidiAssignments().empty());
    EXPECT_STREQ(client->undoStack.top()->name(), "KvCommandMidiAssignments ");
    kvUndoStep(*client);
    EXPECT_EQ(client->copyMidiAssignments(), original);
    kvRedoStep(*client);
    EXPECT_TRUE(client->copyMidiAssignments().empty());
}

// Takes the saved state before and after each gesture and expects undo and redo to give exactly
// these two, so a side effect outside the table is caught too.
TEST_F(SettingsPanel, UndoAndRedoOfEachGestureGiveTheStatesWordForWord)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    struct Gesture
    {
        const char* what;
        std::function<void()> run;
    };
    const CPoint perStep = centreOf(PtSettingsView::kTagMidiPerStep);
    const CPoint recall = centreOf(PtSettingsView::kTagRecallLock);
    // The order matters: the second click switches off what the first switched on.
    const Gesture gestures[] = {
        {"Assign Midi per step on", [&] { click(perStep.x, perStep.y); }},
        {"Assign Midi per step off", [&] { click(perStep.x, perStep.y); }},
        {"Clear All Midi Assignments",
         [&]
         {
             click(recall.x, recall.y, kRButton);
             chooseOpen(panel->clearMidiMenu, 0);
         }},
    };
    for (const Gesture& g : gestures)
    {
        SCOPED_TRACE(g.what);
        // Filled again for each gesture, because the gesture before it ended with an empty table
        // and clearing that would change nothing.
        someAssignments();
        // The state as the host saves it (the settings travel apart from the command).
        const std::vector<uint32_t> before = kvstate::writeWords(*client, false, false);
        g.run();
        const std::vector<uint32_t> after = kvstate::writeWords(*client, false, false);
        // Without a real difference the undo and redo checks below would pass even if neither did
        // anything.
        EXPECT_NE(before, after);
        kvUndoStep(*client);
        EXPECT_EQ(kvstate::writeWords(*client, false, false), before);
        kvRedoStep(*client);
        EXPECT_EQ(kvstate::writeWords(*client, false, false), after);
    }
}

// Parameters 0 to 3 keep their last automation value and those from 4 on become -1. All start at
// 0.25, so a slot that was reset can be told from one left alone.
TEST_F(SettingsPanel, ResetAutomationStateLeavesTheFirstFourParameters)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    for (int32_t i = 0; i < KvUniClient::kNumParams; ++i)
        client->lastAutomationValues[i] = 0.25f;
    const CPoint prioritize = centreOf(PtSettingsView::kTagPrioritize);
    // Kept to show that the right click opens the menu without switching the option itself.
    const int32_t setting = client->prioritizeAutomation.load();
    click(prioritize.x, prioritize.y, kRButton);
    ASSERT_NO_FATAL_FAILURE(chooseOpen(panel->resetAutomationMenu, 0));
    EXPECT_EQ(client->prioritizeAutomation.load(), setting);
    for (int32_t i = 0; i < KvUniClient::kNumParams; ++i)
        EXPECT_EQ(client->lastAutomationValues[i].load(), i < 4 ? 0.25f : -1.0f) << i;
}

// Checks both directions of the mapping between row and factor: choosing a row sets the zoom, and
// opening the panel again finds the row for the zoom in force.
TEST_F(SettingsPanel, ZoomMenuListsWhatTheScreenTakesAndEachRowAppliesItsFactor)
{
    struct ScreenCase
    {
        const char* what;
        KvScreenSize screen;
        std::vector<std::string> rows;
    };
    const ScreenCase cases[] = {
        {"no display",
         KvScreenSize{},
         {"90 %", "100 %", "110 %", "120 %", "130 %", "140 %", "150 %", "160 %", "170 %", "180 %",
          "190 %", "200 %"}},
        {"90 % to 140 %",
         KvScreenSize{true, 2900, 2100},
         {"90 %", "100 %", "110 %", "120 %", "130 %", "140 %"}},
        {"1920 x 1080 at half scale",
         KvScreenSize{true, 1920, 1080},
         {"90 %", "100 %", "110 %", "120 %", "130 %", "140 %", "150 %"}},
        // 90 % does not fit but 100 % always counts as fitting: rows are not factor indexes.
        {"tiny", KvScreenSize{true, 300, 200}, {"100 %"}},
    };
    for (const ScreenCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Has to come before openEditor(), as the editor reads the screen in its constructor.
        ScreenEditor::screen = c.screen;
        ASSERT_NO_FATAL_FAILURE(openEditor());
        KvOptionMenu* zoom = panel->zoomMenu;
        EXPECT_EQ(entries(zoom), c.rows);
        // The popup moves up by 44 for each row: 12 rows give -528, a single one -44.
        EXPECT_EQ(zoom->popupOffsetY, -44 * int32_t(c.rows.size()));
        // Runs from the last row to the first. The decrement is part of the condition, so six rows
        // give 5 down to 0 and the index never goes negative inside the loop.
        for (int32_t row = int32_t(c.rows.size()); row-- > 0;)
        {
            // Start elsewhere, so that every row shows its own effect.
            ASSERT_TRUE(editor->setZoom(0.5f, true));
            show();
            ASSERT_NO_FATAL_FAILURE(choose(zoom, row));
            // Compared by label, since the same row means different factors: row 0 is "90 %" on
            // most of these screens but "100 %" on the tiny one. The menu pointer is used again
            // afterwards, so a change of zoom must keep the panel's controls alive.
            EXPECT_EQ(editor->getZoom().currentLabel, c.rows[size_t(row)]);
            // Closing and showing again makes the panel read the zoom from the editor, so the
            // value checked next is not just what the click left in the menu.
            panel->looseFocus();
            show();
            EXPECT_EQ(zoom->getValue(), float(row)) << "shown when opened again";
            panel->looseFocus();
        }
    }
}

TEST_F(SettingsPanel, CloseButtonTakesThePanelAndTheShadeAway)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    ASSERT_EQ(editor->getFrame()->getFrontView(), panel);
    const CPoint close = centreOf(PtSettingsView::kTagClose);
    click(close.x, close.y);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(editor->shadeOverlay->isVisible());
    // The panel must also give up its place as front view, not merely become invisible.
    EXPECT_EQ(editor->getFrame()->getFrontView(), nullptr);
    // A press outside the open panel closes it too (close mode 2).
    show();
    // The panel begins at 464, 320, so this point is above and to the left of it.
    click(200, 200);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(editor->shadeOverlay->isVisible());
}

// Calls valueChanged() directly with a button whose tag the panel does not handle. It expects one
// message and checks one setting as a sample that nothing was written.
TEST_F(SettingsPanel, UnknownSenderOnlyTellsTheUser)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    PtButton stranger(CRect(0, 0, 1, 1), nullptr, 77, editor->getFrame(), nullptr,
                      std::array<int32_t, 4>{}.data(), true);
    stranger.setValue(1.0f);
    const int32_t trig = client->PatternTrig.load();
    panel->valueChanged(&stranger);
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_EQ(messages.entries()[0].text, "unhandled valueChanged in SettingsView");
    EXPECT_EQ(client->PatternTrig.load(), trig);
}

TEST_F(SettingsPanel, AFailingSettingsFileIsToldOncePerOpening)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    // No folder can be made under a plain file.
    const std::string blocker = home.root + "/blocker";
    {
        // The stream is a temporary, closed at the end of the statement, so the file is on disk
        // before the path below leads through it.
        std::ofstream(blocker) << "x";
    }
    // Set after the editor has opened, so the instance starts normally and the writes that follow
    // are what fails.
    home.set("XDG_CONFIG_HOME", blocker + "/config");
    const CPoint link = centreOf(PtSettingsView::kTagLinkLoopbar);
    const int32_t before = client->LinkLoopbar.load();
    // Three failed writes, but one message. The odd number of clicks leaves the option changed,
    // which shows that the core takes the value even though the file does not.
    click(link.x, link.y);
    click(link.x, link.y);
    click(link.x, link.y);
    EXPECT_EQ(client->LinkLoopbar.load(), before ? 0 : 1) << "the setting applies regardless";
    ASSERT_EQ(messages.entries().size(), 1u);
    EXPECT_NE(messages.entries()[0].text.find("LinkLoopbar"), std::string::npos);
    // A new opening allows one more message, so the fourth failed write brings the count to two.
    panel->looseFocus();
    show();
    click(link.x, link.y);
    EXPECT_EQ(messages.entries().size(), 2u) << "told again after opening again";
}

// Compares no pixels: it fails if the picture cannot be written, and the picture itself is for
// looking at.
TEST_F(SettingsPanel, Screenshot)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    // Set before show(), which copies the core's values into the boxes; set after it, they would
    // not be in the picture.
    client->LinkLoopbar = 1;
    client->Midiperzone = 0;
    show();
    editor->getFrame()->invalid();
    auto* window = dynamic_cast<KvHeadlessWindow*>(editor->getFrame()->getPlatformWindow());
    ASSERT_NE(window, nullptr);
    window->update();
    ASSERT_TRUE(
        editor->getFrame()->getBackBuffer()->writePng(kvArtefactPath("settings-panel.png")));
}

// Finds where the text is really drawn by rendering each caption area with and without its label
// and comparing the pixels. This works without knowing the font or the background.
TEST_F(SettingsPanel, CaptionsSitOnTheMiddleOfTheirBoxesAndMenus)
{
    ASSERT_NO_FATAL_FAILURE(openEditor());
    show();
    KvFrame* frame = editor->getFrame();
    auto* window = dynamic_cast<KvHeadlessWindow*>(frame->getPlatformWindow());
    ASSERT_NE(window, nullptr);
    // Redraws the frame, then copies the pixels of r line by line from the top. The index
    // arithmetic below relies on this order and on the full width of r being copied.
    const auto rowsOf = [&](const CRect& r, std::vector<uint32_t>& out)
    {
        frame->invalid();
        window->update();
        out.clear();
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x)
                out.push_back(frame->getBackBuffer()->pixel(x, y));
    };
    // Caption tag -> the box or menu highlight it belongs with.
    const std::pair<int32_t, int32_t> pairs[] = {{12, 11}, {6, 5},   {16, 15}, {14, 13}, {10, 9},
                                                 {18, 17}, {29, 28}, {34, 33}, {36, 37}};
    for (const auto& [captionTag, boxTag] : pairs)
    {
        SCOPED_TRACE(captionTag);
        KvControl* caption = panel->findChildByTag(captionTag);
        KvControl* box = panel->findChildByTag(boxTag);
        ASSERT_TRUE(caption && box);
        const CRect r = caption->getViewSize();
        std::vector<uint32_t> with, without;
        rowsOf(r, with);
        caption->setVisible(false);
        rowsOf(r, without);
        // Shown again before the next caption is measured, so each one is compared within the same
        // picture of the panel.
        caption->setVisible(true);
        // Starts as an empty range: for caption 12, top is 532 and bottom 451. If no pixel differs
        // they stay crossed, and the check after the loop fails instead of measuring nothing.
        int32_t top = r.bottom, bottom = r.top - 1;
        for (size_t i = 0; i < with.size(); ++i)
            if (with[i] != without[i])
            {
                const int32_t y = r.top + int32_t(i / size_t(r.width()));
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        ASSERT_LE(top, bottom) << "no ink";
        // Measured against the box, not the label's own rectangle, whose middle is elsewhere: for
        // tag 11 the box's middle is 466, so ink centred from 462 to 470 passes, while the middle
        // of caption 12's rectangle is 492.
        const CRect b = box->getViewSize();
        // Capitals and descenders: the ink's middle lies within a few pixels of the box's.
        EXPECT_NEAR((top + bottom) / 2.0, (b.top + b.bottom) / 2.0, 4.0);
    }
}
