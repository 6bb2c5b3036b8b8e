#include "gui/KvFrame.h"

#include "gui/KvControl.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/KvClock.h"

#include <algorithm>

namespace
{
// A popup chain longer than this is a fault; the frame stops closing there.
constexpr int kMaxFrontViewCloses = 8;
} // namespace

KvFrame::KvFrame(const CRect& r, KvFrameEditor* e) : CFrame(r, e), tick(currentTimeMs()) {}

KvFrame::~KvFrame()
{
    for (int i = 0; i < kMaxFrontViewCloses && frontView; ++i)
        frontView->looseFocus();
    frontView = nullptr;
    closing = true;
    removeAll(true);
    while (!controls.empty())
        delete controls.back();
    if (defaultFont) defaultFont->forget();
}

void KvFrame::registerControl(KvControl* control)
{
    controls.push_back(control);
}

void KvFrame::unregisterControl(KvControl* control)
{
    auto it = std::find(controls.begin(), controls.end(), control);
    if (it != controls.end()) controls.erase(it);
    if (frontView == control) frontView = nullptr;
    if (closing) return;
    for (KvControl* c : controls)
        c->forgetControl(control);
}

void KvFrame::setDefaultFont(CFontDesc* font)
{
    if (font) font->remember();
    if (defaultFont) defaultFont->forget();
    defaultFont = font;
}

void KvFrame::idle()
{
    // Every control polls the pointer in its idle; one reading serves the pass.
    setPointerCaching(true);
    // Linux hosts keep the keyboard focus on their own window, so a pointer over
    // ours counts as focused for hover.
    CPoint pointer;
    const bool pointerInside = getCurrentMouseLocation(pointer) && pointer.x >= 0 &&
                               pointer.y >= 0 && pointer.x < size.width() &&
                               pointer.y < size.height();
    windowFocused = windowHasFocus() || pointerInside;
    tick = currentTimeMs();
    if (fullRedrawRequest)
    {
        invalid();
        fullRedrawRequest = false;
    }
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->onIdle(0);
    // The window's update handles input, which must see the pointer as it is.
    setPointerCaching(false);
    CFrame::idle();
    if (frontView && !frontView->isAttached()) frontView->onIdle(0);
}
