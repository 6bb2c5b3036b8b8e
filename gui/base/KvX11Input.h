#pragma once
// Translation of X11 input into the control set's words, kept free of X headers
// so it can be tested without a display. X numbers are passed as plain integers.

#include "core/plugin/KvVst2.h"

#include <cstdint>

/// Modifier bits of an X event state (Shift, Control, Mod1) as 0x10, 0x20, 0x40.
int32_t kvX11Modifiers(unsigned int state);
/// Buttons held in an X event state (Button1..3) as 0x2, 0x4, 0x8.
int32_t kvX11HeldButtons(unsigned int state);
/// The bit of a pressed or released X button: 1..3 -> 0x2/0x4/0x8, 8/9 -> 0x100/0x200,
/// 0 for the wheel buttons and unknown ones.
int32_t kvX11ButtonBit(unsigned int button);
/// Wheel buttons: 4 up (+1), 5 down (-1) on axis 0; 6 left (+1), 7 right (-1) on axis 1.
bool kvX11Wheel(unsigned int button, int32_t& axis, float& distance);
/// A key symbol and event state as a VstKeyCode; false for keys we do not pass on
/// (lone modifiers).
bool kvX11KeyCode(unsigned long keysym, unsigned int state, VstKeyCode& out);

/// X has no double click: a press of the same button within the time and distance
/// of the previous press makes one.
class KvDoubleClick
{
public:
    static constexpr uint32_t kMaxMs = 400;
    static constexpr int32_t kMaxDistance = 4;
    /// Records a press; true when it completes a double click (a third press starts
    /// over).
    bool press(uint32_t timeMs, int32_t x, int32_t y, int32_t button);

private:
    bool armed = false;
    uint32_t lastTime = 0;
    int32_t lastX = 0;
    int32_t lastY = 0;
    int32_t lastButton = 0;
};
