// Bindings: every bound type reads and writes through its own type, arrays step by
// it, read-only and unbound bindings ignore writes, and the toolkit's controls follow
// model atomics.
#include "gui/KvBinding.h"
#include "gui/KvCondition.h"
#include "gui/KvImage.h"
#include "gui/KvKnob.h"

#include "support/KvGuiHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

TEST(KvBinding, ReadsAndWritesEachKind)
{
    float plain[2] = {0.25f, 0.5f};
    KvRelaxed<float> relaxed[2] = {0.75f, 1.5f};
    std::atomic<float> unit[2];
    unit[0] = -1.0f, unit[1] = 2.0f;
    KvRelaxed<int32_t> setting[2] = {3, 4};
    KvRelaxed<uint8_t> option[2] = {5, 6};
    // Each case pairs a binding with the values its two elements start with. The binding refers to
    // the arrays above, so copying a Case into the loop's list still leaves writes landing in
    // those arrays.
    struct Case
    {
        KvBinding b;
        float first, second;
    };
    for (const Case& c :
         {Case{plain, 0.25f, 0.5f}, Case{relaxed, 0.75f, 1.5f}, Case{unit, -1.0f, 2.0f},
          Case{setting, 3.0f, 4.0f}, Case{option, 5.0f, 6.0f}})
    {
        ASSERT_TRUE(bool(c.b));
        EXPECT_EQ(c.b.load(), c.first);
        EXPECT_EQ(c.b.at(1), c.second);
        // 7 is exact in float, int32_t and uint8_t alike, so one equality check serves all five
        // cases.
        c.b.store(7.0f);
        EXPECT_EQ(c.b.load(), 7.0f);
        EXPECT_EQ(c.b.at(1), c.second) << "a write touches the first element only";
    }
    // Read from the arrays themselves, not through the binding, to prove that the write reached
    // the model.
    EXPECT_EQ(plain[0], 7.0f);
    EXPECT_EQ(relaxed[0].load(), 7.0f);
    EXPECT_EQ(unit[0].load(), 7.0f);
    EXPECT_EQ(setting[0].load(), 7);
    EXPECT_EQ(option[0].load(), 7);
    // Out of range for uint8_t: the store must clamp to 255, where wrapping modulo 256 would leave
    // 44.
    KvBinding(option).store(300.0f);
    EXPECT_EQ(option[0].load(), 255);
}

TEST(KvBinding, UnboundAndReadOnlyIgnoreWrites)
{
    KvBinding none;
    EXPECT_FALSE(bool(none));
    EXPECT_EQ(none.load(), 0.0f);
    none.store(3.0f);
    EXPECT_EQ(none.load(), 0.0f);
    // A typed null pointer must count as unbound, just like a default-constructed binding.
    EXPECT_FALSE(bool(KvBinding(static_cast<float*>(nullptr))));

    const KvRelaxed<float> fixed{0.5f};
    // Binding a const value still offers store(), so the write below compiles and has to be
    // dropped at run time.
    KvBinding readOnly(&fixed);
    readOnly.store(0.9f);
    EXPECT_EQ(fixed.load(), 0.5f);
}

TEST(KvBinding, IntWritesStayDefined)
{
    KvRelaxed<int32_t> setting{5};
    KvBinding b(&setting);
    struct Case
    {
        float in;
        int32_t out;
    };
    // Fractions are cut towards zero, so -2.9 gives -2 where rounding down would give -3. NaN
    // becomes 0 and values beyond int32_t stop at its limits; a bare C++ cast of these would be
    // undefined behaviour.
    for (const Case& c : {Case{2.9f, 2}, Case{-2.9f, -2}, Case{std::nanf(""), 0},
                          Case{1e20f, std::numeric_limits<int32_t>::max()},
                          Case{-1e20f, std::numeric_limits<int32_t>::min()}})
    {
        b.store(c.in);
        EXPECT_EQ(setting.load(), c.out) << c.in;
    }
}

TEST(KvBinding, ControlsFollowModelAtomics)
{
    KvGuiHarness h;
    auto* knob = new KvKnob(CRect(10, 10, 50, 50), nullptr, 1, h.frame.get(), nullptr, 40, 15, 1);
    h.frame->addView(knob);
    std::atomic<float> unitValue{0.0f};
    KvRelaxed<float> touch{0.0f};
    knob->valueBinding = &unitValue;
    knob->touchFlag = &touch;
    // Written after binding, so the knob can only show 0.4 by reading the model during the tick.
    unitValue.store(0.4f);
    h.tick();
    EXPECT_FLOAT_EQ(knob->getValue(), 0.4f);
    // The centre of the knob's 10 to 50 square, so the press lands on it.
    CPoint in(30, 30);
    knob->onMouseDown(in, kLButton, 0);
    EXPECT_EQ(touch.load(), 1.0f) << "the knob writes its touch float through the binding";
    knob->onMouseUp(in, kLButton, 0);

    auto* image = new KvImage(CRect(100, 100, 110, 110), nullptr, 2, h.frame.get(), nullptr);
    h.frame->addView(image);
    KvRelaxed<float> marker{0.0f};
    image->offsetX = &marker;
    marker = 20.0f;
    h.tick();
    // The image's left edge of 100 plus the offset of 20.
    EXPECT_EQ(image->getViewSize().left, 120);

    KvRelaxed<int32_t> counter{3};
    // The second argument is the value to compare with first: the counter already holds 3, so the
    // first check reports no change.
    KvFloatChangedCondition changed(&counter, 3.0f);
    EXPECT_FALSE(changed.check());
    counter = 4;
    EXPECT_TRUE(changed.check());
}
