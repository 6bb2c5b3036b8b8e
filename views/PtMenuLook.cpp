/*
 * Gives option menus and list views their colours, spacing, images and row drawing.
 * styleOptionMenu writes the settings into a menu and installs a callback that leads to drawRow,
 * the routine the two public row drawers also end in. Those two use the shared art, while the
 * callback uses the looks it was given, or the shared art when that is null. The callback keeps a
 * reference to the looks, so they must outlive the menu's drawing.
 */
#include "views/PtMenuLook.h"

#include "core/edit/PtGuiHelper.h"
#include "gui/KvDrawing.h"
#include "gui/KvListView.h"
#include "gui/KvScrollbar.h"
#include "gui/base/CDrawContext.h"
#include "views/PtLooks.h"

// Reads through the pointer without a check, so callers must pass a colour.
CColor ptColour(const PtColour* c)
{
    return CColor{c->r, c->g, c->b, 255};
}

namespace
{
void drawRow(PtLooks& looks, KvOptionMenu* menu, CDrawContext* context, const CRect& row,
             KvOptionMenuEntryInfo* entry, bool hovered, int32_t index, bool withBar)
{
    context->setFont(menu->getFont(), 24);
    const PtColour* colour =
        hovered ? PtGuiHelper::brightTextColour() : PtGuiHelper::dimTextColour();
    // The menu's value is the current row's index held as a float: value 3.0 puts the bar on index
    // 3. That row's text turns bright even when it is not hovered.
    if (withBar && menu->getValue() == float(index))
    {
        drawThreeSliceFilled(context, looks.image(PtArt::RowHighlightLeftCap),
                             looks.image(PtArt::RowHighlightRightCap), kMenuCurrentRowColor,
                             CRect(row.left - kMenuBarLeftOverhang, row.top, row.right - 2,
                                   row.top + kMenuBarHeight));
        colour = PtGuiHelper::brightTextColour();
    }
    context->setFontColor(ptColour(colour));
    // Centred in the current row's bar; the text ends before the bar's right cap.
    drawFittedLine(context, CRect(row.left, row.top, row.right - 2, row.top + kMenuBarHeight),
                   entry->text.c_str(), kLeftText);
}
} // namespace

void drawMenuItem(KvOptionMenu* menu, CDrawContext* context, const CRect& row,
                  KvOptionMenuEntryInfo* entry, bool hovered, int32_t index)
{
    drawRow(ptSharedArt(), menu, context, row, entry, hovered, index, true);
}

void drawMenuItemPlain(KvOptionMenu* menu, CDrawContext* context, const CRect& row,
                       KvOptionMenuEntryInfo* entry, bool hovered, int32_t index)
{
    drawRow(ptSharedArt(), menu, context, row, entry, hovered, index, false);
}

KvOptionMenu* styleOptionMenu(KvOptionMenu* menu, PtLooks* looks, bool extraColours, bool plainRows)
{
    PtLooks& art = looks ? *looks : ptSharedArt();
    // Captures art by reference but plainRows by value, since the parameter is gone by the time
    // the menu draws. The flag is negated because drawRow asks whether to draw the bar.
    menu->itemDrawCallback = [&art, plainRows](KvOptionMenu* m, CDrawContext* c, const CRect& row,
                                               KvOptionMenuEntryInfo* entry, bool hovered,
                                               int32_t index)
    { drawRow(art, m, c, row, entry, hovered, index, !plainRows); };
    menu->popupOffsetX = 0;
    menu->popupOffsetY = 18;
    if (looks) menu->setFont(looks->font(PtFont::DemiBold));
    menu->fontSize = 28;
    const CColor bright = ptColour(PtGuiHelper::brightTextColour());
    menu->textColor = bright;
    menu->thirdColor = kTransparentCColor;
    menu->listColor = kMenuListColor;
    menu->highlightColor = kMenuListColor;
    menu->activeTextColor = bright;
    menu->scrollbarTrackColor = kMenuTrackColor;
    menu->scrollbarThumbColor = kMenuThumbColor;
    menu->topPadding = 10;
    menu->bottomPadding = 2;
    menu->leftMargin = 24;
    menu->rightMargin = 28;
    menu->rowSpacing = 24;
    menu->scrollbarWidth = 11;
    // Null looks, or looks without a menu frame, leave the menu's own frame style in place.
    if (const KvFrameStyle* frame = looks ? looks->menuFrame() : nullptr) menu->frameStyle = *frame;
    // Adds its bit and keeps the style bits already set.
    menu->style |= kMenuProductLook;
    if (extraColours)
    {
        menu->hoverCaptionColor = ptColour(PtGuiHelper::whiteColour());
        menu->captionColor = ptColour(PtGuiHelper::dimTextColour());
    }
    // Copied before the margins are set, because the call below changes the view's size from this
    // rectangle. A view whose left is 200 then takes clicks from 184. Menus 2 px wide or less keep
    // their size and margins.
    const CRect view = menu->getViewSize();
    if (view.width() > 2)
    {
        menu->margins[0] = 16;
        menu->margins[1] = 8;
        menu->margins[2] = 8;
        menu->margins[3] = 8;
        menu->setViewSizeWithMargins(view);
    }
    return menu;
}

void styleListView(KvListView* list, PtLooks* looks)
{
    PtLooks& art = looks ? *looks : ptSharedArt();
    list->scrollbarMarginLeft = kListGrabMargin;
    list->scrollbarMarginRight = kListGrabMargin;
    list->setScrollbarLook(10, art.image(PtArt::ListThumbTop), art.image(PtArt::ListThumbMiddle),
                           art.image(PtArt::ListThumbBottom));
    list->setTrackBitmaps(art.image(PtArt::ListTrackTop), art.image(PtArt::ListTrackMiddle),
                          art.image(PtArt::ListTrackBottom));
    list->trackOffset = 9;
    // Kept for the look's record; the scrollbar gives it no behaviour.
    if (KvScrollbarX* bar = list->getScrollbar()) bar->twoStateThumb = true;
}
