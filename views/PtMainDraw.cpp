// The grid's picture: row backgrounds, lane labels, the selection and hover marks.
#include "views/PtMain.h"

#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvDrawing.h"
#include "gui/KvFrame.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/COffscreenContext.h"
#include "views/KvOrderControl.h"
#include "views/PtLooks.h"
#include "views/PtMenuLook.h"

#include <algorithm>

namespace
{
// Offsets from the grid's left edge. The cached labels and the marks drawn over them share
// kLabelX, which keeps the two aligned.
constexpr int32_t kLabelX = 25;
constexpr int32_t kRowBackgroundX = 308;
} // namespace

// ---- hover ----------------------------------------------------------------------

int32_t PtMain::hoverRowAt(const CPoint& where) const
{
    // While the column drags the answer is -1, so a setHoverRow call in that time takes the hover
    // mark away.
    if (!orderColumn || orderColumn->isDragging()) return -1;
    const CRect& c = orderColumn->getViewSize();
    if (where.x < c.left || where.x > c.right || where.y < c.top || where.y > c.bottom) return -1;
    const int32_t height = std::abs(c.top - c.bottom);
    // A column of no height still passes the bounds test for a pointer exactly on its top, and the
    // division below would be by zero.
    if (height == 0) return -1;
    // Scales the offset within the column to a row: with 14 rows over 784 px, offset 100 gives
    // 1.78, so row 1. The bottom edge counts as inside, so offset 784 gives 14 and the clamp
    // brings it back to 13.
    return std::clamp(int32_t(double(where.y - c.top) * double(kRows) / double(height)), 0,
                      kRows - 1);
}

// The hover mark is drawn live over the cached picture, so repainting the column's area is enough
// and gridDirty stays as it is.
void PtMain::redrawLabels()
{
    if (orderColumn) invalidRect(orderColumn->getViewSize());
}

void PtMain::setHoverRow(const CPoint& where)
{
    const int32_t row = hoverRowAt(where);
    if (row == hoverRow) return;
    hoverRow = row;
    redrawLabels();
}

void PtMain::clearHoverRow()
{
    if (hoverRow < 0) return;
    hoverRow = -1;
    redrawLabels();
}

// ---- drawing --------------------------------------------------------------------

void PtMain::rebuildPicture()
{
    const int32_t w = std::max<int32_t>(size.width(), 1), h = std::max<int32_t>(size.height(), 1);
    if (!picture || picture->getWidth() != w || picture->getHeight() != h)
        picture = std::make_unique<COffscreenContext>(w, h);
    picture->resetClipRect();
    // Lets the drawing below use frame coordinates: with the grid's left at 100, a label at x 125
    // lands at 25 in the picture. The offset is reset at the end.
    picture->setOffset(CPoint(-size.left, -size.top));
    // The context is reused while the size stays the same, so old labels would otherwise show
    // through wherever the new content is transparent.
    picture->clear(kTransparentCColor);
    CBitmap* background = kvFrame ? kvFrame->getBackground() : nullptr;
    if (background) background->draw(picture.get(), size, CPoint(size.left, size.top));
    drawLabels(picture.get());
    for (int32_t r = 0; r < kRows; ++r)
    {
        // rowBackground is indexed by lane, not by row, so each bitmap follows its lane when the
        // order changes.
        CBitmap* b = rowBackground[std::clamp(rowOrder[r], 0, kRows - 1)];
        if (!b) continue;
        const int32_t x = size.left + kRowBackgroundX, y = size.top + 97 + kRowHeight * r;
        b->draw(picture.get(), CRect(x, y, x + b->getWidth(), y + b->getHeight()));
    }
    picture->setOffset(CPoint());
    gridDirty = false;
}

// Paints into the cached picture, so a new row order, lane name or drag dimming shows only once
// the picture is rebuilt. Without an edit context selected is -1, and a drag dims every row.
void PtMain::drawLabels(CDrawContext* context)
{
    const PtPatternEngine* engine = editContext ? editContext->engine : nullptr;
    const int32_t selected = editContext ? int32_t(editContext->selectedLane) : -1;
    context->setFont(looks.font(PtFont::Medium), 28);
    context->setFontColor(kWhiteCColor);
    for (int32_t r = 0; r < kRows; ++r)
    {
        const int32_t lane = std::clamp(rowOrder[r], 0, kRows - 1);
        const int32_t top = size.top + 97 + kRowHeight * r;
        if (CBitmap* b = rowLabel[lane])
        {
            const CRect at(size.left + kLabelX, top, size.left + kLabelX + b->getWidth(),
                           top + b->getHeight());
            b->draw(context, at);
            // While an effect is dragged the other rows step back.
            if (dragging && lane != selected) b->drawAlphaBlend(context, at, CPoint(), 150);
        }
        if (engine)
        {
            const std::string name = engine->laneName(lane);
            context->drawString(name.c_str(),
                                CRect(size.left + 46, size.top + 103 + kRowHeight * r,
                                      size.left + 220, size.top + 139 + kRowHeight * r),
                                kLeftText);
        }
    }
}

void PtMain::draw(CDrawContext* context)
{
    drawRect(context, size);
}

// Layers from bottom to top: cached picture, selection frame, hover mark, drop line, children. The
// marks stay out of the picture, so moving one needs no rebuild.
void PtMain::drawRect(CDrawContext* context, const CRect& update)
{
    if (!visible) return;
    CRect area = size;
    area.bound(update);
    if (area.isEmpty()) return;
    if (!picture || gridDirty) rebuildPicture();
    picture->copyFrom(context, area, CPoint(area.left - size.left, area.top - size.top));

    const int32_t selected = editContext ? int32_t(editContext->selectedLane) : 0;
    // selectedLane is a lane, while the marks are placed by row, hence the lookup. Without an edit
    // context lane 0 counts as selected here.
    const int32_t s = displayRowOf(selected);
    const int32_t x = size.left + kLabelX;
    auto mark = [&](CBitmap* b, int32_t y)
    {
        if (b) b->draw(context, CRect(x, y, x + b->getWidth(), y + b->getHeight()));
    };
    mark(looks.image(PtArt::GridSelectedLabelFrame), size.top + 97 + kRowHeight * s);
    if (hoverRow >= 0)
        mark(looks.image(rowOrder[hoverRow] == selected ? PtArt::GridSelectedLabelHovered
                                                        : PtArt::GridRowLabelHovered),
             size.top + 97 + kRowHeight * hoverRow);
    // The line sits 6 px above the target row's top: target 3 gives 91 + 168 = 259, where row 3
    // starts at 265.
    if (dragging) mark(looks.image(PtArt::GridDropLine), size.top + 91 + kRowHeight * dropTarget);

    for (KvChildSlot* slot : children)
    {
        KvControl* c = slot->child;
        const CRect& r = c->getViewSize();
        const bool meets = r.left < update.right && update.left < r.right &&
                           r.top < update.bottom && update.top < r.bottom;
        if (meets || c->isDirty()) c->drawRect(context, update);
    }
    // The dirty flag stays: this pass may have drawn only part of the grid (a child's
    // rectangle), and invalid() clears it when it asks for the whole.
}

void PtMain::drawEditMenuItem(KvOptionMenu* menu, CDrawContext* context, const CRect& row,
                              const char* text, bool hovered, int32_t index)
{
    CFontDesc* font = looks.font(PtFont::DemiBold);
    context->setFont(font ? font : menu->getFont(), 24);
    context->setFontColor(
        ptColour(hovered ? PtGuiHelper::brightTextColour() : PtGuiHelper::dimTextColour()));
    if (index != 0)
    {
        CRect r = row;
        r.offset(0, 6);
        context->drawString(text, r, kLeftText);
        return;
    }
    // The icon holds two 32 px states, one above the other; source offset 32 picks the hovered one
    // for a target 32 px high.
    if (CBitmap* icon = looks.image(PtArt::Randomise))
        icon->draw(context,
                   CRect(row.left, row.top - 10, row.left + icon->getWidth(), row.top + 22),
                   CPoint(0, hovered ? 32 : 0));
    context->drawString(text, CRect(row.left + 48, row.top - 8, row.right, row.bottom - 8),
                        kLeftText);
    context->setFillColor(CColor{0x4B, 0x45, 0x4F, 0xFF});
    context->drawRect(CRect(row.left - menu->leftMargin, row.bottom - 12,
                            row.right + menu->rightMargin, row.bottom - 8),
                      KvDrawStyle::Filled);
}
