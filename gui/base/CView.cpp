/*
 * Gives views their default behaviour: input is declined until a subclass overrides the handler,
 * and a change of state sets the dirty flag. invalid() later clears that flag and passes the
 * rectangle to the frame. attached and removed keep the parent link, which the destructor uses,
 * along with the frame pointer, so that neither holds on to a deleted view.
 */
#include "gui/base/CView.h"

#include "gui/base/CBitmap.h"
#include "gui/base/CFrame.h"
#include "gui/base/CViewContainer.h"

#include <cstring>

CView::CView(const CRect& r) : size(r), mouseArea(r) {}

CView::~CView()
{
    // A view deleted while still a child leaves its container first.
    if (auto* container = dynamic_cast<CViewContainer*>(parentView))
        container->removeView(this, false);
    // A CFrame is its own frame, and its derived part is already destroyed by now, so it must not
    // be called.
    if (frame && frame != this) frame->viewDestroyed(this);
    if (background) background->forget();
}

void CView::drawRect(CDrawContext* context, const CRect& update)
{
    (void)update;
    draw(context);
    setDirty(false);
}

void CView::invalid()
{
    setDirty(false);
    invalidRect(size);
}

void CView::invalidRect(const CRect& rect)
{
    if (frame) frame->invalidRect(rect);
}

void CView::setVisible(bool state)
{
    if (visible == state) return;
    visible = state;
    setDirty(true);
}

int32_t CView::onMouseDown(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}

int32_t CView::onMouseUp(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}

int32_t CView::onMouseMoved(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}

int32_t CView::onMouseEntered(CPoint&, int32_t)
{
    return kMouseNotHandled;
}

int32_t CView::onMouseExited(CPoint&, int32_t)
{
    return kMouseNotHandled;
}

bool CView::hitTest(const CPoint& where, int32_t)
{
    return visible && mouseEnabled && kvPointInside(mouseArea, where);
}

bool CView::onWheel(const CPoint&, float, int32_t)
{
    return false;
}

bool CView::onWheel(const CPoint& where, int32_t axis, float distance, int32_t buttons)
{
    return axis == 0 && onWheel(where, distance, buttons);
}

bool CView::onDrop(CDragContainer*, const CPoint&)
{
    return false;
}

void CView::onDragEnter(CDragContainer*, const CPoint&) {}

void CView::onDragLeave(CDragContainer*, const CPoint&) {}

void CView::onDragMove(CDragContainer*, const CPoint&) {}

int32_t CView::onKeyDown(VstKeyCode&)
{
    return -1;
}

int32_t CView::onKeyUp(VstKeyCode&)
{
    return -1;
}

bool CView::isTypeOf(const char* type) const
{
    return type && std::strcmp(type, "CView") == 0;
}

bool CView::attached(CView* parent)
{
    parentView = parent;
    // A parent that has no frame yet leaves the one set earlier in place.
    if (parent && parent->getFrame()) frame = parent->getFrame();
    return true;
}

bool CView::removed(CView*)
{
    // frame is kept, so a view deleted after leaving its parent still reports to viewDestroyed.
    parentView = nullptr;
    return true;
}

void CView::setViewSize(const CRect& rect, bool invalidate)
{
    // mouseArea is separate and keeps its value; setMouseableArea moves it.
    size = rect;
    if (invalidate) setDirty(true);
}

void CView::setBackground(CBitmap* bitmap)
{
    // Taken before the old reference is given up, so setting the same bitmap again can't drop its
    // last reference in between.
    if (bitmap) bitmap->remember();
    if (background) background->forget();
    background = bitmap;
    setDirty(true);
}
