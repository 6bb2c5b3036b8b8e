// The product look of menus and lists, read back from rendered pixels: the styled
// menu's rows and current-row bar, plain rows, the editor's learn menu, and the list
// view's scrollbar look.
#include "views/PtMenuLook.h"

#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "effects/PtEffectFactory.h"
#include "gui/KvFrame.h"
#include "gui/KvListView.h"
#include "gui/KvScrollbar.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/KvHeadlessWindow.h"
#include "views/KvUniClientEditor.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

namespace
{
// Alpha is forced to 0xFF whatever c holds, so the result only equals a fully opaque pixel: red 1,
// green 2, blue 3 gives 0xFF010203.
uint32_t argb(const CColor& c)
{
    return 0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue);
}

// Rows [top, bottom) of the column range that hold a pixel of colour.
std::vector<int32_t> rowsWith(COffscreenContext& image, const CRect& area, uint32_t colour)
{
    // The break after the first hit adds each y at most once, in ascending order. In a
    // one-pixel-wide area, front() is therefore a shape's top edge and size() its height. The
    // match is exact, so blended glyph edges do not count.
    std::vector<int32_t> rows;
    for (int32_t y = area.top; y < area.bottom; ++y)
        for (int32_t x = area.left; x < area.right; ++x)
            if (image.pixel(x, y) == colour)
            {
                rows.push_back(y);
                break;
            }
    return rows;
}

// Opens a real editor in a headless window. Tests style a view, call render() and compare pixels
// of the frame's back buffer.
class PtMenuLook : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kvUseBundleFonts();
        // The factory must be in place before the client is asked for its editor; the one it
        // replaces is kept for TearDown to put back.
        previous = setEditorFactory(kvMakeUniClientEditor);
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        editor = dynamic_cast<KvUniClientEditor*>(client->getEditor());
        ASSERT_NE(editor, nullptr);
        auto window = std::make_unique<KvHeadlessWindow>();
        // Taken before the move, which leaves the unique_ptr empty; render() needs this pointer
        // later.
        win = window.get();
        ASSERT_TRUE(editor->openOn(std::move(window)));
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp failed, so editor may still be null. It
        // belongs to the client, so it is closed before the client goes.
        if (editor) editor->close();
        client.reset();
        setEditorFactory(previous);
    }
    COffscreenContext& render()
    {
        // The whole frame is marked dirty first, so update() has something to redraw. The result
        // refers to the frame's own buffer, not to a copy.
        editor->getFrame()->invalid();
        win->update();
        return *editor->getFrame()->getBackBuffer();
    }
    KvOptionMenu* menu(const std::vector<std::string>& rows, bool extra, bool plain)
    {
        auto* m = new KvOptionMenu(CRect(600, 300, 700, 332), nullptr, 77, editor->getFrame(), "",
                                   kMenuNoCaption);
        for (const std::string& r : rows)
            m->addEntry(r);
        editor->getFrame()->addView(m);
        // The menu is styled once its rows are in and it is in the frame; the call must hand back
        // the same menu.
        EXPECT_EQ(styleOptionMenu(m, editor, extra, plain), m);
        return m;
    }

    // Members are destroyed in reverse order, so home and host outlive the client.
    KvTempHome home;
    KvFakeHost host;
    KvEditorFactory previous = nullptr;
    std::unique_ptr<KvUniClient> client;
    KvUniClientEditor* editor = nullptr;
    KvHeadlessWindow* win = nullptr;
};
} // namespace

TEST_F(PtMenuLook, StyledMenuFields)
{
    KvOptionMenu* m = menu({"One", "Two"}, true, false);
    EXPECT_EQ(m->rowHeight(), 52);
    EXPECT_EQ(m->rowFontSize(), 24);
    EXPECT_EQ(m->popupOffsetY, 18);
    EXPECT_EQ(m->getFont(), editor->fontDemiBold);
    EXPECT_TRUE(m->style & kMenuProductLook);
    EXPECT_EQ(m->getMouseableArea(), CRect(584, 292, 708, 340)) << "margins 16, 8, 8, 8";
    EXPECT_EQ(m->captionColor, ptColour(PtGuiHelper::dimTextColour()));
    EXPECT_EQ(m->hoverCaptionColor, ptColour(PtGuiHelper::whiteColour()));
    KvOptionMenu* narrow = new KvOptionMenu(CRect(10, 10, 12, 10), nullptr, 78, editor->getFrame(),
                                            "", kMenuNoCaption);
    editor->getFrame()->addView(narrow);
    styleOptionMenu(narrow, editor, false, true);
    EXPECT_EQ(narrow->getMouseableArea(), CRect(10, 10, 12, 10)) << "2 px wide: no margins";
    EXPECT_EQ(narrow->captionColor, KvOptionMenu::kUnsetColor);
}

TEST_F(PtMenuLook, CurrentRowBarAndTextColoursFromPixels)
{
    const uint32_t bar = argb(kMenuCurrentRowColor);
    const uint32_t bright = argb(ptColour(PtGuiHelper::brightTextColour()));
    const uint32_t dim = argb(ptColour(PtGuiHelper::dimTextColour()));
    for (bool plain : {false, true})
    {
        KvOptionMenu* m = menu({"Alpha", "Beta", "Gamma"}, false, plain);
        // The value is a row index, not a fraction of the list: 1.0 makes Beta current, not Gamma.
        m->setValue(1.0f);
        CPoint at(600, 300);
        m->bringToFront(2, &at, 77, nullptr, false);
        ASSERT_TRUE(m->isPopupOpen());
        COffscreenContext& out = render();
        out.writePng(kvArtefactPath(plain ? "menu-plain-rows.png" : "menu-product-look.png"));
        const CRect p = m->popupRect;
        // Three rows of 52 px, 10 px above them and 2 px below: 168.
        EXPECT_EQ(p.height(), 3 * 52 + 10 + 2);
        const int32_t rowLeft = p.left + m->leftMargin;
        // The bar of row 1 (rows start 10 px below the popup's top): 44 px high, seen
        // in a column right of the text, between its caps.
        const std::vector<int32_t> barRows =
            rowsWith(out, CRect(rowLeft + 70, p.top, rowLeft + 71, p.bottom), bar);
        if (plain)
            EXPECT_TRUE(barRows.empty());
        else
        {
            // The count covers the popup's full height, so a second bar on another row would fail
            // it too. It also guards front() against an empty vector.
            ASSERT_EQ(barRows.size(), 44u);
            // The bar starts at its row's top, 62 px down, and ends at 106, leaving 8 px before
            // row 2 begins at 114.
            EXPECT_EQ(barRows.front(), p.top + 10 + 52);
        }
        // Text: the current row bright (with or without its bar only when not plain),
        // the others dim; no row is hovered.
        auto inRow = [&](int r, uint32_t colour)
        {
            const int32_t top = p.top + 10 + 52 * r;
            return !rowsWith(out, CRect(rowLeft, top, p.right - 20, top + 52), colour).empty();
        };
        EXPECT_TRUE(inRow(0, dim));
        EXPECT_FALSE(inRow(0, bright));
        EXPECT_EQ(inRow(1, bright), !plain);
        EXPECT_TRUE(inRow(2, dim));
        m->closePopup();
        // Takes this pass's menu out of the frame, so the plain pass renders without it.
        editor->getFrame()->removeView(m);
    }
}

TEST_F(PtMenuLook, LearnMenuHasTheProductLookAndItsOwnRows)
{
    KvOptionMenu* m = editor->learnMenu;
    // The whole word is compared, so any style bit left over from the look fails here.
    EXPECT_EQ(m->style, 1u) << "style word 1 again after the look";
    EXPECT_EQ(m->popupOffsetX, 2);
    EXPECT_EQ(m->popupOffsetY, 2);
    EXPECT_EQ(m->rowHeight(), 52);
    EXPECT_EQ(m->rowFontSize(), 24);
    EXPECT_EQ(m->listColor, kMenuListColor);
    CPoint at(600, 300);
    m->bringToFront(2, &at, 5, nullptr, false);
    ASSERT_TRUE(m->isPopupOpen());
    // 600 from the click point, 2 from popupOffsetX and 1 px more; the top adds up the same way
    // from 300.
    EXPECT_EQ(m->popupRect.left, 603);
    EXPECT_EQ(m->popupRect.top, 303);
    EXPECT_EQ(m->popupRect.height(), 2 * 52 + 10 + 2);
    COffscreenContext& out = render();
    out.writePng(kvArtefactPath("learn-menu-product-look.png"));
    // Row 0 reads "Midi Learn" (dim: not hovered); row 1 "Clear Midi" (dim: nothing to
    // clear). Both start with a capital: their ink starts one row height apart.
    const uint32_t dim = argb(ptColour(PtGuiHelper::dimTextColour()));
    const CRect p = m->popupRect;
    const std::vector<int32_t> ink =
        rowsWith(out, CRect(p.left + 16, p.top, p.right - 16, p.bottom), dim);
    ASSERT_FALSE(ink.empty());
    int32_t secondTop = -1;
    // ink is ascending, so the first y at or below row 1's top (62 px down) is kept and later ones
    // leave it alone. It stays -1 if row 1 has no dim pixel.
    for (int32_t y : ink)
        if (y >= p.top + 10 + 52) secondTop = secondTop < 0 ? y : secondTop;
    ASSERT_GT(secondTop, 0);
    EXPECT_EQ(secondTop - ink.front(), 52);
    // No current-row bar: the learn menu keeps its own row drawing.
    EXPECT_TRUE(
        rowsWith(out, CRect(p.left + 4, p.top, p.left + 6, p.bottom), argb(kMenuCurrentRowColor))
            .empty());
    // The editor owns this menu, so it is closed but not removed from the frame.
    m->closePopup();
}

TEST_F(PtMenuLook, ListViewScrollbarLook)
{
    auto* list =
        new KvListView(CRect(100, 100, 400, 300), nullptr, 1, editor->getFrame(), false, 11);
    editor->getFrame()->addView(list);
    styleListView(list, editor);
    EXPECT_EQ(list->scrollbarMarginLeft, 14);
    EXPECT_EQ(list->scrollbarMarginRight, 14);
    EXPECT_EQ(list->trackOffset, 9);
    // Stops here on null, since the next two checks dereference the scrollbar.
    ASSERT_NE(list->getScrollbar(), nullptr);
    EXPECT_TRUE(list->getScrollbar()->twoStateThumb);
    EXPECT_EQ(list->getScrollbar()->getViewSize().width(), 10);
}
