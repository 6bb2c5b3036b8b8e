#pragma once
// Small passive strips: a frame that lights under the pointer, the strip of lane
// colours in effect order, and the invisible handle that drags its container.

#include "gui/KvControl.h"

#include <cstdint>
#include <memory>

class COffscreenContext;
class KvViewContainer;
class PtGuiHelper;

class PtSimpleHighlight : public KvControl
{
public:
    PtSimpleHighlight(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);

    void draw(CDrawContext* context) override;
    void onIdle(int32_t arg) override;

    /// Two-row slices: normal, lit.
    CBitmap* leftCap = nullptr;
    CBitmap* middle = nullptr;
    CBitmap* rightCap = nullptr;
    uint8_t lit = 0;
    uint8_t tracking = 1;
};

class PtColorStripe : public KvControl
{
public:
    static constexpr int32_t kCellWidth = 15;
    static constexpr int32_t kCellHeight = 4;

    PtColorStripe(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame,
                  PtGuiHelper* editContext);
    ~PtColorStripe() override;

    void draw(CDrawContext* context) override;
    void onIdle(int32_t) override {}
    /// Paints the cells again from the lane colours in the current effect order.
    void updateColors();

    PtGuiHelper* editContext;
    std::unique_ptr<COffscreenContext> offscreen;
};

class KvContainerMover : public KvControl
{
public:
    KvContainerMover(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);

    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override;

    /// Where the container goes for a pointer at where: inside the frame, never left of
    /// or above 0, its bottom at most bottomLimit (0: no limit).
    CRect placeFor(const CPoint& where) const;

    int32_t bottomLimit = 0;
    int32_t grabX = 0;
    int32_t grabY = 0;
    int32_t containerWidth = 0;
    int32_t containerHeight = 0;
    uint8_t dragging = 0;
    KvViewContainer* container = nullptr;
};
