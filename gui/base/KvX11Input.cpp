/*
 * Translates X11 event values into the toolkit's own button, modifier and key codes, and
 * recognises double clicks. The translating functions keep no state and work on plain numbers, so
 * they need no display connection. KvDoubleClick is the exception: it remembers the last press and
 * must be told of the presses in order.
 */
#include "gui/base/KvX11Input.h"

#include "core/plugin/KvKeyCodes.h"
#include "gui/base/KvMouse.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace
{
// The keys' numbers are the VST3 ones: the adapter passes the host's unchanged.
using namespace KvKeyCodes;

struct KeyMap
{
    unsigned long keysym;
    uint8_t virt;
};

constexpr KeyMap kKeys[] = {
    {XK_BackSpace, KEY_BACK},
    {XK_Tab, KEY_TAB},
    {XK_ISO_Left_Tab, KEY_TAB},
    {XK_Return, KEY_RETURN},
    {XK_Escape, KEY_ESCAPE},
    {XK_space, KEY_SPACE},
    {XK_End, KEY_END},
    {XK_Home, KEY_HOME},
    {XK_Left, KEY_LEFT},
    {XK_Up, KEY_UP},
    {XK_Right, KEY_RIGHT},
    {XK_Down, KEY_DOWN},
    {XK_Page_Up, KEY_PAGEUP},
    {XK_Page_Down, KEY_PAGEDOWN},
    {XK_KP_Enter, KEY_ENTER},
    {XK_Insert, KEY_INSERT},
    {XK_Delete, KEY_DELETE},
    {XK_KP_Multiply, KEY_MULTIPLY},
    {XK_KP_Add, KEY_ADD},
    {XK_KP_Subtract, KEY_SUBTRACT},
    {XK_KP_Decimal, KEY_DECIMAL},
    {XK_KP_Divide, KEY_DIVIDE},
};

} // namespace

int32_t kvX11Modifiers(unsigned int state)
{
    int32_t bits = 0;
    if (state & ShiftMask) bits |= kShift;
    if (state & ControlMask) bits |= kControl;
    if (state & Mod1Mask) bits |= kAlt;
    return bits;
}

// In an X button event, state describes the moment before the event, so the button just pressed is
// missing from it; kvX11ButtonBit supplies that one.
int32_t kvX11HeldButtons(unsigned int state)
{
    int32_t bits = 0;
    if (state & Button1Mask) bits |= kLButton;
    if (state & Button2Mask) bits |= kMButton;
    if (state & Button3Mask) bits |= kRButton;
    return bits;
}

int32_t kvX11ButtonBit(unsigned int button)
{
    switch (button)
    {
    case 1:
        return kLButton;
    case 2:
        return kMButton;
    case 3:
        return kRButton;
    case 8:
        return kButton4;
    case 9:
        return kButton5;
    // Buttons 4 to 7 are wheel steps and belong to kvX11Wheel, so they give no bit.
    default:
        return 0;
    }
}

bool kvX11Wheel(unsigned int button, int32_t& axis, float& distance)
{
    // X sends each wheel step as a button press: 4 and 5 are +1 and -1 on axis 0, 6 and 7 the same
    // on axis 1. For other buttons the outputs stay untouched.
    if (button < 4 || button > 7) return false;
    axis = button >= 6 ? 1 : 0;
    distance = (button == 4 || button == 6) ? 1.0f : -1.0f;
    return true;
}

bool kvX11KeyCode(unsigned long keysym, unsigned int state, VstKeyCode& out)
{
    out = VstKeyCode{};
    if (state & ShiftMask) out.modifier |= kShiftKey;
    if (state & Mod1Mask) out.modifier |= kAlternateKey;
    if (state & ControlMask) out.modifier |= kControlKey;
    // Keypad digits carry both a key code and a character: XK_KP_7 gives KEY_NUMPAD0 + 7 and '7'.
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
    {
        out.virt = uint8_t(KEY_NUMPAD0 + (keysym - XK_KP_0));
        out.character = int32_t('0' + (keysym - XK_KP_0));
        return true;
    }
    if (keysym >= XK_F1 && keysym <= XK_F12)
    {
        out.virt = uint8_t(KEY_F1 + (keysym - XK_F1));
        return true;
    }
    // The table must be searched before the Latin-1 range, which also contains XK_space (0x20) but
    // would set no virtual key for it.
    for (const KeyMap& k : kKeys)
        if (k.keysym == keysym)
        {
            out.virt = k.virt;
            if (keysym == XK_space) out.character = ' ';
            return true;
        }
    // Latin-1 symbols are their own characters; Unicode ones carry 0x01000000.
    if (keysym >= 0x20 && keysym <= 0xFF)
    {
        out.character = int32_t(keysym);
        return true;
    }
    if ((keysym & 0xFF000000UL) == 0x01000000UL)
    {
        // Keysym 0x010020AC becomes character 0x20AC.
        out.character = int32_t(keysym & 0x00FFFFFFUL);
        return true;
    }
    // An unknown key still leaves its modifiers in out.
    return false;
}

bool KvDoubleClick::press(uint32_t timeMs, int32_t x, int32_t y, int32_t button)
{
    const bool isDouble = armed && button == lastButton && timeMs - lastTime <= kMaxMs &&
                          std::abs(x - lastX) <= kMaxDistance &&
                          std::abs(y - lastY) <= kMaxDistance;
    // A double click disarms, so a third quick press counts as a new first one and only a fourth
    // can make the next double.
    armed = !isDouble;
    lastTime = timeMs;
    lastX = x;
    lastY = y;
    lastButton = button;
    return isDouble;
}
