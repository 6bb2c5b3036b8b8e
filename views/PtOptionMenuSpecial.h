#pragma once
// The popup from which the user picks the modulation type of the selected
// sub-parameter: eleven rows of icon, title and description, a frame on the current
// type and a hover highlight. A click sets the type (with apply-to-all in every zone
// the edit reaches) as one undo step; wheel steps forwarded from the panel's type
// button cycle the type while the popup is closed. UI thread only.

#include "core/model/PtModulationTypes.h"
#include "gui/KvViewContainer.h"

#include <cstdint>

class KvImage;
class KvLabel;
class PtGuiHelper;
class PtLooks;
class PtModulationView;
class PtZone;

class PtOptionMenuSpecial : public KvViewContainer, public CControlListener
{
public:
    static constexpr int32_t kRows = modulationTypeCount;
    static constexpr int32_t kRowHeight = 80;
    static constexpr int32_t kFirstRowY = 16;
    /// The panel's size: one row per type, the frame's edge below the last.
    static constexpr int32_t kWidth = 464;
    static constexpr int32_t kHeight = kFirstRowY + kRowHeight * kRows + 4;
    /// Where a row's title and description start, and the room they leave at the right.
    static constexpr int32_t kTextX = 80;
    static constexpr int32_t kTextRightMargin = 24;

    PtOptionMenuSpecial(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                        PtGuiHelper* context, PtLooks& looks);

    /// @name KvViewContainer
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    using KvViewContainer::onWheel;
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    /// Opening forgets the hovered row and marks the current one.
    void bringToFront(int32_t mode) override;
    void bringToFront(int32_t mode, CPoint* position, int32_t tag);
    void onIdle(int32_t arg) override;

    void valueChanged(CControl*) override {}

    /// Opens at where (frame coordinates) with close mode 5, marking type as current.
    void open(int32_t type, CPoint where);
    /// Icons, title colours and the current-row frame after currentType or hoveredRow.
    void updateHighlight();
    /// The row a point maps to (the hit rows are 1/11 of the height, a little taller
    /// than the drawn ones).
    int32_t rowAt(const CPoint& where) const;

    /// @name Fields
    PtModulationView* modulationView = nullptr;
    int32_t currentType = 0;
    int32_t hoveredRow = -1;
    float iconOffsets[kRows] = {};

    KvLabel* title(int32_t row) const { return row >= 0 && row < kRows ? titles[row] : nullptr; }
    KvLabel* description(int32_t row) const
    {
        return row >= 0 && row < kRows ? descriptions[row] : nullptr;
    }
    KvViewContainer* currentRowFrame() const { return rowFrame; }

private:
    void buildChildren();
    bool applyToAll() const;
    /// Sets type everywhere the edit reaches as one undo entry; merge extends the top
    /// entry when it is the same series.
    void chooseType(int32_t type, bool merge);
    bool everyZoneHas(int32_t type) const;

    PtGuiHelper* editContext;
    PtLooks& looks;
    KvViewContainer* rowFrame = nullptr;
    KvImage* icons[kRows] = {};
    KvLabel* titles[kRows] = {};
    KvLabel* descriptions[kRows] = {};
};
