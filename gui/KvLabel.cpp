/*
 * Draws the stored text through the fitting helper, as one line in a band or as rows of lineHeight
 * pixels.
 */
#include "gui/KvLabel.h"

#include "gui/KvDrawing.h"
#include "gui/base/CDrawContext.h"

#include <vector>

KvLabel::KvLabel(const CRect& r, CControlListener* l, int32_t t, KvFrame* f, const char* txt,
                 CFontDesc* fnt, int32_t size, const CColor& color, int32_t lh, int32_t align)
    : KvControl(r, l, t, f), lineHeight(lh), alignment(align), text(txt ? txt : "")
{
    setFont(fnt);
    fontSize = size;
    textColor = color;
    setMouseEnabled(false);
}

void KvLabel::setText(const char* t)
{
    text = t ? t : "";
    setDirty(true);
}

void KvLabel::draw(CDrawContext* context)
{
    if (!visible) return;
    context->setFont(font, fontSize);
    context->setFontColor(textColor);
    if (lineHeight == 0)
    {
        CRect band = size;
        // A band of zero, or one at least as high as the label, leaves the whole rectangle.
        if (textBand > 0 && textBand < size.height()) band.bottom = band.top + textBand;
        drawFittedLine(context, band, text.c_str(), alignment);
        return;
    }
    // One buffer serves all rows: no line is longer than the whole text plus its terminator.
    std::vector<char> line(text.size() + 1);
    const int32_t lines = countTextLines(text.c_str());
    for (int32_t i = 0; i < lines; ++i)
    {
        if (!copyTextLine(i, line.data(), line.size(), text.c_str())) break;
        // With top 100 and lineHeight 12, row 2 covers 124..136.
        CRect r(size.left, size.top + i * lineHeight, size.right, size.top + (i + 1) * lineHeight);
        drawFittedLine(context, r, line.data(), alignment);
    }
}
