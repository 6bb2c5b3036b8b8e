#include "views/PtMenuLook.h"

#include "core/edit/PtGuiHelper.h"
#include "gui/KvDrawing.h"
#include "gui/KvListView.h"
#include "gui/KvScrollbar.h"
#include "gui/base/CDrawContext.h"
#include "views/KvUniClientEditor.h"

CColor ptColour(const PtColour* c)
{
    return CColor{c->r, c->g, c->b, 255};
}

namespace
{
void drawRow(KvOptionMenu* menu, CDrawContext* context, const CRect& row,
             KvOptionMenuEntryInfo* entry, bool hovered, int32_t index, bool withBar)
{
    context->setFont(menu->getFont(), 24);
    const PtColour* colour =
        hovered ? PtGuiHelper::brightTextColour() : PtGuiHelper::dimTextColour();
    if (withBar && menu->getValue() == float(index))
    {
        drawThreeSliceFilled(context, KvUniClientEditor::getBitmap(1112),
                             KvUniClientEditor::getBitmap(1113), kMenuCurrentRowColor,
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
    drawRow(menu, context, row, entry, hovered, index, true);
}

void drawMenuItemPlain(KvOptionMenu* menu, CDrawContext* context, const CRect& row,
                       KvOptionMenuEntryInfo* entry, bool hovered, int32_t index)
{
    drawRow(menu, context, row, entry, hovered, index, false);
}

KvOptionMenu* styleOptionMenu(KvOptionMenu* menu, KvUniClientEditor* editor, bool extraColours,
                              bool plainRows)
{
    if (plainRows)
        menu->itemDrawCallback = drawMenuItemPlain;
    else
        menu->itemDrawCallback = drawMenuItem;
    menu->popupOffsetX = 0;
    menu->popupOffsetY = 18;
    if (editor) menu->setFont(editor->fontDemiBold);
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
    if (editor) menu->frameStyle = editor->popupStyle;
    menu->style |= kMenuProductLook;
    if (extraColours)
    {
        menu->hoverCaptionColor = ptColour(PtGuiHelper::whiteColour());
        menu->captionColor = ptColour(PtGuiHelper::dimTextColour());
    }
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

void styleListView(KvListView* list, KvUniClientEditor*)
{
    list->scrollbarMarginLeft = kListGrabMargin;
    list->scrollbarMarginRight = kListGrabMargin;
    list->setScrollbarLook(10, KvUniClientEditor::getBitmap(1125),
                           KvUniClientEditor::getBitmap(1124), KvUniClientEditor::getBitmap(1123));
    list->setTrackBitmaps(KvUniClientEditor::getBitmap(1122), KvUniClientEditor::getBitmap(1121),
                          KvUniClientEditor::getBitmap(1120));
    list->trackOffset = 9;
    // Kept for the look's record; the scrollbar gives it no behaviour.
    if (KvScrollbarX* bar = list->getScrollbar()) bar->twoStateThumb = true;
}
