#pragma once
// The size of the screen an editor window will be shown on, as the zoom's DPI rule
// needs it: the work area a window manager publishes (_NET_WORKAREA of the root
// window, the current desktop's entry), else the root window's size.

#include <cstdint>

struct KvScreenSize
{
    bool known = false; // false without a display
    int32_t width = 0;
    int32_t height = 0;
};

/// Asks the X server named by DISPLAY once (a connection of its own, closed again);
/// unknown when there is no display.
KvScreenSize kvReadScreenSize();

/// Room a host's window takes around our view inside the work area: a window
/// manager's frame and title bar (about 30 px high, a few px of border) and the host's
/// own toolbar above the plug-in (Ardour's is 34 px). A view this much smaller than
/// the work area is still wholly on screen once the host has framed it.
struct KvHostWindowAllowance
{
    int32_t width;
    int32_t height;
};
inline constexpr KvHostWindowAllowance kHostWindowAllowance{16, 80};

/// The size a view may take and still be seen whole (the full-screen client size):
/// the work area less kHostWindowAllowance, never below zero; unknown stays unknown.
KvScreenSize kvFullScreenClient(const KvScreenSize& workArea);
