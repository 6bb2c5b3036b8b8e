// The view container: layout helpers, routing from the topmost child, the close
// modes it applies itself, hover polling, invalidation and teardown.
#include "gui/KvViewContainer.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace
{
constexpr CColor kRed{255, 0, 0, 255};
constexpr CColor kGreen{0, 255, 0, 255};
// Pixels read back as alpha, red, green, blue from the highest byte down, while the CColor values
// above list alpha last.
constexpr uint32_t kRedPixel = 0xffff0000u, kGreenPixel = 0xff00ff00u, kBlackPixel = 0xff000000u;

// A leaf that answers presses with a set answer and records what reaches it.
class Probe : public KvControl
{
public:
    Probe(const CRect& r, KvFrame* f, int32_t t = 0, int32_t answer = kMouseHandled)
        : KvControl(r, nullptr, t, f), answer(answer)
    {
    }
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override
    {
        // Only presses that hit are logged, so an entry proves that the point was inside and that
        // no child above took the press first.
        if (!hitTest(where, buttons)) return kMouseNotHandled;
        log.push_back("down" + std::to_string(index));
        return answer;
    }
    int32_t onMouseUp(CPoint&, int32_t, int32_t index) override
    {
        // Releases and moves are logged without a hit test, so the log shows exactly what the
        // container chose to send, even for points outside this view.
        log.push_back("up" + std::to_string(index));
        return kMouseHandled;
    }
    int32_t onMouseMoved(CPoint&, int32_t, int32_t index) override
    {
        log.push_back("move" + std::to_string(index));
        return kMouseHandled;
    }
    void onMouseCancel(int32_t index) override { log.push_back("cancel" + std::to_string(index)); }
    int32_t onMouseEntered(CPoint& p, int32_t b) override
    {
        log.push_back("enter");
        // The base still runs after the logging, so the probe keeps the ordinary hover behaviour.
        return KvControl::onMouseEntered(p, b);
    }
    int32_t onMouseExited(CPoint& p, int32_t b) override
    {
        log.push_back("exit");
        return KvControl::onMouseExited(p, b);
    }
    bool onWheel(const CPoint&, float, int32_t) override
    {
        log.push_back("wheel");
        return takesWheel;
    }
    int32_t onKeyDown(VstKeyCode&) override
    {
        log.push_back("key");
        // The default of -1 means the key wasn't used, and the container goes on to the next
        // child.
        return keyAnswer;
    }
    bool allowsSecondPress() const override { return second; }

    int32_t answer;
    int32_t keyAnswer = -1;
    bool takesWheel = true;
    bool second = false;
    std::vector<std::string> log;
};

class ContainerTest : public ::testing::Test
{
protected:
    KvFrame* frame() { return h.frame.get(); }
    KvViewContainer* container(const CRect& r)
    {
        // The container is created for the frame but not added to it; a test that needs it on
        // screen calls addView or bringToFront.
        return new KvViewContainer(r, nullptr, 0, frame());
    }
    KvGuiHarness h{400, 300};
};
} // namespace

TEST_F(ContainerTest, AddChildPlacesByOffsetAndKeepsPlaceWithMinus10000)
{
    KvViewContainer* c = container(CRect(10, 20, 110, 120));
    auto* a = new Probe(CRect(0, 0, 30, 10), frame());
    auto* b = new Probe(CRect(50, 60, 70, 70), frame());
    auto* centred = new Probe(CRect(0, 0, 31, 5), frame());
    // The mouse area reaches 2 px beyond the view on each side, and moving the child must carry it
    // along.
    a->setMouseableArea(CRect(-2, -2, 32, 12));
    c->addChild(a, 5, 6);
    // The child stays where it was built, at (50, 60), instead of being placed relative to the
    // container.
    c->addChild(b, -10000, 0);
    c->addChildCentered(centred, 3);
    EXPECT_EQ(a->getViewSize(), CRect(15, 26, 45, 36));
    EXPECT_EQ(a->getMouseableArea(), CRect(13, 24, 47, 38));
    EXPECT_EQ(b->getViewSize(), CRect(50, 60, 70, 70));
    // Both halves are whole numbers: 100 / 2 = 50 and 31 / 2 = 15, so the odd pixel ends up on the
    // right.
    EXPECT_EQ(centred->getViewSize().left, 10 + 50 - 15);
    EXPECT_EQ(a->getParentView(), c);
    EXPECT_TRUE(a->isDirty());

    // Moving the container places each child anew from its stored offset. That of a is (5, 6),
    // giving (205, 306). For b it is (0, 0), not the distance it had, so the first move of the
    // container pulls it to the top left corner.
    c->setViewSizeWithMargins(CRect(200, 300, 300, 400));
    EXPECT_EQ(b->getViewSize(), CRect(200, 300, 220, 310));
    EXPECT_EQ(a->getViewSize(), CRect(205, 306, 235, 316));
    EXPECT_EQ(c->getMouseableArea(), CRect(200, 300, 300, 400));
    EXPECT_TRUE(c->isTypeOf("KVVC"));
    // A container doesn't answer to the control type, so code that looks for controls by type will
    // pass it by.
    EXPECT_FALSE(c->isTypeOf("CControl"));
    EXPECT_EQ(c->kind, kKindContainer);
}

TEST_F(ContainerTest, TaggedChildHelpers)
{
    KvViewContainer* c = container(CRect(100, 100, 300, 300));
    auto* a = new Probe(CRect(0, 0, 40, 30), frame(), 7);
    auto* twin = new Probe(CRect(0, 0, 10, 10), frame(), 7);
    c->addChild(a, 0, 0);
    c->addChild(twin, 50, 50);
    EXPECT_EQ(c->findChildByTag(7), a); // the first wins
    EXPECT_EQ(c->findChildByTag(99), nullptr);

    // The position is relative to the container, and -1 keeps the present size on that axis: the
    // width stays 40 while the height becomes 20.
    c->placeChild(7, 5, 6, -1, 20);
    EXPECT_EQ(a->getViewSize(), CRect(105, 106, 145, 126));
    c->placeChild(99, 1, 1, 1, 1); // unknown: nothing
    EXPECT_EQ(a->getViewSize(), CRect(105, 106, 145, 126));
    c->resizeChild(7, 10, -1);
    EXPECT_EQ(a->getViewSize(), CRect(105, 106, 115, 126));
    c->resizeChild(7, 10, 4);
    EXPECT_EQ(a->getViewSize(), CRect(105, 106, 115, 110));
    // This point is in frame coordinates, unlike the offsets placeChild takes. The stored offset
    // is updated as well, to (150 - 100, 160 - 100).
    c->moveTaggedChild(CPoint(150, 160), 7);
    EXPECT_EQ(a->getViewSize(), CRect(150, 160, 160, 164));
    c->setViewSizeWithMargins(CRect(0, 0, 200, 200)); // offset (50, 60) kept
    EXPECT_EQ(a->getViewSize(), CRect(50, 60, 60, 64));
    // With the container at (0, 0), the offset and the place in the frame are the same numbers.
    a->moveTo(CRect(3, 4, 13, 8)); // through the container: an offset
    EXPECT_EQ(a->getViewSize(), CRect(3, 4, 13, 8));
    c->shiftChildren(10, 0);
    EXPECT_EQ(a->getViewSize(), CRect(13, 4, 23, 8));
}

TEST_F(ContainerTest, FitToChildrenWrapsTheVisibleOnesWithoutMovingThem)
{
    KvViewContainer* c = container(CRect(0, 0, 400, 300));
    auto* only = new Probe(CRect(0, 0, 50, 20), frame());
    auto* hidden = new Probe(CRect(0, 0, 5, 5), frame());
    c->addChild(only, 100, 40);
    c->addChild(hidden, 0, 0);
    // The hidden child sits at (0, 0); if it counted, the fitted rectangle would start there
    // instead of at (100, 40).
    hidden->setVisible(false);
    c->fitToChildren();
    EXPECT_EQ(c->getViewSize(), CRect(100, 40, 150, 60));
    EXPECT_EQ(only->getViewSize(), CRect(100, 40, 150, 60));
    c->setViewSizeWithMargins(CRect(110, 40, 160, 60));
    // Fitting moved the container's corner by (100, 40), so the stored offset had to drop by as
    // much. With the old offset the child would land at (210, 80).
    EXPECT_EQ(only->getViewSize(), CRect(110, 40, 160, 60)); // offset is now (0, 0)
}

// Close modes 2 to 5 of the container: presses inside on empty ground, outside, and
// on a child, and what the following release does.
TEST_F(ContainerTest, CloseModesAgainstPressesAndReleases)
{
    struct Case
    {
        // down is the expected answer as a number: 1 when the child took the press, 2 when it is
        // left for others, 3 when it is used up by closing.
        int32_t mode, x, y, down;
        bool openAfterDown, openAfterUp;
    };
    // (180, 180) empty inside, (10, 10) outside, (120, 120) on the child.
    const Case cases[] = {
        {2, 180, 180, 2, true, true},  {2, 10, 10, 3, false, false},
        {2, 120, 120, 1, true, true},  {3, 180, 180, 3, false, false},
        {3, 10, 10, 2, true, true},    {4, 180, 180, 3, false, false},
        {4, 10, 10, 3, false, false},  {4, 120, 120, 1, true, true},
        {5, 120, 120, 1, true, false}, {5, 10, 10, 3, false, false},
        {1, 10, 10, 2, true, true},    {10, 10, 10, 2, true, true},
    };
    for (const Case& k : cases)
    {
        // Each case needs a new container, because a close changes its visibility and its place in
        // the frame.
        KvViewContainer* c = container(CRect(100, 100, 200, 200));
        auto* child = new Probe(CRect(0, 0, 40, 40), frame());
        c->addChild(child, 10, 10);
        c->bringToFront(k.mode, nullptr, -1);
        ASSERT_EQ(c->closeMode, k.mode);
        CPoint p(k.x, k.y);
        EXPECT_EQ(c->onMouseDown(p, kLButton, 0), k.down) << k.mode << " " << k.x;
        EXPECT_EQ(c->isVisible(), k.openAfterDown) << k.mode << " " << k.x;
        c->onMouseUp(p, kLButton, 0);
        EXPECT_EQ(c->isVisible(), k.openAfterUp) << k.mode << " " << k.x;
        if (!c->isVisible())
        {
            // A close by press must do all of it: give up the front, leave the frame and ask for a
            // full redraw of what lay beneath.
            EXPECT_NE(frame()->getFrontView(), c);
            EXPECT_FALSE(frame()->isChild(c));
            EXPECT_TRUE(frame()->fullRedrawRequest);
        }
        // Cases that stayed open are still in the frame, so they are taken out before the delete;
        // for closed ones the call must be harmless.
        c->looseFocus();
        delete c;
    }
}

TEST_F(ContainerTest, DefaultCloseModeOverridesAndPositionIsClampedIntoTheFrame)
{
    KvViewContainer* c = container(CRect(0, 0, 100, 50));
    // A default set on the container wins over the mode passed to bringToFront.
    c->defaultCloseMode = 4;
    CPoint at(350, 280);
    int calls = 0;
    // The lambda captures nothing, so that it can be stored as a plain callback; the counter
    // reaches it through openUserData.
    c->openCallback = [](KvViewContainer*, void* n) { ++*static_cast<int*>(n); };
    c->openUserData = &calls;
    c->bringToFront(2, &at, 42);
    EXPECT_EQ(c->closeMode, 4);
    // The popup is 100 x 50 in a 400 x 300 frame, so its corner can be at most (300, 250). The
    // caller's point is corrected in place.
    EXPECT_EQ(at, CPoint(300, 250));
    EXPECT_EQ(c->getViewSize(), CRect(300, 250, 400, 300));
    EXPECT_EQ(c->getContextTag(), 42);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(frame()->getFrontView(), c);
    EXPECT_TRUE(frame()->isChild(c));
    EXPECT_TRUE(c->close());
    EXPECT_EQ(frame()->getFrontView(), nullptr);
    EXPECT_EQ(c->getNbReference(), 1); // the frame gave back the reference it took
    delete c;

    // A panel the owner added to the frame closes without being released.
    KvViewContainer* panel = container(CRect(0, 0, 100, 50));
    frame()->addView(panel);
    panel->bringToFront(2, nullptr, -1);
    panel->looseFocus();
    // The panel was already in the frame, so bringToFront took no reference of its own. Closing
    // must not give one back, as that would destroy a panel its owner still uses.
    EXPECT_EQ(panel->getNbReference(), 1);
    EXPECT_FALSE(frame()->isChild(panel));
}

TEST_F(ContainerTest, SecondPressRule)
{
    KvViewContainer* c = container(CRect(0, 0, 200, 200));
    auto* below = new Probe(CRect(0, 0, 100, 100), frame());
    // Both probes cover the same area, and the one added last is on top.
    auto* top = new Probe(CRect(0, 0, 100, 100), frame());
    c->addChild(below, 0, 0);
    c->addChild(top, 0, 0);
    CPoint p(50, 50);
    ASSERT_EQ(c->onMouseDown(p, kLButton, 0), kMouseHandled);
    EXPECT_EQ(c->getPressedChild(0), top);
    // A left press on the other pointer skips the busy child.
    EXPECT_EQ(c->onMouseDown(p, kLButton, 1), kMouseHandled);
    EXPECT_EQ(c->getPressedChild(1), below);
    c->onMouseUp(p, kLButton, 1);
    // The right button alone still reaches it, as does any press when it allows.
    EXPECT_EQ(c->onMouseDown(p, kRButton, 1), kMouseHandled);
    EXPECT_EQ(c->getPressedChild(1), top);
    c->onMouseUp(p, kRButton, 1);
    // Shift together with the right button no longer counts as the right button alone, so the busy
    // child is skipped again.
    EXPECT_EQ(c->onMouseDown(p, kRButton | kShift, 1), kMouseHandled);
    EXPECT_EQ(c->getPressedChild(1), below);
    c->onMouseUp(p, kLButton, 1);
    top->second = true;
    EXPECT_EQ(c->onMouseDown(p, kLButton, 1), kMouseHandled);
    EXPECT_EQ(c->getPressedChild(1), top);
    EXPECT_TRUE(c->hasPressedChild());
    // All pointers are cleared at once; pointer 0 has been held since the first press.
    c->forgetPressedChildren();
    EXPECT_FALSE(c->hasPressedChild());
}

TEST_F(ContainerTest, PressAnswersMovesReleasesAndCancel)
{
    KvViewContainer* c = container(CRect(0, 0, 200, 200));
    auto* once = new Probe(CRect(0, 0, 50, 50), frame(), 0, kMouseHandledNoMore);
    auto* passes = new Probe(CRect(0, 0, 50, 50), frame(), 0, kMouseNotHandled);
    auto* other = new Probe(CRect(100, 100, 150, 150), frame());
    c->addChild(once, 0, 0);
    // This probe lies over the first one and declines the press, so the press has to travel on to
    // the one below.
    c->addChild(passes, 0, 0);
    c->addChild(other, 100, 100);
    CPoint p(10, 10);
    EXPECT_EQ(c->onMouseDown(p, kLButton, 0), kMouseHandledNoMore);
    EXPECT_FALSE(c->hasPressedChild()); // a 3 is not remembered
    EXPECT_EQ(passes->log, (std::vector<std::string>{"down0"}));
    // The container still accepts the release, but no child is remembered, so neither log grows.
    EXPECT_EQ(c->onMouseUp(p, kLButton, 0), kMouseHandled);
    EXPECT_EQ(once->log, (std::vector<std::string>{"down0"}));

    CPoint q(120, 120);
    ASSERT_EQ(c->onMouseDown(q, kLButton, 1), kMouseHandled);
    CPoint far(10, 10);
    // The point is over the other two probes, but a held pointer belongs to the child that took
    // its press.
    c->onMouseMoved(far, kLButton, 1); // held: only the pressed child moves
    EXPECT_EQ(other->log.back(), "move1");
    EXPECT_EQ(once->log.size(), 1u);
    c->setHiddenForDrawing(true); // hidden without side effects
    // The first move after hiding finds the container invisible. It cancels the held press instead
    // of delivering the move, so the child isn't left waiting for a release.
    EXPECT_EQ(c->onMouseMoved(far, kLButton, 1), kMouseNotHandled);
    EXPECT_EQ(other->log.back(), "cancel1");
    EXPECT_FALSE(c->hasPressedChild());
    c->setHiddenForDrawing(false);
    // Moves without a held press reach each child under the point, not just the topmost, so both
    // overlapping probes log one.
    EXPECT_EQ(c->onMouseMoved(far, 0, 0), kMouseHandledNoMore); // free moves: all hit
    EXPECT_EQ(once->log.back(), "move0");
    EXPECT_EQ(passes->log.back(), "move0");
}

TEST_F(ContainerTest, WheelTopmostFirstKeysFirstToLast)
{
    KvViewContainer* c = container(CRect(0, 0, 200, 200));
    auto* a = new Probe(CRect(0, 0, 100, 100), frame());
    auto* b = new Probe(CRect(0, 0, 100, 100), frame());
    auto* far = new Probe(CRect(150, 150, 160, 160), frame());
    c->addChild(a, 0, 0);
    c->addChild(b, 0, 0);
    c->addChild(far, 150, 150);
    // The wheel goes from the top down and stops at the first child that takes it, so a hears
    // nothing until b declines.
    EXPECT_TRUE(c->onWheel(CPoint(5, 5), 1.0f, 0));
    EXPECT_TRUE(a->log.empty());
    EXPECT_EQ(b->log, (std::vector<std::string>{"wheel"}));
    b->takesWheel = false;
    EXPECT_TRUE(c->onWheel(CPoint(5, 5), 1.0f, 0));
    EXPECT_EQ(a->log, (std::vector<std::string>{"wheel"}));
    EXPECT_TRUE(far->log.empty());
    a->takesWheel = false;
    EXPECT_FALSE(c->onWheel(CPoint(5, 5), 1.0f, 0));

    VstKeyCode k{'a', 0, 0};
    // Keys have no position, so far gets one too although it lies elsewhere. They travel in the
    // order of adding until a child answers something other than -1.
    EXPECT_EQ(c->onKeyDown(k), -1);
    EXPECT_EQ(far->log.back(), "key");
    b->keyAnswer = 1;
    a->log.clear(), b->log.clear(), far->log.clear();
    EXPECT_EQ(c->onKeyDown(k), 1);
    EXPECT_EQ(a->log.size(), 1u);
    EXPECT_TRUE(far->log.empty()); // b answered first
}

TEST_F(ContainerTest, HitTestAndFrameGetViewAtSkipEmptyGround)
{
    auto* below = new Probe(CRect(0, 0, 400, 300), frame());
    frame()->addView(below);
    KvViewContainer* c = container(CRect(50, 50, 250, 250));
    auto* child = new Probe(CRect(0, 0, 20, 20), frame());
    c->addChild(child, 10, 10);
    frame()->addView(c);
    EXPECT_TRUE(c->hitTest(CPoint(65, 65)));
    // By default only the children count as hit, so empty ground lets the views beneath stay
    // reachable.
    EXPECT_FALSE(c->hitTest(CPoint(150, 150)));
    EXPECT_EQ(frame()->getViewAt(CPoint(65, 65)), child);
    EXPECT_EQ(frame()->getViewAt(CPoint(150, 150)), below);
    c->hitChildrenOnly = false;
    // With the flag off the whole rectangle counts, even where no child is hit.
    EXPECT_TRUE(c->hitTest(CPoint(150, 150)));
    EXPECT_EQ(c->topmostHitChild(CPoint(150, 150)), nullptr);
    // A press on empty ground inside goes through to the view below.
    c->hitChildrenOnly = true;
    EXPECT_EQ(h.press(150, 150), kMouseHandled);
    EXPECT_EQ(below->log.back(), "down0");
}

TEST_F(ContainerTest, InvalidUnionsDirtyLeavesOnce)
{
    KvViewContainer* c = container(CRect(0, 0, 400, 300));
    auto* a = new Probe(CRect(0, 0, 10, 10), frame());
    auto* b = new Probe(CRect(0, 0, 10, 10), frame());
    auto* far = new Probe(CRect(0, 0, 10, 10), frame());
    c->addChild(a, 10, 10);
    c->addChild(b, 30, 40);
    c->addChild(far, 300, 200);
    frame()->addView(c);
    std::vector<CRect> drawn;
    // Adding the container leaves damage behind; drawing it here makes the next list hold only
    // what this test causes.
    frame()->drawDamage(drawn);
    c->setDirty(false);
    c->setChildrenDirty(false);
    ASSERT_FALSE(c->isDirty());
    a->setDirty(true);
    b->setDirty(true);
    // The container's own flag is still down: it counts as dirty because a child is.
    EXPECT_TRUE(c->isDirty());
    c->invalid();
    EXPECT_FALSE(a->isDirty());
    EXPECT_FALSE(b->isDirty());
    frame()->drawDamage(drawn);
    // One rectangle spans (10, 10, 20, 20) and (30, 40, 40, 50), with the gap between them; far is
    // clean and adds nothing.
    EXPECT_EQ(drawn, (std::vector<CRect>{CRect(10, 10, 40, 50)}));

    c->setDirty(true); // the container itself: its whole rectangle
    far->setDirty(true);
    c->invalid();
    EXPECT_FALSE(c->isDirty());
    frame()->drawDamage(drawn);
    // The container's own rectangle already covers far, so no second one is reported.
    EXPECT_EQ(drawn, (std::vector<CRect>{CRect(0, 0, 400, 300)}));
}

TEST_F(ContainerTest, HoverPollingFollowsThePointerInsideOurWindowWithNoButtonDown)
{
    KvViewContainer* c = container(CRect(0, 0, 200, 200));
    auto* a = new Probe(CRect(0, 0, 50, 50), frame());
    auto* b = new Probe(CRect(0, 0, 50, 50), frame());
    c->addChild(a, 0, 0);
    c->addChild(b, 100, 100);
    frame()->addView(c);
    h.window->mouse = CPoint(10, 10);
    h.window->mouseKnown = true;
    h.tick();
    EXPECT_EQ(c->getHoveredChild(), a);
    h.window->focused = false;         // the host keeps the keyboard focus
    // x 500 is beyond the 400-px window. Together with the missing focus this must drop the
    // frame's flag.
    h.window->mouse = CPoint(500, 10); // outside our window: the flag drops
    h.tick();
    EXPECT_FALSE(frame()->windowFocused);
    frame()->windowFocused = false; // and with the flag down polling pauses
    c->onIdle(0);
    // A pause keeps the last hover; it doesn't end it.
    EXPECT_EQ(c->getHoveredChild(), a);
    h.window->mouse = CPoint(110, 110); // inside: hover follows without the focus
    h.tick();
    EXPECT_TRUE(frame()->windowFocused);
    EXPECT_EQ(c->getHoveredChild(), b);
    h.window->mouse = CPoint(10, 10);
    h.window->buttons = kLButton; // a button down: pauses
    h.tick();
    // The pointer is over a again, but the hover may not change during a press.
    EXPECT_EQ(c->getHoveredChild(), b);
    h.window->mouse = CPoint(110, 110);
    h.window->buttons = 0;
    h.tick();
    EXPECT_EQ(c->getHoveredChild(), b);
    // The last entry of a is still its exit, so the paused tick sent it no enter, and b got no
    // exit.
    EXPECT_EQ(a->log.back(), "exit");
    EXPECT_EQ(b->log.back(), "enter");
    h.window->focused = true;
    h.window->mouseKnown = false; // no position: the hover ends
    h.tick();
    // An unknown pointer position isn't a pause: the hovered child has to get its exit.
    EXPECT_EQ(c->getHoveredChild(), nullptr);
    EXPECT_EQ(b->log.back(), "exit");
}

TEST_F(ContainerTest, DragsGoToTheChildUnderThePoint)
{
    KvViewContainer* c = container(CRect(0, 0, 200, 200));
    auto* a = new Probe(CRect(0, 0, 50, 50), frame());
    c->addChild(a, 0, 0);
    c->onDragEnter(nullptr, CPoint(10, 10));
    c->onDragMove(nullptr, CPoint(20, 20));
    c->onDragMove(nullptr, CPoint(150, 150)); // leaves a
    // The last move left the child, so a drop on empty ground finds nobody to take it.
    EXPECT_FALSE(c->onDrop(nullptr, CPoint(150, 150)));
    c->onDragEnter(nullptr, CPoint(10, 10));
    // Deleting the child must remove it from the container and from the running drag, or the drop
    // below would call a destroyed view.
    delete a; // the target goes away while a drag is on
    EXPECT_FALSE(c->onDrop(nullptr, CPoint(10, 10)));
    EXPECT_TRUE(c->getChildren().empty());
}

TEST_F(ContainerTest, NegativeOffsetWidensTheClipForThatChildOnly)
{
    KvViewContainer* c = container(CRect(100, 0, 300, 100));
    c->styleFlags = 0;
    struct Filler : KvControl
    {
        using KvControl::KvControl;
        void draw(CDrawContext* ctx) override
        {
            // The probe fills its whole rectangle, so whichever part is missing from the picture
            // was cut by the clip.
            ctx->setFillColor(fillColor);
            ctx->drawRect(size, KvDrawStyle::Filled);
        }
    };
    auto* l = new Filler(CRect(0, 0, 50, 50), nullptr, 0, frame());
    auto* a = new Filler(CRect(0, 0, 50, 50), nullptr, 0, frame());
    l->fillColor = kRed;
    a->fillColor = kGreen;
    // The offset of -20 puts this child at x 80..130, so its clip has to start 20 px left of the
    // container's edge.
    c->addChild(l, -20, 0);
    c->addChild(a, 0, 60);
    // Resizing the child directly leaves its stored offset at 0. It hangs out to the left just as
    // far, but the clip follows the offset, so columns 60..100 stay cut.
    a->setViewSizeWithMargins(CRect(60, 60, 110, 100)); // hangs out to the left
    COffscreenContext ctx(400, 100, kBlackCColor);
    ctx.setClipRect(CRect(100, 0, 300, 100));
    c->draw(&ctx);
    EXPECT_EQ(ctx.pixel(85, 10), kRedPixel);   // widened for l
    EXPECT_EQ(ctx.pixel(90, 70), kBlackPixel); // not for the next child
    EXPECT_EQ(ctx.pixel(105, 70), kGreenPixel);
    // The widened clip must be put back, or whatever is drawn next could paint outside the
    // container.
    EXPECT_EQ(ctx.getClipRect(), CRect(100, 0, 300, 100));
}

TEST_F(ContainerTest, BackgroundStyleBitsInDrawAndDrawRect)
{
    KvViewContainer* c = container(CRect(0, 0, 40, 40));
    c->fillColor = kRed;
    // Both styles have bit 0x2, and bit 0x1 turns the background off, so only the first one leaves
    // red.
    for (uint32_t style : {0x2u, 0x3u})
    {
        c->styleFlags = style;
        COffscreenContext full(40, 40, kBlackCColor), part(40, 40, kBlackCColor);
        c->draw(&full);
        c->drawRect(&part, CRect(0, 0, 20, 20));
        const uint32_t want = style & 0x1 ? kBlackPixel : kRedPixel;
        EXPECT_EQ(full.pixel(5, 5), want) << style;
        EXPECT_EQ(part.pixel(5, 5), want) << style;
        // Point (30, 30) is outside the rectangle passed to drawRect and must stay untouched with
        // either style.
        EXPECT_EQ(part.pixel(30, 30), kBlackPixel) << style;
    }
}

TEST_F(ContainerTest, FrameTeardownWithStackedPopupsAndNestedContainers)
{
    auto* f = h.frame.get();
    std::vector<KvViewContainer*> popups;
    for (int i = 0; i < 3; ++i)
    {
        KvViewContainer* p = container(CRect(10 * i, 10 * i, 100, 100));
        auto* inner = container(CRect(0, 0, 50, 50));
        p->addChild(inner, 5, 5);
        inner->addChild(new Probe(CRect(0, 0, 10, 10), f), 1, 1);
        p->addChild(new Probe(CRect(0, 0, 10, 10), f), 20, 20);
        p->bringToFront(1, nullptr, -1);
        popups.push_back(p);
    }
    EXPECT_EQ(f->getFrontView(), popups[2]);
    // Each popup remembers the one that was in front before it, which makes the open popups a
    // chain.
    EXPECT_EQ(popups[2]->previousFront, popups[1]);
    // The frame goes while all three are still open, so teardown must release the chain and the
    // nested children exactly once each.
    h.frame.reset(); // ASan: no leak, no double free
}

// The frame's close modes: a popup at (100, 100, 200, 200) over a control that
// covers the frame; presses and releases outside the popup.
TEST_F(ContainerTest, FrameCloseModesAgainstPressesOutside)
{
    struct Case
    {
        int32_t mode;
        bool belowGetsPress, belowGetsRelease, openAfterDown, openAfterUp;
    };
    // Mode 1 keeps outside presses from the control below. Mode 6 lets the press through and
    // closes on the release, mode 9 closes on the press itself, and the others stay open.
    const Case cases[] = {
        {0, true, true, true, true}, {1, false, false, true, true}, {6, true, true, true, false},
        {7, true, true, true, true}, {8, true, true, true, true},   {9, true, true, false, false},
    };
    for (const Case& k : cases)
    {
        auto* below = new Probe(CRect(0, 0, 400, 300), frame());
        frame()->addView(below);
        KvViewContainer* p = container(CRect(0, 0, 100, 100));
        p->addChild(new Probe(CRect(0, 0, 20, 20), frame()), 10, 10);
        CPoint at(100, 100);
        p->bringToFront(k.mode, &at, -1);
        h.press(20, 20);
        h.move(30, 30, kLButton);
        EXPECT_EQ(!below->log.empty() && below->log[0] == "down0", k.belowGetsPress) << k.mode;
        EXPECT_EQ(frame()->getFrontView() == p, k.openAfterDown) << k.mode;
        // Mode 9 is left out because its popup is already closed, and the press is then an
        // ordinary one on the view below.
        if (k.belowGetsPress && k.mode != 9)
        {
            EXPECT_EQ(frame()->passThrough[0], 1);
            EXPECT_EQ(below->log.back(), "move0"); // the moves go below too
        }
        h.release(30, 30);
        // The release is counted instead of read from the end of the log, since other events may
        // follow it.
        EXPECT_EQ(std::count(below->log.begin(), below->log.end(), "up0") == 1, k.belowGetsRelease)
            << k.mode;
        EXPECT_EQ(frame()->getFrontView() == p, k.openAfterUp) << k.mode;
        // Inside, every mode gives the press to the popup.
        if (frame()->getFrontView() == p)
        {
            // The point is on the popup's child, which covers (110, 110) to (130, 130).
            EXPECT_EQ(h.press(115, 115), kMouseHandled) << k.mode;
            h.release(115, 115);
            p->looseFocus();
        }
        delete p;
        delete below;
        // Closing raised this request; it is cleared so that the next mode starts with a clean
        // frame.
        frame()->fullRedrawRequest = false;
    }
}

TEST_F(ContainerTest, AClosingPopupRepaintsTheWholeFrameOnTheNextTick)
{
    KvViewContainer* p = container(CRect(0, 0, 100, 100));
    p->bringToFront(2, nullptr, -1);
    // This tick paints what the opening damaged, so the paints counted later come from the close
    // alone.
    h.tick();
    p->looseFocus();
    EXPECT_TRUE(frame()->fullRedrawRequest);
    // The count is taken after the close but before the tick, which shows that closing only raises
    // a request and the tick does the painting.
    const size_t before = h.window->painted.size();
    h.tick();
    EXPECT_FALSE(frame()->fullRedrawRequest);
    ASSERT_GT(h.window->painted.size(), before);
    EXPECT_EQ(h.window->painted.back(), CRect(0, 0, 400, 300));
    // Drawing the frame raises no new request: the next tick paints nothing.
    h.tick();
    EXPECT_FALSE(frame()->fullRedrawRequest);
    EXPECT_EQ(h.window->painted.size(), before + 1);
}
