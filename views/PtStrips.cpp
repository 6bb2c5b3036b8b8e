/*
 * Holds three small independent controls: a highlight that lights up under the pointer, a stripe
 * showing the lane colours in their current order, and a handle that drags a container about the
 * frame. The highlight polls the pointer on idle, and the stripe copies a picture that changes
 * just when updateColors repaints it. The mover records the grab point and container size on mouse
 * down, and placeFor turns each later pointer position into a rectangle kept within the frame.
 */
#include "views/PtStrips.h"

#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvDrawing.h"
#include "gui/KvViewContainer.h"
#include "gui/base/CFrame.h"
#include "gui/base/COffscreenContext.h"

#include <algorithm>

// ---- highlight ------------------------------------------------------------------

PtSimpleHighlight::PtSimpleHighlight(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f)
{
    // It is decoration, so the mouse is left to the controls it shares its place with.
    setMouseEnabled(false);
}

void PtSimpleHighlight::onIdle(int32_t arg)
{
    // Without tracking, lit is left alone, so an owner can set it by hand.
    if (visible && tracking && frame)
    {
        CPoint p;
        const uint8_t now = frame->getCurrentMouseLocation(p) && kvPointInside(size, p) ? 1 : 0;
        // Repaints just when the pointer enters or leaves, not on every idle call.
        if (now != lit) lit = now, setDirty(true);
    }
    KvControl::onIdle(arg);
}

void PtSimpleHighlight::draw(CDrawContext* context)
{
    setDirty(false);
    if (!visible) return;
    const int32_t h = size.height();
    // lit chooses the picture by its vertical offset: with a height of 48 it is 0 when unlit and
    // 48 when lit.
    drawThreeSliceHeight(context, size, leftCap, rightCap, middle, h, h * lit);
}

// ---- colour stripe --------------------------------------------------------------

PtColorStripe::PtColorStripe(const CRect& r, CControlListener* l, int32_t t, KvFrame* f,
                             PtGuiHelper* context)
    : KvControl(r, l, t, f), editContext(context),
      offscreen(std::make_unique<COffscreenContext>(std::max(r.width(), 1), std::max(r.height(), 1),
                                                    textColor))
{
    updateColors();
}

PtColorStripe::~PtColorStripe() = default;

// Has to be called again whenever the lane order or colours change, as draw merely copies the
// result. Without an engine the lanes appear in index order; without an edit context the cells are
// black.
void PtColorStripe::updateColors()
{
    const PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    for (int32_t i = 0; i < PtGuiHelper::kLanes; ++i)
    {
        const int32_t lane = engine ? engine->order[i].load() : i;
        const PtColour c = editContext ? editContext->laneColour(lane) : PtColour{0, 0, 0, 255};
        offscreen->setFillColor(CColor{c.r, c.g, c.b, 255});
        offscreen->drawRect(CRect(kCellWidth * i, 0, kCellWidth * i + kCellWidth, kCellHeight),
                            KvDrawStyle::Filled);
    }
    setDirty(true);
}

void PtColorStripe::draw(CDrawContext* context)
{
    setDirty(false);
    if (visible) offscreen->copyFrom(context, size);
}

// ---- container mover ------------------------------------------------------------

KvContainerMover::KvContainerMover(const CRect& r, CControlListener* l, int32_t t, KvFrame* f)
    : KvControl(r, l, t, f)
{
}

int32_t KvContainerMover::onMouseDown(CPoint& where, int32_t, int32_t)
{
    if (!visible || !kvPointInside(mouseArea, where) || !container) return kMouseNotHandled;
    CRect bounds;
    container->getBounds(bounds);
    // Size and grab offset are taken once per drag, so the container keeps its size and the same
    // point stays under the pointer.
    containerWidth = bounds.width();
    containerHeight = bounds.height();
    grabX = where.x - bounds.left;
    grabY = where.y - bounds.top;
    dragging = 1;
    return kMouseHandled;
}

// For a frame 1000 wide, a container 300 wide and a grab offset of 50, a pointer at 900 asks for
// left 850; as 850 + 300 passes 1000, left becomes 700.
CRect KvContainerMover::placeFor(const CPoint& where) const
{
    const CRect limit = frame ? frame->getViewSize() : CRect();
    const int32_t W = limit.right, H = limit.bottom, w = containerWidth, h = containerHeight;
    const int32_t x = std::max(0, where.x - grabX), y = std::max(0, where.y - grabY);
    // A container larger than the frame stays at 0, its far side past the edge.
    int32_t left = x + w > W ? std::max(0, W - w) : x;
    int32_t top = y + h > H ? std::max(0, H - h) : y;
    // A bottomLimit of 0 means none. With 600, a container 200 high asked to top 500 moves up to
    // 400, and it never goes above 0.
    if (bottomLimit != 0 && top + h > bottomLimit) top = std::max(0, bottomLimit - h);
    return CRect(left, top, left + w, top + h);
}

int32_t KvContainerMover::onMouseMoved(CPoint& where, int32_t, int32_t)
{
    if (!dragging) return kMouseHandled;
    container->setViewSizeWithMargins(placeFor(where));
    container->setDirty(true);
    // The whole frame is repainted, because the container uncovers what lay under its previous
    // place.
    if (frame) frame->setDirty(true);
    return kMouseHandled;
}

int32_t KvContainerMover::onMouseUp(CPoint&, int32_t, int32_t)
{
    dragging = 0;
    if (frame) frame->setDirty(true);
    return kMouseHandled;
}

void KvContainerMover::onMouseCancel(int32_t)
{
    // A cancelled drag ends where it is; the container is not put back to its starting place.
    dragging = 0;
    if (frame) frame->setDirty(true);
}
