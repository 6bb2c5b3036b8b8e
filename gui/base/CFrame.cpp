/*
 * Collects repaint requests as a short list of rectangles, draws them into a back buffer and
 * routes window input to views. idle turns dirty views into requests before the window updates,
 * invalidRect clips and merges them, and drawDamage takes the list and draws it. Keys try the
 * focus view, then the modal view, while moves follow the pressed view or the one under the
 * pointer. These views are held as plain pointers, so viewDestroyed has to clear them before a
 * view is gone.
 */
#include "gui/base/CFrame.h"

#include "gui/base/COffscreenContext.h"
#include "gui/base/KvFrameEditor.h"
#include "gui/base/KvPlatformWindow.h"

#include <cstring>

namespace
{
// Beyond this many separate rectangles one covering rectangle is cheaper.
constexpr size_t kMaxDamageRects = 16;
} // namespace

CFrame::CFrame(const CRect& r, KvFrameEditor* e) : CViewContainer(r), editor(e)
{
    // Children copy their frame from the parent's getFrame() when attached, so the top view has to
    // name itself.
    setFrame(this);
}

CFrame::~CFrame()
{
    // Set before the children go, so that their viewDestroyed calls return early during teardown.
    closing = true;
    removeAll(true);
    window.reset();
}

bool CFrame::open(std::unique_ptr<KvPlatformWindow> w)
{
    window = std::move(w);
    if (!window) return false;
    window->setFrame(this);
    invalid();
    return true;
}

COffscreenContext* CFrame::getBackBuffer()
{
    if (!backBuffer)
        backBuffer = std::make_unique<COffscreenContext>(size.width(), size.height(), kBlackCColor);
    return backBuffer.get();
}

void CFrame::invalidRect(const CRect& rect)
{
    CRect r = rect;
    r.bound(CRect(0, 0, size.width(), size.height()));
    if (r.isEmpty()) return;
    // Overlapping rectangles merge, so the list stays short and disjoint-ish.
    for (bool merged = true; merged;)
    {
        merged = false;
        for (size_t i = 0; i < damage.size(); ++i)
            if (damage[i].rectOverlap(r))
            {
                // r has grown, so rectangles already passed may overlap it now and the scan starts
                // over. With 0-10 and 20-30 stored on one row, a new 5-22 becomes 0-22 and then
                // 0-30. Rectangles that merely touch stay separate.
                r.unite(damage[i]);
                damage.erase(damage.begin() + std::ptrdiff_t(i));
                merged = true;
                break;
            }
    }
    damage.push_back(r);
    if (damage.size() > kMaxDamageRects)
    {
        CRect all;
        for (const CRect& d : damage)
            all.unite(d);
        damage.assign(1, all);
    }
    if (window) window->invalidate();
}

void CFrame::invalid()
{
    setDirty(false);
    invalidRect(size);
}

void CFrame::drawDamage(std::vector<CRect>& out)
{
    out.clear();
    if (damage.empty()) return;
    COffscreenContext* context = getBackBuffer();
    // out is empty here, so the swap empties damage before drawing starts; what views invalidate
    // while they draw is kept for the next pass.
    out.swap(damage);
    for (const CRect& r : out)
    {
        context->setClipRect(r);
        drawRect(context, r);
    }
    context->resetClipRect();
}

void CFrame::idle()
{
    invalidDirtyViews();
    if (window) window->update();
}

int32_t CFrame::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    if (window && !window->hasFocus()) window->takeFocus();
    if (modalView)
    {
        // A press outside the modal view stops here and reaches no other view.
        if (!modalView->hitTest(where, buttons)) return kMouseNotHandled;
        return modalView->onMouseDown(where, buttons, index);
    }
    return CViewContainer::onMouseDown(where, buttons, index);
}

int32_t CFrame::onMouseUp(CPoint& where, int32_t buttons, int32_t index)
{
    int32_t r = CViewContainer::onMouseUp(where, buttons, index);
    // Moves during a press skip the hover update, so it is made up for once the container has
    // handled the release.
    updateMouseOver(where, buttons);
    return r;
}

int32_t CFrame::onMouseMoved(CPoint& where, int32_t buttons, int32_t index)
{
    if (index >= 0 && index <= 1 && pressed[index])
        return CViewContainer::onMouseMoved(where, buttons, index);
    updateMouseOver(where, buttons);
    if (mouseOverView) return mouseOverView->onMouseMoved(where, buttons, index);
    return kMouseNotHandled;
}

int32_t CFrame::onMouseExited(CPoint& where, int32_t buttons)
{
    if (mouseOverView)
    {
        CView* old = mouseOverView;
        mouseOverView = nullptr;
        old->onMouseExited(where, buttons);
    }
    return kMouseHandled;
}

// Enter and leave for the frame's own children; containers track their children.
void CFrame::updateMouseOver(CPoint& where, int32_t buttons)
{
    CView* now = getViewAt(where);
    if (now == mouseOverView) return;
    CView* old = mouseOverView;
    // Switched before the handlers run, so code they call already sees the new view here.
    mouseOverView = now;
    if (old) old->onMouseExited(where, buttons);
    if (now) now->onMouseEntered(where, buttons);
}

int32_t CFrame::onKeyDown(VstKeyCode& key)
{
    if (focusView)
        if (int32_t r = focusView->onKeyDown(key); r != -1) return r;
    if (modalView)
        if (int32_t r = modalView->onKeyDown(key); r != -1) return r;
    return -1;
}

int32_t CFrame::onKeyUp(VstKeyCode& key)
{
    if (focusView)
        if (int32_t r = focusView->onKeyUp(key); r != -1) return r;
    if (modalView)
        if (int32_t r = modalView->onKeyUp(key); r != -1) return r;
    return -1;
}

bool CFrame::platformKeyDown(VstKeyCode& key)
{
    // Only -1 means unused, so an answer of 0 counts as handled too.
    return editor ? editor->onKeyDown(key) : onKeyDown(key) != -1;
}

bool CFrame::platformKeyUp(VstKeyCode& key)
{
    return editor ? editor->onKeyUp(key) : onKeyUp(key) != -1;
}

void CFrame::setCursor(KvCursor cursor)
{
    if (window) window->setCursor(cursor);
}

bool CFrame::getCurrentMouseLocation(CPoint& where)
{
    // With caching off, each query asks the window. With it on, the first answer is reused, even a
    // failed one; on failure where keeps its value.
    if (!pointerCaching || !locationCached)
    {
        locationKnown = window && window->getMouseLocation(cachedLocation);
        locationCached = pointerCaching;
    }
    if (locationKnown) where = cachedLocation;
    return locationKnown;
}

int32_t CFrame::getCurrentMouseButtons()
{
    if (!pointerCaching || !buttonsCached)
    {
        cachedButtons = window ? window->getMouseButtons() : 0;
        buttonsCached = pointerCaching;
    }
    return cachedButtons;
}

void CFrame::setPointerCaching(bool on)
{
    // Both readings are dropped on either switch, so a new pass never starts with an old position.
    pointerCaching = on;
    locationCached = buttonsCached = false;
}

bool CFrame::windowHasFocus()
{
    return window && window->hasFocus();
}

void CFrame::viewDestroyed(CView* view)
{
    if (closing || view == this) return;
    forgetView(view);
}

void CFrame::forgetView(CView* view)
{
    if (focusView == view) focusView = nullptr;
    if (modalView == view) modalView = nullptr;
    if (mouseOverView == view) mouseOverView = nullptr;
    CViewContainer::forgetView(view);
}

bool CFrame::isTypeOf(const char* type) const
{
    return (type && std::strcmp(type, "CFrame") == 0) || CViewContainer::isTypeOf(type);
}
