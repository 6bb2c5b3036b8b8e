#pragma once
// What a frame needs of the editor that owns it: gestures for controls' tags and
// a first look at keys (zoom keys and the like) before the frame's own handling.

#include "core/plugin/KvVst2.h"

#include <cstdint>

class KvFrameEditor
{
public:
    virtual ~KvFrameEditor() = default;
    virtual void beginEdit(int32_t tag) { (void)tag; }
    virtual void endEdit(int32_t tag) { (void)tag; }
    /// Keys from the window, the same as those the host passes to the view; true when
    /// used. An editor that does not use a key hands it to the frame.
    virtual bool onKeyDown(VstKeyCode& key) = 0;
    virtual bool onKeyUp(VstKeyCode& key) = 0;
};
