#include "gui/KvGuiEditor.h"

#include "core/base/KvBaseLibrary.h"
#include "core/plugin/AudioEffectX.h"
#include "gui/KvFrame.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/KvX11Window.h"

#include <cstdio>

KvGuiEditor::KvGuiEditor(AudioEffect* e, int32_t width, int32_t height)
    : effect(e), timer(this, kTickMs), rect{0, 0, int16_t(height), int16_t(width)}
{
    if (isBaseLibraryInitialised()) timer.start();
}

KvGuiEditor::~KvGuiEditor()
{
    close();
    timer.stop();
    timer.setRunLoop(nullptr);
}

bool KvGuiEditor::getRect(ERect** out)
{
    if (!out) return false;
    *out = &rect;
    return true;
}

bool KvGuiEditor::open(void* parent)
{
    if (frame) return true;
    std::string error;
    auto window =
        KvX11Window::create(reinterpret_cast<unsigned long>(parent), rect.right - rect.left,
                            rect.bottom - rect.top, runLoop, error);
    if (!window)
    {
        std::fprintf(stderr, "%s: editor window: %s\n", productName(), error.c_str());
        return false;
    }
    return openWith(std::move(window));
}

bool KvGuiEditor::openWith(std::unique_ptr<KvPlatformWindow> window)
{
    if (frame) return true;
    KvFonts::editorOpened();
    frame = new KvFrame(CRect(0, 0, rect.right - rect.left, rect.bottom - rect.top), this);
    buildFrame(frame);
    frame->open(std::move(window));
    frame->idle();
    return true;
}

void KvGuiEditor::close()
{
    if (!frame) return;
    KvFrame* f = frame;
    frame = nullptr;
    delete f;
    KvFonts::editorClosed();
}

void KvGuiEditor::idle()
{
    if (frame) frame->idle();
}

bool KvGuiEditor::onKeyDown(VstKeyCode& key)
{
    return frame && frame->onKeyDown(key) != -1;
}

bool KvGuiEditor::onKeyUp(VstKeyCode& key)
{
    return frame && frame->onKeyUp(key) != -1;
}

void KvGuiEditor::setRunLoop(KvRunLoop* loop)
{
    runLoop = loop;
    timer.setRunLoop(loop);
}

void KvGuiEditor::beginEdit(int32_t tag)
{
    if (auto* x = dynamic_cast<AudioEffectX*>(effect)) x->beginEdit(tag);
}

void KvGuiEditor::endEdit(int32_t tag)
{
    if (auto* x = dynamic_cast<AudioEffectX*>(effect)) x->endEdit(tag);
}

bool KvGuiEditor::onTimer(KvGuiTimer*)
{
    if (ticking || !frame) return true;
    ticking = true;
    idle();
    ticking = false;
    return true;
}
