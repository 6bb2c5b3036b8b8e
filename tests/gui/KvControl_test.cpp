// The control base: hit rule and margins, hint placement, hover companions on the
// fake clock, the front-view chain, construction defaults and deletion.
#include "gui/KvControl.h"
#include "gui/KvFrame.h"
#include "gui/base/CFontDesc.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

namespace
{
class ControlTest : public ::testing::Test
{
protected:
    // The control registers with the frame as it is built, and the frame deletes it at teardown. A
    // test therefore need not free it, even when it never calls addView().
    KvControl* make(const CRect& r)
    {
        auto* c = new KvControl(r, nullptr, 0, frame());
        return c;
    }
    KvFrame* frame() { return h.frame.get(); }
    KvGuiHarness h{400, 300};
};
} // namespace

TEST_F(ControlTest, PressesCountOnTheEdgesAndMarginsGrowTheMouseArea)
{
    KvControl* c = make(CRect(10, 10, 20, 20));
    frame()->addView(c);
    struct Case
    {
        int32_t x, y, answer;
    };
    // The right and bottom edges count as inside: on a rect that ends at 20, a press at (20, 20)
    // answers 1, while 21 on either axis answers 2.
    for (const Case& k : {Case{20, 20, 1}, Case{21, 20, 2}, Case{20, 21, 2}, Case{10, 10, 1}})
    {
        CPoint p(k.x, k.y);
        EXPECT_EQ(c->onMouseDown(p, kLButton, 0), k.answer) << k.x << "," << k.y;
    }
    // Margins run left, top, right, bottom and push each edge outwards: 10 - 2, 10 - 3, 20 + 4 and
    // 20 + 5 give the mouse area (8, 7, 24, 25).
    c->margins[0] = 2, c->margins[1] = 3, c->margins[2] = 4, c->margins[3] = 5;
    c->setViewSizeWithMargins(CRect(10, 10, 20, 20));
    EXPECT_EQ(c->getMouseableArea(), CRect(8, 7, 24, 25));
    EXPECT_TRUE(c->hitTest(CPoint(24, 25)));
    EXPECT_FALSE(c->hitTest(CPoint(25, 25)));
    c->setVisible(false);
    EXPECT_FALSE(c->hitTest(CPoint(15, 15)));
    // This point lies well inside the area, so nothing but the visibility can make the press miss.
    CPoint p(15, 15);
    EXPECT_EQ(c->onMouseDown(p, kLButton, 0), kMouseNotHandled);
}

TEST_F(ControlTest, HintsGoBesideTheRect)
{
    struct Case
    {
        CRect rect;
        int32_t x, y;
    };
    // The hint is 30 by 20 and keeps a gap of 10. On the left it lands at 41 - 30 - 10 = 1, on the
    // right at 60 + 10 = 70. It is centred vertically: 100 + (40 - 20) / 2 = 110. In the third
    // case -40 + 10 = -30 is raised to 0.
    const Case cases[] = {
        {CRect(35, 100, 60, 140), 70, 110},  // 30 + 10 < 35 fails: to the right
        {CRect(41, 100, 60, 140), 1, 110},   // fits on the left
        {CRect(41, -40, 60, 0), 1, 0},       // would go above the top
        {CRect(-50, 100, -20, 120), 0, 100}, // left edge far out: clamped at 0
    };
    for (const Case& c : cases)
    {
        KvControl* hint = make(CRect(0, 0, 30, 20));
        hint->placeNextTo(c.rect);
        EXPECT_EQ(hint->getViewSize(), CRect(c.x, c.y, c.x + 30, c.y + 20)) << c.rect.left;
    }
    KvControl* fixed = make(CRect(5, 5, 35, 25));
    // The same rect sent the first hint to x 70; with placeable off the control keeps its place.
    fixed->placeable = false;
    fixed->placeNextTo(CRect(35, 100, 60, 140));
    EXPECT_EQ(fixed->getViewSize(), CRect(5, 5, 35, 25));
}

TEST_F(ControlTest, HoverCompanionsFollowTheIdleTicks)
{
    KvControl* c = make(CRect(10, 10, 50, 50));
    KvControl* companion = make(CRect(60, 10, 90, 50));
    KvControl* hint = make(CRect(0, 0, 30, 20));
    frame()->addView(c);
    frame()->addView(companion);
    frame()->addView(hint);
    c->addHoverCompanion(companion);
    c->addHoverHint(hint);
    // Registering a companion hides it, so it starts out hidden without a setVisible() call.
    EXPECT_FALSE(companion->isVisible());

    // Entering changes nothing on screen by itself; the companions appear in the idle pass that
    // the next tick runs.
    h.move(20, 20); // enter
    EXPECT_FALSE(companion->isVisible());
    h.tick();
    EXPECT_TRUE(companion->isVisible());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->getViewSize().left, 60); // placed beside c
    EXPECT_TRUE(c->hoverShown);

    h.move(200, 200); // leave
    EXPECT_TRUE(companion->isVisible());
    h.move(20, 20); // and back before the next tick: nothing hides
    // -1 means that no hide is pending. Coming back has to cancel the deadline set by leaving, or
    // the next tick would hide the companions under the mouse.
    EXPECT_EQ(c->hideDeadline, -1);
    h.tick();
    EXPECT_TRUE(companion->isVisible());

    h.move(200, 200);
    h.tick();
    EXPECT_FALSE(companion->isVisible());
    EXPECT_FALSE(hint->isVisible());

    h.move(20, 20);
    h.tick();
    // An ASSERT, because the last check would pass for the wrong reason if the companions had not
    // been shown again.
    ASSERT_TRUE(companion->isVisible());
    c->setVisible(false); // hidden while shown: companions go on the next idle
    h.tick();
    EXPECT_FALSE(companion->isVisible());
}

TEST_F(ControlTest, FrontViewChain)
{
    KvControl* a = make(CRect(0, 0, 10, 10));
    KvControl* b = make(CRect(0, 0, 10, 10));
    KvControl* c = make(CRect(0, 0, 10, 10));
    frame()->addView(a);
    frame()->addView(b);
    a->bringToFront(0);
    b->bringToFront(0);
    EXPECT_EQ(frame()->getFrontView(), b);
    EXPECT_EQ(b->previousFront, a);
    EXPECT_EQ(frame()->getView(frame()->getNbViews() - 1), b); // drawn last
    // Mode 0 links a control to the view that was in front before it, while modes 7 and 8 leave
    // previousFront empty. Putting b back in front gives both rounds, and the focus steps below,
    // the same start.
    for (int32_t mode : {7, 8})
    {
        c->previousFront = nullptr;
        c->bringToFront(mode);
        EXPECT_EQ(c->previousFront, nullptr) << mode;
        frame()->setFrontView(b);
    }
    // Losing focus unwinds the chain by one link: b hands the front to a and clears its own link.
    // a has no predecessor, so its turn leaves the frame without a front view.
    b->looseFocus();
    EXPECT_EQ(frame()->getFrontView(), a);
    EXPECT_EQ(b->previousFront, nullptr);
    b->looseFocus(); // not in front: nothing changes
    EXPECT_EQ(frame()->getFrontView(), a);
    a->looseFocus();
    EXPECT_EQ(frame()->getFrontView(), nullptr);
}

TEST_F(ControlTest, DeletedControlsLeaveNoPointerBehind)
{
    KvControl* a = make(CRect(0, 0, 10, 10));
    KvControl* b = make(CRect(0, 0, 10, 10));
    KvControl* owner = make(CRect(20, 0, 30, 10));
    frame()->addView(a);
    a->bringToFront(0);
    b->bringToFront(0);
    owner->addHoverCompanion(a);
    EXPECT_EQ(b->previousFront, a);
    const size_t before = frame()->getControls().size();
    // At this point b links back to a, and owner lists it as a companion. Both have to drop the
    // pointer, or b->looseFocus() below would put a deleted control in front.
    frame()->removeView(a, true);
    EXPECT_EQ(frame()->getControls().size(), before - 1);
    EXPECT_EQ(b->previousFront, nullptr);
    EXPECT_TRUE(owner->hoverCompanions.empty());
    b->looseFocus();
    EXPECT_EQ(frame()->getFrontView(), nullptr);
    delete b; // the front view itself
    EXPECT_EQ(frame()->getFrontView(), nullptr);
}

TEST_F(ControlTest, ConstructionDefaults)
{
    CFontDesc* font = new CFontDesc("KorvaneFont");
    frame()->setDefaultFont(font);
    font->forget();
    KvControl* with = make(CRect(0, 0, 10, 10));
    EXPECT_EQ(with->textColor, kBlackCColor);
    EXPECT_EQ(with->getFont(), frame()->getDefaultFont());
    EXPECT_EQ(with->fontSize, 10);
    EXPECT_EQ(with->fillColor, kBlueCColor);
    EXPECT_EQ(with->styleFlags, 1u);
    EXPECT_STREQ(with->getInfoText(), "no info");
    EXPECT_EQ(with->getContentHeight(), 10);
    EXPECT_EQ(frame()->getControls().back(), with);

    // Without a frame there is no default font to take, and the text colour is white instead of
    // black. No frame owns this control, so it can live on the stack.
    KvControl alone(CRect(0, 0, 10, 10), nullptr, 0, nullptr);
    EXPECT_EQ(alone.textColor, kWhiteCColor);
    EXPECT_EQ(alone.getFont(), nullptr);
    EXPECT_EQ(alone.getKvFrame(), nullptr);
}

TEST_F(ControlTest, MoveToCarriesAMouseAreaThatDiffersFromTheView)
{
    KvControl* c = make(CRect(10, 10, 20, 20));
    c->moveTo(CRect(30, 40, 40, 50));
    EXPECT_EQ(c->getViewSize(), CRect(30, 40, 40, 50));
    EXPECT_EQ(c->getMouseableArea(), CRect(30, 40, 40, 50));
    // From here on the mouse area has its own offsets. Each edge keeps its distance from the
    // matching view edge: the right one was 44 - 40 = 4 outside, so it moves to 12 + 4 = 16.
    // Shifting the area by the change of the top left corner alone would give 14, because the new
    // view is 2 wider.
    c->setMouseableArea(CRect(28, 38, 44, 52));
    c->moveTo(CRect(0, 0, 12, 10));
    EXPECT_EQ(c->getMouseableArea(), CRect(-2, -2, 16, 12));
}

TEST(KvFrameTeardown, DeletesEveryControlAndClosesStackedPopups)
{
    KvGuiHarness h;
    KvFrame* f = h.frame.get();
    auto* a = new KvControl(CRect(0, 0, 5, 5), nullptr, 0, f);
    auto* b = new KvControl(CRect(0, 0, 5, 5), nullptr, 0, f);
    auto* c = new KvControl(CRect(0, 0, 5, 5), nullptr, 0, f);
    new KvControl(CRect(0, 0, 5, 5), nullptr, 0, f); // in no view list
    f->addView(a);
    // Stacks three front views, two of them in no view list, so the teardown meets a previousFront
    // chain whose members are being deleted.
    a->bringToFront(0);
    b->bringToFront(0);
    c->bringToFront(0);
    h.frame.reset(); // ASan would report anything left or used after free
}
