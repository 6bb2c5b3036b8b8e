#include "views/PtNumSteps.h"

#include "core/sequencer/PtPatternEngine.h"

#include <algorithm>

PtNumSteps::PtNumSteps(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                       PtPatternEngine* e)
    : KvControl(r, l, t, f), engine(e)
{
}

PtNumSteps::~PtNumSteps() = default;

int32_t PtNumSteps::stepOf(int32_t x) const
{
    const int32_t clamped = std::clamp(x, int32_t(size.left), int32_t(size.right));
    return int32_t((clamped - size.left) * 32.5 / std::max<int32_t>(size.width(), 1));
}

void PtNumSteps::applyDragX(int32_t, bool) {}
void PtNumSteps::draw(CDrawContext*) {}
bool PtNumSteps::hitTest(const CPoint& where, int32_t buttons)
{
    return KvControl::hitTest(where, buttons);
}
int32_t PtNumSteps::onMouseDown(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}
int32_t PtNumSteps::onMouseMoved(CPoint&, int32_t, int32_t)
{
    return kMouseNotHandled;
}
int32_t PtNumSteps::onMouseUp(CPoint&, int32_t, int32_t)
{
    return kMouseHandled;
}
void PtNumSteps::onMouseCancel(int32_t) {}
int32_t PtNumSteps::onMouseEntered(CPoint&, int32_t)
{
    return kMouseHandled;
}
int32_t PtNumSteps::onMouseExited(CPoint&, int32_t)
{
    return kMouseHandled;
}
void PtNumSteps::onIdle(int32_t arg)
{
    KvControl::onIdle(arg);
}
void PtNumSteps::setViewSize(const CRect& rect, bool invalidate)
{
    KvControl::setViewSize(rect, invalidate);
}
