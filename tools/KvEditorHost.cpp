/*
 * Hosts a plug-in editor in an X11 window and lets a test drive it. open() makes the connection
 * and the parent window, attach() puts the controller's view into it, and run() then alternates
 * between the run loop, postponed onSize answers and draining X events. The view talks back
 * through Frame, which resizes the parent and hands out the run loop. width and height hold the
 * size last set here, and capture() relies on them. Call remove() before another attach(), which
 * overwrites plugView.
 */
#include "tools/KvEditorHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstring>

using namespace Steinberg;

// The view's way back to its host. The host owns it, so the reference counts are constant and
// release() destroys nothing.
class KvEditorHost::Frame final : public IPlugFrame
{
public:
    explicit Frame(KvEditorHost& host) : host(host) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IPlugFrame)
        QUERY_INTERFACE(iid, obj, IPlugFrame::iid, IPlugFrame)
        if (host.options.offerRunLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid))
            return host.loop.queryInterface(iid, obj);
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        if (!view || !size) return kInvalidArgument;
        // Counted before the refusal, so resizeRequests() includes refused requests.
        ++requests;
        if (host.options.refuseResize) return kResultFalse;
        XResizeWindow(host.display, host.parent, unsigned(size->getWidth()),
                      unsigned(size->getHeight()));
        XSync(host.display, False);
        host.width = size->getWidth();
        host.height = size->getHeight();
        if (host.options.answerSizeLater)
        {
            // Copied, because the view's rectangle may be gone by the time deliver() runs. A
            // second request before then replaces the first, so only the last size is answered.
            pending = *size;
            hasPending = true;
        }
        else
            view->onSize(size);
        return kResultOk;
    }
    void deliver(IPlugView* view)
    {
        if (!hasPending || !view) return;
        // Cleared before the call: a view that asks for another size inside onSize sets it again,
        // and that request waits for the next pass.
        hasPending = false;
        view->onSize(&pending);
    }

    KvEditorHost& host;
    ViewRect pending;
    bool hasPending = false;
    int requests = 0;
};

KvEditorHost::KvEditorHost() : KvEditorHost(Options{}) {}

KvEditorHost::KvEditorHost(Options o) : options(o), frame(std::make_unique<Frame>(*this)) {}

// The view goes first, while its parent window and run loop still exist; then handlers it left
// registered are released. The parent is destroyed before the shell, because destroying the shell
// would take the parent inside it along and leave a stale ID.
KvEditorHost::~KvEditorHost()
{
    remove();
    loop.clear();
    if (display)
    {
        XDestroyWindow(display, parent);
        if (shell) XDestroyWindow(display, shell);
        XCloseDisplay(display);
    }
}

bool KvEditorHost::open(std::string& error)
{
    display = XOpenDisplay(nullptr);
    if (!display)
    {
        error = "no X display (is DISPLAY set?)";
        return false;
    }
    width = 640;
    height = 480;
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(display, DefaultScreen(display));
    attrs.event_mask = StructureNotifyMask | ExposureMask;
    parent = XCreateWindow(display, DefaultRootWindow(display), options.x, options.y,
                           unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWBackPixel | CWEventMask, &attrs);
    XMapWindow(display, parent);
    // Makes the server create the window before its ID goes to a view that may use another
    // connection.
    XSync(display, False);
    return true;
}

tresult KvEditorHost::attach(Vst::IEditController* controller, std::string& error)
{
    if (!display || !controller)
    {
        error = "no display or controller";
        return kInvalidArgument;
    }
    plugView = controller->createView(Vst::ViewType::kEditor);
    if (!plugView)
    {
        error = "the controller made no view";
        return kResultFalse;
    }
    // From here on a view that fails stays in plugView until remove() or the destructor releases
    // it.
    if (plugView->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID) != kResultTrue)
    {
        error = "the view does not embed in X11";
        return kResultFalse;
    }
    // Set before attached(), so the view can already ask the frame for the run loop or a new size
    // while it attaches.
    plugView->setFrame(frame.get());
    ViewRect size;
    if (plugView->getSize(&size) == kResultOk)
    {
        XResizeWindow(display, parent, unsigned(size.getWidth()), unsigned(size.getHeight()));
        width = size.getWidth();
        height = size.getHeight();
        XSync(display, False);
    }
    tresult r = plugView->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID);
    if (r != kResultOk)
        error = "attached answered " + std::to_string(r);
    else
    {
        // Named only now: scripts that wait for the window by its name find the view in it,
        // however long a loaded machine took to attach it.
        XStoreName(display, parent, "pthost");
        XSync(display, False);
    }
    return r;
}

// Does nothing without a view, so the destructor can call it after an explicit remove(). The frame
// is withdrawn only after removed(), so the view can still reach the run loop there to unregister
// its handlers.
void KvEditorHost::remove()
{
    if (!plugView) return;
    plugView->removed();
    plugView->setFrame(nullptr);
    plugView->release();
    plugView = nullptr;
    if (display) XSync(display, False);
}

// Takes events off the queue and drops them; otherwise those selected in open() would pile up.
void KvEditorHost::pumpHostEvents()
{
    while (display && XPending(display) > 0)
    {
        XEvent e;
        XNextEvent(display, &e);
    }
}

void KvEditorHost::run(int ms)
{
    // Each pass sleeps until the next timer or event; a resize asked for in a pass is
    // answered after it, as a DAW answers from its next loop pass.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (true)
    {
        // Rounded up, so 0.4 ms left still counts as 1 and the loop does not stop early. With ms
        // at 0 or below, no pass is made.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) break;
        // Waits on the handlers' descriptors, not on this display connection, so the host's own
        // events are drained after the pass instead of waking it.
        loop.runOnce(int(left));
        frame->deliver(plugView);
        pumpHostEvents();
    }
}

std::vector<unsigned long> KvEditorHost::childWindows()
{
    std::vector<unsigned long> out;
    Window root, par, *children = nullptr;
    unsigned int n = 0;
    if (display && XQueryTree(display, parent, &root, &par, &children, &n))
    {
        // Xlib allocates children and leaves it null when there are none; out is then empty.
        out.assign(children, children + n);
        if (children) XFree(children);
    }
    return out;
}

bool KvEditorHost::capture(std::vector<uint32_t>& rgb, int& w, int& h)
{
    if (!display) return false;
    XSync(display, False);
    // XGetImage needs the parent mapped and within the screen; otherwise the server answers with a
    // BadMatch error.
    XImage* image =
        XGetImage(display, parent, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    if (!image) return false;
    w = width;
    h = height;
    rgb.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            rgb[size_t(y) * size_t(w) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
}

bool KvEditorHost::screenshot(const std::string& path)
{
    std::vector<uint32_t> rgb;
    int w = 0, h = 0;
    return capture(rgb, w, h) && kvWriteRgbPng(path, rgb, w, h);
}

void KvEditorHost::resizeParent(int w, int h)
{
    if (!display) return;
    XResizeWindow(display, parent, unsigned(w), unsigned(h));
    XSync(display, False);
    width = w;
    height = h;
}

bool KvEditorHost::frameParent()
{
    if (!display) return false;
    XSetWindowAttributes attrs{};
    attrs.background_pixel = BlackPixel(display, DefaultScreen(display));
    const Window made =
        XCreateWindow(display, DefaultRootWindow(display), 0, 0, 2560, 1600, 0, CopyFromParent,
                      InputOutput, CopyFromParent, CWBackPixel, &attrs);
    XMapWindow(display, made);
    // The parent leaves the old shell before that is destroyed; the other way round it would be
    // destroyed with it.
    XReparentWindow(display, parent, made, 0, 0);
    // A framed window moved to a new frame leaves the old one empty.
    if (shell) XDestroyWindow(display, shell);
    shell = made;
    XSync(display, False);
    return true;
}

void KvEditorHost::setShown(bool shown)
{
    if (!display) return;
    const Window outer = shell ? shell : parent;
    if (shown)
        XMapWindow(display, outer);
    else
        XUnmapWindow(display, outer);
    XSync(display, False);
}

bool KvEditorHost::publishWorkArea(long x, long y, long w, long h)
{
    if (!display) return false;
    const Window root = DefaultRootWindow(display);
    // For format 32 Xlib reads an array of long, even where long has 64 bits, so a 32-bit type
    // would not do here.
    long area[4] = {x, y, w, h};
    long desktop = 0;
    XChangeProperty(display, root, XInternAtom(display, "_NET_WORKAREA", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(area), 4);
    XChangeProperty(display, root, XInternAtom(display, "_NET_CURRENT_DESKTOP", False), XA_CARDINAL,
                    32, PropModeReplace, reinterpret_cast<unsigned char*>(&desktop), 1);
    XSync(display, False);
    return true;
}

bool KvEditorHost::windowSize(unsigned long window, int& w, int& h)
{
    if (!display) return false;
    XSync(display, False);
    Window root;
    int x, y;
    unsigned int ww = 0, hh = 0, border, depth;
    if (!XGetGeometry(display, window, &root, &x, &y, &ww, &hh, &border, &depth)) return false;
    w = int(ww);
    h = int(hh);
    return true;
}

int KvEditorHost::resizeRequests() const
{
    return frame->requests;
}

bool kvWriteRgbPng(const std::string& path, const std::vector<uint32_t>& rgb, int w, int h)
{
    if (w <= 0 || h <= 0 || rgb.size() < size_t(w) * size_t(h)) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // Declared before setjmp, so a longjmp from libpng does not skip its destructor.
    std::vector<png_byte> row(size_t(w) * 3);
    // On a libpng error control comes back here with a non-zero value, skips the block and reaches
    // the cleanup with ok still false. What was written so far stays on disk.
    if (png && info && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                uint32_t p = rgb[size_t(y) * size_t(w) + size_t(x)];
                // 0x00FF8040 becomes the bytes 255, 128 and 64; each cast keeps the low 8 bits.
                row[size_t(x) * 3 + 0] = png_byte(p >> 16);
                row[size_t(x) * 3 + 1] = png_byte(p >> 8);
                row[size_t(x) * 3 + 2] = png_byte(p);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    std::fclose(f);
    return ok;
}
