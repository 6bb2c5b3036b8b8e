#pragma once
// What the product controls' tests share: a listener that behaves as an owning view
// does (it opens and closes the host gesture for the control's tag), an editor that
// records the host gestures, and synthetic strips of one flat colour per frame.

#include "gui/base/CBitmap.h"
#include "gui/base/CControl.h"
#include "gui/base/KvFrameEditor.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

/// Host gestures per tag, as the frame's editor hears them.
class KvRecordingHost : public KvFrameEditor
{
public:
    void beginEdit(int32_t tag) override { ++begins[tag], log.push_back("host begin"); }
    void endEdit(int32_t tag) override { ++ends[tag], log.push_back("host end"); }
    bool onKeyDown(VstKeyCode&) override { return false; }
    bool onKeyUp(VstKeyCode&) override { return false; }
    std::map<int32_t, int> begins, ends;
    std::vector<std::string> log;
};

/// The owning view: every bracket it hears opens or closes the host gesture.
class KvViewListener : public CControlListener
{
public:
    explicit KvViewListener(KvRecordingHost* h = nullptr) : host(h) {}
    void valueChanged(CControl* c) override
    {
        ++changes;
        values.push_back(c->getValue());
    }
    void controlBeginEdit(CControl* c) override
    {
        ++begins;
        if (host) host->beginEdit(c->getTag());
    }
    void controlEndEdit(CControl* c) override
    {
        ++ends;
        if (host) host->endEdit(c->getTag());
    }
    void clear()
    {
        begins = ends = changes = 0;
        values.clear();
    }
    KvRecordingHost* host;
    int begins = 0, ends = 0, changes = 0;
    std::vector<float> values;
};

/// A strip of frames (vertical, or horizontal when across), frame i filled with
/// colours[i].
inline CBitmap* kvFlatFrames(int32_t width, int32_t height, const std::vector<CColor>& colours,
                             bool across = false)
{
    const int32_t n = int32_t(colours.size());
    auto* bm = new CBitmap(across ? width * n : width, across ? height : height * n);
    int32_t stride;
    uint8_t* px = bm->lockPixels(stride);
    for (int32_t y = 0; y < bm->getHeight(); ++y)
        for (int32_t x = 0; x < bm->getWidth(); ++x)
        {
            const CColor& c = colours[size_t(across ? x / width : y / height)];
            uint8_t* p = px + y * stride + x * 4;
            p[0] = c.blue, p[1] = c.green, p[2] = c.red, p[3] = 255;
        }
    bm->unlockPixels();
    return bm;
}

/// 0xAARRGGBB of an opaque colour.
inline uint32_t kvArgb(const CColor& c)
{
    return 0xFF000000u | uint32_t(c.red) << 16 | uint32_t(c.green) << 8 | uint32_t(c.blue);
}
