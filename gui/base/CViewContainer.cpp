/*
 * Keeps an ordered list of child views and passes drawing, dirty checks and pointer events down to
 * them. Painting walks the list forwards and hit testing walks it backwards, so the view painted
 * last is asked first. A press that a child handles fills that pointer's slot in pressed, and
 * later moves, the release or a cancel go straight to the slot without a new hit test. Removing a
 * child must also clear its slots, or the next move would reach a view that may be gone.
 */
#include "gui/base/CViewContainer.h"

#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"

#include <algorithm>
#include <cstring>

CViewContainer::CViewContainer(const CRect& r) : CView(r) {}

CViewContainer::~CViewContainer()
{
    // Inside a destructor this virtual call resolves to this class's version, so an override in a
    // subclass does not run here.
    removeAll(true);
}

bool CViewContainer::addView(CView* view)
{
    // A null or repeated view changes nothing, so on false the caller still holds its reference.
    if (!view || isChild(view)) return false;
    children.push_back(view);
    view->attached(this);
    view->setDirty(true);
    return true;
}

bool CViewContainer::removeView(CView* view, bool forget)
{
    auto it = std::find(children.begin(), children.end(), view);
    if (it == children.end()) return false;
    children.erase(it);
    // The view has already left the list, so the walk through nested containers does not enter the
    // view itself. Slots are cleared before its reference can be dropped.
    forgetView(view);
    // Must come before forget(), which may delete the view.
    view->removed(this);
    if (forget) view->forget();
    return true;
}

bool CViewContainer::removeAll(bool forget)
{
    // Each child leaves the list before it is released, so a child's destructor
    // never meets a half-removed list.
    while (!children.empty())
    {
        // Children go from the back, so popping moves no others and the list stays valid even if
        // removed() looks at it.
        CView* view = children.back();
        children.pop_back();
        forgetView(view);
        view->removed(this);
        if (forget) view->forget();
    }
    return true;
}

bool CViewContainer::isChild(const CView* view) const
{
    return std::find(children.begin(), children.end(), view) != children.end();
}

CView* CViewContainer::getView(int32_t index) const
{
    // The sign is tested before the cast: -1 as size_t would be a huge index.
    return index >= 0 && index < getNbViews() ? children[size_t(index)] : nullptr;
}

CView* CViewContainer::getViewAt(const CPoint& where)
{
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if ((*it)->isVisible() && (*it)->hitTest(where, -1)) return *it;
    return nullptr;
}

void CViewContainer::forgetView(CView* view)
{
    // The same view may be held by both pointers, so every slot is compared rather than stopping
    // at the first match.
    for (CView*& p : pressed)
        if (p == view) p = nullptr;
    for (CView* child : children)
        if (auto* c = dynamic_cast<CViewContainer*>(child)) c->forgetView(view);
}

void CViewContainer::drawBackground(CDrawContext* context, const CRect& area)
{
    if (transparent) return;
    // The area is clipped to the container first, since callers may pass damage that reaches
    // beyond it.
    CRect r = size;
    r.bound(area);
    if (r.isEmpty()) return;
    if (background)
    {
        // The offset picks the part of the bitmap that belongs at r: with the container's left
        // edge at 100 and damage starting at 130, drawing starts 30 pixels into the image.
        background->draw(context, r, CPoint(r.left - size.left, r.top - size.top));
        return;
    }
    context->setFillColor(backgroundColor);
    context->drawRect(r, KvDrawStyle::Filled);
}

void CViewContainer::draw(CDrawContext* context)
{
    // A hidden container returns before clearing dirty, so a pending change is still known when it
    // is shown again.
    if (!visible) return;
    drawBackground(context, size);
    for (CView* child : children)
        if (child->isVisible())
        {
            child->draw(context);
            child->setDirty(false);
        }
    dirty = false;
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& update)
{
    // Returning early leaves dirty set, because nothing of this container was painted.
    if (!visible || !update.rectOverlap(size)) return;
    // A redraw inside an opaque child (the grid's play marker moving) skips the
    // background: on a window-sized image that copy costs as much as the child's.
    const bool covered =
        std::any_of(children.begin(), children.end(),
                    [&](const CView* c) { return c->isVisible() && c->coversRect(update); });
    // One visible child must cover the whole update by itself; two children that cover it only
    // together do not skip the background.
    if (!covered) drawBackground(context, update);
    for (CView* child : children)
        if (child->isVisible() && child->getViewSize().rectOverlap(update))
            child->drawRect(context, update);
    dirty = false;
}

bool CViewContainer::isDirty() const
{
    if (dirty) return true;
    // A hidden child's flag is ignored, as drawing skips that child and would never clear it.
    return std::any_of(children.begin(), children.end(),
                       [](const CView* v) { return v->isVisible() && v->isDirty(); });
}

void CViewContainer::invalidDirtyViews()
{
    if (!visible) return;
    // The container's own flag already asks for a redraw of the whole view, so its children need
    // no separate pass.
    if (dirty)
    {
        invalid();
        return;
    }
    // Every tick walks the whole tree: a virtual call, not a type check per view.
    for (CView* child : children)
        child->invalidDirtyViews();
}

int32_t CViewContainer::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    // The index bounds match the two slots of pressed and are checked before any child sees the
    // press.
    if (!visible || index < 0 || index > 1) return kMouseNotHandled;
    // Counts down with an unsigned index by testing before decrementing: three children give 2, 1,
    // 0, and an empty list ends at once.
    for (size_t i = children.size(); i-- > 0;)
    {
        CView* child = children[i];
        if (!child->isVisible() || !child->hitTest(where, buttons)) continue;
        // A child that answers kMouseNotHandled lets the press fall through to the next one below
        // it.
        int32_t r = child->onMouseDown(where, buttons, index);
        if (r == kMouseHandled)
        {
            pressed[index] = child;
            return r;
        }
        // The press is used up but has no follow-up, so no slot is filled and this press sends the
        // child no moves or release.
        if (r == kMouseHandledNoMore) return r;
    }
    return kMouseNotHandled;
}

int32_t CViewContainer::onMouseUp(CPoint& where, int32_t buttons, int32_t index)
{
    if (index < 0 || index > 1 || !pressed[index]) return kMouseNotHandled;
    CView* view = pressed[index];
    // The slot is emptied before the call, so the press is already over if the handler removes the
    // view or starts something new.
    pressed[index] = nullptr;
    return view->onMouseUp(where, buttons, index);
}

int32_t CViewContainer::onMouseMoved(CPoint& where, int32_t buttons, int32_t index)
{
    if (index < 0 || index > 1 || !pressed[index]) return kMouseNotHandled;
    int32_t r = pressed[index]->onMouseMoved(where, buttons, index);
    // The child has ended its press early; further moves and the release for this index then
    // return kMouseNotHandled.
    if (r == kMouseHandledNoMore) pressed[index] = nullptr;
    return r;
}

void CViewContainer::onMouseCancel(int32_t index)
{
    if (index < 0 || index > 1 || !pressed[index]) return;
    CView* view = pressed[index];
    // Cleared first, as in onMouseUp, so a nested call cannot cancel the same press twice.
    pressed[index] = nullptr;
    view->onMouseCancel(index);
}

bool CViewContainer::onWheel(const CPoint& where, float distance, int32_t buttons)
{
    if (!visible) return false;
    for (size_t i = children.size(); i-- > 0;)
    {
        CView* child = children[i];
        // The wheel tests the plain rectangle, not hitTest, and a child that declines passes it on
        // to whatever lies beneath.
        if (child->isVisible() && kvPointInside(child->getViewSize(), where) &&
            child->onWheel(where, distance, buttons))
            return true;
    }
    return false;
}

bool CViewContainer::attached(CView* parent)
{
    // The base class goes first so that this view's own link to its parent is set up before the
    // children attach through it. A child added earlier is attached a second time here, so its
    // attached() has to accept repeats.
    CView::attached(parent);
    // Children added before the container was attached learn the frame now.
    for (CView* child : children)
        child->attached(this);
    return true;
}

bool CViewContainer::isTypeOf(const char* type) const
{
    // The null test keeps strcmp from reading a null pointer; other names go on to the base class,
    // so a container also answers to the names CView accepts.
    return (type && std::strcmp(type, "CViewContainer") == 0) || CView::isTypeOf(type);
}
