/*
 * Registers a control with its frame, turns mouse enter and exit into timed showing and hiding of
 * other controls, and keeps the links by which a popup gives the front back. The mouse handlers
 * only set deadlines in frame ticks; onIdle compares them with the current tick and does the
 * showing or hiding. Controls point at one another without owning, so a dying control has to be
 * dropped through forgetControl. Geometry changes keep two rectangles in step: the view's size and
 * the mouse area used by hitTest.
 */
#include "gui/KvControl.h"

#include "gui/KvFrame.h"
#include "gui/base/CFontDesc.h"

#include <algorithm>

namespace
{
float dummyValue = 0.0f;

// Every popup kind of mode that keeps the previous front view out of the chain.
bool remembersPrevious(int32_t mode)
{
    return mode != 7 && mode != 8;
}
} // namespace

float* dummyValuePointer()
{
    return &dummyValue;
}

KvControl::KvControl(const CRect& r, CControlListener* l, int32_t t, KvFrame* f, CBitmap* bg)
    : CControl(r, l, t, bg), kvFrame(f)
{
    // Without a frame the control stays unregistered, has no font and keeps the header's default
    // text colour and font size.
    if (!f) return;
    setFrame(f);
    f->registerControl(this);
    textColor = kBlackCColor;
    setFont(f->getDefaultFont());
    fontSize = f->defaultFontSize;
}

KvControl::~KvControl()
{
    // Also while the frame is closing: it deletes from the back, so children may go
    // before their container.
    if (parentView && parentView->isTypeOf("KVVC"))
        if (auto* mover = dynamic_cast<KvChildMover*>(parentView)) mover->childGone(this);
    if (kvFrame) kvFrame->unregisterControl(this);
    if (font) font->forget();
}

bool KvControl::isDirty() const
{
    return visible && CControl::isDirty();
}

void KvControl::setVisible(bool state)
{
    visible = state;
    setDirty(true);
}

int32_t KvControl::onMouseDown(CPoint& where, int32_t, int32_t)
{
    // Tests the view itself, while hitTest uses the mouse area, so a press in the margins passes
    // hitTest but is not handled here.
    return visible && mouseEnabled && kvPointInside(size, where) ? kMouseHandled : kMouseNotHandled;
}

int64_t KvControl::frameTick() const
{
    return kvFrame ? kvFrame->getTick() : 0;
}

int32_t KvControl::onMouseEntered(CPoint&, int32_t)
{
    // Entering and leaving each cancel the other's deadline; -1 means none. The comparison in
    // onIdle is strict: entered at tick 100 with a delay of 5, the hover shows from tick 106.
    showDeadline = frameTick() + (kvFrame ? kvFrame->enterDelay : 0);
    hideDeadline = -1;
    return kMouseHandled;
}

int32_t KvControl::onMouseExited(CPoint&, int32_t)
{
    hideDeadline = frameTick() + (kvFrame ? kvFrame->exitDelay : 0);
    showDeadline = -1;
    return kMouseHandled;
}

bool KvControl::hitTest(const CPoint& where, int32_t)
{
    return visible && mouseEnabled && kvPointInside(mouseArea, where);
}

void KvControl::looseFocus()
{
    // Only the current front view may hand the front back; otherwise the remembered link stays for
    // later.
    if (!kvFrame || kvFrame->getFrontView() != this) return;
    kvFrame->setFrontView(previousFront);
    previousFront = nullptr;
    kvFrame->setDirty(true);
}

void KvControl::bringToFront(int32_t mode)
{
    if (!kvFrame) return;
    KvControl* front = kvFrame->getFrontView();
    // A control already in front must not remember itself, or looseFocus would put it in front
    // again.
    if (front && front != this && remembersPrevious(mode)) previousFront = front;
    kvFrame->setFrontView(this);
    for (int32_t i = 0; i < kvFrame->getNbViews(); ++i)
        if (auto* c = dynamic_cast<KvControl*>(kvFrame->getView(i))) c->forgetHover();
    if (parentView == kvFrame)
    {
        // The extra reference keeps the control alive between leaving the frame and being added
        // again.
        remember();
        kvFrame->removeView(this, false);
        kvFrame->addView(this);
        forget();
    }
    invalidRect(size);
    setDirty(true);
}

void KvControl::placeNextTo(const CRect& rect)
{
    if (!placeable) return;
    const int32_t w = size.width(), h = size.height();
    const int32_t cy = rect.top + (rect.bottom - rect.top) / 2;
    int32_t x;
    // With w 100 and rect.left 150, x is 40 and the hint ends at 140. With rect.left 110 the left
    // side no longer counts as fitting and the hint goes right.
    if (w + 10 < rect.left)
        x = std::max(0, rect.left - (w + 10));
    else
        x = rect.right < -10 ? 0 : rect.right + 10;
    // Centred on rect but never above 0: centre 30 and height 100 give -20, so y is 0.
    const int32_t y = std::max(0, cy - h / 2);
    setViewSizeWithMargins(CRect(x, y, x + w, y + h));
}

void KvControl::onIdle(int32_t)
{
    if (!visible)
    {
        // A hidden control takes its hover controls with it at once, without waiting for a
        // deadline.
        if (hoverShown) hideHover();
        return;
    }
    const int64_t tick = frameTick();
    if (hoverShown && hideDeadline != -1 && hideDeadline < tick) hideHover();
    if (!hoverShown && showDeadline != -1 && showDeadline < tick) showHover();
}

void KvControl::setViewSizeWithMargins(const CRect& rect)
{
    setViewSize(rect, true);
    mouseArea = CRect(rect.left - margins[0], rect.top - margins[1], rect.right + margins[2],
                      rect.bottom + margins[3]);
}

void KvControl::setBounds(const CRect& rect)
{
    mouseArea = rect;
    setViewSizeWithMargins(rect);
}

void KvControl::moveTo(const CRect& rect)
{
    if (parentView && parentView->isTypeOf("KVVC"))
        if (auto* mover = dynamic_cast<KvChildMover*>(parentView))
        {
            mover->moveChildTo(this, rect.left, rect.top);
            return;
        }
    // Saved first, because setViewSizeWithMargins overwrites both rectangles.
    const CRect oldMouse = mouseArea, oldView = size;
    if (kind == kKindImage)
        moveBase(rect.left, rect.top);
    else
        setViewSizeWithMargins(rect);
    // A mouse area equal to the view stays equal; a different one moves edge by edge. View 10..50
    // with mouse area 5..60, moved to 110..150, gives 105..160.
    if (oldMouse == oldView)
        mouseArea = rect;
    else
        mouseArea =
            CRect(oldMouse.left + size.left - oldView.left, oldMouse.top + size.top - oldView.top,
                  oldMouse.right + size.right - oldView.right,
                  oldMouse.bottom + size.bottom - oldView.bottom);
}

void KvControl::addHoverCompanion(KvControl* control)
{
    if (!control) return;
    hoverCompanions.push_back(control);
    control->setVisible(false);
}

void KvControl::addHoverHint(KvControl* control)
{
    if (!control) return;
    hoverHints.push_back(control);
    control->setVisible(false);
}

void KvControl::showHover()
{
    CRect bounds;
    for (KvControl* c : hoverCompanions)
    {
        c->setVisible(true);
        c->setDirty(true);
        c->getBounds(bounds);
        c->invalidRect(bounds);
    }
    for (KvControl* h : hoverHints)
    {
        // A hint already on screen keeps its place. The others are placed before their bounds are
        // read, so the new position is what gets redrawn.
        if (h->isVisible()) continue;
        h->placeNextTo(size);
        h->setVisible(true);
        h->setDirty(true);
        h->getBounds(bounds);
        h->invalidRect(bounds);
    }
    showDeadline = hideDeadline = -1;
    hoverShown = true;
}

void KvControl::hideHover()
{
    CRect bounds;
    for (auto* list : {&hoverHints, &hoverCompanions})
        for (KvControl* c : *list)
        {
            // Hidden entries are skipped, and the area is invalidated while the control still
            // counts as visible.
            if (!c->isVisible()) continue;
            c->getBounds(bounds);
            c->invalidRect(bounds);
            c->setVisible(false);
        }
    hoverShown = false;
}

void KvControl::forgetHover()
{
    hideHover();
}

void KvControl::forgetControl(KvControl* control)
{
    // Must run before control is destroyed, since looseFocus and the hover loops use these
    // pointers unchecked.
    if (previousFront == control) previousFront = nullptr;
    std::erase(hoverCompanions, control);
    std::erase(hoverHints, control);
}

void KvControl::setFont(CFontDesc* f)
{
    // The new font is retained before the old one is released, so setting the same font again
    // cannot drop its last reference. Null just clears it.
    if (f) f->remember();
    if (font) font->forget();
    font = f;
}
