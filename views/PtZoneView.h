#pragma once
// The row of one effect lane in the sequencer grid: 32 steps of 52 pixels on which
// zones are created, deleted, moved, resized and erased, drawn as three-slice bars in
// the lane colour.

#include "gui/KvControl.h"
#include "views/PtLooks.h"

#include <cstdint>

class CBitmap;
class KvCommandBase;
class PtEffectRow;
class PtGuiHelper;
class PtZone;
struct PtColour;

class PtZoneView : public KvControl
{
public:
    static constexpr int32_t stepWidth = 52;
    static constexpr int32_t steps = 32;
    static constexpr int32_t rowHeight = 56;

    /// Gesture of the pointer.
    enum Mode : int32_t
    {
        none = 0,
        move = 1,
        resizeStart = 2,
        resizeEnd = 3,
        erase = 4,
    };

    /// Makes its six lane-coloured copies and takes the shared looks; the grid then
    /// sets the lane and the row.
    PtZoneView(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
               PtGuiHelper* editContext, PtLooks& looks = ptSharedArt());
    ~PtZoneView() override;

    /// @name Set by the grid
    void setLane(int32_t lane);
    int32_t getLane() const { return lane; }
    /// The lane's row in the shown pattern; a gesture in progress ends first.
    void setRow(PtEffectRow* row);
    PtEffectRow* getRow() const { return row; }
    /// Recolours the six lane-coloured copies.
    void updateColors(const PtColour& colour);

    /// @name Read by the grid and the tests
    /// Zone created, moved or resized by the gesture in progress (the grid selects it).
    PtZone* getTouchedZone() const { return touchedZone; }
    PtZone* getHoverZone() const { return hoverZone; }
    int32_t getMode() const { return mode; }
    /// Step under x of a press or an erase: 0..31 (the right edge pixel is step 31).
    int32_t pressStep(int32_t x) const;

    /// @name Control overrides
    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    void onIdle(int32_t arg) override;

    /// Bitmap families: left caps, middles, right caps; looks within a family.
    enum Look : int32_t
    {
        lookBase = 0,
        lookSelected = 1,
        lookSelectedHovered = 2,
        lookHovered = 3,
        lookOff = 4,
    };
    /// The bitmap drawn for a family (0 left, 1 middle, 2 right) and look.
    CBitmap* lookBitmap(int32_t family, int32_t look) const { return bitmaps[family][look]; }

private:
    void pressZone(PtZone& zone, const CPoint& where, int32_t step);
    void createZone(int32_t step);
    void deleteZone(PtZone& zone);
    void eraseAt(int32_t step);
    void dragResize(int32_t step);
    void dragMove(int32_t step);
    void refreshModulation();
    /// Keeps the lane's values in the default set when zone is its last one.
    void keepLastValues(PtZone& zone);
    /// Frees zone; when it was selected, its nearest neighbour (or none) is selected.
    void freeWithSelection(PtZone& zone);
    void select(PtZone* zone);
    int32_t dragStep(int32_t x) const;
    void endGesture();

    CBitmap* bitmaps[3][5] = {};
    bool ownsBitmap[3][5] = {};
    PtEffectRow* row = nullptr;
    PtGuiHelper* editContext;
    int32_t lane = 0;
    int32_t grabOffset = 0;
    int32_t mode = none;
    PtZone* touchedZone = nullptr;
    PtZone* hoverZone = nullptr;
    /// The command the press pushed, for dropping it when the gesture changed nothing.
    const KvCommandBase* pressCommand = nullptr;
    float lastLaneOn = 0.0f;
    bool hoverTracking = false;
};
