#pragma once
// An editor that draws: the core's editor seam on top of a KvFrame in an X11 child
// window of the host's (or a headless window in tests), ticked by a KvGuiTimer on
// the host's run loop. Subclasses build their views in buildFrame.

#include "core/plugin/AEffEditor.h"
#include "gui/KvGuiTimer.h"
#include "gui/base/KvFrameEditor.h"

#include <cstdint>
#include <memory>

class AudioEffect;
class KvFrame;
class KvPlatformWindow;

class KvGuiEditor : public AEffEditor, public KvFrameEditor, public KvTimerReceiver
{
public:
    static constexpr int32_t kTickMs = 25;

    KvGuiEditor(AudioEffect* effect, int32_t width, int32_t height);
    ~KvGuiEditor() override;

    /// @name AEffEditor
    AudioEffect* getEffect() override { return effect; }
    bool getRect(ERect** rect) override;
    /// parent is the host's X11 window id; needs the run loop handed over first.
    bool open(void* parent) override;
    void close() override;
    bool isOpen() override { return frame != nullptr; }
    void idle() override;
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;
    void setRunLoop(KvRunLoop* loop) override;
    void stopTimer() override { timer.stop(); }

    /// Opens on a window made by the caller (tests: a headless one).
    bool openWith(std::unique_ptr<KvPlatformWindow> window);
    KvFrame* getFrame() const { return frame; }
    KvGuiTimer& getTimer() { return timer; }

    /// @name KvFrameEditor: gestures reach the host through the core
    void beginEdit(int32_t tag) override;
    void endEdit(int32_t tag) override;

    /// One tick: the frame's idle pass; skipped while an earlier tick still runs
    /// (a modal loop inside a handler pumping the run loop).
    bool onTimer(KvGuiTimer* timer) override;

protected:
    /// Adds the views to a fresh frame.
    virtual void buildFrame(KvFrame* frame) = 0;

    AudioEffect* effect;
    KvRunLoop* runLoop = nullptr;
    KvFrame* frame = nullptr;
    KvGuiTimer timer;
    ERect rect;
    bool ticking = false;
};
