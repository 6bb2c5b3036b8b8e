#pragma once
// The GUI side of the test host, as a DAW embeds a plug-in's editor on Linux: a
// top-level X11 window as the parent, an IPlugFrame whose resizeView resizes it
// (answering onSize at once or later from its loop), and a real run loop polled
// on this thread. Screenshots of the parent window are written as PNG.
#include "tools/KvHostRunLoop.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct _XDisplay;

class KvEditorHost
{
public:
    struct Options
    {
        bool answerSizeLater = false; // onSize from the loop instead of inside resizeView
        bool refuseResize = false;    // resizeView answers kResultFalse and changes nothing
        bool offerRunLoop = true;     // some hosts (wrongly) offer none
        int x = 0;                    // where the parent window lies on the screen
        int y = 0;
    };

    KvEditorHost();
    explicit KvEditorHost(Options options);
    ~KvEditorHost();
    KvEditorHost(const KvEditorHost&) = delete;
    KvEditorHost& operator=(const KvEditorHost&) = delete;

    /// Connects to $DISPLAY and makes the parent window; false with a reason.
    bool open(std::string& error);
    /// createView("editor"), setFrame, attached on the parent; the result of attached.
    /// The parent window is named "pthost" once the view is in it.
    Steinberg::tresult attach(Steinberg::Vst::IEditController* controller, std::string& error);
    /// removed, setFrame(nullptr), release.
    void remove();
    /// Runs the loop (and the host's own X events) for ms milliseconds.
    void run(int ms);

    Steinberg::IPlugView* view() const { return plugView; }
    KvHostRunLoop& runLoop() { return loop; }
    unsigned long parentWindow() const { return parent; }
    /// Windows below the parent (the plug-in's, while it is attached).
    std::vector<unsigned long> childWindows();
    /// The parent window's pixels as 0x00RRGGBB, row by row.
    bool capture(std::vector<uint32_t>& rgb, int& width, int& height);
    bool screenshot(const std::string& pngPath);
    int resizeRequests() const;
    /// The parent window's size as the host last set it.
    int parentWidth() const { return width; }
    int parentHeight() const { return height; }
    /// Resizes the parent window as a user or the host itself would (no resizeView).
    void resizeParent(int width, int height);
    /// Publishes a work area on the root window as a window manager does
    /// (_NET_WORKAREA for one desktop, _NET_CURRENT_DESKTOP 0).
    bool publishWorkArea(long x, long y, long width, long height);
    /// A window's size as the X server has it; false when it does not exist.
    bool windowSize(unsigned long window, int& width, int& height);
    /// Puts the parent into a new top-level window of 2560 x 1600 (the one before is
    /// destroyed), as a window manager frames a window or a DAW's plug-in window holds
    /// its embedding widget.
    bool frameParent();
    /// Maps or unmaps the outermost window (the frame, when there is one), as a host
    /// shows and hides its plug-in window.
    void setShown(bool shown);

private:
    class Frame;
    void pumpHostEvents();

    Options options;
    _XDisplay* display = nullptr;
    unsigned long parent = 0;
    unsigned long shell = 0;
    int width = 0;
    int height = 0;
    KvHostRunLoop loop;
    std::unique_ptr<Frame> frame;
    Steinberg::IPlugView* plugView = nullptr;
};

/// Writes 0x00RRGGBB pixels as an RGB PNG.
bool kvWriteRgbPng(const std::string& path, const std::vector<uint32_t>& rgb, int width,
                   int height);
