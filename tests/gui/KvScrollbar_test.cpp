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
    Content(const CRect& r, KvFrame* f) : KvControl(r, nullptr, 0, f) {}
    int32_t getContentHeight() override { return contentHeight; }
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override
    {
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
        bar = new KvScrollbarX(CRect(200, 0, 212, 100), &counter, 0, h.frame.get());
        bar->target = content;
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
    bar->thumbTop = bar->thumbMiddle = bar->thumbBottom = nullptr;
}

TEST_F(ScrollbarTest, PagesAndDrags)
{
    content->contentHeight = 200; // thumb 50 px
    CPoint below(205, 80);
    EXPECT_EQ(bar->onMouseDown(below, kLButton, 0), kMouseHandledNoMore);
    EXPECT_FLOAT_EQ(pos, 0.5f);
    EXPECT_EQ(counter.changes, 1);
    EXPECT_TRUE(content->isDirty());
    EXPECT_EQ(bar->onMouseDown(below, kLButton, 0), kMouseHandledNoMore);
    EXPECT_FLOAT_EQ(pos, 1.0f); // clamped
    CPoint above(205, 5);
    bar->onMouseDown(above, kLButton, 0);
    EXPECT_FLOAT_EQ(pos, 0.5f);

    // The thumb now spans 25..75: a drag of 10 px moves by 10 / 50.
    CPoint on(205, 30), down(205, 40);
    EXPECT_EQ(bar->onMouseDown(on, kLButton, 0), kMouseHandled);
    EXPECT_EQ(bar->onMouseMoved(down, kLButton, 0), kMouseHandled);
    EXPECT_FLOAT_EQ(pos, 0.7f);
    bar->onMouseUp(down, kLButton, 0);
    EXPECT_EQ(bar->onMouseMoved(down, kLButton, 0), kMouseNotHandled);

    bar->pageKeepsPress = true;
    pos = 0.0f;
    EXPECT_EQ(bar->onMouseDown(below, kLButton, 0), kMouseHandled);
    CPoint further(205, 90);
    bar->onMouseMoved(further, kLButton, 0); // the page press goes on as a drag
    EXPECT_FLOAT_EQ(pos, 0.7f);
}

TEST_F(ScrollbarTest, NoThumbWhenTheContentFitsAndNoDivisionByZero)
{
    content->contentHeight = 80;
    pos = 0.25f;
    CPoint p(205, 50);
    EXPECT_EQ(bar->onMouseDown(p, kLButton, 0), kMouseHandledNoMore);
    EXPECT_FLOAT_EQ(pos, 0.25f);
    COffscreenContext ctx(400, 300, kBlackCColor);
    bar->draw(&ctx);
    EXPECT_EQ(ctx.pixel(205, 50), 0xff000000u);

    // A 12-px bar: the 15-px minimum thumb is taller than the bar.
    content->contentHeight = 1000;
    bar->setViewSizeWithMargins(CRect(200, 0, 212, 12));
    bar->pressed = true;
    CPoint q(205, 11);
    EXPECT_EQ(bar->onMouseMoved(q, kLButton, 0), kMouseHandled);
    EXPECT_FLOAT_EQ(pos, 0.25f);
}

TEST_F(ScrollbarTest, DrawsTheThumbWhereThePositionPutsIt)
{
    content->contentHeight = 200;
    pos = 1.0f;
    COffscreenContext ctx(400, 300, kBlackCColor);
    bar->draw(&ctx);
    EXPECT_EQ(ctx.pixel(205, 60), 0xffffffffu);
    EXPECT_EQ(ctx.pixel(205, 40), 0xff000000u);
    EXPECT_EQ(ctx.pixel(200, 60), 0xff000000u); // one pixel in from each side
    EXPECT_EQ(bar->drawnThumbTop, 50);
    EXPECT_EQ(bar->drawnThumbEnd, 100);
    bar->onIdle(0);
    EXPECT_FALSE(bar->isDirty());
    content->contentHeight = 400;
    bar->onIdle(0);
    EXPECT_TRUE(bar->isDirty());
}

TEST_F(ScrollbarTest, WheelIsForwardedToTheTarget)
{
    EXPECT_TRUE(bar->onWheel(CPoint(205, 50), -2.0f, kShift));
    EXPECT_EQ(content->wheelAt, CPoint(1, 1));
    EXPECT_EQ(content->wheelDistance, -2.0f);
    EXPECT_EQ(content->wheelButtons, kShift);
    EXPECT_FALSE(bar->onWheel(CPoint(100, 50), 1.0f, 0));
    delete content; // the target goes: nothing dangles
    EXPECT_FALSE(bar->onWheel(CPoint(205, 50), 1.0f, 0));
}

TEST(FreeScrollbar, ThumbFollowsTheZoomAndDragsPixelExact)
{
    KvGuiHarness h;
    Counter counter;
    float zoom = 0.5f, pos = 0.0f;
    KvScrollbarY bar(CRect(0, 0, 12, 105), &counter, 0, h.frame.get());
    bar.zoom = &zoom;
    bar.position = &pos;
    EXPECT_EQ(bar.thumbLength(), 55);
    CPoint p(5, 10), q(5, 20);
    EXPECT_EQ(bar.onMouseDown(p, kLButton, 0), kMouseHandled);
    bar.onMouseMoved(q, kLButton, 0);
    EXPECT_FLOAT_EQ(pos, 0.2f);
    EXPECT_EQ(counter.changes, 1);
    bar.onMouseMoved(q, kLButton, 0); // no change, no report
    EXPECT_EQ(counter.changes, 1);
    zoom = 1.0f;
    EXPECT_EQ(bar.thumbLength(), 5);

    zoom = 0.0f; // a full-height thumb: it cannot move and nothing divides by zero
    CPoint r(5, 40);
    bar.onMouseMoved(r, kLButton, 0);
    EXPECT_FLOAT_EQ(pos, 0.2f);

    bar.horizontalDragZooms = true;
    CPoint s(25, 40);
    bar.onMouseMoved(s, kLButton, 0);
    EXPECT_FLOAT_EQ(zoom, 0.1f);
    bar.onMouseUp(s, kLButton, 0);
    EXPECT_EQ(bar.onMouseMoved(p, kLButton, 0), kMouseNotHandled);
    EXPECT_FALSE(bar.onWheel(CPoint(5, 5), 1.0f, 0));

    zoom = 0.5f, pos = 1.0f;
    bar.fillColor = kBlackCColor;
    COffscreenContext ctx(12, 105, kTransparentCColor);
    bar.draw(&ctx);
    // c = int(96 x 0.5 + 5) = 53 at y = 2 + (105 - 53 - 4) = 50
    EXPECT_EQ(bar.drawnThumbTop, 50);
    EXPECT_EQ(ctx.pixel(6, 60), 0xffffffffu);
    EXPECT_EQ(ctx.pixel(6, 40), 0xff000000u);
}
