#pragma once
// Scrollbars. KvScrollbarX scrolls a target view whose content may be taller than
// itself (the thumb follows the ratio); KvScrollbarY is a free bar on a position
// float and a zoom float (the thumb follows the zoom). Both write the position 0..1
// (0 = top) through a pointer. Each also works in the other's mode: KvScrollbarY
// bound to a target (each thumb slice at its own height, page jumps not reported,
// the wheel taken over the whole view), and KvScrollbarX without a target as a
// horizontal bar dragged along x (and zoomed along y with verticalDragZooms).

#include "gui/KvControl.h"

#include <cstdint>

/// What both bars share: the press, and the target the wheel scrolls.
class KvScrollbarBase : public KvControl
{
public:
    using KvControl::KvControl;

    int32_t onMouseUp(CPoint& where, int32_t buttons, int32_t index) override;
    void onMouseCancel(int32_t index) override { (void)index, pressed = false; }
    using CView::onWheel;
    /// Over wheelArea, the target scrolls as if the wheel were over its top left corner.
    bool onWheel(const CPoint& where, float distance, int32_t buttons) override;
    void forgetControl(KvControl* control) override;

    KvControl* target = nullptr;
    bool pressed = false;

protected:
    virtual const CRect& wheelArea() const = 0;
};

class KvScrollbarX : public KvScrollbarBase
{
public:
    KvScrollbarX(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);

    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onIdle(int32_t arg) override;

    /// Thumb length in pixels for the target's content; H or more means no thumb.
    int32_t thumbLength() const;
    /// Thumb top relative to the scrollbar's top.
    int32_t thumbOffset(int32_t length) const;
    /// Without a target: the horizontal bar's width from the zoom, 5 px at zoom 1 and
    /// the whole inside of the box at zoom 0.
    int32_t barWidth() const;

    int32_t lastPoint[2] = {0, 0};
    CBitmap* thumbTop = nullptr;
    CBitmap* thumbMiddle = nullptr;
    CBitmap* thumbBottom = nullptr;
    int32_t drawnThumbTop = 0;
    int32_t drawnThumbEnd = 0;
    float* zoom = nullptr; ///< without a target; null reads as 0 and never zooms
    float* position = nullptr;
    float zoomMax = 1.0f; ///< without a target: the most a vertical drag zooms to
    bool verticalDragZooms = false;
    bool pageKeepsPress = false;
    bool twoStateThumb = false;

protected:
    /// The mouse area: the wheel is asked where a press would be taken.
    const CRect& wheelArea() const override { return mouseArea; }

private:
    void drawFree(CDrawContext* context);
};

class KvScrollbarY : public KvScrollbarBase
{
public:
    KvScrollbarY(const CRect& size, CControlListener* listener, int32_t tag, KvFrame* frame);

    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint& where, int32_t buttons, int32_t index) override;
    int32_t onMouseMoved(CPoint& where, int32_t buttons, int32_t index) override;
    void onIdle(int32_t arg) override;

    /// Free: from the zoom, 5 px at zoom 1, the whole bar at zoom 0. Bound: from the
    /// target's content, as KvScrollbarX's.
    int32_t thumbLength() const;

    CColor thumbColor = kWhiteCColor;
    CBitmap* thumbTop = nullptr;
    CBitmap* thumbMiddle = nullptr;
    CBitmap* thumbBottom = nullptr;
    int32_t lastPoint[2] = {0, 0};
    int32_t drawnThumbTop = 0;
    int32_t drawnThumbEnd = 0;
    float* zoom = dummyValuePointer();
    float* position = dummyValuePointer();
    bool horizontalDragZooms = false;
    bool twoStateThumb = false;

protected:
    /// The whole view: a bound bar takes the wheel over all of itself.
    const CRect& wheelArea() const override { return size; }

private:
    void drawBound(CDrawContext* context);
    int32_t pressBound(const CPoint& where);
};
