/*
 * Finds how much room an editor window has on screen. kvReadScreenSize starts from the default
 * screen's full size and replaces it with the current desktop's work area when the root window's
 * properties hold a usable one. kvFullScreenClient then takes off the host's allowance.
 */
#include "gui/base/KvScreen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
// One CARDINAL property of the root window; count values at most.
int readCardinals(Display* d, Window root, const char* name, long* values, int count)
{
    // True means the atom is only looked up, not created; None tells that the server does not know
    // the name.
    Atom atom = XInternAtom(d, name, True);
    if (atom == None) return 0;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &items,
                           &after, &data) != Success)
        return 0;
    int n = 0;
    if (data && type == XA_CARDINAL && format == 32)
    {
        // Format 32 properties arrive as longs.
        const long* longs = reinterpret_cast<const long*>(data);
        for (; n < count && static_cast<unsigned long>(n) < items; ++n)
            values[n] = longs[n];
    }
    if (data) XFree(data);
    return n;
}
} // namespace

KvScreenSize kvReadScreenSize()
{
    KvScreenSize screen;
    Display* d = XOpenDisplay(nullptr);
    if (!d) return screen;
    const Window root = DefaultRootWindow(d);
    screen.known = true;
    screen.width = DisplayWidth(d, DefaultScreen(d));
    screen.height = DisplayHeight(d, DefaultScreen(d));
    long desktop = 0;
    // The limit keeps the index inside area: desktop 255 needs 4 * 256 = 1024 values, also the
    // most readCardinals requests.
    if (readCardinals(d, root, "_NET_CURRENT_DESKTOP", &desktop, 1) != 1 || desktop < 0 ||
        desktop > 255)
        desktop = 0;
    long area[4 * 256];
    const int n = readCardinals(d, root, "_NET_WORKAREA", area, 4 * int(desktop + 1));
    // Each desktop has four values: x, y, width, height. Desktop 1 uses area[4] to area[7], so
    // eight must have arrived; otherwise the full screen size stands.
    if (n >= 4 * (desktop + 1))
    {
        const long* a = area + 4 * desktop;
        if (a[2] > 0 && a[3] > 0 && a[2] <= 65535 && a[3] <= 65535)
        {
            screen.width = int32_t(a[2]);
            screen.height = int32_t(a[3]);
        }
    }
    XCloseDisplay(d);
    return screen;
}

// A work area of 1920 x 1040 leaves 1904 x 960.
KvScreenSize kvFullScreenClient(const KvScreenSize& workArea)
{
    KvScreenSize client = workArea;
    if (!client.known) return client;
    client.width = workArea.width > kHostWindowAllowance.width
                       ? workArea.width - kHostWindowAllowance.width
                       : 0;
    client.height = workArea.height > kHostWindowAllowance.height
                        ? workArea.height - kHostWindowAllowance.height
                        : 0;
    return client;
}
