#include "views/PtOptionMenuSpecial.h"

PtOptionMenuSpecial::PtOptionMenuSpecial(const CRect& size, CControlListener* listener, int32_t tag,
                                         KvFrame* frame, PtGuiHelper* context)
    : KvViewContainer(size, listener, tag, frame), editContext(context)
{
    setVisible(false);
}

int32_t PtOptionMenuSpecial::onMouseDown(CPoint& where, int32_t buttons, int32_t index)
{
    return KvViewContainer::onMouseDown(where, buttons, index);
}

int32_t PtOptionMenuSpecial::onMouseUp(CPoint& where, int32_t buttons, int32_t index)
{
    return KvViewContainer::onMouseUp(where, buttons, index);
}

bool PtOptionMenuSpecial::onWheel(const CPoint&, float, int32_t)
{
    return false;
}

void PtOptionMenuSpecial::bringToFront(int32_t mode)
{
    KvViewContainer::bringToFront(mode);
}

void PtOptionMenuSpecial::onIdle(int32_t arg)
{
    KvViewContainer::onIdle(arg);
}

void PtOptionMenuSpecial::open(int32_t type, CPoint where)
{
    currentType = type;
    bringToFront(5, &where, -1);
}

void PtOptionMenuSpecial::updateHighlight() {}

int32_t PtOptionMenuSpecial::rowAt(const CPoint&) const
{
    return 0;
}
