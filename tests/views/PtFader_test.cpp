// The header's fader and level meter: drag and wheel factors, the caption, presses
// that are no edit, the decay and the clip light on the fake clock, and the
// redraws the meter asks for.
#include "views/PtFader.h"

#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"

#include "support/KvGuiHarness.h"
#include "support/PtControlTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// Each test puts one fader into a headless frame and drives it through h, which sends presses,
// moves, wheel units and clock ticks. The fader takes its value from model at a tick, so a test
// writes model and ticks before it acts. Results are read from view, the listener, and from host,
// which counts edits by control tag. host is declared before view and h because both are built
// with its address.
class PtFaderTest : public ::testing::Test
{
protected:
    PtFader* fader()
    {
        auto* f = new PtFader(CRect(100, 100, 220, 132), &view, 1, h.frame.get());
        f->boundValue = &model;
        f->label = "Dry/Wet";
        h.frame->addView(f);
        return f;
    }
    KvRecordingHost host;
    KvViewListener view{&host};
    KvGuiHarness h{400, 300, &host};
    KvRelaxed<float> model{0.0f};
};
} // namespace

TEST_F(PtFaderTest, DragCoversTheRangeIn200PixelsAndStaysInside0To1)
{
    PtFader* f = fader();
    // With a maximum of 2 the reported values still run from 0 to 1, so a drag works on the
    // normalised value.
    f->setMax(2.0f);
    struct Case
    {
        int32_t dx, buttons;
        float from, to;
    };
    // A pixel is 1/200 of the range: -50 takes 0.5 to 0.25, 300 would reach 2.0 and stops at 1,
    // -400 would reach -1.5 and stops at 0. Shift cuts the travel to a tenth, so 100 pixels add
    // 0.05.
    for (const Case& c :
         {Case{200, 0, 0.0f, 1.0f}, Case{300, 0, 0.5f, 1.0f}, Case{-50, 0, 0.5f, 0.25f},
          Case{100, kShift, 0.5f, 0.55f}, Case{-400, 0, 0.5f, 0.0f}})
    {
        model = c.from;
        h.tick();
        view.clear();
        // The mouse area reaches 16 px above the bar.
        EXPECT_EQ(h.press(150, 86), kMouseHandled);
        h.move(150 + c.dx, 86, kLButton | c.buttons);
        EXPECT_EQ(h.window->cursors.back(), KvCursor::HSize);
        h.release(150 + c.dx, 86);
        EXPECT_NEAR(view.values.back(), c.to, 1e-5f) << c.dx;
        EXPECT_EQ(view.begins, 1);
        EXPECT_EQ(view.ends, 1);
        EXPECT_EQ(h.window->cursors.back(), KvCursor::Default);
    }
}

TEST_F(PtFaderTest, WheelUnitIsOneEditOf00175)
{
    PtFader* f = fader();
    model = 0.5f;
    h.tick();
    // A wheel has no release, so one unit opens and closes its edit within this call.
    EXPECT_TRUE(h.wheel(150, 110, 1.0f));
    EXPECT_NEAR(f->getValue(), 0.5175f, 1e-6f);
    EXPECT_EQ(view.begins, 1);
    EXPECT_EQ(view.changes, 1);
    EXPECT_EQ(view.ends, 1);
    EXPECT_EQ(host.begins[1], 1);
    EXPECT_EQ(host.ends[1], 1);
}

TEST_F(PtFaderTest, PressesThatAreNoEditOpenNothing)
{
    PtFader* f = fader();
    // The menu is hidden and has tag 9, so the context tag 1 found below must come from the fader
    // that opened it.
    auto* menu = new KvOptionMenu(CRect(0, 0, 1, 0), &view, 9, h.frame.get(), "", kMenuNoCaption);
    menu->addEntry("Midi Learn");
    menu->setVisible(false);
    h.frame->addView(menu);
    struct Case
    {
        int32_t buttons;
        bool withMenu;
        int32_t answer;
    };
    for (const Case& c :
         {Case{kMButton, false, kMouseNotHandled}, Case{kRButton, false, kMouseNotHandled},
          Case{kRButton, true, kMouseHandledNoMore}})
    {
        view.clear();
        f->setContextMenu(c.withMenu ? menu : nullptr);
        EXPECT_EQ(h.press(150, 110, c.buttons), c.answer) << c.buttons;
        // The pointer moves with the button held, so a drag begun by this press would show up as a
        // change.
        h.move(180, 110, c.buttons);
        h.release(180, 110, c.buttons);
        if (c.withMenu)
        {
            EXPECT_TRUE(menu->isPopupOpen());
            EXPECT_EQ(menu->getContextTag(), 1);
            menu->closePopup();
        }
        EXPECT_EQ(view.begins, 0);
        EXPECT_EQ(view.ends, 0);
        EXPECT_EQ(view.changes, 0);
    }
}

TEST_F(PtFaderTest, CaptionIsTheLabelAtRestAndThePercentInUse)
{
    PtFader* f = fader();
    model = 0.5f;
    h.tick();
    EXPECT_EQ(f->caption(), "Dry/Wet");
    // No button is down: the pointer over the bar counts as use once a tick has passed.
    h.move(150, 110);
    h.tick();
    EXPECT_EQ(f->caption(), " 50");
    h.move(350, 250);
    h.tick();
    EXPECT_EQ(f->caption(), "Dry/Wet");
    f->label.clear();
    EXPECT_EQ(f->caption(), " 50");
}

// ---- level meter ----------------------------------------------------------------

namespace
{
// These tests feed the meter from peak and step the fake clock. A higher peak is taken at once;
// otherwise the level falls by a factor of 0.96 per idle, however long the idle was, while the
// clip light goes by elapsed milliseconds. TearDown uses light without a null test, so a test must
// call meter() at least once.
class PtLevelMeterTest : public ::testing::Test
{
protected:
    PtLevelMeter* meter(int32_t width, int32_t lightWidth)
    {
        auto* m = new PtLevelMeter(CRect(10, 10, 10 + width, 20), nullptr, 1, h.frame.get());
        m->source = &peak;
        if (light) earlier.push_back(light);
        light = new CBitmap(lightWidth, 10);
        m->setClipLight(light);
        h.frame->addView(m);
        return m;
    }
    // One idle of the meter alone; whether it asked to be redrawn.
    bool tickDirty(PtLevelMeter* m, int64_t ms = 25)
    {
        // Cleared first so that the flag tells of this idle alone.
        m->setDirty(false);
        KvFakeClock::now += ms;
        m->onIdle(0);
        const bool dirty = m->isDirty();
        m->setDirty(false);
        return dirty;
    }
    void TearDown() override
    {
        light->forget();
        for (CBitmap* b : earlier)
            b->forget();
    }
    std::vector<CBitmap*> earlier;
    KvGuiHarness h{400, 300};
    KvRelaxed<float> peak{0.0f};
    CBitmap* light = nullptr;
};
} // namespace

TEST_F(PtLevelMeterTest, AnOverFillsTheBarLightsTheClipAndDecays)
{
    // The light takes the right end: the view runs from x 10 to 130, and 20 for the light leaves
    // the bar 10 to 110.
    PtLevelMeter* m = meter(120, 20);
    EXPECT_EQ(m->barRect.right, 110);
    EXPECT_EQ(m->clipRect.left, 110);
    peak = 1.2f;
    h.tick();
    EXPECT_EQ(m->level, 1.0f);
    EXPECT_EQ(m->clipOn, 1);
    peak = 0.0f;
    h.tick();
    EXPECT_FLOAT_EQ(m->level, 0.96f);
    h.tick();
    EXPECT_FLOAT_EQ(m->level, 0.9216f);
}

TEST_F(PtLevelMeterTest, ClipLightHoldsFor500Ms)
{
    PtLevelMeter* m = meter(120, 20);
    peak = 1.2f;
    h.tick(100);
    peak = 0.0f;
    // At t = 500 exactly 500 ms have passed and the light is still on; it goes out at 600.
    for (int t = 100; t <= 500; t += 100)
    {
        h.tick(100);
        EXPECT_EQ(m->clipOn, 1) << t;
    }
    h.tick(100);
    EXPECT_EQ(m->clipOn, 0) << "out on the first tick more than 500 ms after the over";
}

TEST_F(PtLevelMeterTest, RedrawsOnlyWhenTheBarOrTheLightChanges)
{
    // A bar of no width: only the light can ask for a redraw.
    PtLevelMeter* m = meter(20, 20);
    tickDirty(m);
    peak = 1.2f;
    EXPECT_TRUE(tickDirty(m, 100)) << "the light comes on";
    peak = 0.0f;
    int redraws = 0;
    for (int i = 0; i < 5; ++i)
        redraws += tickDirty(m, 100) ? 1 : 0;
    EXPECT_EQ(redraws, 0);
    EXPECT_TRUE(tickDirty(m, 100)) << "the light goes out with the bar's width unchanged";

    // A decay that keeps the bar's pixel width asks for nothing.
    PtLevelMeter* wide = meter(30, 20);
    peak = 0.05f; // 0.5 px
    tickDirty(wide);
    peak = 0.0f;
    // The bar is 30 - 20 = 10 px wide, so the fall from 0.05 to 0.048 moves it from 0.5 to 0.48
    // px, within the same whole pixel.
    EXPECT_FALSE(tickDirty(wide));
    peak = 0.55f; // 5.5 px
    EXPECT_TRUE(tickDirty(wide));
}

TEST_F(PtLevelMeterTest, DrawsTheBarToTheLevelAndTheLight)
{
    PtLevelMeter* m = meter(120, 20);
    CBitmap* red = kvFlatFrames(20, 10, {CColor{255, 0, 0, 255}});
    CBitmap* green = kvFlatFrames(4, 10, {CColor{0, 255, 0, 255}});
    light->forget();
    light = red;
    // red takes the place of the fixture's light and needs a reference for TearDown to give back;
    // the one from kvFlatFrames is given back at the end of the test.
    light->remember();
    m->setClipLight(red);
    m->barLeftCap = m->barRightCap = m->barMiddle = green;
    peak = 1.5f;
    h.tick();
    COffscreenContext out(400, 300, kBlackCColor);
    m->draw(&out);
    EXPECT_EQ(out.pixel(115, 15), 0xFFFF0000u) << "light";
    EXPECT_EQ(out.pixel(105, 15), 0xFF00FF00u) << "full bar";
    peak = 0.0f;
    // The bar of 100 px shrinks to about 50 and ends near x 60, between the two pixels read below.
    // The 1700 ms also outlast the light's hold.
    for (int i = 0; i < 17; ++i) // 0.96^17 = 0.50
        h.tick(100);
    COffscreenContext later(400, 300, kBlackCColor);
    m->draw(&later);
    EXPECT_EQ(later.pixel(115, 15), 0xFF000000u) << "light out";
    EXPECT_EQ(later.pixel(55, 15), 0xFF00FF00u);
    EXPECT_EQ(later.pixel(65, 15), 0xFF000000u);
    red->forget();
    green->forget();
}
