#pragma once
// The loop bar above the zone rows: shows and edits the current pattern's loop
// [loopStart, loopEnd) by its edges or as a whole span, marks the playing step, and
// with Alt copies the loop's zones to paste them where the span is dropped.

#include "gui/KvControl.h"
#include "views/PtLooks.h"

#include <cstdint>

class CBitmap;
class KvCommandBase;
class PtGuiHelper;
class PtPatternEngine;

class PtNumSteps : public KvControl
{
public:
    static constexpr int32_t stepWidth = 52;
    static constexpr int32_t hoverDelayMs = 250;

    enum Mode : int32_t
    {
        startEdge = 0,
        span = 1,
        endEdge = 2,
    };

    /// Takes the shared looks; the grid sets the edit context afterwards.
    PtNumSteps(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
               PtPatternEngine* engine, PtLooks& looks = ptSharedArt());
    ~PtNumSteps() override;

    void setEditContext(PtGuiHelper* context) { editContext = context; }

    /// Applies a pointer x to the loop of the shown pattern by the drag mode.
    void applyDragX(int32_t x, bool first);
    /// Step of a pointer x: int((clamped x - left) * 32.5 / width), 0..32.
    int32_t stepOf(int32_t x) const;

    /// @name Read by the tests
    int32_t getMode() const { return mode; }
    int32_t getShownStep() const { return shownStep; }
    int32_t getShownPattern() const { return shownPattern; }
    bool isDragging() const { return dragging; }
    bool showsHoverLook() const { return hoverLook; }

    /// @name Control overrides
    void draw(CDrawContext* context) override;
    bool hitTest(const CPoint& where, int32_t buttons = -1) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;
    int32_t onMouseEntered(CPoint& where, int32_t buttons) override;
    int32_t onMouseExited(CPoint& where, int32_t buttons) override;
    void onIdle(int32_t arg) override;
    void setViewSize(const CRect& rect, bool invalidate = true) override;

private:
    /// How far the mouse area reaches past the view: to the left, and up and down.
    static constexpr int32_t kReachLeft = 14;
    static constexpr int32_t kReachY = 18;
    CRect mouseRect() const;
    /// Writes the shown pattern's loop so the audio thread never plays an empty one.
    void writeLoop(int32_t first, int32_t last);
    void refreshModulation();
    int32_t loopStart() const;
    int32_t loopEnd() const;
    /// The bar's full-height cell of one step; empty outside 0..31.
    CRect stepCell(int32_t step) const;

    PtGuiHelper* editContext = nullptr;
    PtPatternEngine* engine;
    int32_t shownPattern = -1;
    int32_t mode = span;
    int32_t grabOffset = -1;
    int32_t shownStep = -1;
    int64_t enterTime = 0;
    CBitmap* barBitmaps[6] = {};
    bool ownsBitmap[6] = {};
    CBitmap* stepMarks = nullptr;
    bool ownsStepMarks = false;
    const KvCommandBase* pressCommand = nullptr;
    bool pointerInside = false;
    bool hoverLook = false;
    bool dragging = false;
    bool copyOnRelease = false;
};
