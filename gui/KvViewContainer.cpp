/*
 * Holds child controls in slots that pair each child with its offset from the container's top left
 * corner, while the children themselves carry absolute rects. Moving the container places each
 * child again from its slot, so whatever moves a child has to keep the slot in step. The order of
 * the slots is also the order for hits, the last one being on top. Pressed, hovered and dragged
 * children are plain pointers into this list and are cleared when a child goes.
 */
#include "gui/KvViewContainer.h"

#include "gui/KvFrame.h"
#include "gui/KvImage.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/COffscreenContext.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr int32_t kKeepPlace = -10000;
} // namespace

KvViewContainer::KvViewContainer(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f)
{
    kind = kKindContainer;
}

KvViewContainer::~KvViewContainer()
{
    // A child's destructor reaches forgetControl through the frame; take the list
    // out first so nothing walks it while it shrinks.
    std::vector<KvChildSlot*> slots;
    slots.swap(children);
    pressedChild[0] = pressedChild[1] = hoveredChild = dragTarget = nullptr;
    for (KvChildSlot* s : slots)
    {
        // The slot always belongs to the container, the child only if it is marked as owned.
        if (s->owned) delete s->child;
        delete s;
    }
    delete offscreen;
}

// ---- children and layout --------------------------------------------------------

KvChildSlot* KvViewContainer::slotOf(const KvControl* child) const
{
    for (KvChildSlot* s : children)
        if (s->child == child) return s;
    return nullptr;
}

KvChildSlot* KvViewContainer::slotByTag(int32_t t) const
{
    for (KvChildSlot* s : children)
        if (s->child->getTag() == t) return s;
    return nullptr;
}

KvControl* KvViewContainer::findChildByTag(int32_t t) const
{
    KvChildSlot* s = slotByTag(t);
    return s ? s->child : nullptr;
}

void KvViewContainer::placeAt(KvControl* child, int32_t x, int32_t y)
{
    // Both rects are copied first, as the calls below change them.
    const CRect old = child->getViewSize();
    const CRect oldMouse = child->getMouseableArea();
    CRect r(size.left + x, size.top + y, size.left + x + old.width(), size.top + y + old.height());
    if (child->kind == kKindImage)
        if (auto* image = dynamic_cast<KvImage*>(child)) image->baseRect = r;
    child->setViewSizeWithMargins(r);
    // The mouse area may differ from the view's rect, so it is moved by the same distance instead
    // of being replaced: a view going from x 10 to 110 takes a mouse area at 5 to 105.
    CRect m = oldMouse;
    m.offset(r.left - old.left, r.top - old.top);
    child->setMouseableArea(m);
}

void KvViewContainer::addChild(KvControl* child, int32_t x, int32_t y)
{
    if (!child) return;
    auto* slot = new KvChildSlot{child, 0, 0, true};
    children.push_back(slot);
    // With kKeepPlace the child stays where its own rect puts it, and its slot offset remains 0,
    // 0.
    if (x != kKeepPlace)
    {
        slot->x = x, slot->y = y;
        placeAt(child, x, y);
    }
    child->attached(this);
    child->setDirty(true);
}

void KvViewContainer::addChildCentered(KvControl* child, int32_t y)
{
    if (!child) return;
    // A child 100 px wide in a container of 300 px gets x 100.
    addChild(child, size.width() / 2 - child->getViewSize().width() / 2, y);
}

void KvViewContainer::moveChildTo(KvControl* child, int32_t x, int32_t y)
{
    if (KvChildSlot* s = slotOf(child)) s->x = x, s->y = y;
    placeAt(child, x, y);
}

void KvViewContainer::setChildrenVisible(bool state)
{
    for (KvChildSlot* s : children)
        s->child->setVisible(state);
}

void KvViewContainer::setChildrenDirty(bool state)
{
    for (KvChildSlot* s : children)
        s->child->setDirty(state);
}

void KvViewContainer::moveTaggedChild(const CPoint& where, int32_t t)
{
    KvChildSlot* s = slotByTag(t);
    if (!s) return;
    const CRect& old = s->child->getViewSize();
    s->child->setViewSizeWithMargins(
        CRect(where.x, where.y, where.x + old.width(), where.y + old.height()));
    // The point is absolute and the slot relative, so the container's corner is taken off;
    // otherwise the next move of the container would put the child elsewhere.
    s->x = where.x - size.left, s->y = where.y - size.top;
}

void KvViewContainer::moveTaggedChildBounds(const CPoint& where, int32_t t)
{
    KvChildSlot* s = slotByTag(t);
    if (!s) return;
    const CRect& old = s->child->getViewSize();
    s->child->setBounds(CRect(where.x, where.y, where.x + old.width(), where.y + old.height()));
    s->x = where.x - size.left, s->y = where.y - size.top;
}

void KvViewContainer::placeChild(int32_t t, int32_t x, int32_t y, int32_t width, int32_t height)
{
    KvChildSlot* s = slotByTag(t);
    if (!s) return;
    const CRect& old = s->child->getViewSize();
    // A negative width or height keeps the present one.
    const int32_t w = width < 0 ? old.width() : width;
    const int32_t h = height < 0 ? old.height() : height;
    s->x = x, s->y = y;
    const int32_t left = size.left + x, top = size.top + y;
    s->child->setViewSizeWithMargins(CRect(left, top, left + w, top + h));
}

void KvViewContainer::resizeChild(int32_t t, int32_t width, int32_t height)
{
    KvChildSlot* s = slotByTag(t);
    if (!s) return;
    const CRect& old = s->child->getViewSize();
    const int32_t bottom = height < 0 ? old.bottom : old.top + height;
    s->child->setBounds(CRect(old.left, old.top, old.left + width, bottom));
}

void KvViewContainer::setViewSizeWithMargins(const CRect& rect)
{
    invalidRect(size);
    // Compared before setViewSize overwrites the old corner. A mere change of size leaves the
    // children where they are.
    const bool moved = rect.left != size.left || rect.top != size.top;
    setViewSize(rect, true);
    mouseArea = rect;
    if (!moved) return;
    for (KvChildSlot* s : children)
        placeAt(s->child, s->x, s->y);
}

void KvViewContainer::shiftChildren(int32_t dx, int32_t dy)
{
    for (KvChildSlot* s : children)
    {
        s->x += dx, s->y += dy;
        placeAt(s->child, s->x, s->y);
    }
}

void KvViewContainer::fitToChildren()
{
    CRect u;
    bool any = false;
    for (KvChildSlot* s : children)
    {
        // Hidden children do not count for the new rect, but their offsets are corrected below
        // like the rest.
        if (!s->child->isVisible()) continue;
        const CRect& m = s->child->getMouseableArea();
        if (!any)
            u = m;
        else
            u = CRect(std::min(u.left, m.left), std::min(u.top, m.top), std::max(u.right, m.right),
                      std::max(u.bottom, m.bottom));
        any = true;
    }
    // The offsets make up for the corner's move: if it goes from x 0 to 40, dx is -40, and a child
    // at offset 50 gets 10, which is still x 50 on screen.
    const int32_t dx = size.left - u.left, dy = size.top - u.top;
    for (KvChildSlot* s : children)
        s->x += dx, s->y += dy;
    // The children already sit where the new offsets put them.
    invalidRect(size);
    setViewSize(u, true);
    mouseArea = u;
}

KvControl* KvViewContainer::getPressedChild(int32_t index) const
{
    return index >= 0 && index <= 1 ? pressedChild[index] : nullptr;
}

KvControl* KvViewContainer::topmostHitChild(const CPoint& where)
{
    // Runs from the last child to the first; testing before the decrement ends the loop at 0
    // without wrapping the unsigned index.
    for (size_t i = children.size(); i-- > 0;)
    {
        KvControl* c = children[i]->child;
        if (c->isVisible() && c->hitTest(where, -1)) return c;
    }
    return nullptr;
}

void KvViewContainer::forgetControl(KvControl* control)
{
    KvControl::forgetControl(control);
    for (KvControl*& p : pressedChild)
        if (p == control) p = nullptr;
    if (hoveredChild == control) hoveredChild = nullptr;
    if (dragTarget == control) dragTarget = nullptr;
}

void KvViewContainer::childGone(KvControl* child)
{
    // Clears the pressed, hovered and dragged pointers before the slot goes. Only the slot is
    // deleted here, not the child.
    forgetControl(child);
    for (size_t i = 0; i < children.size(); ++i)
        if (children[i]->child == child)
        {
            delete children[i];
            children.erase(children.begin() + ptrdiff_t(i));
            return;
        }
}

void KvViewContainer::forgetHover()
{
    KvControl::forgetHover();
    for (KvChildSlot* s : children)
        s->child->forgetHover();
}

bool KvViewContainer::isTypeOf(const char* type) const
{
    // A null type matches nothing.
    return type && std::strcmp(type, "KVVC") == 0;
}
