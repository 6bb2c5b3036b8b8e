#pragma once
// The window of a frame without a display: updates draw into the frame's back
// buffer only. Pointer position, buttons and focus are whatever the test sets;
// every cursor change is recorded.

#include "gui/base/KvPlatformWindow.h"

#include <vector>

class KvHeadlessWindow : public KvPlatformWindow
{
public:
    void update() override;
    void setCursor(KvCursor cursor) override { cursors.push_back(cursor); }
    bool getMouseLocation(CPoint& where) override;
    int32_t getMouseButtons() override { return buttons; }
    bool hasFocus() override { return focused; }
    void takeFocus() override { focused = true; }

    std::vector<KvCursor> cursors;
    /// Rectangles drawn by the updates so far.
    std::vector<CRect> painted;
    CPoint mouse;
    bool mouseKnown = false;
    int32_t buttons = 0;
    bool focused = true;
};
