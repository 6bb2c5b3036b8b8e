/*
 * Runs the plug-in's child window on its own X connection: reads events, hands them to the frame,
 * and copies the frame's drawn pixels to the screen. The run loop, update() and waitForEvents()
 * all go the same way: dispatchPending drains the queue through handle, then present draws once
 * what has gathered. Exposures wait in a list until then, and at a zoom the pixels pass through a
 * reused strip. Pointer, focus and visibility are remembered from events, so most questions need
 * no round trip. A new size calls for prepareScale first, which allocates, then setScale.
 */
#include "gui/base/KvX11Window.h"

#include "gui/base/CFrame.h"
#include "gui/base/COffscreenContext.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <poll.h>

#include <algorithm>

namespace
{
// StructureNotifyMask brings the map, unmap and reparent events of our own window, on which the
// shown flag depends; the ancestors get the same mask in watchAncestors.
constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | KeyPressMask | KeyReleaseMask |
                            FocusChangeMask | StructureNotifyMask;

// Rows scaled and put at once: large enough for few requests, small enough to stay
// in the cache and to cost little memory at any zoom.
constexpr int32_t kStripRows = 64;

// Indexed by the value of KvCursor, in step with the cursors array: a new cursor needs an entry
// here and a slot there.
constexpr unsigned int kCursorShapes[] = {XC_left_ptr, XC_watch, XC_sb_h_double_arrow, XC_hand2};

// Takes the first 24-bit visual whose masks put red in the high byte and blue in the low one,
// since the pixels are sent in just that layout without conversion.
bool isTrueColor24(Display* d, int screen, Visual*& visual)
{
    XVisualInfo want{};
    want.screen = screen;
    want.depth = 24;
    want.c_class = TrueColor;
    int n = 0;
    XVisualInfo* found =
        XGetVisualInfo(d, VisualScreenMask | VisualDepthMask | VisualClassMask, &want, &n);
    visual = nullptr;
    for (int i = 0; i < n && !visual; ++i)
        if (found[i].red_mask == 0xFF0000 && found[i].green_mask == 0xFF00 &&
            found[i].blue_mask == 0xFF)
            visual = found[i].visual;
    // Frees the list of descriptions only; the Visual it pointed to belongs to the display and
    // stays valid until the connection closes.
    if (found) XFree(found);
    return visual != nullptr;
}

// The host owns the ancestors and may destroy one (a window manager's frame) at any
// time: a request on it fails, and that failure must not reach the host's handler.
// Only errors of our own connection are kept back while a trap is set.
Display* trappedDisplay = nullptr;
// One saved handler for the whole process, so traps must not nest: an inner one would save
// trapError itself as the handler to call.
XErrorHandler handlerBefore = nullptr;

// Errors on the host's own connections still go to the handler that was there before, as the
// handler is shared by every connection in the process.
int trapError(Display* d, XErrorEvent* e)
{
    if (d == trappedDisplay) return 0;
    return handlerBefore ? handlerBefore(d, e) : 0;
}

class ErrorTrap
{
public:
    explicit ErrorTrap(Display* d) : display(d)
    {
        // X errors arrive late. This round trip brings in those of earlier requests while the old
        // handler is still in place, so the trap hides none of them.
        XSync(display, False);
        trappedDisplay = display;
        handlerBefore = XSetErrorHandler(trapError);
    }
    ~ErrorTrap()
    {
        // Waits until the server has answered everything sent under the trap; without it an error
        // could arrive after the old handler is back.
        XSync(display, False);
        XSetErrorHandler(handlerBefore);
        trappedDisplay = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

private:
    Display* display;
};
} // namespace

std::unique_ptr<KvX11Window> KvX11Window::create(unsigned long parent, int32_t w, int32_t h,
                                                 KvRunLoop* loop, std::string& error)
{
    if (!parent || !loop)
    {
        error = "no parent window or run loop";
        return nullptr;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d)
    {
        error = "cannot open the X display";
        return nullptr;
    }
    Visual* visual = nullptr;
    if (!isTrueColor24(d, DefaultScreen(d), visual))
    {
        XCloseDisplay(d);
        error = "no 24-bit true-colour visual";
        return nullptr;
    }
    XSetWindowAttributes attrs{};
    attrs.event_mask = kEventMask;
    // Colormap and border would by default come from the parent, which X refuses when the parent's
    // visual or depth differs from ours. Both are therefore given explicitly.
    attrs.colormap = XCreateColormap(d, parent, visual, AllocNone);
    attrs.border_pixel = 0;
    // With no background the server leaves exposed parts as they are instead of filling them, so
    // no flash of colour shows before the pixels are put.
    attrs.background_pixmap = None;
    Window win =
        XCreateWindow(d, parent, 0, 0, unsigned(w), unsigned(h), 0, 24, InputOutput, visual,
                      CWEventMask | CWColormap | CWBorderPixel | CWBackPixmap, &attrs);
    XFreeColormap(d, attrs.colormap);
    // _XEMBED_INFO: protocol version 0, mapped.
    Atom info = XInternAtom(d, "_XEMBED_INFO", False);
    // Xlib takes format 32 property data as an array of long, even where a long has 64 bits; a
    // uint32_t array would be read wrongly there.
    unsigned long value[2] = {0, 1};
    XChangeProperty(d, win, info, info, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(value), 2);
    XMapWindow(d, win);
    XSync(d, False);
    // From here the object owns window and connection, so the early return below cleans up through
    // the destructor, which skips whatever was not yet made.
    auto window = std::unique_ptr<KvX11Window>(new KvX11Window(d, parent, win, w, h, loop));
    window->registered = loop->registerEventHandler(window.get(), ConnectionNumber(d));
    if (!window->registered)
    {
        error = "the run loop took no event handler";
        return nullptr;
    }
    window->gc = XCreateGC(d, win, 0, nullptr);
    window->watchAncestors();
    // Asks the server for the starting state rather than waiting for a MapNotify.
    window->updateViewable();
    return window;
}

KvX11Window::KvX11Window(Display* d, unsigned long p, unsigned long w, int32_t wd, int32_t ht,
                         KvRunLoop* l)
    : display(d), parent(p), window(w), width(wd), height(ht), loop(l)
{
}

KvX11Window::~KvX11Window()
{
    // First, so the loop cannot call into an object that is being taken apart.
    if (registered) loop->unregisterEventHandler(this);
    if (image)
    {
        // XDestroyImage also frees the data it points to, so the pointer must be cleared before
        // the call.
        image->data = nullptr; // the frame's back buffer, not ours
        XDestroyImage(image);
    }
    if (stripImage)
    {
        stripImage->data = nullptr; // the strip vector's
        XDestroyImage(stripImage);
    }
    if (gc) XFreeGC(display, gc);
    for (Cursor c : cursors)
        if (c) XFreeCursor(display, c);
    XDestroyWindow(display, window);
    // True throws away the events still queued; nobody is left to handle them.
    XSync(display, True);
    XCloseDisplay(display);
}

void KvX11Window::setFrame(CFrame* frame)
{
    KvPlatformWindow::setFrame(frame);
    COffscreenContext* buffer = frame->getBackBuffer();
    // The image copies nothing: it points at the back buffer, and each later put sends what the
    // buffer holds then. The buffer must therefore keep its address and size as long as the image
    // is used.
    image = XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
                         reinterpret_cast<char*>(const_cast<uint8_t*>(buffer->pixels())),
                         unsigned(buffer->getWidth()), unsigned(buffer->getHeight()), 32,
                         buffer->stride());
    if (image)
    {
        // cairo's ARGB32 in memory order on this (little-endian) machine.
        image->byte_order = LSBFirst;
        image->red_mask = 0xFF0000;
        image->green_mask = 0xFF00;
        image->blue_mask = 0xFF;
    }
}

// Walks up from our window to just below the root, then selects map events on windows new to the
// chain and drops them on those that left it. If the chain A, F becomes A, G, then F is
// deselected, G selected and A left alone. Event masks are kept per client, so the host's own
// selection on these windows is not touched.
void KvX11Window::watchAncestors()
{
    std::vector<Window> chain;
    {
        ErrorTrap trap(display);
        Window at = window;
        for (;;)
        {
            Window root = 0, up = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            // A window that vanished during the walk ends it; the ancestors found so far are still
            // watched.
            if (!XQueryTree(display, at, &root, &up, &children, &count)) break;
            if (children) XFree(children);
            if (up == 0 || up == root) break;
            chain.push_back(up);
            at = up;
        }
        for (Window a : ancestors)
            if (std::find(chain.begin(), chain.end(), a) == chain.end())
                XSelectInput(display, a, NoEventMask);
        for (Window a : chain)
            if (std::find(ancestors.begin(), ancestors.end(), a) == ancestors.end())
                XSelectInput(display, a, StructureNotifyMask);
    }
    ancestors.assign(chain.begin(), chain.end());
}

void KvX11Window::updateViewable()
{
    // Mapped again, the server exposes the whole window: the next present draws the
    // damage kept meanwhile and puts the exposed parts, one redraw.
    XWindowAttributes attributes{};
    // IsViewable means that the window and all its ancestors are mapped, so one question about our
    // own window covers the whole chain.
    shown = XGetWindowAttributes(display, window, &attributes) != 0 &&
            attributes.map_state == IsViewable;
}

void KvX11Window::onRunLoopEvent(int)
{
    dispatchPending();
    present();
}

void KvX11Window::dispatchPending()
{
    // A handler may call update() and come back here. The events then stay queued for the outer
    // loop, so none is handled in the middle of another.
    if (dispatching) return;
    dispatching = true;
    // XPending reads what the connection has and reports what Xlib queued,
    // including events read while waiting for some other reply.
    while (XPending(display) > 0)
    {
        XEvent event;
        XNextEvent(display, &event);
        handle(event);
    }
    dispatching = false;
}

void KvX11Window::update()
{
    dispatchPending();
    present();
}

void KvX11Window::present()
{
    // Leaves before drawDamage, so damage and exposures both stay stored until the window can be
    // seen.
    if (!owner || !shown) return;
    owner->drawDamage(scratch);
    if (windowScale.isIdentity())
    {
        // Exposures join after the drawing, so exposed parts too are put from the fresh buffer.
        scratch.insert(scratch.end(), exposed.begin(), exposed.end());
        exposed.clear();
        put(scratch);
        return;
    }
    // Damage is in base pixels, exposures in window pixels.
    COffscreenContext* back = owner->getBackBuffer();
    const KvPixelsIn base{back->pixels(), back->getWidth(), back->getHeight(), back->stride()};
    // Each rectangle is turned into window pixels in place, so the exposures can be added to the
    // same list.
    for (CRect& r : scratch)
        r = scaler.takeDamage(base, r);
    scratch.insert(scratch.end(), exposed.begin(), exposed.end());
    exposed.clear();
    putScaled(scratch);
}

void KvX11Window::putScaled(const std::vector<CRect>& rects)
{
    if (!stripImage || rects.empty()) return;
    COffscreenContext* back = owner->getBackBuffer();
    const KvPixelsIn base{back->pixels(), back->getWidth(), back->getHeight(), back->stride()};
    // Four bytes a pixel over the full window width; must equal the line length given to
    // stripImage in setScale.
    const int32_t stride = windowScale.scaledWidth * 4;
    for (CRect r : rects)
    {
        r.bound(CRect(0, 0, windowScale.scaledWidth, windowScale.scaledHeight));
        if (windowScale.mode == 1)
        {
            CRect source;
            // Widening can push the rectangle past the window's edge, so it is clipped a second
            // time.
            r = kvWidenToMultiple(r, int32_t(windowScale.scale), source);
            r.bound(CRect(0, 0, windowScale.scaledWidth, windowScale.scaledHeight));
        }
        // Rows 10 to 150 go out as 10 to 74, 74 to 138 and 138 to 150.
        for (int32_t top = r.top; top < r.bottom; top += kStripRows)
        {
            const CRect part(r.left, top, r.right, std::min(r.bottom, top + kStripRows));
            const KvPixelsOut out{reinterpret_cast<uint8_t*>(strip.data()), stride, CPoint(0, top)};
            scaler.scaleRect(base, part, out);
            // Row top of the window lies in row 0 of the strip, hence source y 0, while x is the
            // same in both. XPutImage copies the pixels into the request, so the strip can be
            // refilled at once.
            XPutImage(display, window, gc, stripImage, part.left, 0, part.left, part.top,
                      unsigned(part.width()), unsigned(part.height()));
            ++putCount;
        }
    }
    XFlush(display);
}

// Does the allocating for a new scale and reports failure while the current scale is still set;
// setScale then only has to switch over.
bool KvX11Window::prepareScale(const KvWindowScale& s)
{
    if (s.scale <= 0 || s.scaledWidth <= 0 || s.scaledHeight <= 0) return false;
    if (s.isIdentity()) return true;
    if (!scaler.reserve(s)) return false;
    try
    {
        // Grows but never shrinks: a width of 1500 needs 1500 * 64 = 96000 pixels. Growing may
        // move the memory, so setScale has to rebuild stripImage before the next put.
        strip.resize(std::max(strip.size(), size_t(s.scaledWidth) * kStripRows));
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

void KvX11Window::setScale(const KvWindowScale& s)
{
    windowScale = s;
    scaler.set(s);
    if (stripImage)
    {
        stripImage->data = nullptr;
        XDestroyImage(stripImage);
        stripImage = nullptr;
    }
    // Without a strip of sufficient size no image is made, and putScaled then puts nothing.
    if (!s.isIdentity() && strip.size() >= size_t(s.scaledWidth) * kStripRows)
    {
        stripImage =
            XCreateImage(display, DefaultVisual(display, DefaultScreen(display)), 24, ZPixmap, 0,
                         reinterpret_cast<char*>(strip.data()), unsigned(s.scaledWidth),
                         unsigned(kStripRows), 32, s.scaledWidth * 4);
        if (stripImage)
        {
            stripImage->byte_order = LSBFirst;
            stripImage->red_mask = 0xFF0000;
            stripImage->green_mask = 0xFF00;
            stripImage->blue_mask = 0xFF;
        }
    }
    if (s.scaledWidth != width || s.scaledHeight != height)
    {
        width = s.scaledWidth;
        height = s.scaledHeight;
        XResizeWindow(display, window, unsigned(width), unsigned(height));
        XFlush(display);
    }
}

bool KvX11Window::getParentSize(int32_t& w, int32_t& h)
{
    Window root;
    int x, y;
    unsigned int pw = 0, ph = 0, border, depth;
    if (!XGetGeometry(display, parent, &root, &x, &y, &pw, &ph, &border, &depth)) return false;
    w = int32_t(pw);
    h = int32_t(ph);
    return true;
}

CPoint KvX11Window::toBase(int x, int y) const
{
    return kvWindowToBase(CPoint(x, y), windowScale.inverse);
}

void KvX11Window::put(const std::vector<CRect>& rects)
{
    if (!image || rects.empty()) return;
    owner->getBackBuffer()->pixels(); // flushes cairo's pending drawing
    for (CRect r : rects)
    {
        r.bound(CRect(0, 0, width, height));
        // A negative width or height would become a huge number in the unsigned casts below.
        if (r.isEmpty()) continue;
        XPutImage(display, window, gc, image, r.left, r.top, r.left, r.top, unsigned(r.width()),
                  unsigned(r.height()));
        ++putCount;
    }
    XFlush(display);
}

void KvX11Window::handle(XEvent& e)
{
    if (!owner) return;
    if (e.type == MapNotify || e.type == UnmapNotify || e.type == ReparentNotify)
    {
        // Ours or an ancestor's: a reparented window (a window manager's frame taken or
        // given back) changes the chain to watch.
        if (e.xany.window != window &&
            std::find(ancestors.begin(), ancestors.end(), e.xany.window) == ancestors.end())
            return;
        // Before updateViewable, so the new ancestors are already being watched when the state is
        // read.
        if (e.type == ReparentNotify) watchAncestors();
        updateViewable();
        return;
    }
    // Other structure events of the ancestors, such as moves and resizes, end here.
    if (e.xany.window != window) return;
    switch (e.type)
    {
    case Expose:
        // X gives a position and a size, CRect takes edges: x 10 with width 30 becomes 10 to 40.
        exposed.emplace_back(e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width,
                             e.xexpose.y + e.xexpose.height);
        break;
    case ButtonPress:
        handleButton(e, true);
        break;
    case ButtonRelease:
        handleButton(e, false);
        break;
    case MotionNotify:
    {
        // Only the latest of a run of moves matters; a move never jumps past a
        // press or release queued before it.
        XEvent next;
        while (XPending(display) > 0)
        {
            XPeekEvent(display, &next);
            // Peeking leaves the event queued, so a press behind the moves is handled next, in its
            // order.
            if (next.type != MotionNotify || next.xmotion.window != window) break;
            XNextEvent(display, &e);
        }
        trackPointer(e.xmotion.x, e.xmotion.y, e.xmotion.state);
        CPoint p = toBase(e.xmotion.x, e.xmotion.y);
        owner->onMouseMoved(p, kvX11HeldButtons(e.xmotion.state) | kvX11Modifiers(e.xmotion.state),
                            0);
        break;
    }
    case EnterNotify:
    {
        pointerOutside = false;
        trackPointer(e.xcrossing.x, e.xcrossing.y, e.xcrossing.state);
        CPoint p = toBase(e.xcrossing.x, e.xcrossing.y);
        owner->onMouseMoved(p, kvX11HeldButtons(e.xcrossing.state), 0);
        break;
    }
    case LeaveNotify:
    {
        // While a button is held the press keeps the pointer (implicit grab) and its
        // moves still come to us. Another client's grab takes them away.
        if (e.xcrossing.mode != NotifyNormal)
        {
            // The next question about the pointer goes to the server instead of the remembered
            // place.
            pointerTracked = false;
            break;
        }
        trackPointer(e.xcrossing.x, e.xcrossing.y, e.xcrossing.state);
        if (kvX11HeldButtons(e.xcrossing.state) != 0) break;
        pointerOutside = true;
        CPoint p = toBase(e.xcrossing.x, e.xcrossing.y);
        owner->onMouseExited(p, kvX11Modifiers(e.xcrossing.state));
        break;
    }
    case FocusIn:
        focusKnown = false;
        pointerStateStale = true;
        owner->onFocusChanged(true);
        break;
    case FocusOut:
        focusKnown = false;
        pointerStateStale = true;
        owner->onFocusChanged(false);
        break;
    case KeyPress:
        pointerStateStale = true;
        handleKey(e, true);
        break;
    case KeyRelease:
        pointerStateStale = true;
        handleKey(e, false);
        break;
    default:
        break;
    }
}

void KvX11Window::handleButton(XEvent& e, bool press)
{
    // The state is the one before this press or release.
    const unsigned int mask = e.xbutton.button >= 1 && e.xbutton.button <= 5
                                  ? (Button1Mask << (e.xbutton.button - 1))
                                  : 0;
    // Stores the state as it is after the event: a press of button 3 adds Button1Mask << 2, which
    // is Button3Mask, and its release takes it out.
    trackPointer(e.xbutton.x, e.xbutton.y,
                 press ? e.xbutton.state | mask : e.xbutton.state & ~mask);
    CPoint p = toBase(e.xbutton.x, e.xbutton.y);
    const int32_t modifiers = kvX11Modifiers(e.xbutton.state);
    int32_t axis = 0;
    float distance = 0;
    if (kvX11Wheel(e.xbutton.button, axis, distance))
    {
        // Each wheel notch comes as a press and a release; counting the press alone gives one
        // step.
        if (press) owner->onWheel(p, axis, distance, modifiers | kvX11HeldButtons(e.xbutton.state));
        return;
    }
    const int32_t bit = kvX11ButtonBit(e.xbutton.button);
    if (!bit) return;
    int32_t buttons = bit | modifiers;
    if (press)
    {
        // Compared in base pixels, so the permitted distance grows on screen with the zoom.
        if (doubleClick.press(uint32_t(e.xbutton.time), p.x, p.y, bit)) buttons |= kDoubleClick;
        owner->onMouseDown(p, buttons, 0);
    }
    else
        owner->onMouseUp(p, buttons, 0);
}

void KvX11Window::handleKey(XEvent& e, bool press)
{
    char text[16];
    KeySym sym = NoSymbol;
    XLookupString(&e.xkey, text, sizeof text, &sym, nullptr);
    VstKeyCode key{};
    // A lone modifier stops here, but the caller has already marked the pointer state stale, so
    // getMouseButtons will still see it.
    if (!kvX11KeyCode(sym, e.xkey.state, key)) return;
    if (press)
        owner->platformKeyDown(key);
    else
        owner->platformKeyUp(key);
}

void KvX11Window::setCursor(KvCursor c)
{
    const int i = static_cast<int>(c);
    // Made at first use and kept until the destructor frees it.
    if (!cursors[i]) cursors[i] = XCreateFontCursor(display, kCursorShapes[i]);
    cursor = c;
    XDefineCursor(display, window, cursors[i]);
    // At once: a wait cursor must show during the synchronous work that follows.
    XFlush(display);
}

void KvX11Window::trackPointer(int x, int y, unsigned int state)
{
    pointerTracked = true;
    pointerStateStale = false;
    pointerX = x;
    pointerY = y;
    pointerState = state;
}

// Costs a round trip and does not set pointerTracked, so an untracked pointer is asked for again
// each time.
bool KvX11Window::queryPointer()
{
    Window root, child;
    int rx, ry, x, y;
    unsigned int mask = 0;
    // False when the pointer is on another screen; the buttons and modifiers hold.
    const bool sameScreen = XQueryPointer(display, window, &root, &child, &rx, &ry, &x, &y, &mask);
    pointerX = x;
    pointerY = y;
    pointerState = mask;
    pointerStateStale = false;
    return sameScreen;
}

bool KvX11Window::getMouseLocation(CPoint& where)
{
    // The idle pass asks on every tick; a pointer that left us (and holds no button)
    // needs no round trip to the server until it comes back.
    if (pointerOutside) return false;
    if (!pointerTracked && !queryPointer()) return false;
    where = toBase(pointerX, pointerY);
    return true;
}

int32_t KvX11Window::getMouseButtons()
{
    // The result of the query is ignored, because the button mask is valid on another screen too.
    if (!pointerTracked || pointerStateStale) queryPointer();
    return kvX11HeldButtons(pointerState) | kvX11Modifiers(pointerState);
}

bool KvX11Window::hasFocus()
{
    if (!focusKnown)
    {
        Window focus;
        int revert;
        XGetInputFocus(display, &focus, &revert);
        // True for our window alone, not for a parent that holds the focus.
        focused = focus == window;
        focusKnown = true;
    }
    return focused;
}

void KvX11Window::takeFocus()
{
    focusKnown = false;
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XFlush(display);
}

bool KvX11Window::waitForEvents(int32_t timeoutMs)
{
    XFlush(display);
    // Events already read into Xlib's queue do not make the socket readable, so polling without
    // this check could sleep the whole timeout with work waiting.
    if (XPending(display) == 0)
    {
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        poll(&fd, 1, timeoutMs);
    }
    // The modal loop may run inside one of our own event handlers (a click that asks
    // a question): its events must still be handled.
    const bool outer = dispatching;
    // Lifts the guard for the nested drain. Inside a click outer is true and is put back
    // afterwards, so the interrupted loop is guarded again.
    dispatching = false;
    dispatchPending();
    dispatching = outer;
    present();
    return true;
}
