// Option menus in a real X server through the adapter's view: a right click opens a
// context menu at the click point, a click on a row chooses it, a click outside
// closes it, the wheel steps a closed menu, and a long menu opens scrolled.
#include "KvTestEditorInX.h"

#include "core/client/KvEditorFactory.h"
#include "gui/KvOptionMenu.h"
#include "gui/KvScrollbar.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"

#include "support/KvGuiHarness.h"
#include "support/KvMenuMetrics.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

using namespace Steinberg;

namespace
{
// One log serves all three menus; the tag in each pair tells them apart: 1 for rate, 2 for learn,
// 3 for presets.
class Choices : public CControlListener
{
public:
    void valueChanged(CControl* c) override { values.emplace_back(c->getTag(), c->getValue()); }
    std::vector<std::pair<int32_t, float>> values;
};

// The product's row metrics and colours.
void styleMenu(KvOptionMenu* m)
{
    kvUseProductMenuMetrics(m);
    m->textColor = CColor{0xE9, 0xDF, 0xF9, 255};
    m->activeTextColor = m->textColor;
    m->highlightColor = CColor{111, 219, 162, 255};
    m->scrollbarTrackColor = CColor{46, 47, 50, 255};
    m->scrollbarThumbColor = CColor{111, 219, 162, 255};
}

class MenusEditor : public KvTestEditor
{
public:
    explicit MenusEditor(AudioEffect* e) : KvTestEditor(e) {}
    void buildFrame(KvFrame* f) override
    {
        KvTestEditor::buildFrame(f);
        rate = new KvOptionMenu(CRect(600, 100, 800, 140), &choices, 1, f, "Rate",
                                kMenuCurrentCaption);
        styleMenu(rate);
        rate->setEntries({"1/1", "1/2", "1/4", "1/8", "1/16", "1/32"});
        // The value is the entry's index, so 2 is "1/4". It has a neighbour on both sides, which
        // lets the wheel test step either way.
        rate->setValue(2.0f);
        f->addView(rate);
        // Not added to the frame like the other two: it is reached through rate's context menu,
        // and its place on screen comes from the click.
        learn = new KvOptionMenu(CRect(0, 0, 200, 10), &choices, 2, f, nullptr, kMenuNoCaption);
        styleMenu(learn);
        learn->setEntries({"Learn MIDI", "Forget MIDI", "-", "Reset"});
        rate->setContextMenu(learn);
        presets = new KvOptionMenu(CRect(600, 420, 800, 460), &choices, 3, f, "Presets",
                                   kMenuCurrentCaption);
        styleMenu(presets);
        // Sixty rows of 52 px need 3120 px, far more than the 640 px frame, which forces the popup
        // to scroll.
        for (int i = 0; i < 60; ++i)
            presets->addEntry("Preset " + std::to_string(i + 1));
        presets->setChecked(2, 1);
        f->addView(presets);
    }
    Choices choices;
    KvOptionMenu* rate = nullptr;
    KvOptionMenu* learn = nullptr;
    KvOptionMenu* presets = nullptr;
};

AEffEditor* makeMenusEditor(KvUniClient* client)
{
    return new MenusEditor(client);
}

class OptionMenuInX : public KvTestEditorInX<MenusEditor>
{
protected:
    void SetUp() override
    {
        // The limit is static and so outlives a fixture; without the reset, a notch at the end of
        // one test could swallow the first notch of the next.
        KvOptionMenu::resetWheelLimit();
        ASSERT_NO_FATAL_FAILURE(open(makeMenusEditor));
    }
    // The middle of row r of an open popup, as xdotool arguments.
    std::vector<std::string> toRow(KvOptionMenu* m, int r)
    {
        // A row is 52 px tall and 26 is its half. Subtracting the first visible row turns an
        // entry's index into a place on screen: with row 5 on top, row 8 lies at top + padding + 3
        // * 52 + 26. The popup must be open and the row on view.
        const int32_t y = m->popupRect.top + m->topPadding + (r - m->firstVisibleRow()) * 52 + 26;
        return {"mousemove", std::to_string(m->popupRect.left + 60), std::to_string(y)};
    }
};
} // namespace

TEST_F(OptionMenuInX, ARightClickOpensAtThePointAndAClickChoosesOneRow)
{
    auto& choices = editor->choices.values;
    input({"mousemove", "650", "120", "click", "3"});
    ASSERT_TRUE(editor->learn->isPopupOpen());
    // The corner is one pixel right of and below the click at (650, 120), so the pointer is still
    // just outside the popup when the right button comes up.
    EXPECT_EQ(editor->learn->popupRect.topLeft(), CPoint(651, 121));
    EXPECT_EQ(frame()->getFrontView(), editor->learn->getHelper());
    EXPECT_TRUE(choices.empty()) << "the right button's release chooses nothing";
    input(toRow(editor->learn, 1));
    host->screenshot(kvArtefactPath("option-menu-context-open.png"));
    input({"click", "1"});
    ASSERT_EQ(choices.size(), 1u);
    // Tag 2 is the context menu, not the rate menu that was clicked, and 1 is the index of "Forget
    // MIDI".
    EXPECT_EQ(choices[0], (std::pair<int32_t, float>{2, 1.0f}));
    EXPECT_FALSE(editor->learn->isPopupOpen());
    EXPECT_EQ(frame()->getFrontView(), nullptr);

    // Opened again and closed by a click outside: no choice, and the pad below does
    // not see the press.
    input({"mousemove", "700", "110", "click", "3"});
    ASSERT_TRUE(editor->learn->isPopupOpen());
    // The pad also logs moves, so older records must go first. The point (200, 200) lies on the
    // pad, and the empty log below shows that it got neither the move nor the press.
    editor->pad->log.clear();
    input({"mousemove", "200", "200", "click", "1"});
    EXPECT_FALSE(editor->learn->isPopupOpen());
    EXPECT_EQ(choices.size(), 1u);
    EXPECT_TRUE(editor->pad->log.empty());
    host->screenshot(kvArtefactPath("option-menu-context-closed.png"));
}

TEST_F(OptionMenuInX, TheWheelStepsAClosedMenuOncePerNotchAndInterval)
{
    auto& choices = editor->choices.values;
    // Running for 400 ms puts the next notch beyond the 330 ms limit, so that it counts.
    input({"mousemove", "700", "120", "click", "4"}, 400);
    ASSERT_EQ(choices.size(), 1u);
    const float first = editor->rate->getValue();
    // Either neighbour of 2 is accepted, so the test does not fix which way a notch steps, only
    // that the opposite notch undoes it.
    EXPECT_TRUE(first == 1.0f || first == 3.0f) << first;
    input({"click", "5"}, 400);
    ASSERT_EQ(choices.size(), 2u);
    EXPECT_FLOAT_EQ(editor->rate->getValue(), 2.0f) << "the other way back";
    // Two notches at once: the second comes within 330 ms and is ignored.
    input({"click", "--repeat", "2", "--delay", "20", "5"});
    EXPECT_EQ(choices.size(), 3u);
    EXPECT_FALSE(editor->rate->isPopupOpen());
}

TEST_F(OptionMenuInX, ALongMenuOpensScrolledAndScrollsUnderTheWheel)
{
    auto& choices = editor->choices.values;
    input({"mousemove", "650", "440", "click", "1"});
    KvOptionMenu* m = editor->presets;
    ASSERT_TRUE(m->isPopupOpen());
    EXPECT_EQ(m->popupRect.top, 0);
    EXPECT_EQ(m->popupRect.bottom, 640);
    EXPECT_TRUE(m->getScrollbar()->isVisible());
    EXPECT_TRUE(choices.empty());
    // An open menu scrolls instead of choosing. The check after the loop asks for some scrolling,
    // not for a number of rows per notch.
    for (int i = 0; i < 8; ++i)
        input({"mousemove", "700", "300", "click", "5"}, 60);
    EXPECT_GT(m->firstVisibleRow(), 0);
    // Taken relative to the first visible row, so it is on view however far the wheel went. If row
    // 8 is on top, row 11 is clicked and the value reported is 11.
    const int row = m->firstVisibleRow() + 3;
    input(toRow(m, row), 200);
    host->screenshot(kvArtefactPath("option-menu-long-open.png"));
    // Confirms before the click that the position from toRow agrees with the menu's own hit test.
    EXPECT_EQ(m->hoverRow, row);
    input({"click", "1"});
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0], (std::pair<int32_t, float>{3, float(row)}));
    EXPECT_FALSE(m->isPopupOpen());
}
