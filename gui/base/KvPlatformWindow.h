#pragma once
// The frame's window: headless (an image only) or an X11 child window of the
// host's. The frame draws its damaged part into its back buffer; the window shows
// that part.

#include "gui/base/CGeometry.h"
#include "gui/base/KvMouse.h"

#include <cstdint>

class CFrame;

class KvPlatformWindow
{
public:
    virtual ~KvPlatformWindow() = default;
    /// Called once by the frame that took the window.
    virtual void setFrame(CFrame* frame) { owner = frame; }
    /// Some part was damaged; the window shows it no later than its next update.
    virtual void invalidate() {}
    /// Draws the frame's damage into the back buffer and shows it now.
    virtual void update() = 0;
    virtual void setCursor(KvCursor cursor) = 0;
    /// Pointer position in frame coordinates; false when unknown.
    virtual bool getMouseLocation(CPoint& where) = 0;
    /// Buttons and modifier bits held now.
    virtual int32_t getMouseButtons() = 0;
    virtual bool hasFocus() = 0;
    virtual void takeFocus() {}

protected:
    CFrame* owner = nullptr;
};
