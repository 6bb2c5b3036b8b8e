// Buttons and openers: frames of toggle and momentary strips (one flat colour per
// frame), press and release inside and outside, the condition, the right click with
// and without a menu, bound values and texts, text fitting, the opener's icon.
#include "views/PtButton.h"

#include "gui/KvCondition.h"
#include "gui/KvOptionMenu.h"

#include "support/KvGuiHarness.h"
#include "support/PtControlTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Each colour's index is its frame number. The colours differ from each other and from the black
// drawnFrame clears to, so one sampled pixel names the frame.
const std::vector<CColor> kFrameColours = {
    {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};

// Answers with the test's own flag, read through a pointer at each check, so flipping the flag
// changes the answer without installing a new condition. The flag must outlive the gate.
class Gate : public KvCondition
{
public:
    explicit Gate(bool* o) : open(o) {}
    bool check() override { return *open; }
    void reset() override {}
    bool* open;
};

class PtButtonTest : public ::testing::Test
{
protected:
    void SetUp() override { strip = kvFlatFrames(32, 32, kFrameColours); }
    void TearDown() override { strip->forget(); }
    // The rectangle 100 to 132 matches the 32 px frames and puts the middle at 116, the point
    // drawnFrame samples and most presses use. Tag 5 is what the menu test expects back.
    PtButton* button(bool momentary, KvControl* menu = nullptr)
    {
        const int32_t margins[4] = {4, 4, 4, 4};
        auto* b = new PtButton(CRect(100, 100, 132, 132), &view, 5, h.frame.get(), strip, margins,
                               momentary, menu);
        h.frame->addView(b);
        return b;
    }
    // The frame colour drawn in the middle of the button.
    int32_t drawnFrame(PtButton* b)
    {
        // A fresh black context per call keeps an earlier drawing from being read again. A button
        // that draws nothing leaves black, which matches no frame colour and gives -1.
        COffscreenContext out(400, 300, kBlackCColor);
        b->draw(&out);
        const uint32_t p = out.pixel(116, 116);
        for (size_t i = 0; i < kFrameColours.size(); ++i)
            if (p == kvArgb(kFrameColours[i])) return int32_t(i);
        return -1;
    }
    // Declared before the harness so that it is destroyed after it: the buttons in the harness's
    // frame hold a pointer to this listener.
    KvViewListener view;
    KvGuiHarness h{400, 300};
    CBitmap* strip = nullptr;
};
} // namespace

TEST_F(PtButtonTest, FramesOfToggleAndMomentaryStrips)
{
    struct Case
    {
        bool momentary;
        float value;
        bool hovered, pressed;
        int32_t frame;
    };
    // A toggle shows frame 0 when off and 2 when on, and hovering adds one. 0.5 lands on frame 1,
    // or 2 hovered; 7 is treated as 1, -3 as 0, and NaN as 0, so hovered it gives 1. A momentary
    // button shows 0 idle, 1 hovered and 2 pressed, whatever its value.
    const Case cases[] = {
        {false, 0.0f, false, false, 0}, {false, 0.0f, true, false, 1},
        {false, 1.0f, false, false, 2}, {false, 1.0f, true, false, 3},
        {false, 0.5f, false, false, 1}, {false, 0.5f, true, false, 2},
        {false, 7.0f, false, false, 2}, {false, -3.0f, false, false, 0},
        {false, NAN, true, false, 1},   {true, 0.0f, false, false, 0},
        {true, 0.0f, true, false, 1},   {true, 0.0f, true, true, 2},
        {true, 1.0f, false, true, 2},
    };
    for (const Case& c : cases)
    {
        PtButton* b = button(c.momentary);
        b->setValue(c.value);
        b->hovered = c.hovered;
        b->pressed = c.pressed;
        EXPECT_EQ(drawnFrame(b), c.frame)
            << c.momentary << " " << c.value << " " << c.hovered << " " << c.pressed;
        // The frames lie one below the other, 32 px each, so frame 3 starts at row 96.
        EXPECT_EQ(b->frameSourceY(), c.frame * 32);
        h.frame->removeView(b);
    }
}

TEST_F(PtButtonTest, CustomDrawsAndHoverOnly)
{
    PtButton* b = button(false);
    // With hoverOnly set, nothing is drawn until the pointer is over the button, and then frame 0
    // rather than the usual hover frame 1.
    b->hoverOnly = 1;
    EXPECT_EQ(drawnFrame(b), -1);
    b->hovered = 1;
    EXPECT_EQ(drawnFrame(b), 0);
    b->hoverOnly = 0;
    // The hovered flag set above stays on through the next steps, so lifting the press falls back
    // to frame 1, not 0.
    b->setPressDraw();
    b->pressed = 1;
    EXPECT_EQ(drawnFrame(b), 2);
    b->pressed = 0;
    EXPECT_EQ(drawnFrame(b), 1);
    b->setCheckDraw();
    // In check drawing the value picks the pair of frames and hover the one within it: on and
    // hovered gives 3, on alone gives 2.
    b->setValue(1.0f);
    EXPECT_EQ(drawnFrame(b), 3);
    b->hovered = 0;
    EXPECT_EQ(drawnFrame(b), 2);
}

// A momentary button reports its one change and is back at 0 afterwards, while a toggle keeps the
// new value.
TEST_F(PtButtonTest, ReleaseInsideNotifiesOnceOutsideCancels)
{
    struct Case
    {
        bool momentary;
        bool inside;
        int changes;
        float value;
    };
    for (const Case& c : {Case{true, true, 1, 0.0f}, Case{true, false, 0, 0.0f},
                          Case{false, true, 1, 1.0f}, Case{false, false, 0, 0.0f}})
    {
        view.clear();
        PtButton* b = button(c.momentary);
        // The mouse area is 4 px larger on every side.
        EXPECT_EQ(h.press(97, 97), kMouseHandled);
        EXPECT_EQ(b->pressed, 1);
        // The pointer leaves the button with the key held, even in the cases released inside. Only
        // the place of release decides: 134 is past the edge at 132 but within the 4 px margin.
        h.move(200, 200, kLButton);
        h.release(c.inside ? 134 : 200, c.inside ? 134 : 200);
        EXPECT_EQ(view.changes, c.changes) << c.momentary << c.inside;
        EXPECT_EQ(b->getValue(), c.value) << c.momentary << c.inside;
        EXPECT_EQ(b->pressed, 0);
        h.frame->removeView(b);
    }
    PtButton* toggle = button(false);
    for (float expected : {1.0f, 0.0f, 1.0f})
    {
        h.press(116, 116), h.release(116, 116);
        EXPECT_EQ(toggle->getValue(), expected);
    }
}

TEST_F(PtButtonTest, ConditionGatesPressAndHover)
{
    bool open = false;
    PtButton* b = button(true);
    b->setCondition(new Gate(&open));
    EXPECT_EQ(h.press(116, 116), kMouseNotHandled);
    h.release(116, 116);
    h.move(116, 116);
    EXPECT_EQ(b->hovered, 0);
    EXPECT_EQ(view.changes, 0);
    open = true;
    // The pointer already rests on the button when the gate opens, so it goes away and returns to
    // make a new entry that asks the condition again.
    h.move(300, 300);
    h.move(116, 116);
    EXPECT_EQ(b->hovered, 1);
    EXPECT_EQ(h.press(116, 116), kMouseHandled);
    h.release(116, 116);
    EXPECT_EQ(view.changes, 1);
}

TEST_F(PtButtonTest, RightClickOpensTheMenuOrIsAPressTheListenerSees)
{
    auto* menu = new KvOptionMenu(CRect(0, 0, 1, 0), &view, 9, h.frame.get(), "", kMenuNoCaption);
    menu->addEntry("Midi Learn");
    menu->setVisible(false);
    h.frame->addView(menu);
    PtButton* withMenu = button(false, menu);
    EXPECT_EQ(h.press(116, 116, kRButton), kMouseHandledNoMore);
    EXPECT_TRUE(menu->isPopupOpen());
    // The menu's own tag is 9. The context tag is that of the button clicked, which lets the
    // menu's user tell which control it was opened for.
    EXPECT_EQ(menu->getContextTag(), 5);
    menu->closePopup();
    h.release(116, 116, kRButton);
    EXPECT_EQ(view.changes, 0);
    EXPECT_EQ(withMenu->getValue(), 0.0f);
    // The next button takes the same rectangle, so this one must go first for the presses to reach
    // only the new one.
    h.frame->removeView(withMenu);

    struct Probe : KvViewListener
    {
        void valueChanged(CControl* c) override
        {
            // The flag has to be read inside the callback: after the click it is 0 again, as the
            // last check shows.
            seen.push_back(static_cast<PtButton*>(c)->rightClick);
        }
        std::vector<int> seen;
    } probe;
    PtButton* plain = button(true);
    plain->setListener(&probe);
    h.press(116, 116, kRButton), h.release(116, 116, kRButton);
    h.press(116, 116, kLButton), h.release(116, 116, kLButton);
    EXPECT_EQ(probe.seen, (std::vector<int>{1, 0}));
    EXPECT_EQ(plain->rightClick, 0);
}

// One tick passes on either a moved value or the text. The first finds the value still 0 and takes
// the text, the second takes 1.0, and the third, with the value settled, takes the new text.
TEST_F(PtButtonTest, FollowsItsBoundValueThenItsText)
{
    PtButton* b = button(false);
    KvRelaxed<float> model{0.0f};
    std::string name = "first";
    b->boundValue = &model;
    b->boundText = &name;
    h.tick();
    EXPECT_EQ(b->label, "first");
    model = 1.0f;
    name = "second";
    h.tick();
    EXPECT_EQ(b->getValue(), 1.0f);
    EXPECT_EQ(b->label, "first") << "the text waits while the value moves";
    h.tick();
    EXPECT_EQ(b->label, "second");
}

TEST_F(PtButtonTest, WheelGoesToItsTarget)
{
    PtButton* b = button(false);
    EXPECT_FALSE(h.wheel(116, 116, 1.0f));
    PtButton* target = button(false);
    target->setViewSizeWithMargins(CRect(300, 10, 310, 20));
    struct WheelTarget : PtButton
    {
        using PtButton::PtButton;
        bool onWheel(const CPoint&, float d, int32_t) override { return (got = d), true; }
        float got = 0.0f;
    };
    const int32_t m[4] = {};
    // Placed away from the pointer at 116, 116, so the wheel can reach it only by being passed on
    // from the button.
    auto* t = new WheelTarget(CRect(300, 10, 310, 20), nullptr, 6, h.frame.get(), nullptr, m, true);
    h.frame->addView(t);
    b->wheelTarget = t;
    EXPECT_TRUE(h.wheel(116, 116, 2.0f));
    EXPECT_EQ(t->got, 2.0f);
    (void)target;
}

TEST_F(PtButtonTest, TextFitting)
{
    const int32_t m[4] = {};
    auto* b = new PtButton(CRect(10, 10, 70, 40), nullptr, 1, h.frame.get(), nullptr, m, true);
    h.frame->addView(b);
    b->label = "A label far too long for the button";
    b->textColor = kWhiteCColor;
    COffscreenContext out(400, 300, kBlackCColor);
    b->draw(&out);
    // Widths are measured with the context's current font, so it must be the button's own for the
    // 60 px limit, the button's width, to mean anything.
    out.setFont(b->getFont(), b->fontSize);
    const std::string fitted = fitTextToWidth(&out, b->label, 60);
    EXPECT_EQ(fitted.substr(fitted.size() - 2), "..");
    EXPECT_LE(out.getStringWidth(fitted.c_str()), 60.0);
    int lit = 0;
    // The right edge, 70, lies outside the rectangle, so the scan starts on the first column the
    // text must not touch.
    for (int32_t x = 70; x < 200; ++x)
        for (int32_t y = 10; y < 40; ++y)
            lit += out.pixel(x, y) != 0xFF000000u;
    EXPECT_EQ(lit, 0) << "nothing drawn past the button";

    auto* o = new PtMenuOpener(CRect(10, 50, 70, 80), nullptr, 2, h.frame.get(), m, true);
    h.frame->addView(o);
    o->label = "Größenordnung und mehr";
    const std::string cut = o->fittedLabel(&out);
    EXPECT_LT(cut.size(), o->label.size());
    // The comparison counts bytes, not letters: the cut text must equal the label's beginning
    // exactly, which rules out added dots.
    EXPECT_EQ(o->label.compare(0, cut.size(), cut), 0) << "cut from the end, no dots";
    EXPECT_LE(out.getStringWidth(cut.c_str()), 60.0);
}

TEST_F(PtButtonTest, OpenerIconAndPress)
{
    const int32_t m[4] = {2, 2, 2, 2};
    auto* o = new PtMenuOpener(CRect(100, 100, 145, 133), &view, 2, h.frame.get(), m, true);
    h.frame->addView(o);
    EXPECT_EQ(o->iconSourceY(), -1);
    o->icon = strip;
    // The 45 by 33 opener leaves 13 and 1 px around the 32 px icon. Half of each, 6.5 and 0.5,
    // truncates to 6 and 0, giving a left edge of 106 and a top of 100.
    EXPECT_EQ(o->iconRect(), CRect(106, 100, 138, 132)) << "halves truncated";
    EXPECT_EQ(o->iconSourceY(), 64);
    h.move(120, 120);
    EXPECT_EQ(o->iconSourceY(), 96);
    // The pointer is still over the opener, so frame 0 here shows that the disabled look wins over
    // hover. It changes only the picture: the press below is still handled and reported.
    o->disabledLook = 1;
    EXPECT_EQ(o->iconSourceY(), 0);
    EXPECT_EQ(h.press(99, 99), kMouseHandled);
    h.release(99, 99);
    EXPECT_EQ(view.changes, 1);
    h.press(120, 120), h.release(300, 300);
    EXPECT_EQ(view.changes, 1) << "released outside: nothing";
}
