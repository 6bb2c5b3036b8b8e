#pragma once
// Drawing on a cairo context in base coordinates: fills, frames, lines, clipped
// and offset drawing, text with alignment and measured width. Bitmaps draw
// themselves through it (CBitmap).

#include "gui/base/CColor.h"
#include "gui/base/CGeometry.h"
#include "gui/base/KvCairoTypes.h"
#include "gui/base/KvMouse.h"

#include <cstdint>

class CFontDesc;

class CDrawContext
{
public:
    /// Takes its own reference to cr.
    explicit CDrawContext(cairo_t* cr);
    virtual ~CDrawContext();
    CDrawContext(const CDrawContext&) = delete;
    CDrawContext& operator=(const CDrawContext&) = delete;

    /// @name Colours and lines
    void setFillColor(const CColor& c) { fillColor = c; }
    const CColor& getFillColor() const { return fillColor; }
    void setFrameColor(const CColor& c) { frameColor = c; }
    const CColor& getFrameColor() const { return frameColor; }
    void setLineWidth(int32_t w) { lineWidth = w < 1 ? 1 : w; }

    /// @name Shapes
    /// Filled: the pixels [left, right) x [top, bottom); stroked: a frame of the line
    /// width just inside them.
    void drawRect(const CRect& rect, KvDrawStyle style = KvDrawStyle::Stroked);
    void drawLine(const CPoint& from, const CPoint& to);

    /// @name Text (UTF-8)
    /// style -1 keeps the font's own style; size 0 takes the font's size.
    void setFont(CFontDesc* font, int32_t size = 0, int32_t style = -1);
    CFontDesc* getFont() const { return font; }
    int32_t getFontSize() const { return fontSize; }
    void setFontColor(const CColor& c) { fontColor = c; }
    const CColor& getFontColor() const { return fontColor; }
    /// One line, vertically centred in rect, aligned by align (0 left, 1 centre, 2 right).
    void drawString(const char* text, const CRect& rect, int32_t align = kCenterText);
    double getStringWidth(const char* text);

    /// @name Clip and offset
    /// The clip and the drawing coordinates both move with the offset.
    void setClipRect(const CRect& clip);
    CRect getClipRect() const;
    void resetClipRect();
    void setOffset(const CPoint& offset);
    const CPoint& getOffset() const { return offset; }

    /// The underlying context (base layer only).
    cairo_t* cairo() const { return cr; }

protected:
    void applyClip();

    cairo_t* cr;
    CColor fillColor = kWhiteCColor;
    CColor frameColor = kBlackCColor;
    CColor fontColor = kBlackCColor;
    int32_t lineWidth = 1;
    CFontDesc* font = nullptr;
    int32_t fontSize = 12;
    CPoint offset;
    // In device pixels; empty width means no clip.
    CRect clipDevice;
    bool clipped = false;
};
