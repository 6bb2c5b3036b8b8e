// X11 input words without a display: buttons, modifiers, wheel, keys, double click.
#include "gui/base/KvMouse.h"
#include "gui/base/KvX11Input.h"

#include <gtest/gtest.h>
// After gtest: X.h defines macros (None, Bool) that collide with it.
#include <X11/X.h>
#include <X11/keysym.h>

TEST(KvX11Input, ButtonsAndModifiers)
{
    struct Case
    {
        unsigned button;
        int32_t bit;
    };
    // X numbers the side buttons 8 and 9. Button 4 is a wheel step in X, so it gives no bit, and
    // neither does an unknown button such as 10.
    for (const Case& c : {Case{1, kLButton}, Case{2, kMButton}, Case{3, kRButton},
                          Case{8, kButton4}, Case{9, kButton5}, Case{4, 0}, Case{10, 0}})
        EXPECT_EQ(kvX11ButtonBit(c.button), c.bit) << c.button;
    // LockMask is set as well, but only three bits come back: Caps Lock does not count as a
    // modifier.
    EXPECT_EQ(kvX11Modifiers(ShiftMask | ControlMask | Mod1Mask | LockMask), 0x70);
    EXPECT_EQ(kvX11HeldButtons(Button1Mask | Button3Mask), kLButton | kRButton);
}

TEST(KvX11Input, WheelButtons)
{
    struct Case
    {
        unsigned button;
        int32_t axis;
        float distance;
    };
    // X reports the wheel as button presses: 4 and 5 are the steps on axis 0, 6 and 7 those on
    // axis 1, with the first of each pair positive.
    for (const Case& c : {Case{4, 0, 1.f}, Case{5, 0, -1.f}, Case{6, 1, 1.f}, Case{7, 1, -1.f}})
    {
        // Starts at a value no case expects, so an axis left unset fails.
        int32_t axis = -1;
        float d = 0;
        ASSERT_TRUE(kvX11Wheel(c.button, axis, d));
        EXPECT_EQ(axis, c.axis);
        EXPECT_EQ(d, c.distance);
    }
    int32_t axis;
    float d;
    // An ordinary button is refused; the two outputs are not read after that.
    EXPECT_FALSE(kvX11Wheel(1, axis, d));
}

TEST(KvX11Input, KeysUseTheVst3Numbers)
{
    struct Case
    {
        unsigned long sym;
        unsigned state;
        int32_t character;
        uint8_t virt;
        uint8_t modifier;
    };
    // Letters give only a character and arrows only a virtual key, while the space bar and keypad
    // 0 give both. Keypad plus gives no character. In the modifier column shift is 1, Mod1 is 2
    // and control is 8.
    const Case cases[] = {
        {XK_a, 0, 'a', 0, 0},           {XK_A, ShiftMask, 'A', 0, 1},
        {XK_Left, 0, 0, 11, 0},         {XK_Up, ControlMask, 0, 12, 8},
        {XK_Right, Mod1Mask, 0, 13, 2}, {XK_Down, 0, 0, 14, 0},
        {XK_Page_Up, 0, 0, 15, 0},      {XK_Page_Down, 0, 0, 16, 0},
        {XK_KP_0, 0, '0', 24, 0},       {XK_KP_Add, ControlMask, 0, 35, 8},
        {XK_KP_Subtract, 0, 0, 37, 0},  {XK_space, 0, ' ', 7, 0},
        {XK_Escape, 0, 0, 6, 0},        {XK_F1, 0, 0, 40, 0},
        {0x10020AC, 0, 0x20AC, 0, 0}, // the euro sign as a Unicode key symbol
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so a field that the function leaves alone reads as 0 and not as
        // the previous key's value.
        VstKeyCode k{};
        ASSERT_TRUE(kvX11KeyCode(c.sym, c.state, k)) << c.sym;
        EXPECT_EQ(k.character, c.character) << c.sym;
        EXPECT_EQ(k.virt, c.virt) << c.sym;
        EXPECT_EQ(k.modifier, c.modifier) << c.sym;
    }
    VstKeyCode k{};
    // A modifier key pressed alone is no key of its own and is refused.
    EXPECT_FALSE(kvX11KeyCode(XK_Shift_L, ShiftMask, k));
}

TEST(KvX11Input, DoubleClickNeedsTheSameButtonSoonAndClose)
{
    struct Case
    {
        uint32_t gap;
        int32_t dx;
        int32_t secondButton;
        bool isDouble;
    };
    // Both limits are inclusive: a gap of 400 and a distance of 4 still count, 401 and 5 do not. A
    // different second button never makes a double click.
    for (const Case& c :
         {Case{100, 0, kLButton, true}, Case{400, 4, kLButton, true}, Case{401, 0, kLButton, false},
          Case{100, 5, kLButton, false}, Case{100, 0, kRButton, false}})
    {
        KvDoubleClick d;
        EXPECT_FALSE(d.press(1000, 10, 10, kLButton));
        EXPECT_EQ(d.press(1000 + c.gap, 10 + c.dx, 10, c.secondButton), c.isDouble)
            << c.gap << " " << c.dx;
    }
    KvDoubleClick d;
    // Time 0 at position 0 is a valid first press and must not be mistaken for no press at all.
    d.press(0, 0, 0, kLButton);
    EXPECT_TRUE(d.press(100, 0, 0, kLButton));
    EXPECT_FALSE(d.press(200, 0, 0, kLButton)); // a third press starts over
    // The fourth press pairs with the third, so a quick series alternates between single and
    // double.
    EXPECT_TRUE(d.press(300, 0, 0, kLButton));
}
