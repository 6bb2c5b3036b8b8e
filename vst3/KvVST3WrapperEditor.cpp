#include "vst3/KvVST3WrapperEditor.h"

#include "core/client/KvUniClient.h"
#include "platform/KvMessages.h"
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditController.h"
#include "vst3/KvVst3RunLoop.h"

#include "pluginterfaces/gui/iplugview.h"

#include <cstring>

using namespace Steinberg;

namespace
{
constexpr Linux::TimerInterval kUiTimerMilliseconds = 50;
}

KvVST3WrapperEditor::KvVST3WrapperEditor(KvVST3WrapperEditController* c,
                                         KvVST3WrapperComponent* comp)
    : EditorView(c), controller(c), component(comp)
{
}

KvVST3WrapperEditor::~KvVST3WrapperEditor()
{
    stopTimer();
    takeBackRunLoop();
}

void KvVST3WrapperEditor::takeBackRunLoop()
{
    if (!editorLoop) return;
    if (AEffEditor* editor = coreEditor()) editor->setRunLoop(nullptr);
    editorLoop.reset();
}

void PLUGIN_API KvVST3WrapperEditor::onTimer()
{
    if (controller) controller->serviceUiRequests();
}

void KvVST3WrapperEditor::stopTimer()
{
    if (editorLoop) editorLoop->setPassenger(nullptr, 0);
    if (runLoop) runLoop->unregisterTimer(this);
    runLoop = nullptr;
}

bool KvVST3WrapperEditor::isCoreEditorOpen(KvVST3WrapperComponent* component)
{
    KvUniClient* core = component ? component->getCore() : nullptr;
    AEffEditor* editor = core ? core->getEditor() : nullptr;
    return editor && editor->isOpen();
}

AEffEditor* KvVST3WrapperEditor::coreEditor() const
{
    KvUniClient* core = component ? component->getCore() : nullptr;
    return core ? core->getEditor() : nullptr;
}

bool KvVST3WrapperEditor::editorRect(ViewRect& rect) const
{
    AEffEditor* editor = coreEditor();
    ERect* r = nullptr;
    if (!editor || !editor->getRect(&r) || !r) return false;
    rect = ViewRect(0, 0, r->right - r->left, r->bottom - r->top);
    return true;
}

bool KvVST3WrapperEditor::requestEditorSize()
{
    ViewRect rect;
    if (!plugFrame || !editorRect(rect)) return false;
    resizeGuard = true;
    tresult r = plugFrame->resizeView(this, &rect);
    resizeGuard = false;
    return r == kResultOk;
}

tresult PLUGIN_API KvVST3WrapperEditor::isPlatformTypeSupported(FIDString type)
{
    if (type && std::strcmp(type, kPlatformTypeX11EmbedWindowID) == 0) return kResultTrue;
    return kResultFalse;
}

tresult PLUGIN_API KvVST3WrapperEditor::attached(void* parent, FIDString type)
{
    AEffEditor* editor = coreEditor();
    if (!editor || !controller || !parent || isPlatformTypeSupported(type) != kResultTrue)
        return kResultFalse;
    // Everything the editor does runs on the host's UI thread through its run loop;
    // without one the host shows its generic view. Nothing shown may wait on it.
    setMessageUiThread();
    FUnknownPtr<Linux::IRunLoop> loop(plugFrame);
    if (!loop) return kResultFalse;
    requestEditorSize();
    if (!editor->isOpen())
    {
        editorLoop = std::make_unique<KvVst3RunLoop>(loop);
        editor->setRunLoop(editorLoop.get());
        if (!editor->open(parent))
        {
            takeBackRunLoop();
            return kResultFalse;
        }
    }
    stopTimer();
    // With the editor's loop ours, the service rides on the editor's tick: the host
    // wakes once per tick instead of twice at different phases.
    if (editorLoop)
        editorLoop->setPassenger(this, kUiTimerMilliseconds);
    else if (loop->registerTimer(this, kUiTimerMilliseconds) == kResultOk)
        runLoop = loop;
    return CPluginView::attached(parent, type);
}

tresult PLUGIN_API KvVST3WrapperEditor::removed()
{
    stopTimer();
    AEffEditor* editor = coreEditor();
    if (!editor)
    {
        editorLoop.reset();
        return kResultFalse;
    }
    if (editor->isOpen()) editor->close();
    // A check's answer is for the window that asked; a later one starts afresh.
    editor->updateChecker().cancel();
    takeBackRunLoop();
    return CPluginView::removed();
}

tresult PLUGIN_API KvVST3WrapperEditor::onWheel(float distance)
{
    AEffEditor* editor = coreEditor();
    return editor && editor->onWheel(distance) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API KvVST3WrapperEditor::onKeyDown(char16 key, int16 keyCode, int16 modifiers)
{
    AEffEditor* editor = coreEditor();
    VstKeyCode code{int32(uint16(key)), uint8(keyCode & 0xFF), uint8(modifiers & 0xFF)};
    return editor && editor->onKeyDown(code) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API KvVST3WrapperEditor::onKeyUp(char16 key, int16 keyCode, int16 modifiers)
{
    AEffEditor* editor = coreEditor();
    VstKeyCode code{int32(uint16(key)), uint8(keyCode & 0xFF), uint8(modifiers & 0xFF)};
    return editor && editor->onKeyUp(code) ? kResultOk : kResultFalse;
}

tresult PLUGIN_API KvVST3WrapperEditor::getSize(ViewRect* size)
{
    ViewRect rect;
    if (!size || !editorRect(rect)) return kResultFalse;
    *size = rect;
    return kResultOk;
}

tresult PLUGIN_API KvVST3WrapperEditor::onSize(ViewRect* newSize)
{
    // A host that answers our own request later (from its loop, after the guard is
    // down) gets no new request for the size it already has; otherwise the two
    // would resize each other for ever.
    ViewRect wanted;
    if (newSize && editorRect(wanted) && newSize->getWidth() == wanted.getWidth() &&
        newSize->getHeight() == wanted.getHeight())
        return kResultOk;
    if (!resizeGuard) requestEditorSize();
    return kResultOk;
}
