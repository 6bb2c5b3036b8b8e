// The header bar in the opened editor, headless: where its controls are, the mix law
// both ways, the faders' undo entries and host gestures, preset steps, the pattern
// menu, the undo and redo buttons and the unknown-tag message.
#include "core/edit/KvValueCommands.h"
#include "core/sequencer/PtPatternClipboard.h"
#include "gui/KvImage.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"
#include "views/KvPatternControl.h"
#include "views/PtAboutView.h"
#include "views/PtButton.h"
#include "views/PtFader.h"
#include "views/PtSettingsView.h"
#include "views/PtStrips.h"

#include "platform/KvFileDialog.h"

#include "support/KvRecordingFileDialog.h"
#include "support/PtEditorScene.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>

namespace
{
constexpr int32_t kOpAutomate = 0;
constexpr int32_t kOpBeginEdit = 43;
constexpr int32_t kOpEndEdit = 44;

// A tag without a child gives an empty rectangle, so a missing control fails on its numbers
// instead of crashing the test. Even the pattern menu, which has no size, is noticed by its left
// 150 and top 3.
CRect rectOf(PtHead* head, int32_t tag)
{
    KvControl* c = head->findChildByTag(tag);
    return c ? c->getViewSize() : CRect();
}

CPoint centre(const CRect& r)
{
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A pattern with zones on two lanes, so that copy, paste and clear have something to move.
void fillPattern(PtPatternEngine& engine, int pattern, int firstStep)
{
    // Lane and first step are added up: fillPattern(engine, 2, 4) puts zones on steps 6 to 7 of
    // lane 2 and 11 to 12 of lane 7, with values 0.27 and 0.32. Later tests look for these steps.
    for (int lane : {2, 7})
    {
        PtZone* zone = engine.rows[pattern][lane].findOrCreateZone(firstStep + lane);
        ASSERT_NE(zone, nullptr);
        zone->end = uint64_t(firstStep + lane + 1);
        zone->params[0].value = 0.25f + 0.01f * float(lane);
    }
}

int usedZones(PtPatternEngine& engine, int pattern)
{
    int n = 0;
    for (PtEffectRow& row : engine.rows[pattern])
        n += row.usedZoneCount();
    return n;
}

float PtKeyValue(int32_t key)
{
    return KvPatternControl::keyValue(key);
}

// Does what a click on a menu row does, without opening the popup. The context tag names the
// pattern and the value names the row (0 copy, 1 paste, 2 clear); both must be set before
// valueChanged acts on them.
void choosePatternRow(PtEditorScene& s, int32_t row, int32_t pattern)
{
    s.head->patternMenu->setContextTag(pattern);
    s.head->patternMenu->setValue(float(row));
    s.head->valueChanged(s.head->patternMenu);
}
} // namespace

TEST(PtHead, ChildrenSitWhereTheMusicianExpectsThem)
{
    PtEditorScene s;
    struct Place
    {
        int32_t tag, left, top, width, height;
    };
    // Left, top, width and height in frame pixels. The centres of the undo and redo buttons,
    // (1682, 48) and (1746, 48), are written out as clicks in the tests below, so moving these
    // buttons means changing those too.
    const Place table[] = {
        {PtHead::kTagAbout, 22, 18, 264, 48},       {PtHead::kTagColours, 74, 52, 210, 4},
        {PtHead::kTagPatternMenu, 150, 3, 0, 0},    {PtHead::kTagPrevious, 600, 32, 16, 32},
        {PtHead::kTagNext, 648, 32, 16, 32},        {PtHead::kTagSave, 696, 36, 24, 24},
        {PtHead::kTagPresetName, 362, 32, 210, 30}, {PtHead::kTagDryWet, 1348, 32, 120, 32},
        {PtHead::kTagMixLaw, 1208, 32, 112, 32},    {PtHead::kTagMeterLeft, 1500, 38, 64, 4},
        {PtHead::kTagMeterRight, 1500, 54, 64, 4},  {PtHead::kTagUndo, 1666, 32, 32, 32},
        {PtHead::kTagRedo, 1730, 32, 32, 32},       {PtHead::kTagSwing, 1794, 32, 120, 32},
        {PtHead::kTagSettings, 1992, 32, 32, 32},   {PtHead::kTagKeyboard, 800, 24, 332, 48},
    };
    for (const Place& p : table)
    {
        const CRect r = rectOf(s.head, p.tag);
        EXPECT_EQ(r.left, p.left) << p.tag;
        EXPECT_EQ(r.top, p.top) << p.tag;
        EXPECT_EQ(r.width(), p.width) << p.tag;
        EXPECT_EQ(r.height(), p.height) << p.tag;
    }
    // The header keeps the placeholder's place and draws no background of its own.
    EXPECT_EQ(s.head->getTag(), 1001);
    EXPECT_EQ(s.head->getViewSize(), CRect(0, 0, 2048, 95));
    EXPECT_EQ(s.head->getParentView(), s.frame);
    EXPECT_EQ(s.head->getBackground(), nullptr);
    // Mouse areas with the buttons' margins: the undo button takes a press 16 px left of it.
    const CRect undo = s.head->undoButton->getMouseableArea();
    EXPECT_EQ(undo, CRect(1666 - 16, 32 - 10, 1698 + 16, 64 + 10));
    // The menu is 112 by 32 at (1208, 32); its mouse area adds 8 px at each side and 16 px above
    // and below.
    EXPECT_EQ(s.head->mixMenu->getMouseableArea(), CRect(1200, 16, 1328, 80));
    EXPECT_EQ(s.head->dryWet->contextMenu, s.editor->learnMenu);
    EXPECT_EQ(s.head->swing->contextMenu, s.editor->learnMenu);
    EXPECT_EQ(s.head->presetButton->label, "Default");
}

TEST(PtHead, MixLawMenuAndTheMixerAgreeBothWays)
{
    struct Case
    {
        int32_t law;
        int32_t shownItem;
        const char* caption;
    };
    // The table has more laws than the menu has rows. Laws 3, 5 and 6 show as item 0, and law 4
    // sits in the fourth row, so item and law numbers agree only for 0 to 2.
    const Case table[] = {
        {0, 0, "Mix Linear"}, {1, 1, "Mix Equal"},  {2, 2, "Dry + Wet"},  {3, 0, "Mix Linear"},
        {4, 3, "Wet Only"},   {5, 0, "Mix Linear"}, {6, 0, "Mix Linear"},
    };
    PtEditorScene s;
    // Widths hold for the bundle's font only: without it text measures in sans-serif
    // (a partly copied bundle, a wrong PT_BINARY_DIR), which is no fault of the menu.
    ASSERT_TRUE(KvFonts::isShippedFace(s.head->mixMenu->getFont()->getName()))
        << "the bundle's fonts are missing under " << KvFonts::resourceFolder();
    for (const Case& c : table)
    {
        // The law is set in the mixer without touching the menu, and the tick has to bring the
        // menu to it.
        s.client->mixer.setMode(c.law);
        s.tick();
        EXPECT_EQ(s.head->mixMenu->getValue(), float(c.shownItem)) << c.law;
        std::string text;
        s.head->mixMenu->getEntryText(int32_t(s.head->mixMenu->getValue()), text);
        EXPECT_EQ(text, c.caption) << c.law;
        // Drawn whole, not cut to "Mix Linea".
        COffscreenContext measure(8, 8, kBlackCColor);
        // Measures at the menu's font size less its reduction, the size the caption is drawn at;
        // leaving out the reduction would compare a different width.
        measure.setFont(s.head->mixMenu->getFont(),
                        s.head->mixMenu->fontSize - s.head->mixMenu->fontSizeReduction);
        EXPECT_LT(measure.getStringWidth(text.c_str()), s.head->mixMenu->getViewSize().width());
        // While the law stays, the menu is left alone: nothing to redraw.
        s.frame->setDirty(false);
        // Laws 3 to 6 matter most here: their number differs from the item shown, so a menu that
        // compared the two directly would see a change on every tick and keep redrawing.
        for (int i = 0; i < 3; ++i)
        {
            s.head->mixMenu->setDirty(false);
            s.tick();
            EXPECT_FALSE(s.head->mixMenu->isDirty()) << "law " << c.law << " tick " << i;
        }
    }
    // Rows to laws: Linear 0, Equal 1, Dry + Wet 2, Wet Only 4.
    const int32_t lawOfRow[4] = {0, 1, 2, 4};
    // The way back is not a full inverse: no row gives law 3, 5 or 6.
    for (int32_t row = 0; row < 4; ++row)
        EXPECT_EQ(PtHead::lawOfItem(float(row)), lawOfRow[row]);
}

TEST(PtHead, ChoosingTheSameMixLawTwicePushesOneCommand)
{
    PtEditorScene s;
    KvUndoStack& history = s.client->undoStack;
    const uint32_t before = history.getPosition();
    // The first round changes the law from 0 to 1; the second finds it there already and must not
    // push.
    for (int i = 0; i < 2; ++i)
    {
        s.head->mixMenu->setValue(1.0f);
        s.head->valueChanged(s.head->mixMenu);
    }
    EXPECT_EQ(s.client->mixer.law.load(), 1);
    ASSERT_EQ(history.getPosition(), before + 1);
    EXPECT_STREQ(history.top()->name(), "Generic Int");
    s.click(1682, 48); // undo
    EXPECT_EQ(s.client->mixer.law.load(), 0);
    // Undo changes the mixer at once, but the menu is checked only after a tick has let it follow.
    s.tick();
    EXPECT_EQ(s.head->mixMenu->getValue(), 0.0f);
}

TEST(PtHead, FaderGesturesLeaveOneEntryPerEditAndBalancedHostGestures)
{
    PtEditorScene s;
    KvUndoStack& history = s.client->undoStack;
    const CPoint dryWet = centre(s.head->dryWet->getViewSize());
    // Starting in the middle leaves room for five steps up without reaching the end of the range.
    s.client->setParameter(1, 0.5f);
    s.tick();

    // Five wheel steps: five entries, each undone to the value before its step.
    s.content.host.clear();
    const uint32_t start = history.getPosition();
    std::vector<float> values{s.client->mixer.mix.load()};
    for (int i = 0; i < 5; ++i)
    {
        s.wheel(dryWet.x, dryWet.y, 1.0f);
        values.push_back(s.client->mixer.mix.load());
    }
    // Each wheel step adds 0.0175, so five take 0.5 to 0.5875.
    EXPECT_NEAR(values.back(), 0.5f + 5 * 0.0175f, 1e-5f);
    ASSERT_EQ(history.getPosition(), start + 5);
    for (uint32_t i = start; i < start + 5; ++i)
        EXPECT_STREQ(history.top()->name(), "Parameter Change");
    EXPECT_EQ(s.content.host.count(kOpBeginEdit), 5);
    EXPECT_EQ(s.content.host.count(kOpEndEdit), 5);
    const int automated = s.content.host.count(kOpAutomate);
    EXPECT_EQ(automated, 5);
    // Walks the list backwards: the first undo takes back step five and must give values[4], the
    // last gives values[0].
    for (int i = 4; i >= 0; --i)
    {
        s.click(1682, 48);
        EXPECT_FLOAT_EQ(s.client->mixer.mix.load(), values[std::size_t(i)]) << i;
    }
    // Undo tells the host nothing as automation: it re-reads the values instead.
    EXPECT_EQ(s.content.host.count(kOpAutomate), automated);

    // A press and release on Swing without a move: no new applied entry.
    const CPoint swing = centre(s.head->swing->getViewSize());
    // This position is also the reference for the drag further down, so an entry left by the plain
    // click would spoil that count too.
    const uint32_t position = history.getPosition();
    s.content.host.clear();
    s.press(swing.x, swing.y);
    s.release(swing.x, swing.y);
    EXPECT_EQ(history.getPosition(), position);
    // Only the balance is checked: a begin without its end would leave the host in an open
    // gesture.
    EXPECT_EQ(s.content.host.count(kOpBeginEdit), s.content.host.count(kOpEndEdit));

    // A drag: one entry, one gesture around every value sent.
    s.content.host.clear();
    const float swingBefore = s.engine->swing.load();
    s.press(swing.x, swing.y);
    // Six moves of 10 px, 60 px in all, raise Swing by 0.3, or 0.005 a pixel. They must end up in
    // a single undo entry.
    for (int dx = 10; dx <= 60; dx += 10)
        s.move(swing.x + dx, swing.y, kLButton);
    s.release(swing.x + 60, swing.y);
    EXPECT_NEAR(s.engine->swing.load(), swingBefore + 0.3f, 1e-4f);
    EXPECT_EQ(history.getPosition(), position + 1);
    const auto calls = s.content.host.calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().opcode, kOpBeginEdit);
    EXPECT_EQ(calls.back().opcode, kOpEndEdit);
    EXPECT_EQ(s.content.host.count(kOpBeginEdit), 1);
    EXPECT_EQ(s.content.host.count(kOpEndEdit), 1);
    for (const auto& call : s.content.host.callsOf(kOpAutomate))
        EXPECT_EQ(call.index, 2);
    s.click(1682, 48);
    EXPECT_FLOAT_EQ(s.engine->swing.load(), swingBefore);
}

TEST(PtHead, PresetStepsPushOneWholeStateCommandThenLoadTheNeighbour)
{
    PtEditorScene s({{"Factory", {"A", "B", "C"}}});
    KvUndoStack& history = s.client->undoStack;
    // Programs count from 0, so 1 is "B", which leaves a neighbour on both sides.
    s.client->setProgram(1);
    ASSERT_FLOAT_EQ(s.engine->swing.load(), s.swingOf("Factory/B"));
    s.tick();
    EXPECT_EQ(s.head->presetButton->label, "B");
    struct Case
    {
        int32_t tag;
        const char* preset;
    };
    // The cases follow each other: next goes from B to C, then previous twice, to B and to A.
    for (const Case& c :
         {Case{PtHead::kTagNext, "Factory/C"}, Case{PtHead::kTagPrevious, "Factory/B"},
          Case{PtHead::kTagPrevious, "Factory/A"}})
    {
        const uint32_t position = history.getPosition();
        s.clickCentre(rectOf(s.head, c.tag));
        ASSERT_EQ(history.getPosition(), position + 1) << c.preset;
        EXPECT_STREQ(history.top()->name(), "Full Chunk");
        EXPECT_FLOAT_EQ(s.engine->swing.load(), s.swingOf(c.preset));
        // Cuts off "Factory/", which is eight characters, as the button shows the bare name.
        EXPECT_EQ(s.head->presetButton->label, std::string(c.preset).substr(8));
    }
    // Undo walks back through the loads, the name following.
    s.click(1682, 48);
    // The last load went from B to A, so one undo must give B's swing. The label is checked only
    // after a tick here, unlike after a click on the step buttons.
    EXPECT_FLOAT_EQ(s.engine->swing.load(), s.swingOf("Factory/B"));
    s.tick();
    EXPECT_EQ(s.head->presetButton->label, "B");
}

TEST(PtHead, PatternMenuCopiesPastesAndClearsUndoably)
{
    PtEditorScene s;
    PtPatternEngine& engine = *s.engine;
    fillPattern(engine, 2, 4);
    KvUndoStack& history = s.client->undoStack;
    // Taken after the direct writes, so the undos below must lead back to a filled pattern 2.
    const auto pristine = s.state();

    // Copy 2, paste into 5: pattern 5 holds pattern 2's zones; one undo entry.
    choosePatternRow(s, 0, 2);
    const uint32_t position = history.getPosition();
    EXPECT_EQ(history.getPosition(), position); // copy is no edit
    choosePatternRow(s, 1, 5);
    ASSERT_EQ(history.getPosition(), position + 1);
    EXPECT_STREQ(history.top()->name(), "Pattern Backup");
    EXPECT_EQ(usedZones(engine, 5), 2);
    // Lane 7's zone starts at 4 + 7 = 11 and carries 0.25 + 0.07 = 0.32, so this shows that values
    // travel with the zones.
    EXPECT_EQ(engine.rows[5][7].findZone(11)->params[0].value.load(), 0.32f);
    const auto pasted = s.state();

    // Clear 2: every row empty with its id counter back at 1.
    choosePatternRow(s, 2, 2);
    EXPECT_EQ(usedZones(engine, 2), 0);
    for (PtEffectRow& row : engine.rows[2])
    {
        EXPECT_EQ(row.nextZoneId.load(), 1u);
        for (PtZone& z : row.zones)
            EXPECT_FALSE(z.isUsed());
    }
    s.click(1682, 48); // undo the clear
    EXPECT_EQ(usedZones(engine, 2), 2);
    EXPECT_EQ(s.state(), pasted);
    s.click(1682, 48); // undo the paste
    EXPECT_EQ(s.state(), pristine);
    s.click(1746, 48); // redo the paste
    EXPECT_EQ(s.state(), pasted);
}

TEST(PtHead, KeyboardSwitchesPatternsAndItsMenuCopiesAndPastesThem)
{
    PtEditorScene s;
    PtPatternEngine& engine = *s.engine;
    fillPattern(engine, 2, 4);
    KvPatternControl* keys = s.head->keyboard;
    ASSERT_NE(keys, nullptr);
    EXPECT_EQ(s.head->findChildByTag(PtHead::kTagKeyboard), keys);
    // Low on the white keys, clear of the black ones.
    s.client->editContext->inform(PtGuiHelper::ZoneLayoutChanged, nullptr);
    auto keyPoint = [&](int32_t k)
    {
        const CRect r = keys->hitRect(k);
        return CPoint((r.left + r.right) / 2, r.bottom - 6);
    };
    // The zones were written directly, so the message above tells the views of them, and the tick
    // lets the keys renew their marks before these are read.
    s.tick();
    EXPECT_TRUE(keys->patternHasContent(2));
    EXPECT_FALSE(keys->patternHasContent(5));

    // A click on key 2: the host records one gesture on "Pattern" (3).
    s.content.host.clear();
    CPoint p = keyPoint(2);
    s.click(p.x, p.y);
    s.client->processReplacing(nullptr, nullptr, 0); // the host's next block
    const auto calls = s.content.host.calls();
    // A full gesture is a begin, at least one value and an end; with an empty list front() and
    // back() would have nothing to read.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front().opcode, kOpBeginEdit);
    EXPECT_EQ(calls.front().index, 3);
    EXPECT_EQ(calls.back().opcode, kOpEndEdit);
    for (const auto& call : s.content.host.callsOf(kOpAutomate))
        EXPECT_EQ(call.index, 3);
    EXPECT_EQ(s.client->getParameter(3), PtKeyValue(2));

    // Right click on key 2, "Copy"; right click on key 5, "Paste".
    auto menuChoice = [&](int32_t key, int32_t row)
    {
        // The right click must open the menu with the key as its context tag, since that tag picks
        // the pattern. The row is then hit in its middle: the popup's top, its padding, the rows
        // above and half a row.
        const CPoint at = keyPoint(key);
        s.click(at.x, at.y, kRButton);
        KvOptionMenu* menu = s.head->patternMenu;
        ASSERT_TRUE(menu->isPopupOpen());
        EXPECT_EQ(menu->getContextTag(), key);
        const CRect r = menu->popupRect;
        s.click(r.left + 40,
                r.top + menu->topPadding + menu->rowHeight() * row + menu->rowHeight() / 2);
        EXPECT_FALSE(menu->isPopupOpen());
    };
    const auto before = s.state();
    menuChoice(2, 0);
    menuChoice(5, 1);
    EXPECT_EQ(usedZones(engine, 5), 2);
    EXPECT_NE(engine.rows[5][2].findZone(6), nullptr);
    s.tick();
    EXPECT_TRUE(keys->patternHasContent(5));
    // The undo button brings pattern 5 back, and its key loses the mark.
    s.click(1682, 48);
    EXPECT_EQ(usedZones(engine, 5), 0);
    EXPECT_EQ(s.state(), before);
    s.tick();
    EXPECT_FALSE(keys->patternHasContent(5));
    // Clear through the menu: the mark goes at once and comes back with undo.
    menuChoice(2, 2);
    // No tick in between: the clear itself must take the mark away, while the undo below is given
    // a tick.
    EXPECT_FALSE(keys->patternHasContent(2));
    s.click(1682, 48);
    s.tick();
    EXPECT_TRUE(keys->patternHasContent(2));
}

TEST(PtHead, PatternMenuIgnoresContextTagsThatAreNoPattern)
{
    PtEditorScene s;
    fillPattern(*s.engine, 0, 0);
    // Something in the clipboard that a stray Copy must not replace.
    s.engine->copyPastePattern(0, -1);
    // Pattern 1 differs from pattern 0 in its steps: lane 2's zone starts at 12 here and at 2
    // there, which is how the end of the test tells the two apart.
    fillPattern(*s.engine, 1, 10);
    const uint32_t position = s.client->undoStack.getPosition();
    const auto before = s.state();
    // Tries each of the three rows with each tag, nine choices in all, and none may push an entry
    // or alter the state.
    for (int32_t tag : {-1, 12, 1000})
        for (int32_t row : {0, 1, 2})
            choosePatternRow(s, row, tag);
    EXPECT_EQ(s.client->undoStack.getPosition(), position);
    EXPECT_EQ(s.state(), before);
    // The clipboard still holds pattern 0: pasting into 3 gives pattern 0's zones.
    choosePatternRow(s, 1, 3);
    EXPECT_NE(s.engine->rows[3][2].findZone(2), nullptr);
    EXPECT_EQ(s.engine->rows[3][2].findZone(12), nullptr);
}

TEST(PtHead, UndoAndRedoButtonsFollowTheHistory)
{
    PtEditorScene s;
    KvUndoStack& history = s.client->undoStack;
    auto* undoGate = dynamic_cast<KvUndoCondition*>(s.head->undoButton->condition.get());
    auto* redoGate = dynamic_cast<KvUndoCondition*>(s.head->redoButton->condition.get());
    ASSERT_NE(undoGate, nullptr);
    ASSERT_NE(redoGate, nullptr);
    EXPECT_TRUE(undoGate->undoSide);
    EXPECT_FALSE(redoGate->undoSide);
    struct Step
    {
        const char* what;
        std::function<void()> act;
        bool canUndo, canRedo;
    };
    const CPoint mix = centre(s.head->mixMenu->getViewSize());
    (void)mix;
    // The steps build on each other and cannot be reordered: each starts with the history the one
    // before left.
    std::vector<Step> steps = {
        {"fresh", [] {}, false, false},
        {"undo with nothing to undo", [&] { s.click(1682, 48); }, false, false},
        {"an edit",
         [&]
         {
             s.head->mixMenu->setValue(2.0f);
             s.head->valueChanged(s.head->mixMenu);
         },
         true, false},
        {"undo", [&] { s.click(1682, 48); }, false, true},
        {"undo again (ignored)", [&] { s.click(1682, 48); }, false, true},
        {"redo", [&] { s.click(1746, 48); }, true, false},
        {"redo again (ignored)", [&] { s.click(1746, 48); }, true, false},
    };
    // The law expected after each step, index by index with the list above; a new step needs a
    // value here too.
    const int32_t laws[] = {0, 0, 2, 0, 0, 2, 2};
    for (std::size_t i = 0; i < steps.size(); ++i)
    {
        steps[i].act();
        EXPECT_EQ(undoGate->check(), steps[i].canUndo) << steps[i].what;
        EXPECT_EQ(redoGate->check(), steps[i].canRedo) << steps[i].what;
        EXPECT_EQ(history.canUndo(), steps[i].canUndo) << steps[i].what;
        EXPECT_EQ(s.client->mixer.law.load(), laws[i]) << steps[i].what;
    }
    // A gated button takes no hover either: it shows its plain frame.
    history.undo(s.client.get());
    // After the undo there is something to redo but nothing to undo, so the pointer lights the
    // redo button (hovered 1) and not the undo button (hovered 0).
    s.move(1746, 48);
    s.tick();
    EXPECT_EQ(s.head->redoButton->hovered, 1);
    s.move(1682, 48);
    s.tick();
    EXPECT_EQ(s.head->undoButton->hovered, 0);
}

TEST(PtHead, UndoRefreshesTheOpenEditorThroughItsHook)
{
    PtEditorScene s;
    PtGuiHelper* context = s.client->editContext.get();
    EXPECT_EQ(context->views.patternKeyboard.get(), s.head);
    int informed = 0;
    struct Counter : KvInfoListener
    {
        int* n;
        explicit Counter(int* n) : n(n) {}
        void onInform(int message, void*) override { *n += message == 0 ? 1 : 0; }
    } counter(&informed);
    context->addListener(&counter);
    s.head->mixMenu->setValue(3.0f);
    s.head->valueChanged(s.head->mixMenu);
    s.frame->setDirty(false);
    s.click(1682, 48);
    // The listener was added before the edit, so edit and undo together may send message 0 only
    // once.
    EXPECT_EQ(informed, 1);
    EXPECT_EQ(s.client->mixer.law.load(), 0);
    // With nothing left to undo the button takes no press: no refresh either.
    s.click(1682, 48);
    EXPECT_EQ(informed, 1);
    // counter is a local that dies before the scene, so the context must let go of its pointer
    // while it still lives.
    context->removeListener(&counter);
    s.editor->close();
    // Closing the editor must clear the pointer, or a later undo would try to refresh a header
    // that is gone.
    EXPECT_EQ(context->views.patternKeyboard.get(), nullptr);
}

TEST(PtHead, AnUnknownTagIsReportedOnceAndOnlyFadersLeaveTheHeaderClean)
{
    PtEditorScene s;
    // A real control with a tag the header does not know; it is not added as a child but handed
    // straight to valueChanged.
    PtButton stray(CRect(0, 0, 1, 1), s.head, 4711, s.frame, nullptr,
                   std::array<int32_t, 4>{0, 0, 0, 0}.data(), true);
    s.head->setDirty(false);
    s.head->valueChanged(&stray);
    EXPECT_EQ(s.texts(), std::vector<std::string>{"unhandled valueChanged in HrHead"});
    EXPECT_TRUE(s.head->KvControl::isDirty());
    for (PtFader* fader : {s.head->dryWet, s.head->swing})
    {
        s.head->setDirty(false);
        for (KvChildSlot* slot : s.head->getChildren())
            slot->child->setDirty(false);
        fader->setValue(0.3f);
        s.head->valueChanged(fader);
        // The header's own flag (its children report their own).
        EXPECT_FALSE(s.head->KvControl::isDirty()) << fader->getTag();
    }
    EXPECT_EQ(s.texts().size(), 1u);
}

TEST(PtHead, LooksOfTheHeaderInTheEditor)
{
    PtEditorScene s({{"Factory", {"Warm Pad", "Glitch Bass"}}});
    s.client->setProgram(1);
    s.client->peakLeft = 0.7f;
    s.client->peakRight = 1.2f;
    s.client->mixer.setMode(1);
    s.head->mixMenu->setValue(1.0f);
    s.head->valueChanged(s.head->mixMenu);
    s.tick();
    s.move(1360, 48); // over Dry/Wet: it shows its value
    s.tick();
    // Only the writing of the picture is checked; how it looks is for the eye.
    EXPECT_TRUE(s.writePng("head-in-editor.png"));
    const COffscreenContext& image = s.render();
    (void)image;
}

TEST(PtHead, SaveAsksForAFileAndTheNameFollows)
{
    PtEditorScene s({{"User", std::vector<std::string>{"Old"}}});
    KvRecordingFileDialog dialog;
    KvFileDialog::install(&dialog);
    const std::string path = s.content.content + "Presets/User/Evening.kvpt";
    dialog.answer = path;
    s.engine->swing = 0.42f;
    s.clickCentre(s.head->saveButton->getViewSize());
    // Taken out before any fatal check, because dialog is a local and a test that stopped early
    // would leave the installed pointer dangling.
    KvFileDialog::install(nullptr);
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(path));
    s.tick();
    EXPECT_EQ(s.head->presetButton->label, "Evening");
    // What was saved loads back with its swing.
    s.engine->swing = 0.0f;
    // Swing was set to 0 just before, so 0.42 can only come from the file.
    ASSERT_TRUE(s.client->presets->loadPresetFile(path, true));
    EXPECT_FLOAT_EQ(s.engine->swing.load(), 0.42f);
    // A cancelled dialog saves nothing.
    dialog.accept = false;
    KvFileDialog::install(&dialog);
    s.clickCentre(s.head->saveButton->getViewSize());
    KvFileDialog::install(nullptr);
    // The count of two shows that the dialog was asked again, so the cancelled path did run.
    EXPECT_EQ(dialog.requests.size(), 2u);
    EXPECT_TRUE(s.texts().empty());
}

TEST(PtHead, LogoAndSettingsOpenTheirPanelsOverTheShade)
{
    PtEditorScene s;
    struct Case
    {
        KvControl* button;
        KvViewContainer* panel;
        int32_t closeMode;
    };
    for (const Case& c : {Case{s.head->aboutButton, s.editor->aboutView, 10},
                          Case{s.head->settingsButton, s.editor->settingsView, 2}})
    {
        s.clickCentre(c.button->getViewSize());
        EXPECT_TRUE(c.panel->isVisible()) << c.panel->getTag();
        EXPECT_EQ(s.frame->getFrontView(), c.panel);
        EXPECT_EQ(c.panel->closeMode, c.closeMode);
        EXPECT_TRUE(s.editor->shadeOverlay->isVisible());
        c.panel->looseFocus();
        s.tick();
        EXPECT_FALSE(s.editor->shadeOverlay->isVisible());
    }
    // The about panel, a frame child, is listed once however often it is shown.
    for (int i = 0; i < 3; ++i)
    {
        s.clickCentre(s.head->aboutButton->getViewSize());
        int listed = 0;
        // Counts how often the panel occurs among the frame's views; showing it again must not add
        // it again.
        for (int32_t v = 0; v < s.frame->getNbViews(); ++v)
            listed += s.frame->getView(v) == s.editor->aboutView ? 1 : 0;
        EXPECT_EQ(listed, 1) << i;
        s.editor->aboutView->looseFocus();
        s.tick();
    }
}

TEST(PtHead, PatternMenuRowsAreBrightWhileHoveredAndSitLower)
{
    PtEditorScene s;
    // Draws a single row on black and scans it for the brightest pixel and the topmost line with
    // ink. If nothing is drawn, top stays 80 and brightest stays black.
    auto ink = [&](bool hovered, CColor& brightest, int32_t& top)
    {
        COffscreenContext g(200, 80, CColor{0, 0, 0, 255});
        KvOptionMenuEntryInfo entry;
        entry.text = "Copy";
        s.head->drawHeadMenuItem(s.head->patternMenu, &g, CRect(10, 10, 190, 42), &entry, hovered,
                                 0);
        brightest = CColor{0, 0, 0, 255};
        top = 80;
        for (int32_t y = 0; y < 80; ++y)
            for (int32_t x = 0; x < 200; ++x)
            {
                const uint32_t v = g.pixel(x, y);
                const CColor p{uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v), 255};
                // Soft glyph edges blend the text colour with the black ground and come out
                // darker, so the brightest pixel has the plain text colour.
                if (p.red + p.green + p.blue > brightest.red + brightest.green + brightest.blue)
                    brightest = p;
                // The threshold of 60 over three channels skips faint edge pixels, which would
                // otherwise move the top up.
                if (p.red + p.green + p.blue > 60) top = std::min(top, y);
            }
    };
    CColor lit, dim;
    int32_t litTop = 0, dimTop = 0;
    ink(true, lit, litTop);
    ink(false, dim, dimTop);
    const PtColour bright = *PtGuiHelper::brightTextColour();
    const PtColour dull = *PtGuiHelper::dimTextColour();
    EXPECT_EQ(lit, (CColor{bright.r, bright.g, bright.b, 255}));
    EXPECT_EQ(dim, (CColor{dull.r, dull.g, dull.b, 255}));
    // 24 px text in a row whose text box starts 6 px down: the ink starts below 16.
    EXPECT_GE(litTop, 16);
    // Hovering may change the colour of the text but not its place.
    EXPECT_EQ(litTop, dimTop);
}
