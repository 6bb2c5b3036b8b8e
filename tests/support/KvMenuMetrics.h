#pragma once
// The row metrics and list colour of the product's menus, which the option-menu tests
// and benchmarks measure against (rows 28 + 24 = 52 high, text from 24 in).
#include "gui/KvOptionMenu.h"

inline void kvUseProductMenuMetrics(KvOptionMenu* m)
{
    m->fontSize = 28;
    m->rowSpacing = 24;
    m->topPadding = 10;
    m->bottomPadding = 2;
    m->leftMargin = 24;
    m->rightMargin = 28;
    m->listColor = CColor{29, 29, 27, 255};
}
