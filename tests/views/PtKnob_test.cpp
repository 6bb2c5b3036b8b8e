// The product knob: drag factors, Shift, raster, the rastered wheel, stepped drawing,
// step counts from units, and the edit brackets of every gesture kind as the owning
// view and the host see them.
#include "views/PtKnob.h"

#include "gui/KvOptionMenu.h"

#include "support/KvGuiHarness.h"
#include "support/PtControlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Shared set-up for the knob tests: one recording host, one listener and one harness frame, so
// that an edit on a knob can be counted at the listener and again at the host under the knob's
// tag.
class PtKnobTest : public ::testing::Test
{
protected:
    // Builds a knob with tag 7 and puts it into the frame. The frame has it from addView on, so
    // the tests keep a plain pointer and do not delete it.
    PtKnob* knob(CBitmap* strip = nullptr, int32_t frames = 127)
    {
        auto* k =
            new PtKnob(CRect(100, 100, 188, 206), &view, 7, h.frame.get(), strip, 88, frames, 1.0f);
        k->editBracketing = false; // as the panels make them: the view opens the gestures
        h.frame->addView(k);
        return k;
    }
    // A vertical drag through the frame from the knob's centre.
    void drag(int32_t dy, int32_t buttons = kLButton)
    {
        // The whole distance arrives in a single move. A negative dy goes up and raises the value,
        // and the modifiers in buttons stay down from press to release.
        h.press(144, 150, buttons);
        h.move(144, 150 + dy, buttons);
        h.release(144, 150 + dy, buttons);
    }
    // Order matters here: the listener and the harness both take the host's address, and members
    // are destroyed in reverse, so the frame with its knobs goes before the listener they report
    // to.
    KvRecordingHost host;
    KvViewListener view{&host};
    KvGuiHarness h{400, 300, &host};
};
} // namespace

TEST_F(PtKnobTest, DragFactors)
{
    struct Case
    {
        int32_t modifiers;
        float sensitivity;
        float delta;
    };
    PtKnob* k = knob();
    // A drag of 100 pixels up gives 0.007 per pixel, or 0.0005 with Shift. A sensitivity of 0.5
    // halves the plain factor to 0.0035.
    for (const Case& c : {Case{0, 1.0f, 0.70f}, Case{kShift, 1.0f, 0.05f}, Case{0, 0.5f, 0.35f}})
    {
        k->sensitivity = c.sensitivity;
        // Starting at 0.1 leaves room: the largest change, 0.70, ends at 0.80, so the top of the
        // range cannot hide a wrong factor.
        k->setValue(0.1f);
        drag(-100, kLButton | c.modifiers);
        EXPECT_NEAR(k->getValue(), 0.1f + c.delta, 1e-5f) << c.modifiers << " " << c.sensitivity;
    }
    // The toolkit knob under it moves 0.01 per pixel.
    auto* base =
        new KvKnob(CRect(200, 100, 288, 206), &view, 8, h.frame.get(), nullptr, 88, 127, 1);
    h.frame->addView(base);
    base->setValue(0.0f);
    // The press lies inside the second knob's own rectangle, clear of the product knob. 100 pixels
    // x 0.01 carry it from 0 to 1.
    h.press(244, 150), h.move(244, 50, kLButton), h.release(244, 50);
    EXPECT_NEAR(base->getValue(), 1.0f, 1e-5f);
}

TEST_F(PtKnobTest, RasterReportsOnlyRasterPointsAndKeepsTheExactPosition)
{
    PtKnob* k = knob();
    k->raster = 63.0f;
    // 0.5 x 63 = 31.5, so the drag starts between two raster points.
    k->setValue(0.5f);
    h.press(144, 150);
    int32_t y = 150;
    // One-pixel jitter, then a slow climb.
    for (int32_t step : {-1, 1, -1, 1, -1, 1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1})
    {
        y += step;
        h.move(144, y, kLButton);
    }
    h.release(144, y);
    // An empty list would pass the loop below unnoticed and make back() undefined, so the test
    // stops here.
    ASSERT_FALSE(view.values.empty());
    for (float v : view.values)
        EXPECT_NEAR(v * 63.0f, std::round(v * 63.0f), 1e-3f) << v;
    // Ten pixels up: 0.07 from the start, reported on the raster (not held on one point).
    EXPECT_FLOAT_EQ(view.values.back(), std::trunc((0.5f + 0.07f) * 63.0f) / 63.0f);
    // 0.57 x 63 = 35.91 is cut to 35, so the view last hears 35 / 63 = 0.5556 while the knob
    // itself stays at 0.57. Storing the rastered value would lose slow drags.
    EXPECT_NEAR(k->getValue(), 0.57f, 1e-4f) << "the knob keeps the exact position";
}

TEST_F(PtKnobTest, WheelSteps)
{
    PtKnob* k = knob();
    // The knob reads this through a pointer, so assigning to it in the loop below switches the
    // mode without touching the knob.
    KvRelaxed<int32_t> rastered{1};
    k->rasteredWheel = &rastered;
    k->steps = 4;
    k->setValue(0.0f);
    std::vector<float> seen;
    for (int i = 0; i < 4; ++i)
    {
        h.wheel(144, 150, 1.0f);
        seen.push_back(k->getValue());
    }
    // With four steps the wheel lands on band centres, (n + 0.5) / 4, and stays at 0.875 at the
    // top. These are whole eighths, which a float holds exactly, so plain equality works.
    EXPECT_EQ(seen, (std::vector<float>{0.375f, 0.625f, 0.875f, 0.875f}));
    k->setValue(0.375f);
    h.wheel(144, 150, -1.0f);
    // Stepping down into the lowest band gives 0 and not its centre, 0.125.
    EXPECT_EQ(k->getValue(), 0.0f);

    // Not rastered: the base knob's factors, the raster without Shift.
    struct Case
    {
        int32_t rasteredSetting;
        float raster;
        int32_t buttons;
        float from, to;
    };
    // One notch adds 0.0175, or 0.0055 with Shift. Raster 10 cuts 0.5175 x 10 = 5.175 to 5 and so
    // returns 0.5, while Shift goes past the raster. The last case still uses the four steps set
    // above.
    for (const Case& c : {Case{0, 0.0f, 0, 0.5f, 0.5175f}, Case{0, 0.0f, kShift, 0.5f, 0.5055f},
                          Case{0, 10.0f, 0, 0.5f, 0.5f}, Case{0, 10.0f, kShift, 0.5f, 0.5055f},
                          Case{1, 0.0f, 0, 0.5f, 0.875f}})
    {
        rastered = c.rasteredSetting;
        k->raster = c.raster;
        k->setValue(c.from);
        h.wheel(144, 150, 1.0f, c.buttons);
        EXPECT_NEAR(k->getValue(), c.to, 1e-6f) << c.rasteredSetting << " " << c.raster;
    }
}

TEST_F(PtKnobTest, SteppedDrawingShowsThePositionsFrame)
{
    // 127 frames, frame i has red = i.
    std::vector<CColor> colours;
    for (int i = 0; i < 127; ++i)
        colours.push_back(CColor{uint8_t(i), 0, 0, 255});
    CBitmap* strip = kvFlatFrames(88, 106, colours, true);
    PtKnob* k = knob(strip);
    struct Case
    {
        uint32_t steps;
        float v;
        int frame;
    };
    // Without steps 0.2 x 126 = 25.2 selects frame 25. With four steps the same value is drawn
    // with frame 47, and 0.9 already shows the last frame.
    for (const Case& c : {Case{4, 0.9f, 126}, Case{4, 0.2f, 47}, Case{4, 0.0f, 0},
                          Case{0, 0.2f, 25}, Case{0, 1.0f, 126}})
    {
        k->steps = c.steps;
        k->setValue(c.v);
        // A new black context for each case keeps the previous frame's pixels out of the check.
        COffscreenContext out(400, 300, kBlackCColor);
        k->draw(&out);
        EXPECT_EQ(out.pixel(144, 150), 0xFF000000u | uint32_t(c.frame) << 16)
            << c.steps << " " << c.v;
    }
    // Gives up the test's own reference once the last draw is done.
    strip->forget();
}

TEST(PtKnobSteps, UnitCountsAreClampedBeforeUse)
{
    struct Case
    {
        float in;
        uint32_t out;
    };
    // Converting NaN, infinity or a negative number such as -3 to an unsigned integer is undefined
    // in C++, so the limits have to act on the float. In between the fraction is dropped: 4.9
    // gives 4.
    for (const Case& c : {Case{-3.0f, 0}, Case{std::nanf(""), 0}, Case{0.5f, 0}, Case{4.9f, 4},
                          Case{1e9f, 1024}, Case{std::numeric_limits<float>::infinity(), 1024}})
        EXPECT_EQ(ptStepCount(c.in), c.out) << c.in;
}

// ---- edit brackets --------------------------------------------------------------

TEST_F(PtKnobTest, EveryGestureIsOneBeginAndOneEnd)
{
    auto* menu = new KvOptionMenu(CRect(0, 0, 1, 0), &view, 99, h.frame.get(), "", kMenuNoCaption);
    menu->addEntry("Midi Learn");
    menu->setVisible(false);
    h.frame->addView(menu);
    PtKnob* k = knob();
    // Differs from the 0.5 set before each gesture, so a reset to the default is visible in the
    // value.
    k->setDefaultValue(0.25f);
    struct Case
    {
        const char* gesture;
        bool withMenu;
        int pairs; // begins == ends == pairs, for the view and for the host
    };
    const Case cases[] = {{"drag", false, 1},         {"double click", false, 1},
                          {"ctrl click", false, 1},   {"wheel series", false, 1},
                          {"middle press", false, 0}, {"right press", true, 0},
                          {"right drag", false, 0},   {"press ends a wheel series", false, 2}};
    for (const Case& c : cases)
    {
        view.clear();
        host.begins.clear(), host.ends.clear();
        k->setContextMenu(c.withMenu ? menu : nullptr);
        k->wheelTouchHold = 500;
        k->setValue(0.5f);
        const std::string g = c.gesture;
        if (g == "drag")
            drag(-20);
        else if (g == "double click")
        {
            // No release follows this press, so the reset cannot rely on one to close its edit.
            EXPECT_EQ(h.press(144, 150, kLButton | kDoubleClick), kMouseHandledNoMore);
            EXPECT_EQ(k->getValue(), 0.25f);
        }
        else if (g == "ctrl click")
        {
            h.press(144, 150, kLButton | kControl), h.release(144, 150, kLButton | kControl);
            EXPECT_EQ(k->getValue(), 0.5f) << "Ctrl does not reset";
        }
        else if (g == "wheel series")
        {
            for (int i = 0; i < 3; ++i)
            {
                h.wheel(144, 150, 1.0f);
                h.tick(100);
            }
            EXPECT_EQ(view.begins, 1);
            EXPECT_EQ(view.ends, 0) << "open while the hold lasts";
            EXPECT_TRUE(k->wheelEditOpen());
            // With the 100 already ticked after the last step this makes 550, past the hold of
            // 500, and the series closes.
            h.tick(450);
        }
        else if (g == "middle press")
            drag(-20, kMButton);
        else if (g == "right press")
        {
            EXPECT_EQ(h.press(144, 150, kRButton), kMouseHandledNoMore);
            // Closed by hand so that the open popup does not take the next gesture's mouse events.
            menu->closePopup();
        }
        else if (g == "right drag")
            drag(-20, kRButton);
        else if (g == "press ends a wheel series")
        {
            h.wheel(144, 150, 1.0f);
            h.press(144, 150);
            // The press has closed the wheel's edit before the drag's own one ends, which keeps
            // the two pairs from nesting.
            EXPECT_EQ(view.ends, 1);
            h.release(144, 150);
        }
        // Longer than the hold of 500, so a wheel edit still pending is closed before the counts
        // are compared.
        h.tick(600);
        EXPECT_EQ(view.begins, c.pairs) << g;
        EXPECT_EQ(view.ends, c.pairs) << g;
        EXPECT_EQ(host.begins[7], c.pairs) << g;
        EXPECT_EQ(host.ends[7], c.pairs) << g;
        EXPECT_FALSE(k->wheelEditOpen()) << g;
    }
}

TEST_F(PtKnobTest, WheelWithoutHoldEndsOnTheNextTick)
{
    PtKnob* k = knob();
    h.tick();
    h.wheel(144, 150, 1.0f);
    EXPECT_EQ(view.begins, 1);
    EXPECT_EQ(view.ends, 0);
    // wheelEditing covers just the wheel call itself and is down again although the edit bracket
    // is still open.
    EXPECT_EQ(k->wheelEditing, 0);
    h.tick();
    EXPECT_EQ(view.ends, 1);
    // The next step opens a new gesture.
    h.wheel(144, 150, 1.0f);
    h.tick();
    EXPECT_EQ(view.begins, 2);
    EXPECT_EQ(view.ends, 2);
}

TEST_F(PtKnobTest, WheelEditingIsRaisedWhileTheViewHearsTheStep)
{
    struct Probe : KvViewListener
    {
        void controlBeginEdit(CControl* c) override
        {
            raisedAtBegin = knob->wheelEditing;
            (void)c;
        }
        void valueChanged(CControl*) override { raisedAtChange = knob->wheelEditing; }
        PtKnob* knob = nullptr;
        // -1 tells a callback that did not run from one that ran with the flag down.
        int raisedAtBegin = -1, raisedAtChange = -1;
    } probe;
    PtKnob* k = knob();
    k->setListener(&probe);
    probe.knob = k;
    h.wheel(144, 150, 1.0f);
    EXPECT_EQ(probe.raisedAtBegin, 1);
    EXPECT_EQ(probe.raisedAtChange, 1);
    EXPECT_EQ(k->wheelEditing, 0);
}

TEST_F(PtKnobTest, TouchFlagFollowsHoverAndTheWheelHold)
{
    PtKnob* k = knob();
    float touch = 0.0f;
    k->touchFlag = &touch;
    k->wheelTouchHold = 500;
    h.move(144, 150);
    h.tick();
    EXPECT_EQ(touch, 1.0f);
    EXPECT_EQ(k->hovered, 1);
    // This point is outside the knob's rectangle, so hovering ends and the flag drops on the tick.
    h.move(300, 280);
    h.tick();
    EXPECT_EQ(touch, 0.0f);
    h.wheel(144, 150, 1.0f);
    // The wheel raises the flag at once, without a tick. It falls after 600, past the hold of 500,
    // as no move has brought the pointer back over the knob.
    EXPECT_EQ(touch, 1.0f);
    h.tick(300);
    EXPECT_EQ(touch, 1.0f) << "held after a wheel step";
    h.tick(300);
    EXPECT_EQ(touch, 0.0f);
}
