/*
 * Builds a small fixed frame of pad, label and gradient image, and records the input and timer
 * ticks that reach it. An editor created inside the plugin adds itself to a static list, where a
 * test finds it. Its size is read from two statics at construction, so a test sets them before the
 * plugin makes its editor. Derived editors call the base buildFrame first, since it sets the
 * default font their own views use, and then add those views.
 */
#pragma once
// An editor of test controls, installed through the core's editor factory: what a
// DAW shows when it attaches the view. Its pad records every input with point,
// button word and pointer index; each editor counts its own ticks.
#include "core/client/KvUniClient.h"
#include "gui/KvFrame.h"
#include "gui/KvGuiEditor.h"
#include "gui/KvImage.h"
#include "gui/KvLabel.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/CFontDesc.h"

#include <functional>
#include <string>
#include <vector>

// Fields an event lacks are zero: only the wheel sets distance, only key events fill key, and
// those have no point, buttons or index.
struct KvInputRecord
{
    std::string what; // down, up, move, wheel, key, keyup
    int32_t x, y, buttons, index;
    float distance;
    VstKeyCode key;
};

class KvRecordingPad : public KvControl
{
public:
    KvRecordingPad(const CRect& r, KvFrame* f, CColor colour)
        : KvControl(r, nullptr, 1, f), colour(colour)
    {
    }
    void draw(CDrawContext* c) override
    {
        c->setFillColor(colour);
        c->drawRect(size, KvDrawStyle::Filled);
        c->setFrameColor(kWhiteCColor);
        c->drawRect(size, KvDrawStyle::Stroked);
        c->setFont(getFont(), 18);
        c->setFontColor(kWhiteCColor);
        c->drawString("press, drag, wheel, keys", size, kCenterText);
    }
    int32_t onMouseDown(CPoint& p, int32_t b, int32_t i) override
    {
        log.push_back({"down", p.x, p.y, b, i, 0, {}});
        return kMouseHandled;
    }
    int32_t onMouseUp(CPoint& p, int32_t b, int32_t i) override
    {
        log.push_back({"up", p.x, p.y, b, i, 0, {}});
        return kMouseHandled;
    }
    int32_t onMouseMoved(CPoint& p, int32_t b, int32_t i) override
    {
        log.push_back({"move", p.x, p.y, b, i, 0, {}});
        return kMouseHandled;
    }
    bool onWheel(const CPoint& p, float d, int32_t b) override
    {
        log.push_back({"wheel", p.x, p.y, b, 0, d, {}});
        return true;
    }
    int32_t onKeyDown(VstKeyCode& k) override
    {
        log.push_back({"key", 0, 0, 0, 0, 0, k});
        return 1;
    }
    int32_t onKeyUp(VstKeyCode& k) override
    {
        log.push_back({"keyup", 0, 0, 0, 0, 0, k});
        return 1;
    }
    std::vector<KvInputRecord> log;
    CColor colour;
};

class KvTestEditor : public KvGuiEditor
{
public:
    static inline int32_t width = 2048;
    static inline int32_t height = 1440;
    static inline std::vector<KvTestEditor*> made;

    explicit KvTestEditor(AudioEffect* effect) : KvGuiEditor(effect, width, height)
    {
        // Registered before a derived constructor has run, so the pointer is to be used only once
        // creation is complete. The destructor takes it out again, which keeps back() the newest
        // living editor.
        made.push_back(this);
    }
    ~KvTestEditor() override { std::erase(made, this); }

    bool onTimer(KvGuiTimer* t) override
    {
        // A tick on a closed editor is neither counted nor passed to onTick, but the base class
        // still gets it.
        if (isOpen())
        {
            ++ticks;
            if (onTick) onTick();
        }
        return KvGuiEditor::onTimer(t);
    }

    void buildFrame(KvFrame* f) override
    {
        CFontDesc* font = new CFontDesc("KorvaneFont DemiBold");
        f->setDefaultFont(font);
        // Drops the creator's reference; the frame holds the font from here on, and the label
        // below fetches it from there.
        font->forget();
        f->setBackgroundColor(CColor{0x25, 0x21, 0x29, 255});
        // Keeps pad and label inside a narrow frame: at 400 px wide the pad ends at 380, at 1024
        // it ends at 500.
        const int32_t w = f->getViewSize().width();
        pad = new KvRecordingPad(CRect(100, 100, std::min(w - 20, 500), 300), f,
                                 CColor{0x3A, 0x34, 0x8E, 255});
        f->addView(pad);
        // Key events go to the focus view, so the pad logs keys without being clicked first.
        f->setFocusView(pad);
        f->addView(new KvLabel(CRect(20, 20, std::min(w - 20, 600), 70), nullptr, 2, f,
                               "Parvatone2 \xE2\x80\x94 test frame", f->getDefaultFont(), 32,
                               CColor{0xE9, 0xDF, 0xF9, 255}, 0, kLeftText));
        CBitmap* gradient = new CBitmap(256, 40);
        int32_t stride;
        uint8_t* p = gradient->lockPixels(stride);
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 256; ++x)
            {
                uint8_t* px = p + y * stride + x * 4;
                // Bytes are blue, green, red, alpha. Blue falls as red rises from left to right,
                // so a swapped channel order shows in a screenshot; green reaches 39 * 6 = 234 and
                // still fits a byte.
                px[0] = uint8_t(255 - x), px[1] = uint8_t(y * 6), px[2] = uint8_t(x), px[3] = 255;
            }
        gradient->unlockPixels();
        auto* image = new KvImage(CRect(100, 320, 356, 360), nullptr, 3, f, gradient);
        gradient->forget();
        f->addView(image);
    }

    KvRecordingPad* pad = nullptr;
    int ticks = 0;
    /// Runs at every tick before the frame's idle pass, as a view's own timer work.
    std::function<void()> onTick;
};

inline AEffEditor* kvMakeTestEditor(KvUniClient* client)
{
    return new KvTestEditor(client);
}
