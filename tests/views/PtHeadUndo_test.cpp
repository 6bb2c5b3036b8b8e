// Undo through the views: every gesture of the header and the browser, made with the
// mouse in the opened editor, is taken back by the header's undo button to the state
// the core wrote before it, and brought back by redo to the state after it, word for
// word.
#include "core/plugin/KvKeyCodes.h"
#include "gui/KvListView.h"
#include "gui/KvOptionMenu.h"
#include "views/PtButton.h"
#include "views/PtFader.h"

#include "support/PtEditorScene.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
CPoint centre(const CRect& r)
{
    return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void zonesOn(PtPatternEngine& engine, int pattern, int step)
{
    for (int lane : {0, 5, 11})
        if (PtZone* z = engine.rows[pattern][lane].findOrCreateZone(step + lane))
            z->params[1].value = 0.05f * float(lane + 1);
}

void menuRow(PtEditorScene& s, KvOptionMenu* menu, int32_t row, int32_t contextTag)
{
    // Opened as the keyboard and the mix control open it, then the row clicked.
    CPoint at = centre(menu->getViewSize());
    menu->bringToFront(2, &at, contextTag, nullptr, false);
    ASSERT_TRUE(menu->isPopupOpen());
    const CRect r = menu->popupRect;
    s.click(r.left + 40,
            r.top + menu->topPadding + menu->rowHeight() * row + menu->rowHeight() / 2);
    ASSERT_FALSE(menu->isPopupOpen());
}

// "" when equal, else where the two states part (a whole state is too long to print).
std::string firstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want)
{
    if (got == want) return "";
    std::size_t i = 0;
    while (i < got.size() && i < want.size() && got[i] == want[i])
        ++i;
    return "word " + std::to_string(i) + " of " + std::to_string(want.size()) + " (got " +
           std::to_string(got.size()) + " words)";
}

struct Gesture
{
    const char* name;
    std::function<void(PtEditorScene&)> make;
};
} // namespace

TEST(PtHeadUndo, EveryGestureIsUndoneAndRedoneWordForWord)
{
    const std::vector<Gesture> gestures = {
        {"Dry/Wet drag",
         [](PtEditorScene& s)
         {
             const CPoint p = centre(s.head->dryWet->getViewSize());
             s.press(p.x, p.y);
             s.move(p.x - 40, p.y, kLButton);
             s.release(p.x - 40, p.y);
         }},
        {"Swing wheel",
         [](PtEditorScene& s)
         {
             const CPoint p = centre(s.head->swing->getViewSize());
             s.wheel(p.x, p.y, 3.0f);
         }},
        {"mix law", [](PtEditorScene& s) { menuRow(s, s.head->mixMenu, 3, 0); }},
        {"next preset", [](PtEditorScene& s) { s.clickCentre(s.head->nextButton->getViewSize()); }},
        {"previous preset",
         [](PtEditorScene& s) { s.clickCentre(s.head->previousButton->getViewSize()); }},
        {"pattern paste",
         [](PtEditorScene& s)
         {
             menuRow(s, s.head->patternMenu, 0, 1);
             menuRow(s, s.head->patternMenu, 1, 4);
         }},
        {"pattern clear", [](PtEditorScene& s) { menuRow(s, s.head->patternMenu, 2, 0); }},
        {"browser load",
         [](PtEditorScene& s)
         {
             s.clickCentre(s.head->presetButton->getViewSize());
             const CRect folders = s.browser->folderList->getViewSize();
             s.click(folders.left + 100, folders.top + 28); // "Factory"
             const CRect presets = s.browser->presetList->getViewSize();
             s.click(presets.left + 100, presets.top + 56 * 2 + 28); // its third preset
             s.clickCentre(s.browser->closeButton->getViewSize());
         }},
        {"arrow key",
         [](PtEditorScene& s)
         {
             VstKeyCode down{0, KvKeyCodes::KEY_DOWN, 0};
             s.editor->onKeyDown(down);
             s.editor->onKeyUp(down);
         }},
    };
    for (const Gesture& g : gestures)
    {
        SCOPED_TRACE(g.name);
        PtEditorScene s({{"Factory", {"One", "Two", "Three", "Four"}}});
        s.client->setProgram(1);
        zonesOn(*s.engine, 0, 2);
        zonesOn(*s.engine, 1, 9);
        s.client->setParameter(1, 0.6f);
        s.client->setParameter(2, 0.2f);
        s.tick();
        const uint32_t position = s.client->undoStack.getPosition();
        const auto before = s.state();
        g.make(s);
        s.tick();
        const auto after = s.state();
        ASSERT_NE(after, before);
        ASSERT_GT(s.client->undoStack.getPosition(), position);
        // Every entry the gesture left, undone with the button, then redone.
        const uint32_t entries = s.client->undoStack.getPosition() - position;
        for (uint32_t i = 0; i < entries; ++i)
            s.click(1682, 48);
        EXPECT_EQ(firstDifference(s.state(), before), "");
        for (uint32_t i = 0; i < entries; ++i)
            s.click(1746, 48);
        EXPECT_EQ(firstDifference(s.state(), after), "");
        EXPECT_TRUE(s.texts().empty());
    }
}
