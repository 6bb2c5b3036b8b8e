#pragma once
// The window of a frame without a display: updates draw into the frame's back
// buffer only. Pointer position, buttons and focus are whatever the test sets;
// every cursor change is recorded. At a zoom it also keeps the scaled image the
// window would show, repainted only where damaged.

#include "gui/base/KvPlatformWindow.h"

#include <vector>

class KvHeadlessWindow : public KvPlatformWindow
{
public:
    void update() override;
    void setCursor(KvCursor cursor) override { cursors.push_back(cursor); }
    /// The test's pointer, divided back to base pixels when zoomed.
    bool getMouseLocation(CPoint& where) override;
    int32_t getMouseButtons() override { return buttons; }
    bool hasFocus() override { return focused; }
    void takeFocus() override { focused = true; }
    bool prepareScale(const KvWindowScale& scale) override;
    void setScale(const KvWindowScale& scale) override;
    bool getParentSize(int32_t& width, int32_t& height) override;

    std::vector<KvCursor> cursors;
    /// Rectangles drawn by the updates so far (base pixels).
    std::vector<CRect> painted;
    /// At a zoom: window rectangles repainted so far, and the window's image
    /// (scaledWidth x scaledHeight, bytes B, G, R, A).
    std::vector<CRect> paintedWindow;
    std::vector<uint32_t> scaled;
    KvWindowScaler scaler;
    CPoint mouse; // window pixels
    bool mouseKnown = false;
    int mouseQueries = 0;
    int32_t buttons = 0;
    bool focused = true;
    /// The host window's size for getParentSize; unknown while width is 0.
    int32_t parentWidth = 0;
    int32_t parentHeight = 0;
    int parentQueries = 0;
};
