// Option menu model: rows and payloads, the current row under inserts and removals,
// visible indices, captions, the closed menu's wheel and the wait cursor.
#include "gui/KvDrawing.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Records every choice with the cursors the window had seen by then.
class Recorder : public CControlListener
{
public:
    explicit Recorder(KvHeadlessWindow* w = nullptr) : window(w) {}
    void valueChanged(CControl* c) override
    {
        values.push_back(c->getValue());
        // Without a window the cursor list stays empty, so its indices match those of values only
        // when a window was given.
        if (window) cursorsSeen.push_back(window->cursors);
    }
    KvHeadlessWindow* window;
    std::vector<float> values;
    std::vector<std::vector<KvCursor>> cursorsSeen;
};

// Payload that adds one to the caller's counter when it is destroyed, which makes the deletion of
// rows visible. The counter must outlive every row holding one.
class Counted : public KvOptionMenuUserEntry
{
public:
    explicit Counted(int* c) : count(c) {}
    ~Counted() override { ++*count; }
    int* count;
};

// Rows go in through addEntry(), so texts such as "-" and "-T..." become separators and titles
// just as they do elsewhere. The menu is not added to the frame's views; tests that send pointer
// events through the frame do that themselves.
KvOptionMenu* makeMenu(KvGuiHarness& h, CControlListener* l, std::vector<std::string> rows,
                       uint64_t style = 0, const char* title = nullptr)
{
    auto* m = new KvOptionMenu(CRect(10, 10, 110, 40), l, 7, h.frame.get(), title, style);
    for (const auto& r : rows)
        m->addEntry(r);
    return m;
}

// Fills the buffer with 'x' and ends it with a null before asking, so an untouched buffer comes
// back as capacity - 1 letters x and differs from an empty text that was copied. The index
// returned by getCurrentText() goes out through answer. Capacity must be at least 1.
std::string currentText(KvOptionMenu* m, bool raw, int32_t& answer, size_t capacity = 64)
{
    std::vector<char> out(capacity, 'x');
    out.back() = '\0';
    answer = m->getCurrentText(out.data(), capacity, raw);
    return out.data();
}
} // namespace

// Checks the capacity after each append: rows 1 to 32 give 32, row 33 gives 64, row 1024 gives
// 1024. One more is refused, with count and capacity unchanged and the last row still readable.
TEST(OptionMenuRows, GrowInStepsOf32UpTo1024Rows)
{
    KvGuiHarness h;
    KvOptionMenu* m = makeMenu(h, nullptr, {});
    EXPECT_EQ(m->getEntryCapacity(), 0);
    for (int i = 0; i < 1024; ++i)
    {
        ASSERT_TRUE(m->addEntry("row " + std::to_string(i)));
        EXPECT_EQ(m->getEntryCapacity(), (i / 32 + 1) * 32) << i;
    }
    EXPECT_FALSE(m->addEntry("one too many"));
    EXPECT_EQ(m->getEntryCount(), 1024);
    EXPECT_EQ(m->getEntryCapacity(), 1024);
    std::string text;
    EXPECT_TRUE(m->getEntryText(1023, text));
    EXPECT_EQ(text, "row 1023");
}

// The current row follows its text when rows are put in or taken out before it. Removing the
// current row itself steps back by one, so removing row 0 leaves -1 even though four rows remain.
TEST(OptionMenuRows, InsertsAndRemovalsMoveTheCurrentRow)
{
    struct Case
    {
        const char* what;
        int rows, current;
        bool insert;
        int index;
        bool answer;
        int expected;
    };
    const Case cases[] = {
        {"insert at 0 before current 3", 5, 3, true, 0, true, 4},
        {"insert at the current row", 5, 2, true, 2, true, 3},
        {"insert after the current row", 5, 1, true, 3, true, 1},
        {"append (index past the end)", 5, 4, true, 9, true, 4},
        {"remove the current row 2 of 5", 5, 2, false, 2, true, 1},
        {"remove a row after the current", 5, 1, false, 3, true, 1},
        {"remove a row before the current", 5, 3, false, 0, true, 2},
        {"remove the only row", 1, 0, false, 0, true, -1},
        {"remove row 0 while current", 5, 0, false, 0, true, -1},
        {"remove past the end", 5, 2, false, 5, false, 2},
        {"remove a negative index", 5, 2, false, -1, false, 2},
    };
    for (const Case& c : cases)
    {
        KvGuiHarness h;
        KvOptionMenu* m = makeMenu(h, nullptr, {});
        for (int i = 0; i < c.rows; ++i)
            m->addEntry(std::to_string(i));
        // Sets value and current row together. The insert or removal then moves only the row, so
        // the two can differ afterwards: inserting at 0 with row 3 current gives row 4 and value
        // 3.
        m->setValue(float(c.current));
        const bool answer = c.insert ? m->addEntry("new", c.index) : m->removeEntry(c.index);
        EXPECT_EQ(answer, c.answer) << c.what;
        EXPECT_EQ(m->getCurrentIndex(), c.expected) << c.what;
        EXPECT_FLOAT_EQ(m->getValue(), float(c.current)) << c.what << ": the value stays";
    }
}

// Adding a row also repairs a current row that names none: -1 after removeAllEntries() becomes 0,
// and so does 9 in a menu of three. A far index goes to the first row, not to the nearest one.
TEST(OptionMenuRows, AnAddedRowMakesANegativeOrFarCurrentRowTheFirst)
{
    KvGuiHarness h;
    KvOptionMenu* m = makeMenu(h, nullptr, {"a"});
    m->removeAllEntries();
    EXPECT_EQ(m->getCurrentIndex(), -1);
    m->addEntry("b");
    EXPECT_EQ(m->getCurrentIndex(), 0);
    m->addEntry("c");
    m->setValue(9.0f);
    m->addEntry("d");
    EXPECT_EQ(m->getCurrentIndex(), 0);
}

// Rows own their payloads. Index -1 appends, so "Sine" is row 0 until "Square" is put in at 0 and
// pushes it to row 1.
TEST(OptionMenuRows, PayloadsAreReadBackAndDeletedWithTheirRows)
{
    KvGuiHarness h;
    int deleted = 0;
    {
        KvOptionMenu* m = makeMenu(h, nullptr, {});
        EXPECT_TRUE(m->addEntryWithValue("Sine", -1, 11));
        EXPECT_TRUE(m->addEntryWithValue("Square", 0, 22));
        auto* p = dynamic_cast<KvOptionMenuUserEntryLong*>(m->getEntry(0)->userEntry.get());
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->value, 22);
        EXPECT_EQ(m->getEntry(0)->text, "Square");
        EXPECT_EQ(m->getEntry(2), nullptr);
        for (int i = 0; i < 3; ++i)
        {
            m->addEntry("x");
            m->getEntry(m->getEntryCount() - 1)->userEntry = std::make_unique<Counted>(&deleted);
        }
        // The counted payloads sit in rows 2 to 4. Removing row 2 destroys one, clearing the menu
        // the other two, and deleting the menu the one added last, which makes 4.
        m->removeEntry(2);
        EXPECT_EQ(deleted, 1);
        m->removeAllEntries();
        EXPECT_EQ(deleted, 3);
        EXPECT_EQ(m->getEntryCapacity(), 0);
        m->addEntry("y");
        m->getEntry(0)->userEntry = std::make_unique<Counted>(&deleted);
        // Deleted here by hand, because the counter is declared after the harness and is gone
        // before the harness is torn down.
        delete m;
    }
    EXPECT_EQ(deleted, 4);
}

// Rows have two numberings: the raw one counts every row, the visible one leaves out separators
// and titles. In "a", "-", "b" the text b is raw row 2 but visible row 1. The bool picks the raw
// numbering, both for selecting and for reading back.
TEST(OptionMenuRows, VisibleIndicesSkipSeparatorsAndTitles)
{
    KvGuiHarness h;
    int32_t answer = 0;
    KvOptionMenu* m = makeMenu(h, nullptr, {"a", "-", "b"});
    EXPECT_TRUE(m->selectEntry(1, false));
    EXPECT_EQ(m->getCurrentIndex(), 2);
    EXPECT_EQ(currentText(m, false, answer), "b");
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(currentText(m, true, answer), "b");
    EXPECT_EQ(answer, 2);
    EXPECT_FALSE(m->selectEntry(1, true)) << "a separator cannot be current";
    EXPECT_EQ(m->getCurrentIndex(), 2);
    EXPECT_FLOAT_EQ(m->getValue(), 0.0f) << "selecting leaves the value";

    KvOptionMenu* t = makeMenu(h, nullptr, {"-TFilters", "Low", "-", "-TOther", "High", "Band"});
    // Rows 0, 2 and 3 are titles or separators, so visible 0, 1 and 2 mean rows 1, 4 and 5.
    // Visible 7 is past the end and settles on the last one, hence the reading back as 2; a
    // negative index is refused.
    const std::pair<int, int> visibleToRow[] = {{0, 1}, {1, 4}, {2, 5}, {7, 5}};
    for (auto [visible, row] : visibleToRow)
    {
        EXPECT_TRUE(t->selectEntry(visible, false));
        EXPECT_EQ(t->getCurrentIndex(), row) << visible;
        currentText(t, false, answer);
        EXPECT_EQ(answer, std::min(visible, 2));
    }
    EXPECT_FALSE(t->selectEntry(-1, false));
}

// Separates the answers for a missing row: a menu that never had rows gives the text "Empty" and
// -1, while a value naming no row leaves the buffer untouched and also gives -1.
TEST(OptionMenuRows, CurrentTextCopiesOnlyARowThatExistsAndFitsItsBuffer)
{
    KvGuiHarness h;
    int32_t answer = 0;
    KvOptionMenu* empty = makeMenu(h, nullptr, {});
    EXPECT_EQ(currentText(empty, false, answer), "Empty");
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(empty->getCurrentIndex(), -1);

    KvOptionMenu* m = makeMenu(h, nullptr, {"Deep Echo", "Gr\xC3\xBCn", "c"});
    m->setValue(7.0f); // names no row
    EXPECT_EQ(m->getCurrentIndex(), 7);
    EXPECT_EQ(currentText(m, false, answer, 8), "xxxxxxx") << "nothing copied";
    EXPECT_EQ(answer, -1);
    m->setValue(0.0f);
    // Five bytes hold "Deep" and the terminating null, so the text is cut rather than refused.
    EXPECT_EQ(currentText(m, true, answer, 5), "Deep");
    EXPECT_EQ(answer, 0);
    m->setValue(1.0f);
    // The u with umlaut takes two bytes in UTF-8. Four bytes leave room for three plus the null,
    // which would split it, so the copy stops after "Gr".
    EXPECT_EQ(currentText(m, true, answer, 4), "Gr") << "never half a character";
    EXPECT_EQ(m->getCurrentText(nullptr, 0, false), 1);
    // The current row goes from 1 to 0 to -1 and stays there. Asked with raw indices, the emptied
    // menu copies nothing.
    m->removeEntry(0), m->removeEntry(0), m->removeEntry(0);
    EXPECT_EQ(currentText(m, true, answer), std::string(63, 'x'));
    EXPECT_EQ(answer, -1);
}

// findEntryByName() compares with the text stripped of folder and extension, so "Deep Echo" finds
// "/x/Deep Echo.kves"; findEntry() wants the whole text in the same case. Both answer -1 for null.
TEST(OptionMenuRows, TextLookupsCopiesAndChecks)
{
    KvGuiHarness h;
    KvOptionMenu* m = makeMenu(h, nullptr, {"/x/Shimmer.kves", "/x/Deep Echo.kves", "Plain", "Q"});
    EXPECT_EQ(m->findEntryByName("Deep Echo"), 1);
    EXPECT_EQ(m->findEntryByName("Plain"), 2);
    EXPECT_EQ(m->findEntryByName("Nope"), -1);
    EXPECT_EQ(m->findEntryByName(nullptr), -1);
    EXPECT_EQ(m->findEntry("Plain"), 2);
    EXPECT_EQ(m->findEntry("plain"), -1);
    EXPECT_EQ(m->findEntry(nullptr), -1);

    m->setChecked(0, 1), m->setChecked(3, 1);
    // Checks row 2 and clears rows 0 and 3, which were set just above. An index past the end is
    // refused.
    EXPECT_TRUE(m->checkExclusive(2));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(m->isChecked(i), i == 2) << i;
    EXPECT_FALSE(m->checkExclusive(4));
    EXPECT_FALSE(m->setEnabled(-1, 0));

    char buffer[1024];
    // 1023 characters and the null fill the 1024 bytes exactly; one more character makes the copy
    // refuse instead of cutting the text, unlike getCurrentText().
    EXPECT_TRUE(m->setEntryText(3, std::string(1023, 'a').c_str()));
    EXPECT_TRUE(m->copyEntryText(3, buffer, sizeof buffer));
    EXPECT_EQ(std::strlen(buffer), 1023u);
    EXPECT_TRUE(m->setEntryText(3, std::string(1024, 'a').c_str()));
    EXPECT_FALSE(m->copyEntryText(3, buffer, sizeof buffer));
    EXPECT_FALSE(m->copyEntryText(2, buffer, 5)) << "\"Plain\" needs 6 bytes";
    EXPECT_TRUE(m->copyEntryText(2, nullptr, 0));
    // A null text is accepted and leaves the row as it was.
    EXPECT_TRUE(m->setEntryText(2, nullptr));
    EXPECT_EQ(m->getEntry(2)->text, "Plain");

    // Selecting by text moves the value too, whereas selectEntry() leaves it alone. A text that is
    // not found changes nothing.
    EXPECT_TRUE(m->selectByText("Plain"));
    EXPECT_FLOAT_EQ(m->getValue(), 2.0f);
    EXPECT_FALSE(m->selectByText("None"));
    EXPECT_FLOAT_EQ(m->getValue(), 2.0f);

    std::vector<std::string> more{"u", "v"};
    // Takes the strings out of the caller's vector, which is left empty, and appends them to the
    // four rows present. setEntries() replaces the rows instead.
    m->addEntries(more);
    EXPECT_TRUE(more.empty());
    EXPECT_EQ(m->getEntryCount(), 6);
    m->setEntries({"one", "two"});
    EXPECT_EQ(m->getEntryCount(), 2);
    EXPECT_EQ(m->getEntry(1)->text, "two");

    std::string fontName;
    int32_t fontSize = 0;
    CColor c1, c2;
    // With neither frame nor title the menu has only its own defaults to report, so the font name
    // and colours checked below are the built-in ones.
    KvOptionMenu bare(CRect(0, 0, 10, 10), nullptr, 0, nullptr, nullptr, 0);
    bare.getStyleInfo(fontName, fontSize, c1, c2);
    EXPECT_EQ(fontName, "ArialMT");
    EXPECT_EQ(c1, (CColor{245, 127, 55, 0}));
    EXPECT_EQ(c2, kWhiteCColor);
}

// ---- captions ---------------------------------------------------------------------

namespace
{
// The closed control's pixels against the caption text drawn alone.
bool showsCaption(KvOptionMenu* m, const char* text, int32_t align, const CColor& colour)
{
    // Both images start out alike and are large enough for the control at 10, 10 to 110, 40.
    // Comparing whole buffers means that anything drawn besides the caption, such as a background,
    // counts as a difference. A null text leaves the expected image blank, which asks that draw()
    // paints nothing.
    COffscreenContext drawn(120, 50), expected(120, 50);
    m->draw(&drawn);
    if (text)
    {
        expected.setFont(m->getFont(), m->fontSize - m->fontSizeReduction);
        expected.setFontColor(colour);
        drawFittedText(&expected, m->getViewSize(), text, align);
    }
    return std::memcmp(drawn.pixels(), expected.pixels(), size_t(drawn.stride()) * 50) == 0;
}
} // namespace

// Covers the caption's fallbacks: current row, then title, then "MENU". The fixed text is set in
// each case, so a mode that shows it by mistake is noticed.
TEST(OptionMenuCaption, ShowsTheCurrentRowTheCaptionTextTheTitleOrMenu)
{
    KvGuiHarness h;
    CFontDesc* font = new CFontDesc("KorvaneFont DemiBold");
    h.frame->setDefaultFont(font);
    // The frame holds its own reference by now; this drops the one from new.
    font->forget();
    const char* fixed = "Fixed caption";
    struct Case
    {
        const char* what;
        uint64_t style;
        const char* title;
        bool clear;
        const char* shown;
        int32_t align;
    };
    const Case cases[] = {
        {"current row", kMenuCurrentCaption, "Rate", false, "1/16", 1},
        {"current row, left", kMenuCurrentCaption | kMenuLeftCaption, nullptr, false, "1/16", 0},
        {"current row after removeAllEntries: title", kMenuCurrentCaption, "Rate", true, "Rate", 1},
        {"current row after removeAllEntries: MENU", kMenuCurrentCaption, nullptr, true, "MENU", 1},
        {"caption text", kMenuFixedCaption, "Rate", false, fixed, 1},
        {"plain menu: title", 0, "Rate", false, "Rate", 1},
        {"plain menu without title", 0, nullptr, false, "MENU", 1},
        {"drawn by code only", kMenuNoCaption, "Rate", false, nullptr, 1},
    };
    for (const Case& c : cases)
    {
        KvOptionMenu* m = makeMenu(h, nullptr, {"1/4", "1/8", "1/16"}, c.style, c.title);
        m->captionText = fixed;
        m->activeTextColor = CColor{200, 10, 10, 255};
        m->fontSize = 20;
        m->setValue(2.0f);
        if (c.clear) m->removeAllEntries();
        // Captions from a row or the fixed text use activeTextColor; title and "MENU" use
        // textColor. Clearing the rows turns a current-row caption into the second kind, so its
        // colour changes with it.
        const bool plain = !(c.style & (kMenuCurrentCaption | kMenuFixedCaption)) || c.clear;
        EXPECT_TRUE(showsCaption(m, c.shown, c.align, plain ? m->textColor : m->activeTextColor))
            << c.what;
    }
}

// captionColor replaces the usual text colour, and hoverCaptionColor replaces that in turn while
// the pointer is over the control. The menu must be in the frame's views for the moves to reach
// it.
TEST(OptionMenuCaption, HoverAndCaptionColoursWhenSet)
{
    KvGuiHarness h;
    KvOptionMenu* m = makeMenu(h, nullptr, {"Sync"}, kMenuCurrentCaption);
    h.frame->addView(m);
    m->captionColor = CColor{0, 200, 0, 255};
    EXPECT_TRUE(showsCaption(m, "Sync", 1, m->captionColor));
    m->hoverCaptionColor = CColor{0, 0, 230, 255};
    h.move(50, 20);
    h.tick();
    EXPECT_EQ(m->hovered, 1);
    EXPECT_TRUE(showsCaption(m, "Sync", 1, m->hoverCaptionColor));
    h.move(300, 200);
    h.tick();
    EXPECT_EQ(m->hovered, 0);
}

// ---- the closed menu's wheel ------------------------------------------------------

TEST(OptionMenuWheel, StepsWrapAndOneStepPer330MsForAllMenus)
{
    KvGuiHarness h;
    // The time of the last step is shared by all menus and outlives a single test, so without this
    // reset an earlier test's step could block the first one here.
    KvOptionMenu::resetWheelLimit();
    Recorder r(h.window);
    KvOptionMenu* a = makeMenu(h, &r, {"a", "b", "c"});
    KvOptionMenu* b = makeMenu(h, &r, {"x", "y"});
    a->setValue(2.0f);
    EXPECT_TRUE(a->onWheel(CPoint(20, 20), 1.0f, 0));
    EXPECT_FLOAT_EQ(a->getValue(), 0.0f) << "past the last row: the first";
    EXPECT_EQ(a->getCurrentIndex(), 0);
    ASSERT_EQ(r.values.size(), 1u);
    EXPECT_TRUE(h.window->cursors.empty()) << "a wheel step shows no wait cursor";

    // Menu a took the last step, and exactly 330 ms later menu b is still refused. One more
    // millisecond lets it through, and b goes from row 0 backwards to its last row, 1.
    h.tick(330);
    EXPECT_FALSE(b->onWheel(CPoint(20, 20), -1.0f, 0)) << "330 ms after any menu's step";
    EXPECT_FLOAT_EQ(b->getValue(), 0.0f);
    h.tick(1);
    EXPECT_TRUE(b->onWheel(CPoint(20, 20), -1.0f, 0));
    EXPECT_FLOAT_EQ(b->getValue(), 1.0f) << "before the first row: the last";
    EXPECT_EQ(r.values.size(), 2u);
    h.tick(400);
    a->setValue(7.0f); // a value naming no row steps onto the first
    EXPECT_TRUE(a->onWheel(CPoint(20, 20), 1.0f, 0));
    EXPECT_FLOAT_EQ(a->getValue(), 0.0f);
}

// The three refusals come right before a valid step without any tick between them. That step can
// succeed only if none of them started the waiting time. Half a notch moves a full row, from 1 to
// 2.
TEST(OptionMenuWheel, NothingForFixedCaptionsEmptyMenusOrAZeroDistance)
{
    KvGuiHarness h;
    KvOptionMenu::resetWheelLimit();
    Recorder r;
    KvOptionMenu* fixed = makeMenu(h, &r, {"a", "b"}, kMenuFixedCaption);
    KvOptionMenu* empty = makeMenu(h, &r, {});
    KvOptionMenu* m = makeMenu(h, &r, {"a", "b", "c"});
    m->setValue(1.0f);
    EXPECT_FALSE(fixed->onWheel(CPoint(), 1.0f, 0));
    EXPECT_FALSE(empty->onWheel(CPoint(), 1.0f, 0));
    EXPECT_FALSE(m->onWheel(CPoint(), 0.0f, 0)) << "a touchpad's fraction of a notch";
    EXPECT_TRUE(r.values.empty());
    EXPECT_TRUE(m->onWheel(CPoint(), 0.5f, 0)) << "none of the refusals took the 330 ms";
    EXPECT_FLOAT_EQ(m->getValue(), 2.0f);
}

// Goes through the frame, which finds the menu under the pointer. One notch down from row 0 of two
// wraps to row 1. The 400-ms tick rules out the step limit as the reason for the refusal beside
// the menu.
TEST(OptionMenuWheel, ReachesAClosedMenuThroughTheFrame)
{
    KvGuiHarness h;
    KvOptionMenu::resetWheelLimit();
    Recorder r;
    KvOptionMenu* m = makeMenu(h, &r, {"a", "b"});
    h.frame->addView(m);
    EXPECT_TRUE(h.wheel(50, 20, -1.0f));
    EXPECT_FLOAT_EQ(m->getValue(), 1.0f);
    h.tick(400);
    EXPECT_FALSE(h.wheel(300, 200, -1.0f)) << "not over the menu";
}
