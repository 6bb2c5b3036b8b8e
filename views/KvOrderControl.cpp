/*
 * Turns mouse input over a column of rows into a drag from a row to a gap between rows. Press,
 * move and release each set the value to their phase and call valueChanged, with the positions
 * held in dragFrom and dropTarget. Outside a drag, pointer moves go to hoverTarget, and a right
 * press can open a context menu.
 */
#include "views/KvOrderControl.h"

#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "views/PtButton.h"

#include <algorithm>

// At least one row is kept, because gapAt divides by count and rowAt clamps to count - 1.
KvOrderControl::KvOrderControl(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                               int32_t rows, PtGuiHelper* context)
    : KvControl(r, l, t, f), editContext(context), count(std::max(rows, 1))
{
}

int32_t KvOrderControl::rowAt(int32_t y) const
{
    const double h = std::max<int32_t>(size.height(), 1);
    const double f = y > size.bottom ? 1.0 : y < size.top ? 0.0 : (y - size.top) / h;
    // With 8 rows over 160 from top 0, y 50 gives 2.5, so row 2; the bottom edge gives 8, clamped
    // to 7.
    return std::clamp(int32_t(count * f), 0, count - 1);
}

int32_t KvOrderControl::gapAt(int32_t y) const
{
    // The gap is the row boundary nearest to the pointer: the range runs half a row
    // beyond the column at either end.
    const int32_t half = size.height() / count / 2;
    const double h = std::max(size.height() + 2 * half, 1);
    // With 8 rows over 160 from top 0, half is 10 and h is 180: y 45 gives 2.75, so gap 2, and y
    // 55 gives 3.25, so gap 3. Gap 8 lies after the last row.
    const double f = y > size.bottom + half ? 1.0
                     : y < size.top - half  ? 0.0
                                            : (y - (size.top - half)) / h;
    return std::min(int32_t((count + 1) * f), count);
}

int32_t KvOrderControl::onMouseDown(CPoint& where, int32_t buttons, int32_t)
{
    if (!hitTest(where, buttons)) return kMouseNotHandled;
    if ((buttons & kRButton) != 0 && contextMenu != nullptr)
    {
        const auto* engine = editContext ? editContext->engine : nullptr;
        const int32_t row = rowAt(where.y);
        // order is indexed by row, so it needs an entry for each of the count rows.
        const int32_t lane = engine ? int32_t(engine->order[row]) : row;
        ptOpenContextMenu(contextMenu, where, lane, &mouseArea);
        return kMouseHandledNoMore;
    }
    if ((buttons & kLButton) == 0) return kMouseHandled;
    dragging = true;
    dragFrom = rowAt(where.y);
    dropTarget = gapAt(where.y);
    setValue(pressPhase);
    valueChanged();
    if (kvFrame) kvFrame->setCursor(KvCursor::Hand);
    return kMouseHandled;
}

int32_t KvOrderControl::onMouseMoved(CPoint& where, int32_t buttons, int32_t)
{
    if ((buttons & kLButton) == 0 || !dragging)
    {
        if (hoverTarget) hoverTarget->setHoverRow(where);
        return kMouseNotHandled;
    }
    setValue(movePhase);
    dropTarget = gapAt(where.y);
    valueChanged();
    return kMouseHandled;
}

int32_t KvOrderControl::onMouseUp(CPoint& where, int32_t, int32_t)
{
    if (dragging)
    {
        dragging = false;
        dropTarget = gapAt(where.y);
        setValue(releasePhase);
        valueChanged();
        if (kvFrame) kvFrame->setCursor(KvCursor::Default);
    }
    return kMouseHandled;
}

void KvOrderControl::onMouseCancel(int32_t)
{
    // The drag ends without valueChanged, so no release phase is reported.
    dragging = false;
    if (kvFrame) kvFrame->setCursor(KvCursor::Default);
    invalid();
}

int32_t KvOrderControl::onMouseEntered(CPoint& where, int32_t)
{
    if (hoverTarget) hoverTarget->setHoverRow(where);
    invalid();
    return kMouseHandled;
}

int32_t KvOrderControl::onMouseExited(CPoint&, int32_t)
{
    if (hoverTarget) hoverTarget->clearHoverRow();
    invalid();
    return kMouseHandled;
}
