#pragma once
// The editor as the core and the adapter see it. The GUI library implements it; the core
// builds and links without one and falls back to a headless editor (KvHeadlessEditor).

#include "core/plugin/KvVst2.h"
#include "platform/KvUpdateChecker.h"

class KvRunLoop;
class KvDialogSlot;
class KvMessageSink;

class AudioEffect;

class AEffEditor
{
public:
    virtual ~AEffEditor() = default;

    /// @name Editor operations the dispatcher and the adapter reach
    virtual AudioEffect* getEffect() = 0;
    /// Points *rect at the editor's rectangle; true when there is one.
    virtual bool getRect(ERect** rect) = 0;
    /// Opens the window inside the host's parent window; false when no window was made.
    virtual bool open(void* parent) = 0;
    virtual void close() = 0;
    virtual bool isOpen() = 0;
    virtual void idle() = 0;
    virtual void draw(ERect* rect) { (void)rect; }
    virtual int32_t mouse(int32_t x, int32_t y)
    {
        (void)x;
        (void)y;
        return 0;
    }
    virtual int32_t key(int32_t value)
    {
        (void)value;
        return 0;
    }
    virtual bool onKeyDown(VstKeyCode& keyCode)
    {
        (void)keyCode;
        return false;
    }
    virtual bool onKeyUp(VstKeyCode& keyCode)
    {
        (void)keyCode;
        return false;
    }
    virtual bool onWheel(float distance)
    {
        (void)distance;
        return false;
    }
    virtual bool setKnobMode(int32_t mode)
    {
        (void)mode;
        return true;
    }
    virtual void setZoom(float zoom) { (void)zoom; }
    /// The host's UI run loop, handed over before open and taken back (null) after close.
    /// An editor that draws a window needs it for its timer and its window's events.
    virtual void setRunLoop(KvRunLoop* loop) { (void)loop; }

    /// @name Services the core asks of its editor (UI thread unless said otherwise)
    virtual void showAboutView() {}
    /// Opens the manual folder; a value above 32 on success, 0 when nothing was opened.
    virtual int32_t openManualFolder() { return 0; }
    virtual void setTextEditing(bool editing) { textEditing = editing; }
    /// Where file dialogs run while the open editor goes on; null when none can.
    virtual KvDialogSlot* dialogSlot() { return nullptr; }
    /// The open editor's own message panel, where its plug-in's notices and questions
    /// go; null while closed (or for an editor without one).
    virtual KvMessageSink* messageSink() { return nullptr; }
    virtual bool isTextEditing() const { return textEditing; }
    /// Stops the editor's timer and anything else that could call into the core; the core
    /// calls it before it tears down the engine. Safe to call more than once.
    virtual void stopTimer() {}
    /// The about panel's update check. It lives as long as the editor; the view
    /// cancels it when the window closes, and the editor's end joins its thread
    /// without waiting for the network.
    KvUpdateChecker& updateChecker() { return updateCheck; }

private:
    bool textEditing = false;
    KvUpdateChecker updateCheck;
};
