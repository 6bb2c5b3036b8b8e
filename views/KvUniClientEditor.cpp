/*
 * Runs the editor's life from construction through repeated opens and closes, and keeps its window
 * in step with the plugin. Opening takes a share in the module-wide bitmaps before the base class
 * opens the window, and closing returns it after the views and frame styles are done with them. A
 * non-null frame marks the editor as open, and most entry points test it first. The tick carries
 * changes from the plugin and engine to the views. Keys go to a running text field first, then to
 * a showing message, and only then to preset steps and zoom.
 */
#include "views/KvUniClientEditor.h"

#include "core/base/KvBaseLibrary.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvValueCommands.h"
#include "core/edit/PtGuiHelper.h"
#include "core/plugin/KvKeyCodes.h"
#include "core/presets/KvManualFolder.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/KvHeadlessWindow.h"
#include "platform/KvMessages.h"
#include "platform/KvRegistry.h"
#include "views/KvMessagePanel.h"
#include "views/KvProductArt.h"
#include "views/PtAboutView.h"
#include "views/PtBrowserView.h"
#include "views/PtGenericFXView.h"
#include "views/PtHead.h"
#include "views/PtMain.h"
#include "views/PtModulationSequencer.h"
#include "views/PtModulationView.h"

#include <cstdarg>
#include <cstdio>
#include <exception>

namespace
{
// Module-wide: made by the first editor that opens, freed by the last that closes; their
// pixels stay in the image store for the next open.
CBitmap* sharedBitmaps[KvUniClientEditor::kBitmapCount] = {};
// Counts the editors that hold a share, not those constructed: going from 0 to 1 makes the
// bitmaps, returning to 0 frees them.
int32_t openEditors = 0;

// Relies on the arrow codes forming one unbroken run from KEY_LEFT to KEY_DOWN.
bool isArrow(uint8_t virt)
{
    return virt >= KvKeyCodes::KEY_LEFT && virt <= KvKeyCodes::KEY_DOWN;
}

// Pieces in order top-left, top-right, top, bottom-left, bottom-right, bottom, left, right.
bool usedPiece(int index, bool cornersOnly)
{
    // Both fillFrameStyle and releaseFrameStyle ask this, so that the pieces remembered are
    // exactly the pieces forgotten.
    return !cornersOnly || index == 0 || index == 1 || index == 3 || index == 4;
}

bool isPage(uint8_t virt)
{
    return virt == KvKeyCodes::KEY_PAGEUP || virt == KvKeyCodes::KEY_PAGEDOWN;
}
} // namespace

AEffEditor* kvMakeUniClientEditor(KvUniClient* client)
{
    return new KvUniClientEditor(client);
}

KvUniClientEditor::KvUniClientEditor(KvUniClient* client)
    : KvGuiEditor(client, kBaseWidth, kBaseHeight), plugin(client),
      messages(std::make_unique<KvMessagePanel>(this, *this))
{
    // The images must be registered before the first CBitmap is made from their ids.
    kvRegisterProductArt();
    // The core made and owns the edit context; the editor only links itself in.
    if (plugin && plugin->editContext)
        plugin->editContext->connect(plugin, this, plugin->getPatternEngine());
    initZoom(kBaseWidth, kBaseHeight);
    // A host of kind 2 sizes its window itself: the first paint takes its size once.
    if (plugin) setAdoptHostSizeOnce(plugin->getHostKind() == 2);
    // The fonts belong to the editor and last across reopening; the destructor gives them up.
    fontRegular = new CFontDesc("KorvaneFont");
    fontMedium = new CFontDesc("KorvaneFont Medium");
    fontDemiBold = new CFontDesc("KorvaneFont DemiBold");
    fontBold = new CFontDesc("KorvaneFont Bold");
}

KvUniClientEditor::~KvUniClientEditor()
{
    // Closing first lets the frame styles return their references to the tinted corners before the
    // editor drops its own below.
    close();
    timer.stop();
    for (CBitmap*& b : panelStyleCorners)
        if (b) b->forget(), b = nullptr;
    for (CBitmap*& b : valuePopupCorners)
        if (b) b->forget(), b = nullptr;
    for (CFontDesc* f : {fontRegular, fontMedium, fontDemiBold, fontBold})
        f->forget();
    // Unlinks only itself: if the context already points to another editor, that link must stay.
    if (plugin && plugin->editContext && plugin->editContext->editor == this)
        plugin->editContext->editor = nullptr;
}

CBitmap* KvUniClientEditor::getBitmap(int32_t id)
{
    // Accepts ids 1000 to 1134. Inside that range the answer is still null while no editor holds
    // the bitmaps.
    if (id < kFirstBitmap || id >= kFirstBitmap + kBitmapCount) return nullptr;
    return sharedBitmaps[id - kFirstBitmap];
}

int32_t KvUniClientEditor::openEditorCount()
{
    return openEditors;
}

bool KvUniClientEditor::acquireBitmaps()
{
    // An editor counts once however often it asks, so one release is enough to balance it.
    if (holdsBitmaps) return true;
    if (openEditors == 0)
    {
        for (int32_t i = 0; i < kBitmapCount; ++i)
        {
            auto* bitmap = new CBitmap(kFirstBitmap + i);
            if (!bitmap->isLoaded())
            {
                std::fprintf(stderr, "%s: editor image %d is missing or broken\n", productName(),
                             kFirstBitmap + i);
                bitmap->forget();
                // One failure undoes the whole set. The count has not been raised yet, so the next
                // open starts again from an empty table.
                for (CBitmap*& b : sharedBitmaps)
                    if (b) b->forget(), b = nullptr;
                return false;
            }
            sharedBitmaps[i] = bitmap;
        }
    }
    ++openEditors;
    holdsBitmaps = true;
    return true;
}

void KvUniClientEditor::releaseBitmaps()
{
    if (!holdsBitmaps) return;
    // Cleared before the count drops, so a second call cannot take away another editor's share.
    holdsBitmaps = false;
    if (--openEditors > 0) return;
    for (CBitmap*& b : sharedBitmaps)
        if (b) b->forget(), b = nullptr;
}

bool KvUniClientEditor::open(void* parent)
{
    if (frame) return true;
    // The share comes first because getBitmap answers null without it; if the base then fails to
    // open, the share goes back so that the count can reach 0 again.
    if (!acquireBitmaps()) return false;
    if (KvGuiEditor::open(parent)) return true;
    releaseBitmaps();
    return false;
}

// Takes the same steps as open. The window is owned by the argument, so a return before openWith
// destroys it, also when the editor is already open.
bool KvUniClientEditor::openOn(std::unique_ptr<KvPlatformWindow> window)
{
    if (frame) return true;
    if (!acquireBitmaps()) return false;
    if (openWith(std::move(window))) return true;
    releaseBitmaps();
    return false;
}

void KvUniClientEditor::close()
{
    // Makes a repeated close harmless, such as the destructor's call after the host has closed the
    // window.
    if (!frame) return;
    // The message panel and the focused view are dealt with while the frame still exists.
    messages->editorClosing();
    if (KvControl* front = frame->getFrontView())
    {
        front->looseFocus();
        frame->setFrontView(nullptr);
    }
    KvGuiEditor::close();
    releaseFrameStyle(popupStyle);
    releaseFrameStyle(panelStyle);
    releaseFrameStyle(valuePopupStyle);
    // These point at views of the closed window. Nulling them lets the null checks in the tick and
    // in showAboutView hold until the next open.
    head = nullptr;
    mainView = nullptr;
    effectView = nullptr;
    modulationView = nullptr;
    browserView = nullptr;
    aboutView = nullptr;
    settingsView = nullptr;
    valuePopup = nullptr;
    modulationChooser = nullptr;
    valuePopupLabel = nullptr;
    learnMenu = nullptr;
    shadeOverlay = playMarker = nullptr;
    // Comes after the styles have been released, since popupStyle holds references to shared
    // corner bitmaps.
    releaseBitmaps();
}

// The low byte of flags selects corners only, and that mode is valid only with bit 0 set: 1 gives
// a usable corner style, 2 an invalid one, 0 asks for all eight pieces. The pieces come in the
// order usedPiece expects.
void KvUniClientEditor::fillFrameStyle(KvFrameStyle& style, const CColor& fill,
                                       CBitmap* const pieces[8], int64_t userValue, int32_t flags)
{
    releaseFrameStyle(style);
    CBitmap** slots[8] = {&style.topLeft,     &style.topRight, &style.top,  &style.bottomLeft,
                          &style.bottomRight, &style.bottom,   &style.left, &style.right};
    for (int i = 0; i < 8; ++i)
        *slots[i] = pieces[i];
    style.userValue = userValue;
    style.fillColor = fill;
    style.cornersOnly = (flags & 0xFF) != 0;
    if (!style.topLeft || !style.topRight)
        style.valid = false;
    else if (style.cornersOnly)
        style.valid = style.bottomLeft && style.bottomRight && (flags & 0x1);
    else
        style.valid = style.top && style.bottomLeft && style.bottomRight && style.bottom &&
                      style.left && style.right;
    // An invalid style keeps no pointers and takes no references, so releasing it later has
    // nothing to return.
    if (!style.valid)
    {
        for (int i = 0; i < 8; ++i)
            *slots[i] = nullptr;
        return;
    }
    // Takes a reference on each piece the mode uses; releaseFrameStyle gives it back.
    for (int i = 0; i < 8; ++i)
        if (*slots[i] && usedPiece(i, style.cornersOnly)) (*slots[i])->remember();
}

void KvUniClientEditor::releaseFrameStyle(KvFrameStyle& style)
{
    if (style.valid)
    {
        CBitmap* pieces[8] = {style.topLeft,     style.topRight, style.top,  style.bottomLeft,
                              style.bottomRight, style.bottom,   style.left, style.right};
        for (int i = 0; i < 8; ++i)
            if (pieces[i] && usedPiece(i, style.cornersOnly)) pieces[i]->forget();
    }
    // Reset last, because valid and cornersOnly decide above which references to return.
    style = KvFrameStyle{};
}

void KvUniClientEditor::makeTintedCorners()
{
    // Made once per editor and kept until it goes: reopening makes no new copies.
    if (panelStyleCorners[0]) return;
    // Top-left, top-right, bottom-left, bottom-right: the order in which buildLooks reads both
    // corner arrays.
    const int32_t ids[4] = {1110, 1111, 1108, 1109};
    // Both tints must equal the fill colours that buildLooks gives panelStyle and valuePopupStyle,
    // or the corners would stand out from their panels.
    const CColor panel{0x25, 0x21, 0x29, 255};
    const CColor popup{0x16, 0x13, 0x18, 255};
    for (int i = 0; i < 4; ++i)
    {
        panelStyleCorners[i] = new CBitmap(ids[i]);
        tintBitmap(panelStyleCorners[i], panel);
        valuePopupCorners[i] = new CBitmap(ids[i]);
        tintBitmap(valuePopupCorners[i], popup);
    }
}

void KvUniClientEditor::buildLooks()
{
    // The edges stay null because flags 1 asks for corners only. popupStyle uses the shared
    // bitmaps untinted, the other two styles use the editor's own copies.
    CBitmap* shared[8] = {getBitmap(1110), getBitmap(1111), nullptr, getBitmap(1108),
                          getBitmap(1109), nullptr,         nullptr, nullptr};
    fillFrameStyle(popupStyle, CColor{0x3A, 0x34, 0x3E, 255}, shared, 0, 1);
    makeTintedCorners();
    CBitmap* panel[8] = {panelStyleCorners[0],
                         panelStyleCorners[1],
                         nullptr,
                         panelStyleCorners[2],
                         panelStyleCorners[3],
                         nullptr,
                         nullptr,
                         nullptr};
    fillFrameStyle(panelStyle, CColor{0x25, 0x21, 0x29, 255}, panel, 0, 1);
    CBitmap* value[8] = {valuePopupCorners[0],
                         valuePopupCorners[1],
                         nullptr,
                         valuePopupCorners[2],
                         valuePopupCorners[3],
                         nullptr,
                         nullptr,
                         nullptr};
    fillFrameStyle(valuePopupStyle, CColor{0x16, 0x13, 0x18, 255}, value, 0, 1);
}

void KvUniClientEditor::requestRedraw()
{
    // Only raises a flag, which the tick also reads when it decides whether to drop the shade.
    if (frame) frame->fullRedrawRequest = true;
}

KvMessageSink* KvUniClientEditor::messageSink()
{
    return frame ? messages.get() : nullptr;
}

void KvUniClientEditor::idle()
{
    if (!frame || idleFailed) return;
    // Answers handed on here, and what the views raise in the tick, are this editor's.
    const KvMessageScope here(messages.get());
    try
    {
        idleWork();
    }
    catch (const std::exception& e)
    {
        // Once per open: a fault that repeats every tick must not bury the user in boxes.
        idleFailed = true;
        std::fprintf(stderr, "%s: editor tick failed: %s\n", productName(), e.what());
        showMessageFormatted("Crashed in onTimer()");
    }
    catch (...)
    {
        idleFailed = true;
        showMessageFormatted("Crashed in onTimer()");
    }
}

void KvUniClientEditor::idleWork()
{
    // May be null, as may each view below: the tick works with whatever exists.
    PtGuiHelper* context = plugin ? plugin->editContext.get() : nullptr;
    if (context) context->deliverPendingInforms();
    if (context && context->coloursChanged)
    {
        // Every panel that tints its images with the lane colours does it again here.
        context->coloursChanged = 0;
        if (head) head->updateColours();
        if (mainView) mainView->updateRowColors();
        if (PtModulationSequencer* curve =
                modulationView ? modulationView->getCurveEditor() : nullptr)
        {
            curve->recolorBitmaps();
            curve->invalidateCurve();
        }
        frame->setDirty(true);
        // Setting the effect and zone it already shows makes the panel take the new colours.
        if (effectView)
            effectView->setEffect(effectView->currentEffect(), effectView->currentZone());
    }
    // A full redraw with no view in front means that nothing needs the shade any longer.
    if (frame->fullRedrawRequest && shadeOverlay && shadeOverlay->isVisible() &&
        !frame->getFrontView())
        showShade(false);
    PtPatternEngine* engine = plugin ? plugin->getPatternEngine() : nullptr;
    // Without an engine the step counts as -1, which hides the marker. The step is loaded once, so
    // visibility and position agree within a tick.
    const int32_t step = engine ? engine->currentStep.load() : -1;
    if (playMarker)
    {
        // Invalidates only when visibility flips, not on every tick.
        if (playMarker->isVisible() != (step >= 0))
        {
            playMarker->setVisible(step >= 0);
            playMarker->invalid();
        }
        // Step 3, for example, puts the marker at 156.
        if (step >= 0) playMarkerX = float(step * kStepWidth);
    }
    if (aboutView) aboutView->pollUpdateCheck();
    pollDialogs();
    messages->poll();
    frame->idle();
    if (plugin && plugin->redrawRequest)
    {
        // Other threads may raise this byte, so it is cleared before the redraw is marked: a
        // request that arrives afterwards survives to the next tick.
        plugin->redrawRequest = 0;
        frame->setDirty(true);
    }
}

bool KvUniClientEditor::onKeyDown(VstKeyCode& key)
{
    const KvMessageScope here(messages.get());
    // A dialog's text field has the keys while it runs.
    if (isTextEditing()) return false;
    if (messages->isShowing()) return messages->onKey(key);
    // Claimed at the press, but the preset steps in onKeyUp.
    if (isArrow(key.virt)) return true;
    if (isPage(key.virt))
    {
        // Shift may be let go before the page key: its state at the press counts.
        shiftedPage = (key.modifier & KvKeyCodes::kShiftKey) ? key.virt : 0;
        if (shiftedPage) return true;
    }
    return KvGuiEditor::onKeyDown(key);
}

bool KvUniClientEditor::onKeyUp(VstKeyCode& key)
{
    const KvMessageScope here(messages.get());
    if (isTextEditing()) return false;
    // While a message shows, releases are swallowed, so that they neither step a preset nor zoom.
    if (messages->isShowing()) return true;
    if (isArrow(key.virt))
    {
        // Right and down go one program forward, left and up one back.
        stepPreset(key.virt == KvKeyCodes::KEY_RIGHT || key.virt == KvKeyCodes::KEY_DOWN ? 1 : -1);
        return true;
    }
    // Shift counts if it is held at the release or was held at this key's press. Shift down, page
    // up down, Shift up, page up up therefore still zooms.
    if (isPage(key.virt) && ((key.modifier & KvKeyCodes::kShiftKey) || shiftedPage == key.virt))
    {
        shiftedPage = 0;
        return zoomKey(key);
    }
    return KvGuiEditor::onKeyUp(key);
}

void KvUniClientEditor::stepPreset(int32_t delta)
{
    if (!plugin) return;
    // The step is undoable: the state and program number it leaves go first.
    plugin->undoStack.push(new KvCommandRememberChunk(*plugin));
    plugin->setProgram(plugin->getProgram() + delta);
}

void KvUniClientEditor::showShade(bool shown)
{
    if (!shadeOverlay || shadeOverlay->isVisible() == shown) return;
    shadeOverlay->setVisible(shown);
    // Damage for the whole shade now, not when the tick finds it dirty: a paint
    // in between clears its dirty mark after drawing only what it was asked to.
    shadeOverlay->invalid();
}

bool KvUniClientEditor::zoomKey(VstKeyCode& key)
{
    // Double or half the present user factor, forced past the screen's size but never
    // past the zoom's own bound (0.25 to 2.0): at 200 % a further step changes nothing.
    const float factor = (key.virt == KvKeyCodes::KEY_PAGEUP ? 2.0f : 0.5f) * zoom.userFactor();
    // The registry value is written only when setZoom accepts the factor; the key counts as
    // handled either way.
    if (setZoom(factor, true)) writeRegistryInt("forceresize", 1);
    return true;
}

void KvUniClientEditor::showAboutView()
{
    // The core forwards the hook whether or not a window is open.
    if (!frame || !aboutView) return;
    aboutView->bringToFront(3);
}

int32_t KvUniClientEditor::openManualFolder()
{
    return kvOpenManualFolder();
}

// Formats into a small buffer first and turns to the heap only for longer text. A formatting error
// gives an empty string.
std::string KvUniClientEditor::formatString(const char* format, ...)
{
    char small[128];
    va_list args;
    va_start(args, format);
    va_list again;
    // The first vsnprintf uses up args, so a second pass needs its own copy, ended on every path.
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n < 0)
    {
        va_end(again);
        return out;
    }
    // n leaves out the terminator: 127 characters still fit the 128 bytes, 128 do not.
    if (size_t(n) < sizeof small)
        out.assign(small, size_t(n));
    else
    {
        // One extra byte holds the terminator vsnprintf writes; the second resize cuts it off
        // again.
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, again);
        out.resize(size_t(n));
    }
    va_end(again);
    return out;
}
