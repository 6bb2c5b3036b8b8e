#pragma once
// The frame's window: headless (an image only) or an X11 child window of the
// host's. The frame draws its damaged part into its back buffer; the window shows
// that part.

#include "gui/base/CGeometry.h"
#include "gui/base/KvMouse.h"
#include "gui/base/KvScaler.h"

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
    /// Waits up to timeoutMs for input to this window, handles what came and shows
    /// the damage (a modal loop of our own); false when the window cannot wait.
    virtual bool waitForEvents(int32_t timeoutMs)
    {
        (void)timeoutMs;
        return false;
    }

    /// @name Zoom: the window shows the frame's base image at a scale
    /// Makes what showing at scale needs; false (nothing changed) when it cannot.
    virtual bool prepareScale(const KvWindowScale& scale) { return scale.scale > 0; }
    /// Shows the base image at scale from now on (prepared first); the window takes
    /// the scaled size. The caller damages the frame.
    virtual void setScale(const KvWindowScale& scale) { windowScale = scale; }
    const KvWindowScale& getScale() const { return windowScale; }
    /// The size of the host's window this one lives in; false when unknown.
    virtual bool getParentSize(int32_t& width, int32_t& height)
    {
        (void)width;
        (void)height;
        return false;
    }

protected:
    CFrame* owner = nullptr;
    KvWindowScale windowScale;
};
