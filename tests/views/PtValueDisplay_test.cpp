// The value display: caption or value, the formatters and the effect's display text
// with its option byte and buffer size, the redraw after a new binding, and its own
// drag and wheel edits.
#include "views/PtValueDisplay.h"

#include "core/effect/KvEffect.h"
#include "views/PtKnob.h"

#include "support/KvGuiHarness.h"
#include "support/PtControlTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace
{
// Stands in for a real effect and puts the index, option and value it was given into the text, so
// a test can read from the display's text what was passed on.
class DisplayEffect : public KvEffect
{
public:
    DisplayEffect() : KvEffect(0, 4, nullptr) {}
    void getParameterDisplay(int32_t index, int32_t option, float v, char* out,
                             std::size_t outSize) override
    {
        lastOption = option, lastSize = outSize;
        std::snprintf(out, outSize, "p%d o%d %.2f", index, option, double(v));
    }
    int32_t lastOption = -1;
    std::size_t lastSize = 0;
};

// Gives each test a display that reports its edits to a recording listener, plus a value for it to
// bind. Tests either drive the whole frame through the harness or idle the display on its own.
class PtValueDisplayTest : public ::testing::Test
{
protected:
    PtValueDisplay* display()
    {
        auto* d = new PtValueDisplay(CRect(10, 10, 110, 40), &view, 3, h.frame.get());
        d->editListener = &view;
        h.frame->addView(d);
        return d;
    }
    // One idle of the display alone (the frame's pass would draw it and clear the flag).
    bool idleDirty(PtValueDisplay* d)
    {
        d->onIdle(0);
        const bool dirty = d->isDirty();
        // Cleared here so that the next call reports only a redraw asked for after this one.
        d->setDirty(false);
        return dirty;
    }
    // Declared before the harness, so it is destroyed after it and the listener outlives the frame
    // the displays were added to.
    KvViewListener view;
    KvGuiHarness h{400, 300};
    float value = 0.5f;
};
} // namespace

// Earlier sources stay set while the next one is added, so each new text proves precedence:
// formatValueWithData beats formatValue, which beats the effect, which beats the built-in percent
// text (0.5 gives 50.0).
TEST_F(PtValueDisplayTest, TextComesFromTheFirstFormatterThatIsSet)
{
    PtValueDisplay* d = display();
    DisplayEffect unit;
    KvRelaxed<uint8_t> option{2};
    d->boundValue = &value;
    EXPECT_EQ(d->text(), "50.0");
    d->effect = &unit;
    d->parameterIndex = 1;
    EXPECT_EQ(d->text(), "p1 o0 0.50") << "no option byte bound: option 0";
    EXPECT_EQ(unit.lastSize, 64u);
    d->optionByte = &option;
    EXPECT_EQ(d->text(), "p1 o2 0.50");
    d->formatValue = [](float v, char* out, std::size_t n)
    { std::snprintf(out, n, "f%.1f", double(v)); };
    EXPECT_EQ(d->text(), "f0.5");
    d->formatValueWithData = [](float, char* out, std::size_t n, void* data)
    { std::snprintf(out, n, "%s", static_cast<const char*>(data)); };
    // The cast is only there because userData is a non-const pointer; the formatter above just
    // reads the string.
    d->userData = const_cast<char*>("with data");
    EXPECT_EQ(d->text(), "with data");
    // A formatter that fills its whole buffer stays inside it.
    d->formatValueWithData = [](float, char* out, std::size_t n, void*)
    {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = 'x';
    };
    // The formatter wrote 64 characters and no terminator, so the display has to end the string
    // itself, leaving 63.
    EXPECT_EQ(d->text().size(), 63u);
}

TEST_F(PtValueDisplayTest, CaptionUntilTheKnobShowsTheValue)
{
    PtValueDisplay* d = display();
    auto* knob = new PtKnob(CRect(10, 50, 98, 156), nullptr, 4, h.frame.get(), nullptr, 88, 127, 1);
    h.frame->addView(knob);
    // The knob reports the pointer straight into the display's own flag, and that flag decides
    // between caption and value.
    knob->touchFlag = &d->showValue;
    d->linkedKnob = knob;
    d->caption = "Time";
    d->boundValue = &value;
    h.tick();
    EXPECT_EQ(d->text(), "Time");
    // Uses up the redraws left over from the setup, so the next check sees only the switch caused
    // by the pointer.
    idleDirty(d);
    h.move(50, 100); // over the knob
    EXPECT_TRUE(idleDirty(d)) << "the switch to the value redraws";
    EXPECT_EQ(d->text(), "50.0");
    h.move(300, 250);
    h.tick();
    EXPECT_EQ(d->text(), "Time");
    // With no caption there is nothing to show instead, so the value appears although the pointer
    // is off the knob.
    d->caption.clear();
    EXPECT_EQ(d->text(), "50.0");
}

TEST_F(PtValueDisplayTest, RedrawsWhenTheValueTheOptionOrANewBindingSaysSo)
{
    PtValueDisplay* d = display();
    KvRelaxed<uint8_t> option{1};
    d->bindValue(&value, nullptr, 0, &option);
    // The sentinel replaces the remembered value, so the next idle finds a difference whatever the
    // bound value is.
    EXPECT_EQ(d->lastShownValue, PtValueDisplay::kRedrawSentinel);
    EXPECT_TRUE(idleDirty(d));
    COffscreenContext out(400, 300);
    d->draw(&out);
    EXPECT_FALSE(idleDirty(d)) << "nothing changed";
    option = 2;
    EXPECT_TRUE(idleDirty(d));
    // Drawing between the changes brings the picture up to date, so the next idle answers for one
    // change alone.
    d->draw(&out);
    value = 0.7f;
    EXPECT_TRUE(idleDirty(d));
    d->draw(&out);
    // 0.7 has just been drawn, so comparing values alone would find nothing new; the reset made by
    // bindValue forces the redraw.
    d->bindValue(&value, nullptr, 0, nullptr);
    EXPECT_TRUE(idleDirty(d)) << "the same value after a new binding";
}

// An edit must reach the listener as one begin, its values and one end, for the drag and for the
// wheel alike. The drag adds 0.01 per pixel: 10 px up takes 0.5 to 0.6.
TEST_F(PtValueDisplayTest, OwnDragAndWheelAreBracketedEdits)
{
    PtValueDisplay* d = display();
    d->boundValue = &value;
    EXPECT_EQ(h.press(50, 25), kMouseHandled);
    h.move(50, 15, kLButton); // 10 px up
    h.release(50, 15);
    EXPECT_NEAR(view.values.back(), 0.6f, 1e-6f);
    EXPECT_EQ(view.begins, 1);
    EXPECT_EQ(view.ends, 1);
    // Without this the wheel's begin and end would be added to the drag's and the counts would
    // read 2.
    view.clear();
    EXPECT_TRUE(h.wheel(50, 25, -2.0f));
    EXPECT_NEAR(view.values.back(), 0.465f, 1e-6f);
    EXPECT_EQ(view.begins, 1);
    EXPECT_EQ(view.ends, 1);
    d->boundValue = nullptr;
    // Called directly to get the display's own answer: with no value bound it leaves the wheel
    // unhandled.
    EXPECT_FALSE(d->onWheel(CPoint(50, 25), 1.0f, 0));
}
