// The frame's routing with a front view: close modes 0 and 6 to 9 of an open
// container, presses passed through to the views below, and drawing on top.
#include "gui/KvFrame.h"
#include "gui/KvViewContainer.h"
#include "gui/base/KvPlatformWindow.h"
#include "platform/KvMessages.h"

#include <optional>

namespace
{
// What the views raise while they handle input belongs to this frame's editor.
class InputScope
{
public:
    // A null sink leaves the optional empty, so no message scope is opened. Otherwise the scope
    // lasts as long as this object, which the handlers declare first so that it covers all their
    // routing.
    explicit InputScope(KvMessageSink* sink)
    {
        if (sink) scope.emplace(sink);
    }

private:
    std::optional<KvMessageScope> scope;
};
} // namespace

int32_t KvFrame::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    const InputScope here(messageSink);
    if (getPlatformWindow() && !windowHasFocus()) getPlatformWindow()->takeFocus();
    // Each press starts afresh; a flag left from an earlier press would send this one's moves and
    // release to the wrong views.
    if (kvValidPointerIndex(index)) passThrough[index] = 0;
    if (!frontView) return CFrame::onMouseDown(where, buttons, index);
    auto* popup =
        frontView->kind == kKindContainer ? dynamic_cast<KvViewContainer*>(frontView) : nullptr;
    // A front view that is not a container has no close mode and takes the press wherever it
    // falls.
    if (!popup) return frontView->onMouseDown(where, buttons, index);
    CRect bounds;
    popup->getBounds(bounds);
    const bool inBounds = kvPointInside(bounds, where);
    switch (popup->closeMode)
    {
    case 9:
        if (inBounds) break;
        // The popup loses focus first, and the same press then still reaches the view below. The
        // popup is not used again after this call.
        popup->looseFocus();
        return CFrame::onMouseDown(where, buttons, index);
    case 7:
    case 8:
        if (inBounds) break;
        // The popup stays open, while the flag lets onMouseMoved and onMouseUp follow the press to
        // the views below.
        if (kvValidPointerIndex(index)) passThrough[index] = 1;
        return CFrame::onMouseDown(where, buttons, index);
    case 0:
    case 6:
    {
        CRect area;
        // These modes test the popup area instead of the plain bounds used by modes 7, 8 and 9. An
        // outside press does not close a mode 6 popup yet; onMouseUp does that.
        popup->getPopupArea(area);
        if (kvPointInside(area, where)) break;
        // Its moves and release follow it below, or that control stays pressed.
        if (kvValidPointerIndex(index)) passThrough[index] = 1;
        return CFrame::onMouseDown(where, buttons, index);
    }
    default:
        break;
    }
    return popup->onMouseDown(where, buttons, index);
}

int32_t KvFrame::onMouseUp(CPoint& where, int32_t buttons, int32_t index)
{
    const InputScope here(messageSink);
    if (!frontView) return CFrame::onMouseUp(where, buttons, index);
    auto* popup =
        frontView->kind == kKindContainer ? dynamic_cast<KvViewContainer*>(frontView) : nullptr;
    if (!popup) return frontView->onMouseUp(where, buttons, index);
    // Mode and area are read before any close(), so nothing has to be asked of the popup
    // afterwards.
    const int32_t mode = popup->closeMode;
    CRect area;
    popup->getPopupArea(area);
    if (kvValidPointerIndex(index) && passThrough[index] == 1)
    {
        // This ends the gesture that began below. The release goes there even when it closes a
        // mode 6 popup, because the control that took the press needs it.
        passThrough[index] = 0;
        if (mode == 6 && !kvPointInside(area, where)) popup->close();
        return CFrame::onMouseUp(where, buttons, index);
    }
    // Here the press was not passed through, for example one that began in the popup and was
    // dragged out. A successful close uses up the release; otherwise the views below get it.
    if (mode == 6 && !kvPointInside(area, where))
        return popup->close() ? kMouseHandled : CFrame::onMouseUp(where, buttons, index);
    return popup->onMouseUp(where, buttons, index);
}

int32_t KvFrame::onMouseMoved(CPoint& where, int32_t buttons, int32_t index)
{
    const InputScope here(messageSink);
    // The index is checked before it is used on the two-entry array; a pointer outside that range
    // goes to the front view.
    if (frontView && !(kvValidPointerIndex(index) && passThrough[index]))
        return frontView->onMouseMoved(where, buttons, index);
    return CFrame::onMouseMoved(where, buttons, index);
}

bool KvFrame::onWheel(const CPoint& where, float distance, int32_t buttons)
{
    const InputScope here(messageSink);
    // The wheel ignores passThrough and goes to the front view wherever the pointer is.
    if (frontView) return frontView->onWheel(where, distance, buttons);
    return CFrame::onWheel(where, distance, buttons);
}

bool KvFrame::onWheel(const CPoint& where, int32_t axis, float distance, int32_t buttons)
{
    const InputScope here(messageSink);
    if (frontView) return frontView->onWheel(where, axis, distance, buttons);
    return CFrame::onWheel(where, axis, distance, buttons);
}

void KvFrame::looseFocus()
{
    if (frontView)
        frontView->looseFocus();
    else
        CFrame::looseFocus();
}

CView* KvFrame::getViewAt(const CPoint& where)
{
    // Children are drawn in list order, so walking backwards meets the topmost first.
    for (size_t i = children.size(); i-- > 0;)
    {
        CView* v = children[i];
        if (!v->isVisible() || !v->getMouseEnabled() ||
            !kvPointInside(v->getMouseableArea(), where))
            continue;
        auto* c = dynamic_cast<KvControl*>(v);
        if (c && c->kind == kKindContainer)
        {
            if (auto* vc = dynamic_cast<KvViewContainer*>(c))
                if (KvControl* hit = vc->topmostHitChild(where)) return hit;
            continue;
        }
        return v;
    }
    return nullptr;
}

void KvFrame::draw(CDrawContext* context)
{
    if (!frontView || frontView->getParentView() == this)
    {
        CFrame::draw(context);
        return;
    }
    const bool shown = frontView->isVisible();
    // Hiding it during the frame's pass keeps it from being painted among the other views; it is
    // then drawn once, over everything. The old visibility is restored before that last draw.
    frontView->setHiddenForDrawing(true);
    CFrame::draw(context);
    frontView->setHiddenForDrawing(!shown);
    frontView->draw(context);
}

void KvFrame::drawRect(CDrawContext* context, const CRect& update)
{
    if (update.isEmpty()) return;
    CRect bounds;
    if (frontView) frontView->getBounds(bounds);
    // An update that misses the front view's bounds needs no special order. The overlap is tested
    // last, since bounds is only filled in when there is a front view.
    if (!frontView || frontView->getParentView() == this || !bounds.rectOverlap(update))
    {
        CFrame::drawRect(context, update);
        return;
    }
    const bool shown = frontView->isVisible();
    frontView->setHiddenForDrawing(true);
    CFrame::drawRect(context, update);
    frontView->setHiddenForDrawing(!shown);
    frontView->drawRect(context, update);
}
