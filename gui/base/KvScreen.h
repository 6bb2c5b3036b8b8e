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
