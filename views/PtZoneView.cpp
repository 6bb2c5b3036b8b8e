#include "views/PtZoneView.h"

#include "core/edit/PtGuiHelper.h"
#include "core/model/PtEffectRow.h"

#include <algorithm>

PtZoneView::PtZoneView(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                       PtGuiHelper* context)
    : KvControl(r, l, t, f), editContext(context)
{
}

PtZoneView::~PtZoneView() = default;

void PtZoneView::setLane(int32_t l)
{
    lane = std::clamp(l, 0, PtGuiHelper::kLanes - 1);
}

void PtZoneView::setRow(PtEffectRow* r)
{
    row = r;
    invalid();
}

void PtZoneView::updateColors(const PtColour&) {}

int32_t PtZoneView::pressStep(int32_t x) const
{
    return std::clamp((x - size.left) / stepWidth, 0, steps - 1);
}

void PtZoneView::draw(CDrawContext*) {}
int32_t PtZoneView::onMouseDown(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}
int32_t PtZoneView::onMouseMoved(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}
int32_t PtZoneView::onMouseUp(CPoint&, int32_t, int32_t)
{
    return kMouseHandled;
}
void PtZoneView::onMouseCancel(int32_t) {}
int32_t PtZoneView::onMouseEntered(CPoint&, int32_t)
{
    return kMouseHandled;
}
int32_t PtZoneView::onMouseExited(CPoint&, int32_t)
{
    return kMouseHandled;
}
void PtZoneView::onIdle(int32_t arg)
{
    KvControl::onIdle(arg);
}
