// A list view and curve views in a real X server through the adapter's view: a
// real click selects a row, the wheel scrolls by rows, a drag scrolls by whole
// rows without selecting; screenshots kept for a look.
#include "KvTestEditorInX.h"

#include "core/client/KvEditorFactory.h"
#include "gui/KvAlphaBuffer.h"
#include "gui/KvCondition.h"
#include "gui/KvListView.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"

#include "support/KvGuiHarness.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
// Shared by the list's rectangle and setRowHeight in buildFrame and by rowY, so the pointer
// positions the test sends keep matching the rows drawn.
constexpr int32_t kListTop = 60, kRowHeight = 56;

// Runs for one row at a time, with the list itself as data. The selection is read from the list at
// draw time, and a row that is both selected and hovered gets the selected colour.
void drawRow(CDrawContext* c, const CRect& r, const char* text, int32_t index, uint32_t* state,
             void* data)
{
    auto* list = static_cast<KvListView*>(data);
    const bool selected = index == list->selection;
    c->setFillColor(selected                 ? CColor{0x45, 0x3c, 0x8e, 255}
                    : (*state & kRowHovered) ? CColor{0x3a, 0x34, 0x48, 255}
                                             : CColor{36, 32, 40, 255});
    // One pixel is left free above and below, so two neighbouring coloured rows show a 2 px gap of
    // the list's own fill.
    c->drawRect(CRect(r.left, r.top + 1, r.right, r.bottom - 1), KvDrawStyle::Filled);
    c->setFont(list->getDetail()->getFont(), list->getDetail()->fontSize);
    c->setFontColor(CColor{0xE9, 0xDF, 0xF9, 255});
    c->drawString(text, CRect(r.left + 16, r.top, r.right, r.bottom), kLeftText);
}

// The caller owns the reference that new gives and must drop it with forget, as ~ListEditor does.
// Pixels are stored blue, green, red, alpha, and rows are stepped by the stride from lockPixels,
// which need not equal w * 4.
CBitmap* solid(int32_t w, int32_t h, CColor colour)
{
    auto* b = new CBitmap(w, h);
    int32_t stride;
    uint8_t* p = b->lockPixels(stride);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            uint8_t* q = p + y * stride + x * 4;
            q[0] = colour.blue, q[1] = colour.green, q[2] = colour.red, q[3] = 255;
        }
    b->unlockPixels();
    return b;
}

class ListEditor : public KvTestEditor
{
public:
    // The curves are filled before buildFrame hands them to the views. Both stay inside 0 to 1:
    // steps runs within 0.1 to 0.9 and overlay within 0.15 to 0.85.
    explicit ListEditor(AudioEffect* e) : KvTestEditor(e)
    {
        for (int32_t i = 0; i < 8; ++i)
            for (int32_t k = 0; k < 48; ++k)
                steps[i][k] = 0.5f + 0.4f * std::sin(float(i) * 0.8f + float(k) * 0.06f);
        for (int32_t k = 0; k < 416; ++k)
            overlay[k] = 0.5f + 0.35f * std::sin(float(k) * 0.03f);
    }
    ~ListEditor() override
    {
        for (CBitmap* b : bitmaps)
            b->forget();
    }
    void buildFrame(KvFrame* f) override
    {
        KvTestEditor::buildFrame(f);
        list =
            new KvListView(CRect(40, kListTop, 340, kListTop + 464), &selections, 1, f, false, 8);
        list->styleFlags = kStyleFill;
        list->fillColor = CColor{36, 32, 40, 255};
        list->scrollbarMarginLeft = list->scrollbarMarginRight = 14;
        // Each bitmap stands once in the vector although the first and third are passed twice
        // below, so the destructor drops exactly one reference for each.
        bitmaps = {solid(8, 4, {0xc8, 0xc0, 0xd8, 255}), solid(8, 4, {0xa0, 0x98, 0xb0, 255}),
                   solid(4, 6, {0x50, 0x48, 0x5c, 255}), solid(4, 6, {0x40, 0x3a, 0x4a, 255})};
        list->setScrollbarLook(10, bitmaps[0], bitmaps[1], bitmaps[0]);
        list->setTrackBitmaps(bitmaps[2], bitmaps[3], bitmaps[2]);
        list->trackOffset = 9;
        KvListViewDetail* d = list->getDetail();
        d->setRowHeight(kRowHeight);
        d->listFlags |= kListHover | kListDragScroll | kListFling | kListExtraRow;
        d->setFont(f->getDefaultFont());
        d->fontSize = 24;
        d->drawRow = drawRow;
        d->drawRowData = list;
        for (int32_t i = 0; i < 40; ++i)
            d->rows.push_back("Preset " + std::to_string(i + 1));
        // Called once row height and rows are set: 40 rows of 56 px make 2240 px against a view of
        // 464 px, so the bar has something to scroll.
        list->updateScrollbar();
        f->addView(list);

        // Views 48 px wide at a step of 52 leave 4 px between them; the last spans 764 to 812.
        // Each gets 48 values, one for a pixel column, as the overlay gets 416 for its 416 px.
        for (int32_t i = 0; i < 8; ++i)
        {
            auto* v = new KvBufferAlphaView(CRect(400 + 52 * i, 420, 448 + 52 * i, 608), nullptr,
                                            i + 1, f);
            v->buffer->fillMode = 1;
            v->buffer->setFillColor(0xDCC445, 70);
            v->setValues(steps[i], 48);
            v->setRedrawCondition(new KvFloatChangedCondition(&generation, -1.0f), true);
            f->addView(v);
        }
        auto* o = new KvBufferAlphaView(CRect(400, 220, 816, 408), nullptr, 34, f);
        o->buffer->setBaseColor(0x30A0F0);
        o->buffer->setFillColor(0x30A0F0, 80);
        o->setValues(overlay, 416);
        o->setRedrawCondition(new KvFloatChangedCondition(&generation, -1.0f), true);
        f->addView(o);
    }

    // Keeps each reported selection in order, so a test can also prove that a gesture reported
    // none. The cast holds because only the list is given this listener.
    class Selections : public CControlListener
    {
    public:
        void valueChanged(CControl* c) override
        {
            picked.push_back(static_cast<KvListView*>(c)->selection);
        }
        std::vector<int32_t> picked;
    } selections;
    KvListView* list = nullptr;
    std::vector<CBitmap*> bitmaps;
    float steps[8][48];
    float overlay[416];
    float generation = 0.0f;
};

AEffEditor* makeListEditor(KvUniClient* client)
{
    return new ListEditor(client);
}

class ListInX : public KvTestEditorInX<ListEditor>
{
protected:
    // A fatal failure inside open returns from open alone; gtest then skips the test body, which
    // would otherwise use a null editor.
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(open(makeListEditor)); }
    static std::string rowY(int32_t row)
    {
        // Counts rows from the top of the view, not from the start of the data, so a scroll
        // changes which entry is hit. Row 2 gives 60 + 2 * 56 + 28 = 200.
        return std::to_string(kListTop + row * kRowHeight + 28);
    }
};
} // namespace

TEST_F(ListInX, ClickWheelAndDrag)
{
    KvListViewDetail* detail = editor->list->getDetail();
    ASSERT_TRUE(editor->list->getScrollbar()->isVisible());
    host->screenshot(kvArtefactPath("list-and-curves.png"));

    input({"mousemove", "150", rowY(2), "click", "1"});
    EXPECT_EQ(editor->selections.picked, std::vector<int32_t>{2});
    EXPECT_EQ(detail->hoverRow, 2);

    input({"click", "5", "click", "5", "click", "5"}); // wheel down: three rows
    EXPECT_EQ(detail->first(), 3);
    // X delivers the wheel as buttons, 4 for up and 5 for down. One notch back from row 3 leaves
    // row 2 on top, where the drag below starts.
    input({"click", "4"});
    EXPECT_EQ(detail->first(), 2);

    // A drag up by four rows, held still before the release: whole rows, no selection.
    input({"mousemove", "150", rowY(6), "mousedown", "1"});
    // Separate calls let the host's loop handle each move by itself. The pointer goes from y 424
    // to 200, which is 224 px or four rows, so the first row goes from 2 to 6.
    for (int32_t row : {5, 4, 3, 2})
        input({"mousemove", "150", rowY(row)});
    // kListFling is on, so a release straight after a move could carry the list further; the rest
    // lets the speed fall to zero first.
    host->run(600);
    input({"mouseup", "1"});
    EXPECT_EQ(detail->first(), 6);
    EXPECT_EQ(detail->velocity, 0.0f);
    EXPECT_EQ(editor->selections.picked, std::vector<int32_t>{2});
    host->screenshot(kvArtefactPath("list-scrolled.png"));

    // The selected row is shown again on request.
    editor->list->selection = 30;
    // Writing the field does not move the list, which still starts at row 6. The checks below ask
    // only that row 30 is on view, not at which height.
    editor->list->scrollToSelection();
    host->run(100);
    EXPECT_LE(detail->first(), 30);
    EXPECT_GT(detail->first() + detail->visibleRows, 30);
}
