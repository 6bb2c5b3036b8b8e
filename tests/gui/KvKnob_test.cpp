// The knob: frame selection, relative and absolute drags, the wheel, resets, spring
// back, touch flags, the context menu and hover companions during a drag.
#include "gui/KvKnob.h"
#include "gui/KvViewContainer.h"

#include "gui/base/CBitmap.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// Logs listener calls in order. With touch set, it also samples that float inside each
// valueChanged call, so a test sees what the flag held during the report and not just afterwards.
class Recorder : public CControlListener
{
public:
    void valueChanged(CControl* c) override
    {
        log.push_back("value");
        values.push_back(c->getValue());
        if (touch) touches.push_back(*touch);
    }
    void controlBeginEdit(CControl*) override { log.push_back("begin"); }
    void controlEndEdit(CControl*) override { log.push_back("end"); }
    std::vector<std::string> log;
    std::vector<float> values;
    std::vector<float> touches;
    float* touch = nullptr;
};

class KnobTest : public ::testing::Test
{
protected:
    // The 40 x 40 rect is centred on (120, 120), the point the tests press, and the tag 5 is what
    // the context menu test expects back.
    KvKnob* knob(int32_t frames = 15)
    {
        auto* k = new KvKnob(CRect(100, 100, 140, 140), &rec, 5, h.frame.get(), nullptr, 40, frames,
                             1.0f);
        h.frame->addView(k);
        return k;
    }
    // The ASSERT leaves only this helper: if the press is refused, the move and release are
    // skipped but the calling test goes on.
    void drag(KvKnob* k, int32_t dx, int32_t dy, int32_t buttons = kLButton)
    {
        CPoint p(120, 120);
        ASSERT_EQ(k->onMouseDown(p, buttons, 0), kMouseHandled);
        CPoint q(120 + dx, 120 + dy);
        k->onMouseMoved(q, buttons, 0);
        k->onMouseUp(q, buttons, 0);
    }
    // Declared before h and so destroyed after it, because the knobs in the frame are given a
    // pointer to it.
    Recorder rec;
    KvGuiHarness h{400, 300};
};
} // namespace

TEST_F(KnobTest, FrameSelection)
{
    KvKnob* k = knob();
    struct Case
    {
        bool inclusive;
        float v;
        int32_t frame;
    };
    // With 15 frames the results fit a scale of 14 when exclusive (0.99 x 14 = 13.86, frame 13)
    // and of 15 when inclusive (0.99 x 15 = 14.85, frame 14). An inclusive 1.0 would give 15, so
    // it has to be held at the last frame.
    for (const Case& c : {Case{false, 0.99f, 13}, Case{false, 1.0f, 14}, Case{true, 0.99f, 14},
                          Case{true, 1.0f, 14}, Case{false, 0.0f, 0}, Case{true, 0.0f, 0}})
    {
        k->inclusiveFrames = c.inclusive;
        EXPECT_EQ(k->frameFor(c.v), c.frame) << c.inclusive << " " << c.v;
    }
    // Without frames there is no valid index, not even 0, so -1 stands for nothing to draw.
    k->frameCount = 0;
    EXPECT_EQ(k->frameFor(0.5f), -1);

    // A bound float outside its range or an empty range stays inside the strip.
    float bound = 7.0f;
    k->valueBinding = &bound;
    // The shown value is the bound float's place in the range, clamped to 0..1: 7 in 0..2 gives 1,
    // -3 gives 0 and 1 gives 0.5.
    k->rangeMin = 0.0f, k->rangeMax = 2.0f;
    EXPECT_EQ(k->shownValue(), 1.0f);
    bound = -3.0f;
    EXPECT_EQ(k->shownValue(), 0.0f);
    // Minimum and maximum are now equal, so scaling by the range would divide by zero; 0 is
    // expected instead.
    k->rangeMax = 0.0f;
    EXPECT_EQ(k->shownValue(), 0.0f);
    bound = 1.0f;
    k->rangeMax = 2.0f;
    EXPECT_EQ(k->shownValue(), 0.5f);
    h.tick();
    EXPECT_EQ(k->getValue(), 0.5f); // the idle pass follows the model
}

TEST_F(KnobTest, DrawsTheFrameAtItsOffsetInVerticalAndHorizontalStrips)
{
    // A 3-frame strip whose frames are red, green, blue.
    const CColor colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
    for (bool horizontal : {false, true})
    {
        auto* bmp = new CBitmap(horizontal ? 120 : 40, horizontal ? 40 : 120);
        int32_t stride;
        uint8_t* px = bmp->lockPixels(stride);
        for (int32_t y = 0; y < bmp->getHeight(); ++y)
            for (int32_t x = 0; x < bmp->getWidth(); ++x)
            {
                // Frames are 40 px long along the strip, so x or y divided by 40 gives the colour
                // index 0 to 2.
                const CColor& c = colours[(horizontal ? x : y) / 40];
                uint8_t* p = px + y * stride + x * 4;
                // Bytes go in as blue, green, red, alpha, while pixel() reads back as 0xAARRGGBB:
                // 0xff00ff00 is the green frame 1 and 0xff0000ff the blue frame 2.
                p[0] = c.blue, p[1] = c.green, p[2] = c.red, p[3] = 255;
            }
        bmp->unlockPixels();
        KvKnob k(CRect(0, 0, 40, 40), nullptr, 0, h.frame.get(), bmp, 40, 3, 1.0f);
        k.horizontalStrip = horizontal;
        // Half way through three frames is the middle one: 0.5 x 2 = 1, green.
        k.setValue(0.5f);
        COffscreenContext out(40, 40, kBlackCColor);
        k.draw(&out);
        EXPECT_EQ(out.pixel(20, 20), 0xff00ff00u) << horizontal;
        k.setValue(1.0f);
        // Only the top left quarter is redrawn with the blue frame, so the green from the full
        // draw must survive at (30, 30).
        k.drawRect(&out, CRect(0, 0, 20, 20));
        EXPECT_EQ(out.pixel(10, 10), 0xff0000ffu) << horizontal;
        EXPECT_EQ(out.pixel(30, 30), 0xff00ff00u) << horizontal; // outside the update
        bmp->forget();
    }
}

TEST_F(KnobTest, RelativeDragsByMode)
{
    struct Case
    {
        int32_t mode, dx, dy, buttons;
        float from, to;
    };
    // One pixel is worth 0.01, and shift cuts that to a twentieth: 10 px give 0.1 or 0.005. Since
    // y grows downwards, a negative dy raises the value. Mode 2 sums both axes: 0.1 + 0.1 = 0.2.
    const Case cases[] = {
        {0, 0, -100, kLButton, 0.0f, 1.0f},           // 100 px up sweeps the range
        {0, 0, -150, kLButton, 0.0f, 1.0f},           // clamped
        {0, 0, 30, kLButton, 0.2f, 0.0f},             // clamped at the bottom
        {0, 0, -10, kLButton | kShift, 0.0f, 0.005f}, // fine
        {1, 10, 0, kLButton, 0.5f, 0.6f},             // right raises
        {1, -10, 0, kLButton, 0.5f, 0.4f},
        {2, 10, -10, kLButton, 0.0f, 0.2f}, // up and right add
        {3, 10, -10, kLButton, 0.3f, 0.3f}, // unknown mode: no change
        {0, 0, -10, kRButton, 0.0f, 0.1f},  // right button without a menu drags
    };
    for (const Case& c : cases)
    {
        // A new knob for each case keeps the drag state and value of one case out of the next.
        KvKnob* k = knob();
        k->dragMode = c.mode;
        k->setValue(c.from);
        drag(k, c.dx, c.dy, c.buttons);
        EXPECT_NEAR(k->getValue(), c.to, 1e-6f) << c.mode << " " << c.dx << " " << c.dy;
        delete k;
    }
    KvKnob* k = knob();
    // A move counts only after a press and with a button still down; each condition is broken on
    // its own here.
    CPoint p(120, 120), q(120, 100);
    k->onMouseDown(p, kLButton, 0);
    EXPECT_EQ(k->onMouseMoved(q, 0, 0), kMouseNotHandled); // no button held
    k->onMouseUp(q, kLButton, 0);
    EXPECT_EQ(k->onMouseMoved(q, kLButton, 0), kMouseNotHandled); // not dragging
}

TEST_F(KnobTest, AbsoluteSlidersFollowThePoint)
{
    KvKnob* k = knob();
    k->absoluteMode = 1;
    struct Case
    {
        int32_t mode, x, y;
        float v;
    };
    // The value is the point's place along the knob's own 40 px, x from the left and y from the
    // bottom: x 110 gives (110 - 100) / 40 = 0.25. Points at 90 and 150 lie outside the rect and
    // clamp to the ends.
    for (const Case& c :
         {Case{0, 120, 90, 1.0f}, Case{0, 120, 150, 0.0f}, Case{0, 120, 120, 0.5f},
          Case{1, 90, 120, 0.0f}, Case{1, 150, 120, 1.0f}, Case{1, 110, 120, 0.25f}})
    {
        k->dragMode = c.mode;
        // Each press starts at the centre and the value is not reset between cases, since an
        // absolute drag must not depend on the value before it.
        CPoint start(120, 120), p(c.x, c.y);
        k->onMouseDown(start, kLButton, 0);
        k->onMouseMoved(p, kLButton, 0);
        k->onMouseUp(p, kLButton, 0);
        EXPECT_FLOAT_EQ(k->getValue(), c.v) << c.mode << " " << c.x << "," << c.y;
    }
    // A double click sets the value from the point instead of resetting.
    k->dragMode = 0;
    k->setDefaultValue(0.9f);
    // y 130 is 10 px above the bottom edge, 10 / 40 = 0.25, well away from the default 0.9, so the
    // two outcomes can't be confused.
    CPoint p(120, 130);
    EXPECT_EQ(k->onMouseDown(p, kLButton | kDoubleClick, 0), kMouseHandled);
    EXPECT_FLOAT_EQ(k->getValue(), 0.25f);
    k->onMouseUp(p, kLButton, 0);
    // absoluteMode is still 1, so this also shows that forceRelative overrides it.
    k->forceRelative = true; // relative drags: the double click resets again
    EXPECT_EQ(k->onMouseDown(p, kLButton | kDoubleClick, 0), kMouseHandledNoMore);
    EXPECT_FLOAT_EQ(k->getValue(), 0.9f);
}

TEST_F(KnobTest, WheelStepsInSinglePrecision)
{
    KvKnob* k = knob();
    EXPECT_TRUE(k->onWheel(CPoint(120, 120), 1.0f, 0));
    // Compared exactly, so the factors are written out in order: a product folded to 0.0175 could
    // round to a different float.
    EXPECT_EQ(k->getValue(), 0.0f + 1.0f * -0.05f * -0.35f);
    k->setValue(0.0f);
    k->onWheel(CPoint(120, 120), 1.0f, kShift);
    EXPECT_EQ(k->getValue(), 1.0f * -0.05f * -0.11f);
    k->setValue(0.99f);
    // 0.99 + 3 x 0.0175 = 1.0425, which clamps to 1.
    k->onWheel(CPoint(120, 120), 3.0f, 0);
    EXPECT_EQ(k->getValue(), 1.0f);
    EXPECT_EQ(rec.log.back(), "end");

    // A wheel has no release to clear the touch flag, so a timed hold does: after 50 of the 100 it
    // is still up, after 50 + 60 = 110 it is down.
    float touch = 0.0f;
    k->touchFlag = &touch;
    k->wheelTouchHold = 100;
    k->onWheel(CPoint(120, 120), -1.0f, 0);
    EXPECT_EQ(touch, 1.0f);
    h.tick(50);
    EXPECT_EQ(touch, 1.0f);
    h.tick(60);
    EXPECT_EQ(touch, 0.0f);

    k->springBack = true;
    EXPECT_FALSE(k->onWheel(CPoint(120, 120), 1.0f, 0));
    k->setHiddenForDrawing(true);
    // Spring back also refuses the wheel, so it is switched off to leave hiding as the only reason
    // for the refusal.
    k->springBack = false;
    EXPECT_FALSE(k->onWheel(CPoint(120, 120), 1.0f, 0));
}

TEST_F(KnobTest, CtrlClickResetsWithTouchReportsAndOneGesture)
{
    KvKnob* k = knob();
    float touch = 0.0f;
    k->touchFlag = &touch;
    // The recorder samples the same float the knob writes, which ties each report to the flag's
    // state at that moment.
    rec.touch = &touch;
    k->setDefaultValue(0.3f);
    k->setValue(0.8f);
    CPoint p(120, 120);
    EXPECT_EQ(k->onMouseDown(p, kLButton | kControl, 0), kMouseHandledNoMore);
    EXPECT_FLOAT_EQ(k->getValue(), 0.3f);
    // The first report comes with the flag raised and the second with it cleared, and the log
    // below puts both between one begin and one end.
    EXPECT_EQ(rec.touches, (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(rec.log, (std::vector<std::string>{"begin", "value", "value", "end"}));
}

TEST_F(KnobTest, DragGestureTouchAndSpringBack)
{
    KvKnob* k = knob();
    float touch = 0.0f;
    k->touchFlag = &touch;
    k->springBack = true;
    k->setValue(0.5f);
    CPoint p(120, 120), q(120, 110);
    k->onMouseDown(p, kLButton, 0);
    EXPECT_EQ(touch, 1.0f);
    k->onMouseMoved(q, kLButton, 0);
    // 10 px up adds 0.1 to 0.5; the release then brings back the 0.5 from before the press.
    EXPECT_FLOAT_EQ(k->getValue(), 0.6f);
    k->onMouseUp(q, kLButton, 0);
    EXPECT_FLOAT_EQ(k->getValue(), 0.5f);
    EXPECT_EQ(rec.log.front(), "value"); // the touch report comes before the gesture
    EXPECT_EQ(rec.log[1], "begin");
    EXPECT_EQ(rec.log.back(), "end");
    // The move and the spring back both change the value, yet they must share a single edit
    // gesture.
    EXPECT_EQ(std::count(rec.log.begin(), rec.log.end(), "begin"), 1);

    // Without spring back, a click that never moves must clear the flag too.
    k->springBack = false;
    k->onMouseDown(p, kLButton, 0);
    k->onMouseUp(p, kLButton, 0);
    EXPECT_EQ(touch, 0.0f);
}

TEST_F(KnobTest, CompanionsStayDuringADragThatLeavesAndHideAfterRelease)
{
    KvKnob* k = knob();
    auto* companion = new KvControl(CRect(150, 100, 180, 140), nullptr, 0, h.frame.get());
    h.frame->addView(companion);
    k->addHoverCompanion(companion);
    CPoint p(120, 120), out(300, 300);
    k->onMouseDown(p, kLButton, 0);
    EXPECT_TRUE(companion->isVisible()); // shown at once
    // The pointer leaves with the button down. A deadline of -1 means no hide is pending, so the
    // ticks that follow have nothing to act on.
    k->onMouseExited(out, kLButton);
    EXPECT_EQ(k->hideDeadline, -1);
    h.tick(100);
    EXPECT_TRUE(companion->isVisible());
    // The release happens outside the knob and the companion, so it is what starts the delayed
    // hide.
    k->onMouseUp(out, kLButton, 0);
    EXPECT_NE(k->hideDeadline, -1);
    h.tick(10);
    EXPECT_FALSE(companion->isVisible());
    CRect b;
    k->getBounds(b);
    // The bounds join the knob (100 to 140) and the companion (150 to 180), even though the
    // companion is hidden by now.
    EXPECT_EQ(b, CRect(100, 100, 180, 140));
}

TEST_F(KnobTest, RightClickOpensTheContextMenuAtThePoint)
{
    KvKnob* k = knob();
    // The test never adds the menu to the frame; opening it must do that and bring it to the
    // front.
    auto* menu = new KvViewContainer(CRect(0, 0, 50, 30), nullptr, 0, h.frame.get());
    k->setContextMenu(menu);
    CPoint p(120, 125);
    EXPECT_EQ(k->onMouseDown(p, kRButton, 0), kMouseHandledNoMore);
    EXPECT_EQ(h.frame->getFrontView(), menu);
    EXPECT_EQ(menu->closeMode, 2);
    EXPECT_EQ(menu->getContextTag(), 5); // the control's tag
    // The 50 x 30 menu keeps its size and moves its top left corner to the click: 120 + 50 = 170,
    // 125 + 30 = 155.
    EXPECT_EQ(menu->getViewSize(), CRect(120, 125, 170, 155));
    EXPECT_FALSE(k->dragging);
    menu->looseFocus();
    // A context tag set on the knob takes the place of the control's tag 5. The press below also
    // shows that kApple with the left button opens the menu.
    k->setContextTag(9);
    k->onMouseDown(p, kApple | kLButton, 0);
    EXPECT_EQ(menu->getContextTag(), 9);
}
