/*
 * Runs the plug-in's editor from opening to closing and keeps its size in step with the zoom and
 * the host. open makes the window and openWith builds the frame around it; from then on the timer
 * calls idle, which polls dialogs, runs the frame's idle pass and adopts a size given by the host.
 * A null frame means closed, and most entry points test it first. Views keep the base size from
 * initZoom, while rect holds the scaled size that the host reads through getRect.
 */
#include "gui/KvGuiEditor.h"

#include "core/base/KvBaseLibrary.h"
#include "core/plugin/AudioEffectX.h"
#include "core/plugin/KvKeyCodes.h"
#include "gui/KvFrame.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/KvX11Window.h"

#include <cstdio>
#include <cstdlib>

KvGuiEditor::KvGuiEditor(AudioEffect* e, int32_t width, int32_t height)
    : effect(e), timer(this, kTickMs), rect{0, 0, int16_t(height), int16_t(width)}
{
    // The timer starts with the editor object, not with the window; onTimer does nothing until a
    // frame exists.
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
    // Views are laid out at the base size; only the window is scaled.
    const CRect base = zoom.baseWidth ? CRect(0, 0, zoom.baseWidth, zoom.baseHeight)
                                      : CRect(0, 0, rect.right - rect.left, rect.bottom - rect.top);
    if (zoom.baseWidth && !window->prepareScale(zoom.windowScale())) return false;
    frame = new KvFrame(base, this);
    buildFrame(frame);
    // Ownership of the window moves into the frame on the next line, so a plain pointer is kept
    // for setting the scale.
    KvPlatformWindow* shown = window.get();
    frame->open(std::move(window));
    if (zoom.baseWidth) shown->setScale(zoom.windowScale());
    // Runs a first pass now instead of waiting for the next timer tick.
    frame->idle();
    return true;
}

void KvGuiEditor::close()
{
    // A dialog still open goes with the window (its process killed and reaped) and
    // answers nothing.
    if (dialogs.busy()) setTextEditing(false);
    dialogs.end();
    if (!frame) return;
    KvFrame* f = frame;
    // The member is cleared before the delete, so a call that comes back while the frame is being
    // destroyed finds the editor closed.
    frame = nullptr;
    delete f;
    KvFonts::editorClosed();
}

void KvGuiEditor::idle()
{
    if (!frame) return;
    pollDialogs();
    frame->idle();
    adoptHostSize();
}

bool KvGuiEditor::onKeyDown(VstKeyCode& key)
{
    // Zoom keys are taken first and never reach the frame, whose -1 means that it did not use the
    // key.
    if (onZoomKey(key)) return true;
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
    // A timer call that arrives while idle is still running is dropped, so passes never nest.
    if (ticking || !frame) return true;
    ticking = true;
    idle();
    ticking = false;
    return true;
}

void KvGuiEditor::initZoom(int32_t baseWidth, int32_t baseHeight)
{
    initZoom(baseWidth, baseHeight, kvFullScreenClient(kvReadScreenSize()));
}

void KvGuiEditor::initZoom(int32_t baseWidth, int32_t baseHeight, const KvScreenSize& screen)
{
    zoom.initZoom(baseWidth, baseHeight, screen);
    takeScaledSize();
}

void KvGuiEditor::takeScaledSize()
{
    rect = ERect{0, 0, int16_t(zoom.scaledHeight), int16_t(zoom.scaledWidth)};
}

bool KvGuiEditor::setZoom(float userFactor, bool force)
{
    if (zoom.baseWidth == 0 || !effect || !zoom.acceptsUserFactor(userFactor)) return false;
    // Factor 1 skips the screen test, so there is always a way back from a larger zoom.
    if (userFactor != 1.0f && !force && !zoom.zoomFitsScreen(userFactor)) return false;
    KvPlatformWindow* window = frame ? frame->getPlatformWindow() : nullptr;
    const KvWindowScale wanted =
        KvWindowScale::make(userFactor * zoom.dpiFactor, zoom.baseWidth, zoom.baseHeight);
    // The scale is prepared before any state changes; a refusal leaves zoom and rect as they were.
    if (window && !window->prepareScale(wanted)) return false;
    zoom.applyZoomFactor(userFactor);
    takeScaledSize();
    // The host's window is resized by the host (the adapter's resizeView); a host
    // that cannot leaves the editor at the DPI factor's own size.
    auto* host = dynamic_cast<AudioEffectX*>(effect);
    char canDo[] = "sizeWindow";
    // Only a host that claims sizeWindow is asked. If it then refuses, the user factor returns to
    // 1.
    if (host && host->canHostDo(canDo) && !host->sizeWindow(zoom.scaledWidth, zoom.scaledHeight))
    {
        zoom.applyZoomFactor(1.0f);
        takeScaledSize();
    }
    // Prepared again because the factor may have just been reset and differ from wanted.
    if (window && window->prepareScale(zoom.windowScale()))
    {
        window->setScale(zoom.windowScale());
        frame->invalid();
    }
    return true;
}

bool KvGuiEditor::onZoomKey(const VstKeyCode& key)
{
    using namespace KvKeyCodes;
    if (zoom.baseWidth == 0 || (key.modifier != kControlKey && key.modifier != kCommandKey))
        return false;
    if (zoom.zoomable && (key.virt == KEY_ADD || key.virt == KEY_SUBTRACT))
    {
        const int32_t i = zoom.nearestFactorIndex(zoom.userFactor());
        const float next = zoom.zoomFactorAt(key.virt == KEY_ADD ? i + 1 : i - 1);
        // A next of 0 means there is no factor to step to; the key still counts as handled.
        if (next != 0.0f) setZoom(next, false);
        return true;
    }
    if (key.virt == KEY_NUMPAD0 || key.character == '0')
    {
        setZoom(1.0f, false);
        return true;
    }
    return false;
}

void KvGuiEditor::adoptHostSize()
{
    if (!frame || !zoom.zoomable || !zoom.adoptHostSizeOnce || zoom.baseWidth == 0) return;
    int32_t width = 0, height = 0;
    // The one-time flag stays set until the parent's size can be read, so a failed reading is
    // tried again on the next idle.
    if (!frame->getPlatformWindow()->getParentSize(width, height)) return;
    zoom.adoptHostSizeOnce = false;
    // A difference of up to 20 pixels counts as the same size.
    if (std::abs(zoom.scaledWidth - width) < 21) return;
    // With a base width of 800, a DPI factor of 1 and a host width of 1210, the factor 1.5 gives
    // 1200, which is within 20 pixels, and is chosen.
    for (float f : zoom.factors)
        if (std::abs(int32_t(float(zoom.baseWidth) * zoom.dpiFactor * f) - width) < 20)
        {
            if (f > 0) setZoom(f, false);
            return;
        }
    // No factor matches: the window goes back to the current zoom.
    setZoom(zoom.userFactor(), false);
}
