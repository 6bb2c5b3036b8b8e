#include "gui/base/KvHeadlessWindow.h"

#include "gui/base/CFrame.h"

void KvHeadlessWindow::update()
{
    if (!owner) return;
    std::vector<CRect> rects;
    owner->drawDamage(rects);
    painted.insert(painted.end(), rects.begin(), rects.end());
}

bool KvHeadlessWindow::getMouseLocation(CPoint& where)
{
    if (mouseKnown) where = mouse;
    return mouseKnown;
}
