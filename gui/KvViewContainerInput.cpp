// The container's input routing, idle hover polling, drawing and popup life.
#include "gui/KvFrame.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/COffscreenContext.h"

// ---- mouse ----------------------------------------------------------------------

int32_t KvViewContainer::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    // The test is on the container alone. Each child is offered the press without a bounds check
    // here and judges the point itself.
    if (!visible) return kMouseNotHandled;
    if (!kvValidPointerIndex(index)) return kMouseNotHandled;
    // Children are drawn first to last, so walking backwards asks the topmost first. A child
    // answering kMouseHandledNoMore ends the search without being recorded, so it receives no move
    // or release for this press through pressedChild.
    for (size_t i = children.size(); i-- > 0;)
    {
        KvControl* c = children[i]->child;
        const bool busy = c == pressedChild[0] || c == pressedChild[1];
        // A child already held by either pointer is passed over, unless the new press is the right
        // button or the child, as containers do, allows a second press.
        if (busy && buttons != kRButton && !c->allowsSecondPress()) continue;
        const int32_t r = c->onMouseDown(where, buttons, index);
        if (r == kMouseHandledNoMore) return kMouseHandledNoMore;
        if (r == kMouseHandled)
        {
            pressedChild[index] = c;
            break;
        }
    }
    // This also holds when no child took the press but this pointer still has one from an earlier
    // press. The close modes below are then not reached.
    if (pressedChild[index]) return kMouseHandled;
    const bool inside = kvPointInside(size, where);
    // Only presses that no child took get here. Modes 4 and 5 close on any of them, 3 on one
    // inside, 2 on one outside. The answer is kMouseHandledNoMore, so a parent container does not
    // record this closed one as its pressed child.
    if (closeMode == 5 || closeMode == 4 || (closeMode == 3 && inside) ||
        (closeMode == 2 && !inside))
    {
        looseFocus();
        return kMouseHandledNoMore;
    }
    return kMouseNotHandled;
}

int32_t KvViewContainer::onMouseUp(CPoint& where, int32_t buttons, int32_t index)
{
    int32_t r = kMouseHandled;
    if (kvValidPointerIndex(index) && pressedChild[index])
    {
        KvControl* c = pressedChild[index];
        // Cleared before the call, so the child's handler already finds this pointer released and
        // may close the container or start something new without having it overwritten afterwards.
        pressedChild[index] = nullptr;
        r = c->onMouseUp(where, buttons, index);
    }
    // Mode 5 closes on every release, whether or not a child was pressed. The child's answer is
    // still what the caller gets.
    if (closeMode == 5) looseFocus();
    return r;
}

int32_t KvViewContainer::onMouseMoved(CPoint& where, int32_t buttons, int32_t index)
{
    if (!kvValidPointerIndex(index)) return kMouseNotHandled;
    // Hidden in the middle of a press: the child is cancelled, so it does not go on waiting for a
    // release.
    if (!visible)
    {
        if (KvControl* c = pressedChild[index])
        {
            pressedChild[index] = nullptr;
            c->onMouseCancel(index);
        }
        return kMouseNotHandled;
    }
    // A pressed child keeps receiving the moves even when the pointer has left its area, which is
    // what lets a drag run past its edge.
    if (KvControl* c = pressedChild[index]) return c->onMouseMoved(where, buttons, index);
    // Without a press, every child under the pointer hears of the move, not just the topmost. The
    // size is tested again at each step because a handler may remove children, which would leave i
    // past the end.
    for (size_t i = children.size(); i-- > 0;)
        if (i < children.size() && kvPointInside(children[i]->child->getMouseableArea(), where))
            children[i]->child->onMouseMoved(where, buttons, index);
    return kMouseHandledNoMore;
}

void KvViewContainer::onMouseCancel(int32_t index)
{
    if (!kvValidPointerIndex(index) || !pressedChild[index]) return;
    KvControl* c = pressedChild[index];
    pressedChild[index] = nullptr;
    c->onMouseCancel(index);
}

int32_t KvViewContainer::onMouseEntered(CPoint& where, int32_t)
{
    return visible && kvPointInside(size, where) ? kMouseHandled : kMouseNotHandled;
}

// Entering and leaving are answered for the container as a whole. Children get their own calls
// from onIdle.
int32_t KvViewContainer::onMouseExited(CPoint&, int32_t)
{
    return visible ? kMouseHandled : kMouseNotHandled;
}

bool KvViewContainer::hitTest(const CPoint& where, int32_t)
{
    if (!visible || !mouseEnabled || !kvPointInside(mouseArea, where)) return false;
    // With hitChildrenOnly set, the gaps between children do not count as a hit, so the point can
    // fall through to whatever lies below the container.
    if (!hitChildrenOnly) return true;
    return topmostHitChild(where) != nullptr;
}

bool KvViewContainer::onWheel(const CPoint& where, float distance, int32_t buttons)
{
    if (!visible) return false;
    // Topmost first. A child under the pointer that does not use the wheel lets it pass to the one
    // beneath it.
    for (size_t i = children.size(); i-- > 0;)
    {
        KvControl* c = children[i]->child;
        if (kvPointInside(c->getViewSize(), where) && c->onWheel(where, distance, buttons))
            return true;
    }
    return false;
}

// ---- keys -----------------------------------------------------------------------

int32_t KvViewContainer::onKeyDown(VstKeyCode& key)
{
    // Keys go first to last, the opposite of the mouse. Here -1 means unused; any other answer, 0
    // included, ends the walk.
    for (size_t i = 0; i < children.size(); ++i)
        if (int32_t r = children[i]->child->onKeyDown(key); r != -1) return r;
    return -1;
}

int32_t KvViewContainer::onKeyUp(VstKeyCode& key)
{
    for (size_t i = 0; i < children.size(); ++i)
        if (int32_t r = children[i]->child->onKeyUp(key); r != -1) return r;
    return -1;
}

// ---- drag and drop between our own views ----------------------------------------

KvControl* KvViewContainer::topmostDragChild(const CPoint& where)
{
    return topmostHitChild(where);
}

void KvViewContainer::onDragEnter(CDragContainer* drag, const CPoint& where)
{
    KvControl* found = topmostDragChild(where);
    // The old target is told to leave before the new one is entered, so two children never show
    // themselves as targets at once.
    if (dragTarget && dragTarget != found) dragTarget->onDragLeave(drag, where);
    dragTarget = found;
    if (found) found->onDragEnter(drag, where);
}

void KvViewContainer::onDragMove(CDragContainer* drag, const CPoint& where)
{
    KvControl* found = topmostDragChild(where);
    // A move is passed on only while the target stays the same. On a change the old child gets
    // onDragLeave and the new one onDragEnter, with no onDragMove for that step.
    if (found && found == dragTarget)
    {
        found->onDragMove(drag, where);
        return;
    }
    if (dragTarget) dragTarget->onDragLeave(drag, where);
    dragTarget = found;
    if (found) found->onDragEnter(drag, where);
}

void KvViewContainer::onDragLeave(CDragContainer* drag, const CPoint& where)
{
    KvControl* t = dragTarget;
    dragTarget = nullptr;
    if (t) t->onDragLeave(drag, where);
}

bool KvViewContainer::onDrop(CDragContainer* drag, const CPoint& where)
{
    // The drop goes to the target of the last enter or move; where is not used to look for
    // another. That child gets onDrop without an onDragLeave before it.
    KvControl* t = dragTarget;
    dragTarget = nullptr;
    return t ? t->onDrop(drag, where) : false;
}

// ---- idle: hover tracking -------------------------------------------------------

void KvViewContainer::onIdle(int32_t arg)
{
    if (!visible) return;
    KvControl::onIdle(arg);
    for (size_t i = 0; i < children.size(); ++i)
        children[i]->child->onIdle(arg);
    // Tested again because a child's idle handler may have hidden the container.
    if (!kvFrame || !visible) return;
    // While a button is held or the window lacks focus, the hovered child stays as it was and
    // idleCallback does not run either.
    if (kvFrame->getCurrentMouseButtons() != 0 || !kvFrame->windowFocused) return;
    CPoint where;
    // A pointer whose location cannot be had counts as over no child, so the hovered one gets its
    // exit.
    KvControl* now = kvFrame->getCurrentMouseLocation(where) ? topmostHitChild(where) : nullptr;
    if (now != hoveredChild)
    {
        KvControl* old = hoveredChild;
        hoveredChild = now;
        if (old) old->onMouseExited(where, 0);
        if (now)
        {
            // The exit handler has run in between, so the position is read again; where remains
            // the fallback if that fails.
            CPoint fresh = where;
            kvFrame->getCurrentMouseLocation(fresh);
            now->onMouseEntered(fresh, 0);
        }
    }
    if (idleCallback) idleCallback(this, idleUserData);
}

// ---- drawing --------------------------------------------------------------------

void KvViewContainer::drawBackground(CDrawContext* context, const CRect& area)
{
    if (styleFlags & kStyleNoBackground) return;
    CRect r = size;
    r.bound(area);
    if (r.isEmpty()) return;
    // The offset picks the matching part of the bitmap: with the container at left 100 and an area
    // starting at 130, drawing begins at bitmap column 30. If the bitmap flag is set but there is
    // no background, the fill and then the nine-slice are tried.
    if ((styleFlags & kStyleBitmap) && background)
        background->draw(context, r, CPoint(r.left - size.left, r.top - size.top));
    else if (styleFlags & kStyleFill)
    {
        context->setFillColor(fillColor);
        context->drawRect(r, KvDrawStyle::Filled);
    }
    else if (styleFlags & kStyleNineSlice)
        drawNineSlice(frameStyle, size, context);
}

// The offscreen holds the container's own pixels; children draw into it at their
// frame coordinates through the offset.
CDrawContext* KvViewContainer::drawTarget(CDrawContext* context, const CRect& area)
{
    if (!offscreen) return context;
    offscreen->setOffset(CPoint(-size.left, -size.top));
    offscreen->setClipRect(area);
    return offscreen;
}

void KvViewContainer::draw(CDrawContext* context)
{
    if (!visible) return;
    CDrawContext* target = drawTarget(context, size);
    drawBackground(target, size);
    const CRect clip = target->getClipRect();
    for (size_t i = 0; i < children.size(); ++i)
    {
        const int32_t x = children[i]->x;
        if (x < 0)
        {
            // Lets a child that hangs out to the left draw there; only for that child.
            CRect wide = clip;
            // x is negative, so adding it moves the edge left: a clip starting at 100 with x = -12
            // starts at 88.
            wide.left += x;
            target->setClipRect(wide);
            children[i]->child->draw(target);
            target->setClipRect(clip);
        }
        else
            children[i]->child->draw(target);
    }
    if (offscreen) offscreen->copyFrom(context, size);
}

void KvViewContainer::drawRect(CDrawContext* context, const CRect& update)
{
    if (!visible || !size.rectOverlap(update)) return;
    CDrawContext* target = drawTarget(context, update);
    drawBackground(target, update);
    for (size_t i = 0; i < children.size(); ++i)
    {
        KvControl* c = children[i]->child;
        // A dirty child is asked to draw even when it lies outside update.
        if (c->getViewSize().rectOverlap(update) || c->isDirty()) c->drawRect(target, update);
    }
    if (offscreen) offscreen->copyFrom(context, size);
}

bool KvViewContainer::isDirty() const
{
    if (CControl::isDirty()) return true;
    for (KvChildSlot* s : children)
        if (s->child->isDirty()) return true;
    return false;
}

void KvViewContainer::invalid()
{
    if (!visible) return;
    // The base class is asked on purpose: the container's own isDirty is also true for a dirty
    // child, and each small change would then redraw the whole panel.
    if (CControl::isDirty())
    {
        invalidRect(size);
        setChildrenDirty(false);
        setDirty(false);
        return;
    }
    CRect u;
    bool any = false;
    for (KvChildSlot* s : children)
    {
        KvControl* c = s->child;
        if (!c->isVisible() || !c->isDirty()) continue;
        // A child container reports its own dirty parts, so its full size does not widen the
        // union.
        if (c->isContainer())
        {
            c->invalid();
            continue;
        }
        const CRect& r = c->getViewSize();
        // The first dirty child seeds the union. Children spanning 10 to 20 and 50 to 60 give one
        // rectangle from 10 to 60.
        u = any ? CRect(std::min(u.left, r.left), std::min(u.top, r.top),
                        std::max(u.right, r.right), std::max(u.bottom, r.bottom))
                : r;
        any = true;
        c->setDirty(false);
    }
    if (any) invalidRect(u);
}

void KvViewContainer::setVisible(bool state)
{
    KvControl::setVisible(state);
    if (!state && kvFrame) kvFrame->fullRedrawRequest = true;
}

// ---- popup life -----------------------------------------------------------------

void KvViewContainer::bringToFront(int32_t mode)
{
    bringToFront(mode, nullptr, -1);
}

void KvViewContainer::bringToFront(int32_t mode, CPoint* position, int32_t t)
{
    if (!kvFrame) return;
    if (position)
    {
        const CRect& fr = kvFrame->getViewSize();
        const int32_t w = size.width(), h = size.height();
        // With a frame ending at 2048 and a width of 300, a requested x of 1900 becomes 1748. The
        // size is not changed.
        if (position->x + w > fr.right) position->x = fr.right - w;
        if (position->y + h > fr.bottom) position->y = fr.bottom - h;
        setViewSizeWithMargins(CRect(position->x, position->y, position->x + w, position->y + h));
    }
    // A defaultCloseMode of 10 means none was set, so the caller's mode applies.
    closeMode = defaultCloseMode == 10 ? mode : defaultCloseMode;
    KvControl::setVisible(true);
    // Opening again while already in the frame takes no second reference. addedAsPopup tells
    // looseFocus whether there is one to give back.
    if (parentView != kvFrame)
    {
        remember();
        addedAsPopup = true;
        kvFrame->addView(this);
    }
    if (openCallback)
    {
        // Set before the callback, which can then read the tag. By now the container is visible
        // and in the frame.
        setContextTag(t);
        openCallback(this, openUserData);
    }
    KvControl::bringToFront(mode);
}

bool KvViewContainer::close()
{
    looseFocus();
    return true;
}

void KvViewContainer::looseFocus()
{
    if (kvFrame)
    {
        KvControl::looseFocus();
        kvFrame->setDirty(true);
    }
    KvControl::setVisible(false);
    // Only the reference taken when opening goes; a panel the owner added to the
    // frame keeps the owner's.
    if (kvFrame && parentView == kvFrame) kvFrame->removeView(this, addedAsPopup);
    // Members are still written after removeView, so someone besides the frame must hold a
    // reference, normally the owner.
    addedAsPopup = false;
    if (kvFrame) kvFrame->fullRedrawRequest = true;
    // Dropped silently: the children get no cancel, exit or drag leave.
    pressedChild[0] = pressedChild[1] = hoveredChild = dragTarget = nullptr;
}
