#pragma once
// An editor that draws: the core's editor seam on top of a KvFrame in an X11 child
// window of the host's (or a headless window in tests), ticked by a KvGuiTimer on
// the host's run loop. Subclasses build their views in buildFrame. An editor that
// calls initZoom in its constructor is zoomable: its views stay at the base size and
// the window shows them scaled (KvZoom.h).

#include "core/plugin/AEffEditor.h"
#include "gui/KvGuiTimer.h"
#include "gui/KvZoom.h"
#include "gui/base/KvFrameEditor.h"
#include "platform/KvFileDialog.h"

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
    /// In a zoomable editor Ctrl (or Command) with keypad plus or minus steps the
    /// zoom, with 0 returns to 100 %; other keys go to the frame.
    bool onKeyDown(VstKeyCode& key) override;
    bool onKeyUp(VstKeyCode& key) override;
    void setZoom(float userFactor) override { setZoom(userFactor, false); }
    void setRunLoop(KvRunLoop* loop) override;
    void stopTimer() override { timer.stop(); }
    /// While open: a file dialog runs as its own process, answered from the tick.
    KvDialogSlot* dialogSlot() override { return frame ? &dialogs : nullptr; }

    /// Opens on a window made by the caller (tests: a headless one).
    bool openWith(std::unique_ptr<KvPlatformWindow> window);
    KvFrame* getFrame() const { return frame; }
    KvGuiTimer& getTimer() { return timer; }

    /// @name Zoom
    /// Applies a user factor: the editor's rectangle takes the scaled size, the host is
    /// asked for it (a host that refuses leaves the editor at 100 %), then the window
    /// follows. Unless forced, a window that would not fit the screen is refused. False
    /// when nothing changed: no zoom, a factor outside 0.25..2.0, too large, or no
    /// memory for the window's scaling.
    bool setZoom(float userFactor, bool force);
    const KvEditorZoom& getZoom() const { return zoom; }
    /// The zoom keys alone; true when key is one of them (even at the end of the list).
    bool onZoomKey(const VstKeyCode& key);
    /// Host kind 2 sizes its window itself: at the first paint the editor takes the
    /// factor nearest to the host window's width once.
    void setAdoptHostSizeOnce(bool adopt) { zoom.setAdoptHostSizeOnce(adopt); }

    /// @name KvFrameEditor: gestures reach the host through the core
    void beginEdit(int32_t tag) override;
    void endEdit(int32_t tag) override;

    /// One tick: the frame's idle pass; skipped while an earlier tick still runs
    /// (a modal loop inside a handler pumping the run loop).
    bool onTimer(KvGuiTimer* timer) override;

protected:
    /// Adds the views to a fresh frame.
    virtual void buildFrame(KvFrame* frame) = 0;
    /// Makes the editor zoomable with views laid out at width x height (from the
    /// constructor, before the host reads the size). The screen is read here, once, and
    /// the zoom sees its full-screen client size (kvFullScreenClient).
    void initZoom(int32_t baseWidth, int32_t baseHeight);
    void initZoom(int32_t baseWidth, int32_t baseHeight, const KvScreenSize& screen);
    void adoptHostSize();
    /// Hands on the answer of a file dialog that has ended (from the tick).
    void pollDialogs() { dialogs.poll(); }

    AudioEffect* effect;
    KvRunLoop* runLoop = nullptr;
    KvFrame* frame = nullptr;
    KvGuiTimer timer;
    ERect rect;
    KvEditorZoom zoom;
    bool ticking = false;
    KvDialogSlot dialogs;

private:
    void takeScaledSize();
};
