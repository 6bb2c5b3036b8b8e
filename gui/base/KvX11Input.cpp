#include "gui/base/KvX11Input.h"

#include "gui/base/KvMouse.h"

#include <X11/X.h>
#include <X11/keysym.h>

#include <cstdlib>

namespace
{
// VST3 virtual key numbers (the adapter passes the host's unchanged).
enum : uint8_t
{
    kVkBack = 1,
    kVkTab = 2,
    kVkReturn = 4,
    kVkEscape = 6,
    kVkSpace = 7,
    kVkEnd = 9,
    kVkHome = 10,
    kVkLeft = 11,
    kVkUp = 12,
    kVkRight = 13,
    kVkDown = 14,
    kVkPageUp = 15,
    kVkPageDown = 16,
    kVkEnter = 19,
    kVkInsert = 21,
    kVkDelete = 22,
    kVkNumpad0 = 24,
    kVkMultiply = 34,
    kVkAdd = 35,
    kVkSubtract = 37,
    kVkDecimal = 38,
    kVkDivide = 39,
    kVkF1 = 40,
};

struct KeyMap
{
    unsigned long keysym;
    uint8_t virt;
};

constexpr KeyMap kKeys[] = {
    {XK_BackSpace, kVkBack},
    {XK_Tab, kVkTab},
    {XK_ISO_Left_Tab, kVkTab},
    {XK_Return, kVkReturn},
    {XK_Escape, kVkEscape},
    {XK_space, kVkSpace},
    {XK_End, kVkEnd},
    {XK_Home, kVkHome},
    {XK_Left, kVkLeft},
    {XK_Up, kVkUp},
    {XK_Right, kVkRight},
    {XK_Down, kVkDown},
    {XK_Page_Up, kVkPageUp},
    {XK_Page_Down, kVkPageDown},
    {XK_KP_Enter, kVkEnter},
    {XK_Insert, kVkInsert},
    {XK_Delete, kVkDelete},
    {XK_KP_Multiply, kVkMultiply},
    {XK_KP_Add, kVkAdd},
    {XK_KP_Subtract, kVkSubtract},
    {XK_KP_Decimal, kVkDecimal},
    {XK_KP_Divide, kVkDivide},
};

// VST3 modifier bits.
constexpr uint8_t kModShift = 1, kModAlt = 2, kModControl = 8;
} // namespace

int32_t kvX11Modifiers(unsigned int state)
{
    int32_t bits = 0;
    if (state & ShiftMask) bits |= kShift;
    if (state & ControlMask) bits |= kControl;
    if (state & Mod1Mask) bits |= kAlt;
    return bits;
}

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
    default:
        return 0;
    }
}

bool kvX11Wheel(unsigned int button, int32_t& axis, float& distance)
{
    if (button < 4 || button > 7) return false;
    axis = button >= 6 ? 1 : 0;
    distance = (button == 4 || button == 6) ? 1.0f : -1.0f;
    return true;
}

bool kvX11KeyCode(unsigned long keysym, unsigned int state, VstKeyCode& out)
{
    out = VstKeyCode{};
    if (state & ShiftMask) out.modifier |= kModShift;
    if (state & Mod1Mask) out.modifier |= kModAlt;
    if (state & ControlMask) out.modifier |= kModControl;
    if (keysym >= XK_KP_0 && keysym <= XK_KP_9)
    {
        out.virt = uint8_t(kVkNumpad0 + (keysym - XK_KP_0));
        out.character = int32_t('0' + (keysym - XK_KP_0));
        return true;
    }
    if (keysym >= XK_F1 && keysym <= XK_F12)
    {
        out.virt = uint8_t(kVkF1 + (keysym - XK_F1));
        return true;
    }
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
        out.character = int32_t(keysym & 0x00FFFFFFUL);
        return true;
    }
    return false;
}

bool KvDoubleClick::press(uint32_t timeMs, int32_t x, int32_t y, int32_t button)
{
    const bool isDouble = armed && button == lastButton && timeMs - lastTime <= kMaxMs &&
                          std::abs(x - lastX) <= kMaxDistance &&
                          std::abs(y - lastY) <= kMaxDistance;
    armed = !isDouble;
    lastTime = timeMs;
    lastX = x;
    lastY = y;
    lastButton = button;
    return isDouble;
}
