#pragma once
// The invisible column over the grid's row labels: a press selects the row's lane
// and starts an effect-order drag, a right click opens the lane's on/off learn menu.
// Its value tells the grid the phase of a drag: 0 at the press, 1 while moving, 2 at
// the release; the grid performs the edits.

#include "gui/KvControl.h"

#include <cstdint>

class PtGuiHelper;

/// What the column needs of the grid: hover tracking of its rows.
class KvOrderHoverTarget
{
public:
    virtual ~KvOrderHoverTarget() = default;
    /// where lies over the column (or -1 rows when outside it or while dragging).
    virtual void setHoverRow(const CPoint& where) = 0;
    virtual void clearHoverRow() = 0;
};

class KvOrderControl : public KvControl
{
public:
    static constexpr float pressPhase = 0.0f;
    static constexpr float movePhase = 1.0f;
    static constexpr float releasePhase = 2.0f;

    KvOrderControl(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                   int32_t count, PtGuiHelper* editContext);

    void setContextMenu(KvControl* menu) override { contextMenu = menu; }
    /// The grid, told where the pointer hovers (may be null).
    void setHoverTarget(KvOrderHoverTarget* target) { hoverTarget = target; }

    /// @name The drag, read by the grid in valueChanged
    int32_t getDragFrom() const { return dragFrom; }
    int32_t getDropTarget() const { return dropTarget; }
    bool isDragging() const { return dragging; }
    int32_t getCount() const { return count; }
    /// Display row of a press at y (0..count - 1).
    int32_t rowAt(int32_t y) const;
    /// Gap of the row boundary nearest to y (0 above the first row, count below the last).
    int32_t gapAt(int32_t y) const;

    /// @name Control overrides
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;

private:
    PtGuiHelper* editContext;
    KvControl* contextMenu = nullptr;
    KvOrderHoverTarget* hoverTarget = nullptr;
    int32_t count;
    int32_t dragFrom = 0;
    int32_t dropTarget = 0;
    bool dragging = false;
};
