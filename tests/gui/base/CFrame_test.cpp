// The frame's damage and painting, routing of presses by pointer index, enter and
// leave of its children, keys, cursors, and views deleted while the frame points
// at them.
#include "gui/base/CControl.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/CFrame.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvFrameEditor.h"
#include "gui/base/KvHeadlessWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Shared by the probes of one test, so a single list shows the order of events across views.
struct Log
{
    std::vector<std::string> events;
};

// A control that fills its rectangle with one colour and logs its input as name, event, position,
// buttons and pointer index: "b down 40,40 2 0" is a press on b with kLButton, pointer 0.
class Probe : public CControl
{
public:
    Probe(const CRect& r, Log& log, const char* name, CColor colour = {255, 0, 0, 255},
          int32_t answer = kMouseHandled)
        : CControl(r), log(log), name(name), colour(colour), answer(answer)
    {
    }
    void draw(CDrawContext* c) override
    {
        c->setFillColor(colour);
        c->drawRect(size, KvDrawStyle::Filled);
        ++draws;
    }
    int32_t onMouseDown(CPoint& p, int32_t b, int32_t i) override
    {
        record("down", p, b, i);
        // Only the press has a configurable answer, because that answer decides whether the frame
        // offers the press to the view below.
        return answer;
    }
    int32_t onMouseUp(CPoint& p, int32_t b, int32_t i) override
    {
        record("up", p, b, i);
        return kMouseHandled;
    }
    int32_t onMouseMoved(CPoint& p, int32_t b, int32_t i) override
    {
        record("move", p, b, i);
        return kMouseHandled;
    }
    int32_t onMouseEntered(CPoint& p, int32_t b) override
    {
        // Enter and exit carry no pointer index, so a fixed 0 keeps their entries in the same
        // format.
        record("enter", p, b, 0);
        return kMouseHandled;
    }
    int32_t onMouseExited(CPoint& p, int32_t b) override
    {
        record("exit", p, b, 0);
        return kMouseHandled;
    }
    int32_t onKeyDown(VstKeyCode& k) override
    {
        // The character is logged as a number, so 'x' appears as 120.
        log.events.push_back(name + " key " + std::to_string(k.character));
        return 1;
    }
    void record(const char* what, const CPoint& p, int32_t b, int32_t i)
    {
        log.events.push_back(name + " " + what + " " + std::to_string(p.x) + "," +
                             std::to_string(p.y) + " " + std::to_string(b) + " " +
                             std::to_string(i));
    }
    // The fixture declares its log after the frame, so the log is destroyed first. A probe that is
    // still alive then must not write to it.
    Log& log;
    std::string name;
    CColor colour;
    int32_t answer;
    int draws = 0;
};

class FrameTest : public ::testing::Test
{
protected:
    FrameTest()
    {
        auto w = std::make_unique<KvHeadlessWindow>();
        // The raw pointer is taken before the move, which leaves w empty; the frame owns the
        // window from then on.
        window = w.get();
        frame.open(std::move(w));
        frame.setBackgroundColor(kWhiteCColor);
        a = new Probe(CRect(10, 10, 50, 50), log, "a");
        b = new Probe(CRect(30, 30, 80, 80), log, "b", {0, 0, 255, 255});
        // Order matters: b is added later and so lies above a. They share the square from (30, 30)
        // to (50, 50), which makes (40, 40) the point for testing what is on top.
        frame.addView(a);
        frame.addView(b);
        // Performs the first full paint, then forgets its record, so that painted holds just what
        // a test itself causes.
        window->update();
        window->painted.clear();
    }
    CFrame frame{CRect(0, 0, 100, 100), nullptr};
    KvHeadlessWindow* window;
    Log log;
    Probe* a;
    Probe* b;
};
} // namespace

TEST_F(FrameTest, OpeningPaintsEverythingInOrder)
{
    COffscreenContext* buffer = frame.getBackBuffer();
    EXPECT_EQ(buffer->pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(buffer->pixel(15, 15), 0xFFFF0000u);
    EXPECT_EQ(buffer->pixel(40, 40), 0xFF0000FFu); // b lies above a
}

TEST_F(FrameTest, OnlyDamagedPartsAreRedrawn)
{
    a->colour = {0, 255, 0, 255};
    // Marks a for repainting; the pixels change only when idle() runs.
    a->setDirty(true);
    const int bDraws = b->draws;
    frame.idle();
    ASSERT_EQ(window->painted.size(), 1u);
    // The damage is the whole of a, including the corner hidden under b.
    EXPECT_EQ(window->painted[0], CRect(10, 10, 50, 50));
    EXPECT_EQ(frame.getBackBuffer()->pixel(15, 15), 0xFF00FF00u);
    EXPECT_EQ(frame.getBackBuffer()->pixel(40, 40), 0xFF0000FFu);
    EXPECT_EQ(b->draws, bDraws + 1); // b overlaps the damage and is drawn on top again
    window->painted.clear();
    // The first idle() used up the damage, so a second one has nothing to paint.
    frame.idle();
    EXPECT_TRUE(window->painted.empty());
}

TEST_F(FrameTest, OverlappingDamageMergesAndStaysInsideTheFrame)
{
    frame.invalidRect(CRect(0, 0, 10, 10));
    // Overlaps the first rectangle, so the two become their bounding box (0, 0, 20, 20). The third
    // touches neither, stays separate and is cut at the frame's edge from 200 to 100.
    frame.invalidRect(CRect(5, 5, 20, 20));
    frame.invalidRect(CRect(90, 90, 200, 200));
    std::vector<CRect> drawn;
    frame.drawDamage(drawn);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0], CRect(0, 0, 20, 20));
    EXPECT_EQ(drawn[1], CRect(90, 90, 100, 100));
}

TEST_F(FrameTest, PressesGoToTheTopmostTakerAndStayWithItPerPointer)
{
    CPoint p(40, 40);
    EXPECT_EQ(frame.onMouseDown(p, kLButton, 0), kMouseHandled);
    CPoint q(15, 15);
    EXPECT_EQ(frame.onMouseDown(q, kLButton, 1), kMouseHandled);
    // This point lies in neither view, so the events that follow can arrive only through the press
    // each pointer holds. Pointer 1 is released first to show that pointer 0 still belongs to b.
    CPoint far(90, 5);
    frame.onMouseMoved(far, kLButton, 0);
    frame.onMouseUp(far, kLButton, 1);
    frame.onMouseUp(far, kLButton, 0);
    const std::vector<std::string> want = {"b down 40,40 2 0", "a down 15,15 2 1",
                                           "b move 90,5 2 0", "a up 90,5 2 1", "b up 90,5 2 0"};
    EXPECT_EQ(log.events, want);
}

TEST_F(FrameTest, ANotHandledPressFallsThroughToTheViewBelow)
{
    b->answer = kMouseNotHandled;
    CPoint p(40, 40);
    EXPECT_EQ(frame.onMouseDown(p, kLButton, 0), kMouseHandled);
    // b logs the press before refusing it, so just the last entry is compared.
    EXPECT_EQ(log.events.back(), "a down 40,40 2 0");
}

TEST_F(FrameTest, EnterAndLeaveFollowThePointer)
{
    // p is in a alone, q in b alone and out in neither. The old view's exit comes before the new
    // view's enter, and both carry the new position; the last move reaches no view.
    CPoint p(15, 15), q(60, 60), out(95, 95);
    frame.onMouseMoved(p, 0, 0);
    frame.onMouseMoved(q, 0, 0);
    frame.onMouseMoved(out, 0, 0);
    const std::vector<std::string> want = {"a enter 15,15 0 0", "a move 15,15 0 0",
                                           "a exit 60,60 0 0",  "b enter 60,60 0 0",
                                           "b move 60,60 0 0",  "b exit 95,95 0 0"};
    EXPECT_EQ(log.events, want);
}

TEST_F(FrameTest, KeysGoToFocusThenModalView)
{
    VstKeyCode k{'x', 0, 0};
    // With neither a focus view nor a modal view nobody takes the key, and the frame answers -1.
    EXPECT_EQ(frame.onKeyDown(k), -1);
    frame.setModalView(b);
    EXPECT_EQ(frame.onKeyDown(k), 1);
    // b is still modal here, yet the key goes to a: focus is asked first.
    frame.setFocusView(a);
    frame.onKeyDown(k);
    EXPECT_EQ(log.events, (std::vector<std::string>{"b key 120", "a key 120"}));
}

TEST_F(FrameTest, DeletedViewsLeaveNoPointerBehind)
{
    CPoint p(40, 40);
    // Together with the next three calls this makes b the pressed, focused and modal view, so its
    // removal has several references to clear.
    frame.onMouseDown(p, kLButton, 0);
    frame.onMouseMoved(p, kLButton, 0);
    frame.setFocusView(b);
    frame.setModalView(b);
    frame.removeView(b, true); // deletes it
    EXPECT_EQ(frame.getFocusView(), nullptr);
    EXPECT_EQ(frame.getModalView(), nullptr);
    // If the frame still remembered the press, this would call into the deleted b.
    frame.onMouseUp(p, kLButton, 0); // nobody holds the press now
    frame.onMouseMoved(p, 0, 0);     // a becomes the hovered view
    // The destructor has to take a out of the frame and out of its hover state, or the next move
    // would send an exit to freed memory.
    delete a;                        // deleted while a child: leaves the frame first
    EXPECT_EQ(frame.getNbViews(), 0);
    CPoint q(15, 15);
    EXPECT_EQ(frame.onMouseMoved(q, 0, 0), kMouseNotHandled);
}

TEST_F(FrameTest, CursorsReachTheWindow)
{
    frame.setCursor(KvCursor::Wait);
    frame.setCursor(KvCursor::Default);
    frame.setCursor(KvCursor::HSize);
    frame.setCursor(KvCursor::Hand);
    EXPECT_EQ(window->cursors, (std::vector<KvCursor>{KvCursor::Wait, KvCursor::Default,
                                                      KvCursor::HSize, KvCursor::Hand}));
}

namespace
{
// Claims only 'z' and records every key pressed, which separates keys the editor was shown from
// keys it took.
class KeyEditor : public KvFrameEditor
{
public:
    bool onKeyDown(VstKeyCode& k) override
    {
        seen.push_back(k.character);
        return k.character == 'z';
    }
    bool onKeyUp(VstKeyCode&) override { return false; }
    std::vector<int32_t> seen;
};
} // namespace

TEST(CFrameEditor, WindowKeysReachTheEditorFirst)
{
    KeyEditor editor;
    CFrame frame(CRect(0, 0, 10, 10), &editor);
    VstKeyCode z{'z', 0, 0}, y{'y', 0, 0};
    EXPECT_TRUE(frame.platformKeyDown(z));
    // The editor declines 'y' and the frame has no views to pass it to, so the key is reported as
    // unused.
    EXPECT_FALSE(frame.platformKeyDown(y));
    EXPECT_EQ(editor.seen, (std::vector<int32_t>{'z', 'y'}));
}

TEST_F(FrameTest, ADamageInsideAnOpaqueChildLeavesTheBackgroundOut)
{
    // This child says it paints all of itself; on its second pass it paints nothing,
    // so whatever shows there afterwards was drawn by someone else.
    struct Cover : Probe
    {
        using Probe::Probe;
        // True only when the whole of r lies inside this view; a partial overlap does not count.
        bool coversRect(const CRect& r) const override { return size.contains(r); }
        void draw(CDrawContext* c) override
        {
            if (draws++ == 0) c->setFillColor(colour), c->drawRect(size, KvDrawStyle::Filled);
        }
    };
    auto* cover = new Cover(CRect(60, 0, 100, 30), log, "cover", {0, 255, 0, 255});
    frame.addView(cover);
    frame.idle();
    ASSERT_EQ(frame.getBackBuffer()->pixel(70, 10), 0xFF00FF00u);
    frame.setBackgroundColor(kBlackCColor);
    // Lies entirely within the cover at (60, 0, 100, 30), so the new black background must not be
    // painted here.
    frame.invalidRect(CRect(65, 5, 75, 15));
    frame.idle();
    EXPECT_EQ(frame.getBackBuffer()->pixel(70, 10), 0xFF00FF00u); // no background under it
    // Starts five pixels left of the cover, so coversRect() is false and the background is needed.
    frame.invalidRect(CRect(55, 5, 75, 15));
    frame.idle();
    EXPECT_EQ(frame.getBackBuffer()->pixel(57, 10), 0xFF000000u); // partly outside: drawn
}
