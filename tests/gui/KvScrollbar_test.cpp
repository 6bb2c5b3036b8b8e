// Scrollbars: thumb lengths, page jumps, drags, forwarded wheels and the free bar.
#include "gui/KvScrollbar.h"

#include "gui/base/CBitmap.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

namespace
{
// A view with a settable content height that records the wheel it gets.
class Content : public KvControl
{
public:
    // The null listener and tag 0 are enough here, because the tests read the recorded fields
    // directly and need no change reports.
    Content(const CRect& r, KvFrame* f) : KvControl(r, nullptr, 0, f) {}
    int32_t getContentHeight() override { return contentHeight; }
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override
    {
        // Each wheel overwrites the last one, so a test that sends several must check the fields
        // between them.
        wheelAt = where, wheelDistance = distance, wheelButtons = buttons;
        return true;
    }
    int32_t contentHeight = 0;
    CPoint wheelAt{-1, -1};
    float wheelDistance = 0.0f;
    int32_t wheelButtons = 0;
};

class Counter : public CControlListener
{
public:
    void valueChanged(CControl*) override { ++changes; }
    int changes = 0;
};

class ScrollbarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        content = new Content(CRect(0, 0, 200, 100), h.frame.get());
        // The bar is exactly as tall as the content view, 100 px, so a thumb length in pixels is
        // also the visible percentage of the content.
        bar = new KvScrollbarX(CRect(200, 0, 212, 100), &counter, 0, h.frame.get());
        // With a target set, the thumb length comes from the target's height and content height;
        // the free bars further down take it from a zoom float instead.
        bar->target = content;
        // The bar reads and writes this float in place, so a test can set pos directly and see
        // each scroll in it without asking the bar.
        bar->position = &pos;
    }
    KvGuiHarness h{400, 300};
    Counter counter;
    Content* content = nullptr;
    KvScrollbarX* bar = nullptr;
    float pos = 0.0f;
};
} // namespace

TEST_F(ScrollbarTest, ThumbLengthFollowsTheContent)
{
    struct Case
    {
        int32_t content, targetHeight, length;
        bool bitmaps;
    };
    // The proportional length is bar x target / content: 100 x 100 / 200 = 50. For 1000 it would
    // be 10, which is raised to 15, or to 6 + 4 + 6 = 16 when the three slices are set. Content
    // that fits, or a target without height, gives the full 100.
    const Case cases[] = {
        {200, 100, 50, false},  {1000, 100, 15, false}, {1000, 100, 16, true},
        {100, 100, 100, false}, {50, 100, 100, false},  {500, 0, 100, false}, // empty target
    };
    CBitmap six(4, 6), four(4, 4);
    for (const Case& c : cases)
    {
        content->contentHeight = c.content;
        content->setViewSize(CRect(0, 0, 200, c.targetHeight), false);
        bar->thumbTop = c.bitmaps ? &six : nullptr;
        bar->thumbMiddle = c.bitmaps ? &four : nullptr;
        bar->thumbBottom = c.bitmaps ? &six : nullptr;
        EXPECT_EQ(bar->thumbLength(), c.length) << c.content << " " << c.targetHeight;
    }
    // The bitmaps are locals of this test while the bar lives in the fixture, so the pointers are
    // cleared before the bitmaps go out of scope.
    bar->thumbTop = bar->thumbMiddle = bar->thumbBottom = nullptr;
}

TEST_F(ScrollbarTest, PagesAndDrags)
{
    content->contentHeight = 200; // thumb 50 px
    // At position 0 the thumb covers 0..50, so y 80 lies below it and the press counts as a page
    // jump rather than a grab.
    CPoint below(205, 80);
    EXPECT_EQ(bar->onMouseDown(below, kLButton, 0), kMouseHandledNoMore);
    EXPECT_FLOAT_EQ(pos, 0.5f);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_TRUE(content->isDirty());
    // The thumb is now at 25..75, so the same point is still below it and pages a second time.
    EXPECT_EQ(bar->onMouseDown(below, kLButton, 0), kMouseHandledNoMore);
    EXPECT_FLOAT_EQ(pos, 1.0f); // clamped
    // At position 1 the thumb covers 50..100, and a press at y 5 pages back by the same 0.5.
    CPoint above(205, 5);
    bar->onMouseDown(above, kLButton, 0);
    EXPECT_FLOAT_EQ(pos, 0.5f);

    // The thumb now spans 25..75: a drag of 10 px moves by 10 / 50.
    CPoint on(205, 30), down(205, 40);
    // The answer differs from that of a page jump: kMouseHandled keeps the press alive for the
    // moves that follow, while kMouseHandledNoMore ends it at once.
    EXPECT_EQ(bar->onMouseDown(on, kLButton, 0), kMouseHandled);
    EXPECT_EQ(bar->onMouseMoved(down, kLButton, 0), kMouseHandled);
    EXPECT_FLOAT_EQ(pos, 0.7f);
    bar->onMouseUp(down, kLButton, 0);
    // The release has ended the drag, so the same move is now refused and pos keeps its value.
    EXPECT_EQ(bar->onMouseMoved(down, kLButton, 0), kMouseNotHandled);

    bar->pageKeepsPress = true;
    pos = 0.0f;
    // With pageKeepsPress the jump to 0.5 answers kMouseHandled, so the moves keep coming.
    EXPECT_EQ(bar->onMouseDown(below, kLButton, 0), kMouseHandled);
    CPoint further(205, 90);
    // The drag starts from the jumped position and the pressed point: 0.5 + (90 - 80) / 50 = 0.7.
    bar->onMouseMoved(further, kLButton, 0); // the page press goes on as a drag
    EXPECT_FLOAT_EQ(pos, 0.7f);
}

TEST_F(ScrollbarTest, NoThumbWhenTheContentFitsAndNoDivisionByZero)
{
    content->contentHeight = 80;
    pos = 0.25f;
    CPoint p(205, 50);
    // The press is still consumed, so it can't fall through to a view beneath the bar, but the
    // position is left alone.
    EXPECT_EQ(bar->onMouseDown(p, kLButton, 0), kMouseHandledNoMore);
    EXPECT_FLOAT_EQ(pos, 0.25f);
    COffscreenContext ctx(400, 300, kBlackCColor);
    bar->draw(&ctx);
    // The pixel in the middle of the bar keeps the context's black, which shows that no thumb is
    // drawn when 80 px of content fit in 100.
    EXPECT_EQ(ctx.pixel(205, 50), 0xff000000u);

    // A 12-px bar: the 15-px minimum thumb is taller than the bar.
    content->contentHeight = 1000;
    bar->setViewSizeWithMargins(CRect(200, 0, 212, 12));
    // Setting the flag directly puts the bar into a drag without a press, so the move below
    // reaches the position arithmetic.
    bar->pressed = true;
    CPoint q(205, 11);
    EXPECT_EQ(bar->onMouseMoved(q, kLButton, 0), kMouseHandled);
    // The travel would be 12 - 15 = -3 px. The move is consumed, but it must not divide by that or
    // push the position backwards.
    EXPECT_FLOAT_EQ(pos, 0.25f);
}

TEST_F(ScrollbarTest, DrawsTheThumbWhereThePositionPutsIt)
{
    content->contentHeight = 200;
    pos = 1.0f;
    COffscreenContext ctx(400, 300, kBlackCColor);
    bar->draw(&ctx);
    // A 50-px thumb at position 1 covers rows 50..100, so row 60 is thumb and row 40 is bare
    // ground.
    EXPECT_EQ(ctx.pixel(205, 60), 0xffffffffu);
    EXPECT_EQ(ctx.pixel(205, 40), 0xff000000u);
    EXPECT_EQ(ctx.pixel(200, 60), 0xff000000u); // one pixel in from each side
    EXPECT_EQ(bar->drawnThumbTop, 50);
    EXPECT_EQ(bar->drawnThumbEnd, 100);
    // The idle call compares the thumb with the one last drawn, and nothing has changed since the
    // draw.
    bar->onIdle(0);
    EXPECT_FALSE(bar->isDirty());
    // Twice the content halves the thumb to 25 px. The content doesn't tell the bar about this, so
    // only the idle comparison can notice it and ask for a redraw.
    content->contentHeight = 400;
    bar->onIdle(0);
    EXPECT_TRUE(bar->isDirty());
}

TEST_F(ScrollbarTest, WheelIsForwardedToTheTarget)
{
    EXPECT_TRUE(bar->onWheel(CPoint(205, 50), -2.0f, kShift));
    // The point is replaced by one just inside the target's top left corner, since the pointer
    // itself is over the bar and would miss the target. Distance and buttons arrive unchanged.
    EXPECT_EQ(content->wheelAt, CPoint(1, 1));
    EXPECT_EQ(content->wheelDistance, -2.0f);
    EXPECT_EQ(content->wheelButtons, kShift);
    // This point is outside the bar, so the wheel isn't forwarded although a target is set.
    EXPECT_FALSE(bar->onWheel(CPoint(100, 50), 1.0f, 0));
    delete content; // the target goes: nothing dangles
    // The same wheel was taken a moment ago; with the target destroyed it must be refused instead
    // of reaching freed memory.
    EXPECT_FALSE(bar->onWheel(CPoint(205, 50), 1.0f, 0));
}

TEST(FreeScrollbar, ThumbFollowsTheZoomAndDragsPixelExact)
{
    KvGuiHarness h;
    Counter counter;
    float zoom = 0.5f, pos = 0.0f;
    // The bar is declared after everything it points to, so it is destroyed first.
    KvScrollbarY bar(CRect(0, 0, 12, 105), &counter, 0, h.frame.get());
    bar.zoom = &zoom;
    bar.position = &pos;
    // A free thumb shrinks as the zoom grows: (105 - 5) x (1 - 0.5) + 5 = 55. At zoom 1 only the 5
    // px remain, and at zoom 0 it fills all 105.
    EXPECT_EQ(bar.thumbLength(), 55);
    CPoint p(5, 10), q(5, 20);
    EXPECT_EQ(bar.onMouseDown(p, kLButton, 0), kMouseHandled);
    bar.onMouseMoved(q, kLButton, 0);
    // The travel is 105 - 55 = 50 px, so 10 px of drag give 0.2 and the thumb stays under the
    // pointer.
    EXPECT_FLOAT_EQ(pos, 0.2f);
    EXPECT_EQ(counter.changes, 1);
    bar.onMouseMoved(q, kLButton, 0); // no change, no report
    EXPECT_EQ(counter.changes, 1);
    zoom = 1.0f;
    EXPECT_EQ(bar.thumbLength(), 5);

    zoom = 0.0f; // a full-height thumb: it cannot move and nothing divides by zero
    CPoint r(5, 40);
    // The press from above is still held, so this is a real 20-px drag with a travel of 105 - 105
    // = 0.
    bar.onMouseMoved(r, kLButton, 0);
    EXPECT_FLOAT_EQ(pos, 0.2f);

    bar.horizontalDragZooms = true;
    CPoint s(25, 40);
    // Only x changes here, from 5 to 25, and each pixel adds 0.005 to the zoom: 20 x 0.005 = 0.1.
    bar.onMouseMoved(s, kLButton, 0);
    EXPECT_FLOAT_EQ(zoom, 0.1f);
    bar.onMouseUp(s, kLButton, 0);
    EXPECT_EQ(bar.onMouseMoved(p, kLButton, 0), kMouseNotHandled);
    // Without a target there is nothing to forward the wheel to, so even a point on the bar is
    // refused.
    EXPECT_FALSE(bar.onWheel(CPoint(5, 5), 1.0f, 0));

    zoom = 0.5f, pos = 1.0f;
    bar.fillColor = kBlackCColor;
    // The context starts transparent, so opaque black at row 40 proves that the bar filled its own
    // ground.
    COffscreenContext ctx(12, 105, kTransparentCColor);
    bar.draw(&ctx);
    // c = int(96 x 0.5 + 5) = 53 at y = 2 + (105 - 53 - 4) = 50
    EXPECT_EQ(bar.drawnThumbTop, 50);
    EXPECT_EQ(ctx.pixel(6, 60), 0xffffffffu);
    EXPECT_EQ(ctx.pixel(6, 40), 0xff000000u);
}

namespace
{
// A bitmap of one opaque colour.
CBitmap* flat(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b)
{
    // The caller gets the creation reference and must give it back with forget() once no bar
    // points to the bitmap.
    auto* bitmap = new CBitmap(w, h);
    int32_t stride = 0;
    uint8_t* px = bitmap->lockPixels(stride);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
        {
            // Rows are found through the stride that lockPixels returned, which need not equal w x
            // 4. Each pixel is stored as blue, green, red, alpha.
            uint8_t* p = px + y * stride + x * 4;
            p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
        }
    bitmap->unlockPixels();
    return bitmap;
}

// A vertical bar of either class bound to the fixture's content, 100 px tall at x 200.
class BoundScrollbarTest : public ScrollbarTest
{
protected:
    void SetUp() override
    {
        // The base must run first, because it creates the content that the second bar is bound to.
        // Both bars then share the rectangle, content, position and counter, so a change made
        // through one is seen by the other.
        ScrollbarTest::SetUp();
        boundY = new KvScrollbarY(CRect(200, 0, 212, 100), &counter, 0, h.frame.get());
        boundY->target = content;
        boundY->position = &pos;
    }
    KvScrollbarY* boundY = nullptr;
};
} // namespace

TEST_F(BoundScrollbarTest, TheThumbFollowsTheContentAsKvScrollbarXs)
{
    const int32_t contents[] = {200, 1000, 100, 50};
    for (int32_t c : contents)
    {
        content->contentHeight = c;
        // The expected lengths are 50, 15, 100 and 100, including the 15-px minimum and the full
        // bar for content that fits.
        EXPECT_EQ(boundY->thumbLength(), bar->thumbLength()) << c;
    }
    CBitmap *six = flat(12, 6, 255, 0, 0), *four = flat(12, 4, 0, 255, 0);
    boundY->thumbTop = boundY->thumbBottom = six;
    boundY->thumbMiddle = four;
    content->contentHeight = 1000;
    EXPECT_EQ(boundY->thumbLength(), 16); // never shorter than the three slices
    boundY->thumbTop = boundY->thumbMiddle = boundY->thumbBottom = nullptr;
    // six serves as both ends but was created once, so it is given back once, and only after the
    // bar has dropped its pointers.
    six->forget(), four->forget();
}

TEST_F(BoundScrollbarTest, PageJumpsAreNotReportedButDragsAre)
{
    content->contentHeight = 200; // thumb 50 px
    CPoint below(205, 80);
    EXPECT_EQ(boundY->onMouseDown(below, kLButton, 0), kMouseHandledNoMore);
    EXPECT_FLOAT_EQ(pos, 0.5f);
    // The position moved but the listener heard nothing, unlike with KvScrollbarX. Code that
    // relies on valueChanged will miss page jumps of this class.
    EXPECT_EQ(counter.changes, 0);
    // The content is still marked for redraw, so the jump becomes visible without a report.
    EXPECT_TRUE(content->isDirty());
    EXPECT_TRUE(boundY->isDirty());
    EXPECT_EQ(boundY->onMouseMoved(below, kLButton, 0), kMouseNotHandled); // the press ended

    // The thumb spans 25..75: a drag of 10 px moves by 10 / 50 and is reported.
    CPoint on(205, 30), down(205, 40);
    EXPECT_EQ(boundY->onMouseDown(on, kLButton, 0), kMouseHandled);
    EXPECT_EQ(boundY->onMouseMoved(down, kLButton, 0), kMouseHandled);
    EXPECT_FLOAT_EQ(pos, 0.7f);
    // This single report comes from the drag alone.
    EXPECT_EQ(counter.changes, 1);
    boundY->onMouseUp(down, kLButton, 0);

    // Content no taller than the target: no thumb, and presses are consumed unchanged.
    content->contentHeight = 100;
    EXPECT_EQ(boundY->onMouseDown(below, kLButton, 0), kMouseHandledNoMore);
    EXPECT_FLOAT_EQ(pos, 0.7f);
    COffscreenContext ctx(400, 300, kBlackCColor);
    boundY->draw(&ctx);
    EXPECT_EQ(ctx.pixel(205, 50), 0xff000000u);
}

TEST_F(BoundScrollbarTest, EachSliceAtItsOwnHeightWhereKvScrollbarXUsesTheMiddles)
{
    content->contentHeight = 200; // a 50-px thumb at 20..70 on a bar from y 20
    pos = 0.0f;
    CBitmap* top = flat(12, 6, 255, 0, 0);
    CBitmap* middle = flat(12, 4, 0, 255, 0);
    CBitmap* bottom = flat(12, 8, 0, 0, 255);
    const uint32_t red = 0xffff0000u, green = 0xff00ff00u, blue = 0xff0000ffu;
    struct Case
    {
        CControl* bar;
        // The fixture's thumb is 50 px. KvScrollbarY uses each slice's own height: green from 6
        // and blue from 50 - 8 = 42. KvScrollbarX gives both ends the middle's 4 px: green from 4
        // and blue from 50 - 4 = 46.
        int32_t firstGreen, firstBlue; // rows below the thumb's top
    };
    // Starting at y 20 instead of 0 makes absolute and relative thumb positions differ, which the
    // checks after the loop need.
    boundY->setViewSizeWithMargins(CRect(200, 20, 212, 120));
    bar->setViewSizeWithMargins(CRect(200, 20, 212, 120));
    boundY->thumbTop = bar->thumbTop = top;
    boundY->thumbMiddle = bar->thumbMiddle = middle;
    boundY->thumbBottom = bar->thumbBottom = bottom;
    for (const Case& c : {Case{boundY, 6, 42}, Case{bar, 4, 46}})
    {
        COffscreenContext ctx(400, 300, kBlackCColor);
        c.bar->draw(&ctx);
        EXPECT_EQ(ctx.pixel(205, 20), red);
        EXPECT_EQ(ctx.pixel(205, 20 + c.firstGreen - 1), red);
        EXPECT_EQ(ctx.pixel(205, 20 + c.firstGreen), green);
        EXPECT_EQ(ctx.pixel(205, 20 + c.firstBlue - 1), green);
        EXPECT_EQ(ctx.pixel(205, 20 + c.firstBlue), blue);
        // Row 69 is the last one of the thumb and row 70 is already ground, so the slices fill
        // exactly 50 rows.
        EXPECT_EQ(ctx.pixel(205, 69), blue);
        EXPECT_EQ(ctx.pixel(205, 70), 0xff000000u);
        EXPECT_EQ(ctx.pixel(200, 40), 0xff000000u); // one pixel in from each side
        if (c.bar == boundY) ctx.writePng(kvArtefactPath("scrollbar-bound-y.png"));
    }
    EXPECT_EQ(boundY->drawnThumbTop, 20); // absolute, where KvScrollbarX's is relative
    EXPECT_EQ(boundY->drawnThumbEnd, 70);
    EXPECT_EQ(bar->drawnThumbTop, 0);
    boundY->onIdle(0);
    EXPECT_FALSE(boundY->isDirty());
    // The thumb belongs at 70..120 now, which no longer matches the drawn 20..70.
    pos = 1.0f;
    boundY->onIdle(0);
    EXPECT_TRUE(boundY->isDirty());
    boundY->thumbTop = boundY->thumbMiddle = boundY->thumbBottom = nullptr;
    bar->thumbTop = bar->thumbMiddle = bar->thumbBottom = nullptr;
    top->forget(), middle->forget(), bottom->forget();
}

TEST_F(BoundScrollbarTest, TheWheelCountsOverTheViewWhereKvScrollbarXAsksItsMouseArea)
{
    const CRect narrow(204, 0, 208, 100);
    boundY->setMouseableArea(narrow);
    bar->setMouseableArea(narrow);
    const CPoint edge(201, 50); // in the view, outside the mouse area
    // KvScrollbarY tests the wheel against its view rectangle, so narrowing the mouse area doesn't
    // shrink the zone where it scrolls.
    EXPECT_TRUE(boundY->onWheel(edge, -1.0f, 0));
    EXPECT_EQ(content->wheelAt, CPoint(1, 1));
    EXPECT_FALSE(bar->onWheel(edge, -1.0f, 0));
    EXPECT_FALSE(boundY->onWheel(CPoint(100, 50), 1.0f, 0));
    delete content; // the target goes: nothing dangles
    EXPECT_FALSE(boundY->onWheel(edge, 1.0f, 0));
}

TEST(FreeScrollbarX, AnOutlineAndAHorizontalBarOverWhatLiesBeneath)
{
    KvGuiHarness h;
    float zoom = 0.5f, pos = 0.0f;
    // The view is 105 px wide. The outline takes one column on each side, which leaves the 103 px
    // inside.
    KvScrollbarX bar(CRect(10, 10, 115, 22), nullptr, 0, h.frame.get());
    bar.zoom = &zoom;
    bar.position = &pos;
    bar.textColor = CColor{255, 255, 0, 255};
    bar.fillColor = CColor{0, 0, 255, 255};
    EXPECT_EQ(bar.barWidth(), 54); // int(98 x 0.5) + 5, of a 103-px inside
    const uint32_t beneath = 0xff141414u, outline = 0xffffff00u, fill = 0xff0000ffu;
    struct Case
    {
        float position;
        int32_t from, to; // the bar's columns relative to the view
    };
    // At position 1 the 54-px bar has moved by 103 - 54 = 49 columns, from 1 to 50. At 0.5 the
    // offset of 24.5 is cut to 24, so it starts at 25.
    for (const Case& c : {Case{0.0f, 1, 55}, Case{1.0f, 50, 104}, Case{0.5f, 25, 79}})
    {
        pos = c.position;
        COffscreenContext ctx(200, 40, CColor{0x14, 0x14, 0x14, 255});
        bar.draw(&ctx);
        EXPECT_EQ(ctx.pixel(10, 15), outline) << c.position;
        EXPECT_EQ(ctx.pixel(60, 10), outline) << c.position;
        EXPECT_EQ(ctx.pixel(10 + c.from, 16), fill) << c.position;
        EXPECT_EQ(ctx.pixel(10 + c.to - 1, 16), fill) << c.position;
        // The column next to the bar is the outline when the bar touches the end; elsewhere it
        // shows the untouched ground, because the free space inside isn't filled.
        EXPECT_EQ(ctx.pixel(10 + c.from - 1, 16), c.from == 1 ? outline : beneath) << c.position;
        EXPECT_EQ(ctx.pixel(10 + c.to, 16), c.to == 104 ? outline : beneath) << c.position;
        EXPECT_EQ(ctx.pixel(120, 16), beneath) << c.position;
        EXPECT_EQ(bar.drawnThumbTop, c.from);
        EXPECT_EQ(bar.drawnThumbEnd, c.to);
        if (c.position == 0.5f) ctx.writePng(kvArtefactPath("scrollbar-free-x.png"));
    }
    zoom = 1.0f;
    EXPECT_EQ(bar.barWidth(), 5);
    zoom = 0.0f;
    EXPECT_EQ(bar.barWidth(), 103);
    bar.zoom = nullptr; // without a zoom: a full bar, no crash
    EXPECT_EQ(bar.barWidth(), 103);
}

TEST(FreeScrollbarX, DragsThePositionAlongXAndTheZoomAlongYUpToZoomMax)
{
    KvGuiHarness h;
    Counter counter;
    float zoom = 0.2f, pos = 0.5f;
    KvScrollbarX bar(CRect(0, 0, 105, 12), &counter, 0, h.frame.get());
    bar.zoom = &zoom;
    bar.position = &pos;
    bar.zoomMax = 0.3f;
    CPoint at(50, 5);
    EXPECT_EQ(bar.onMouseDown(at, kLButton, 0), kMouseHandled);
    struct Step
    {
        int32_t x, y;
        bool zooms;
        float position, zoom;
        int changes;
    };
    // The rows build on each other, as each move is measured from the previous one. A pixel counts
    // 0.005 whatever the bar's width, unlike in KvScrollbarY. The ignored 20 px of the second row
    // aren't made up later: the third adds only 10 x 0.005.
    const Step steps[] = {
        {60, 5, false, 0.55f, 0.2f, 1},   // dx 10: +0.05
        {60, 25, false, 0.55f, 0.2f, 1},  // dy without verticalDragZooms: nothing, no report
        {60, 35, true, 0.55f, 0.25f, 2},  // dy 10: +0.05 zoom
        {60, 95, true, 0.55f, 0.3f, 3},   // stops at zoomMax
        {60, -200, true, 0.55f, 0.0f, 4}, // and at 0
        {-500, -200, true, 0.0f, 0.0f, 5}, {500, -200, true, 1.0f, 0.0f, 6},
    };
    for (const Step& s : steps)
    {
        bar.verticalDragZooms = s.zooms;
        CPoint p(s.x, s.y);
        EXPECT_EQ(bar.onMouseMoved(p, kLButton, 0), kMouseHandled);
        EXPECT_FLOAT_EQ(pos, s.position) << s.x << "," << s.y;
        EXPECT_FLOAT_EQ(zoom, s.zoom) << s.x << "," << s.y;
        EXPECT_EQ(counter.changes, s.changes) << s.x << "," << s.y;
    }
    EXPECT_FALSE(bar.onWheel(CPoint(50, 5), 1.0f, 0));
    CPoint end(500, -200);
    EXPECT_EQ(bar.onMouseUp(end, kLButton, 0), kMouseHandled);
    EXPECT_EQ(bar.onMouseMoved(at, kLButton, 0), kMouseNotHandled);

    bar.zoom = nullptr; // a drag that zooms without a zoom float moves the position alone
    bar.onMouseDown(at, kLButton, 0);
    CPoint q(40, 40);
    bar.onMouseMoved(q, kLButton, 0);
    // The position was left at 1, and 10 px to the left take off 0.05; the 35 px downwards have no
    // effect.
    EXPECT_FLOAT_EQ(pos, 0.95f);
}
