#pragma once
// The frame's window on X11: a child of the host's window on a display connection
// of our own, driven by the host's run loop (no thread of ours, no XInitThreads).
// Events are read when the loop reports the connection readable, and Xlib's queue
// is drained after every call that may have read from the connection. Damaged
// parts of the frame's back buffer are put on the window with XPutImage.
// While the window cannot be seen (it or a window it lies in is unmapped, as when a
// host hides its plug-in window) nothing is drawn or put: the damage waits in the
// frame, and the exposures of the next map show it in one redraw.

#include "core/plugin/KvRunLoop.h"
#include "gui/base/KvPlatformWindow.h"
#include "gui/base/KvX11Input.h"

#include <memory>
#include <string>
#include <vector>

struct _XDisplay;
struct _XImage;
struct _XGC;
union _XEvent;

class KvX11Window : public KvPlatformWindow, private KvRunLoopEventHandler
{
public:
    /// A child window of parent (an X window id) of width x height; null with a reason
    /// in error when there is no display, no parent or no 24-bit true-colour visual.
    static std::unique_ptr<KvX11Window> create(unsigned long parent, int32_t width, int32_t height,
                                               KvRunLoop* loop, std::string& error);
    /// Unregisters from the run loop, destroys the window, closes the connection.
    ~KvX11Window() override;

    void setFrame(CFrame* frame) override;
    void invalidate() override {}
    void update() override;
    void setCursor(KvCursor cursor) override;
    bool getMouseLocation(CPoint& where) override;
    int32_t getMouseButtons() override;
    bool hasFocus() override;
    void takeFocus() override;
    /// At a zoom the damaged parts are scaled in strips of rows and put from there,
    /// so the window costs a strip of memory, not a second image of its size.
    bool prepareScale(const KvWindowScale& scale) override;
    void setScale(const KvWindowScale& scale) override;
    /// The host's window size (XGetGeometry of the parent).
    bool getParentSize(int32_t& width, int32_t& height) override;
    bool waitForEvents(int32_t timeoutMs) override;

    unsigned long windowId() const { return window; }
    /// Whether the window is viewable, as its own and its ancestors' map events tell.
    bool viewable() const { return shown; }
    /// XPutImage requests sent so far.
    uint64_t imagesPut() const { return putCount; }
    /// Handles every event Xlib has read or can read now.
    void dispatchPending();

private:
    KvX11Window(_XDisplay* display, unsigned long parent, unsigned long window, int32_t width,
                int32_t height, KvRunLoop* loop);
    void onRunLoopEvent(int fd) override;
    void handle(_XEvent& event);
    void handleButton(_XEvent& event, bool press);
    void handleKey(_XEvent& event, bool press);
    void put(const std::vector<CRect>& rects);
    void putScaled(const std::vector<CRect>& windowRects);
    CPoint toBase(int x, int y) const;
    void present();
    /// Watches the map state of every window between ours and the root.
    void watchAncestors();
    void updateViewable();

    _XDisplay* display;
    unsigned long parent;
    unsigned long window;
    int32_t width;
    int32_t height;
    KvRunLoop* loop;
    bool registered = false;
    bool dispatching = false;
    void trackPointer(int x, int y, unsigned int state);
    bool queryPointer();

    /// The pointer as the window's own events last showed it, so the idle pass needs
    /// no round trip per tick. Not tracked before the first pointer event and while
    /// another client grabs the pointer: then the server is asked.
    bool pointerTracked = false;
    /// Set by a plain leave, cleared by an enter: where the pointer is not asked.
    bool pointerOutside = false;
    /// Key and focus events can change the modifiers without a pointer event.
    bool pointerStateStale = true;
    int pointerX = 0;
    int pointerY = 0;
    unsigned int pointerState = 0;
    /// Asked once after each focus event; focus reaches or leaves us only with one.
    bool focusKnown = false;
    bool focused = false;
    _XGC* gc = nullptr;
    _XImage* image = nullptr;
    // The strip the scaled rows are made in, and an image over it.
    std::vector<uint32_t> strip;
    KvWindowScaler scaler;
    _XImage* stripImage = nullptr;
    unsigned long cursors[4] = {0, 0, 0, 0};
    KvCursor cursor = KvCursor::Default;
    KvDoubleClick doubleClick;
    std::vector<CRect> exposed;
    /// The windows between ours and the root whose map events we select.
    std::vector<unsigned long> ancestors;
    bool shown = false;
    uint64_t putCount = 0;
    std::vector<CRect> scratch;
};
