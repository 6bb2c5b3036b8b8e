/*
 * Turns fills, frames, lines and text into cairo calls on a context it holds a reference to.
 * Colours, line width and font are only stored by their setters and handed to cairo by each draw
 * call. The offset becomes the cairo matrix while the clip is kept in device pixels, so call
 * setOffset before a setClipRect that is meant in the new coordinates.
 */
#include "gui/base/CDrawContext.h"

#include "gui/base/CFontDesc.h"

#include <cairo.h>

#include <cmath>

namespace
{
void setSource(cairo_t* cr, const CColor& c)
{
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

// Text without an explicit font uses the kit's regular face.
CFontDesc& fallbackFont()
{
    static CFontDesc* font = new CFontDesc("KorvaneFont", 12);
    return *font;
}
} // namespace

CDrawContext::CDrawContext(cairo_t* c) : cr(cairo_reference(c))
{
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
}

CDrawContext::~CDrawContext()
{
    if (font) font->forget();
    cairo_destroy(cr);
}

void CDrawContext::drawRect(const CRect& r, KvDrawStyle style)
{
    if (r.isEmpty()) return;
    if (style != KvDrawStyle::Stroked)
    {
        setSource(cr, fillColor);
        cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
        cairo_fill(cr);
    }
    if (style != KvDrawStyle::Filled)
    {
        setSource(cr, frameColor);
        const double w = lineWidth;
        cairo_set_line_width(cr, w);
        // The stroke straddles its path, so the path is inset by half the width: with w = 2 and a
        // rect from 0 to 10, it runs from 1 to 9 and covers 0..2 and 8..10.
        cairo_rectangle(cr, r.left + w / 2, r.top + w / 2, r.width() - w, r.height() - w);
        cairo_stroke(cr);
    }
}

void CDrawContext::drawLine(const CPoint& a, const CPoint& b)
{
    setSource(cr, frameColor);
    cairo_set_line_width(cr, lineWidth);
    // Pixel centres, so a 1-pixel line covers exactly one row or column.
    cairo_move_to(cr, a.x + 0.5, a.y + 0.5);
    cairo_line_to(cr, b.x + 0.5, b.y + 0.5);
    cairo_stroke(cr);
}

void CDrawContext::setFont(CFontDesc* f, int32_t size, int32_t style)
{
    // Taking the new reference before dropping the old keeps a font alive when it is set again.
    if (f) f->remember();
    if (font) font->forget();
    font = f;
    fontSize = size > 0 ? size : (f && f->getSize() > 0 ? f->getSize() : 12);
    (void)style; // one face per name: styles come with the product's named faces
}

void CDrawContext::drawString(const char* text, const CRect& rect, int32_t align)
{
    if (!text || !*text || rect.isEmpty()) return;
    CFontDesc& f = font ? *font : fallbackFont();
    double ascent = 0, descent = 0;
    f.extents(fontSize, ascent, descent);
    const double width = f.textWidth(text, fontSize);
    double x = rect.left;
    if (align == kCenterText)
        x = rect.left + (rect.width() - width) / 2.0;
    else if (align == kRightText)
        x = rect.right - width;
    // Gives the baseline: top 0, height 20, ascent 9 and descent 3 put it at 13, so the text spans
    // 4 to 16.
    const double y = std::round(rect.top + (rect.height() + ascent - descent) / 2.0);
    // The save keeps grey antialiasing to the text; shapes go on without it.
    cairo_save(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
    cairo_set_scaled_font(cr, f.scaledFont(fontSize));
    setSource(cr, fontColor);
    cairo_move_to(cr, std::round(x), y);
    cairo_show_text(cr, text);
    cairo_restore(cr);
}

double CDrawContext::getStringWidth(const char* text)
{
    CFontDesc& f = font ? *font : fallbackFont();
    return f.textWidth(text, fontSize);
}

void CDrawContext::setClipRect(const CRect& clip)
{
    clipDevice = clip;
    // Stored in device pixels, so a later setOffset leaves the clip in place.
    clipDevice.offset(offset.x, offset.y);
    clipped = true;
    applyClip();
}

CRect CDrawContext::getClipRect() const
{
    if (!clipped) return CRect(-offset.x, -offset.y, 1 << 20, 1 << 20);
    CRect r = clipDevice;
    return r.offset(-offset.x, -offset.y);
}

void CDrawContext::resetClipRect()
{
    clipped = false;
    applyClip();
}

void CDrawContext::setOffset(const CPoint& o)
{
    offset = o;
    // Offsets replace each other instead of adding up.
    cairo_identity_matrix(cr);
    cairo_translate(cr, o.x, o.y);
}

void CDrawContext::applyClip()
{
    // cairo_clip can only shrink the clip, so the old one is dropped first.
    cairo_reset_clip(cr);
    if (!clipped) return;
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_rectangle(cr, clipDevice.left, clipDevice.top, std::max(0, clipDevice.width()),
                    std::max(0, clipDevice.height()));
    // The path survives the restore but a clip would not, so cairo_clip comes after it.
    cairo_restore(cr);
    cairo_clip(cr);
}
