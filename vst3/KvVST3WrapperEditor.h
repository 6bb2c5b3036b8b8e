#pragma once
// The host's view of the core's editor: fixed size from the editor's
// rectangle, open and close on attach and remove, keys passed on unchanged.
#include "pluginterfaces/gui/iplugview.h"
#include "public.sdk/source/vst/vsteditcontroller.h"

#include "core/plugin/KvRunLoop.h"

#include <memory>

class AEffEditor;
class KvVst3RunLoop;
class KvVST3WrapperComponent;
class KvVST3WrapperEditController;

class KvVST3WrapperEditor : public Steinberg::Vst::EditorView,
                            public Steinberg::Linux::ITimerHandler,
                            private KvRunLoopTimerHandler
{
public:
    KvVST3WrapperEditor(KvVST3WrapperEditController* controller, KvVST3WrapperComponent* component);
    ~KvVST3WrapperEditor() override;

    // While attached, the host's run loop ticks this on its UI thread; work
    // other threads posted for the UI thread is done here.
    void PLUGIN_API onTimer() override;

    static bool isCoreEditorOpen(KvVST3WrapperComponent* component);

    Steinberg::tresult PLUGIN_API isPlatformTypeSupported(Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API attached(void* parent, Steinberg::FIDString type) override;
    Steinberg::tresult PLUGIN_API removed() override;
    Steinberg::tresult PLUGIN_API onWheel(float distance) override;
    Steinberg::tresult PLUGIN_API onKeyDown(Steinberg::char16 key, Steinberg::int16 keyCode,
                                            Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API onKeyUp(Steinberg::char16 key, Steinberg::int16 keyCode,
                                          Steinberg::int16 modifiers) override;
    Steinberg::tresult PLUGIN_API getSize(Steinberg::ViewRect* size) override;
    Steinberg::tresult PLUGIN_API onSize(Steinberg::ViewRect* newSize) override;
    Steinberg::tresult PLUGIN_API canResize() override { return Steinberg::kResultFalse; }
    Steinberg::tresult PLUGIN_API onFocus(Steinberg::TBool) override
    {
        return Steinberg::kResultFalse;
    }
    Steinberg::tresult PLUGIN_API checkSizeConstraint(Steinberg::ViewRect*) override
    {
        return Steinberg::kResultFalse;
    }

    // Asks the host frame for the editor's size; the guard keeps the host's
    // onSize answer to our own request from starting another one.
    bool requestEditorSize();
    // The component went away: the view stays a harmless shell.
    void componentGone() { component = nullptr; }

    bool resizeGuard = false;

    OBJ_METHODS(KvVST3WrapperEditor, Steinberg::Vst::EditorView)
    DEFINE_INTERFACES
    DEF_INTERFACE(Steinberg::Linux::ITimerHandler)
    END_DEFINE_INTERFACES(Steinberg::Vst::EditorView)
    REFCOUNT_METHODS(Steinberg::Vst::EditorView)

private:
    void stopTimer();
    // The same work riding on the core editor's own tick.
    void onRunLoopTimer() override { onTimer(); }

    AEffEditor* coreEditor() const;
    bool editorRect(Steinberg::ViewRect& rect) const;

    KvVST3WrapperEditController* controller;
    KvVST3WrapperComponent* component;
    void takeBackRunLoop();

    Steinberg::IPtr<Steinberg::Linux::IRunLoop> runLoop;
    // The run loop handed to the core's editor while it is open.
    std::unique_ptr<KvVst3RunLoop> editorLoop;
};
