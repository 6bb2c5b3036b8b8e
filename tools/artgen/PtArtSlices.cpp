// Slices and small marks: fader and meter bars, menu and list slices, corners,
// scrollbar segments, colour-editor marks.
#include "tools/artgen/PtArtDraw.h"
#include "tools/artgen/PtArtGlyphs.h"

#include <cmath>

namespace ptart
{
namespace
{
/// Where slice `slice` of a bar w wide lies: 0 the left cap, 1 the middle, 2 the right cap. Only
/// a cap keeps its end; the others run past the image so the slices join seamlessly.
struct SliceSpan
{
    double left, right;
};

SliceSpan sliceSpan(int slice, int w, double inset)
{
    return {slice == 0 ? inset : -40, slice == 2 ? w - inset : w + 40};
}

/// A slice of a bar of height h whose ends are rounded.
void barSlice(cairo_t* cr, int slice, int w, int h, double inset, double r, Hex colour,
              double alpha)
{
    const SliceSpan s = sliceSpan(slice, w, inset);
    fillRounded(cr, s.left, inset, s.right - s.left, h - 2 * inset, r, colour, alpha);
}

void fader(cairo_t* cr, const PtArtEntry& e)
{
    // 1045/1047/1049 at rest, 1046/1048/1050 hovered: the filled part of the track.
    const int slice = (e.id - 1045) / 2;
    const bool hover = (e.id - 1045) % 2 == 1;
    barSlice(cr, slice, e.width, e.height, 3, 6, kAccent, hover ? 0.42 : 0.28);
    cairo_rectangle(cr, 0, 3, e.width, 2);
    cairo_clip(cr);
    barSlice(cr, slice, e.width, e.height, 3, 6, kAccent, hover ? 0.9 : 0.6);
}

void meter(cairo_t* cr, const PtArtEntry& e)
{
    if (e.id == 1074)
    {
        fillRounded(cr, 2, 0, 6, 4, 1.5, kWarm);
        return;
    }
    barSlice(cr, e.id - 1075, e.width, e.height, 0, 1.5, kAccent, 0.95);
}

void corner(cairo_t* cr, const PtArtEntry& e)
{
    // 1101..1104 mask a lane-coloured corner with the panel colour around it;
    // 1108..1111 are the rounded corners of a popup's fill.
    static const double centre[4][2] = {{8, 0}, {0, 0}, {8, 8}, {0, 8}};
    const bool mask = e.id <= 1104;
    const int i = mask ? e.id - 1101 : e.id - 1108;
    const double cx = centre[i][0], cy = centre[i][1];
    if (mask)
    {
        cairo_rectangle(cr, 0, 0, 8, 8);
        cairo_new_sub_path(cr);
        cairo_arc(cr, cx, cy, 8, 0, 2 * M_PI);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        setColour(cr, kPanelUp);
        cairo_fill(cr);
        return;
    }
    cairo_arc(cr, cx, cy, 8, 0, 2 * M_PI);
    setColour(cr, kPopup);
    cairo_fill(cr);
}

void rowCap(cairo_t* cr, const PtArtEntry& e)
{
    // The current row's bar: an accent stroke at its start, a rounded end.
    if (e.id == 1112)
    {
        fillRounded(cr, 1, 8, 4, e.height - 16, 2, kAccent);
        return;
    }
    cairo_rectangle(cr, 0, 0, e.width, e.height);
    cairo_clip(cr);
    fillRounded(cr, -10, 0, e.width + 10, e.height, 8, 0x252128);
}

void opener(cairo_t* cr, const PtArtEntry& e)
{
    const int slice = e.id - 1130;
    eachFrame(cr, e,
              [&](int f, int w, int h)
              {
                  barSlice(cr, slice, w, h, 1, 10, f ? 0x3A3441 : kRaised, 1);
                  cairo_save(cr);
                  const SliceSpan s = sliceSpan(slice, w, 1.5);
                  roundedRect(cr, s.left, 1.5, s.right - s.left, h - 3, 9.5);
                  cairo_set_line_width(cr, 1);
                  setColour(cr, f ? kAccent : 0x4A4452, f ? 0.7 : 0.8);
                  cairo_stroke(cr);
                  cairo_restore(cr);
              });
}

void scrollSegment(cairo_t* cr, const PtArtEntry& e)
{
    // Track 1120 bottom, 1121 middle, 1122 top; thumb 1123..1125 the same order.
    const bool thumb = e.id >= 1123;
    const int segment = (e.id - 1120) % 3;
    const double top = segment == 2 ? 0 : -10, bottom = segment == 0 ? 8 : 18;
    fillRounded(cr, 1, top, 6, bottom - top, 3, thumb ? kDim : kWell, thumb ? 1.0 : 0.9);
}

void cellMark(cairo_t* cr, const PtArtEntry& e)
{
    eachFrame(cr, e,
              [&](int f, int w, int h)
              {
                  if (e.id == 1129 || f == 1)
                  {
                      strokeRounded(cr, 1, 1, w - 2, h - 2, 8, 2, 0xFFFFFF, 0.75);
                      return;
                  }
                  if (f == 0)
                  {
                      // Taken by a lane: a small dark dot in the corner.
                      cairo_arc(cr, w - 10, 10, 4, 0, 2 * M_PI);
                      setColour(cr, 0x000000, 0.55);
                      cairo_fill(cr);
                      return;
                  }
                  strokeRounded(cr, 0, 0, w, h, 8, 3, 0xFFFFFF, 1);
                  glyphCheck(cr, w / 2.0, h / 2.0, 18, 0xFFFFFF, 1);
              });
}
} // namespace

bool paintSmallMark(cairo_t* cr, const PtArtEntry& e)
{
    const int id = e.id;
    if (id >= 1045 && id <= 1050)
        fader(cr, e);
    else if (id >= 1074 && id <= 1077)
        meter(cr, e);
    else if ((id >= 1101 && id <= 1104) || (id >= 1108 && id <= 1111))
        corner(cr, e);
    else if (id == 1112 || id == 1113)
        rowCap(cr, e);
    else if (id >= 1120 && id <= 1125)
        scrollSegment(cr, e);
    else if (id >= 1130 && id <= 1132)
        opener(cr, e);
    else if (id == 1010 || id == 1129)
        cellMark(cr, e);
    else if (id == 1006 || id == 1007)
        eachFrame(cr, e,
                  [&](int f, int w, int h) {
                      (id == 1006 ? glyphPencil : glyphCheck)(cr, w / 2.0, h / 2.0, 11, 0xFFFFFF,
                                                              f ? 0.95 : 0.5);
                  });
    else if (id == 1008)
        eachFrame(cr, e,
                  [&](int f, int w, int h)
                  {
                      glyphFolder(cr, w / 2.0, h / 2.0, 18,
                                  f == 0   ? kDim
                                  : f == 1 ? 0xFFFFFF
                                  : f == 2 ? kBright
                                           : kAccent,
                                  1);
                  });
    else if (id == 1018)
    {
        fillRounded(cr, 0.5, 0.5, e.width - 1, e.height - 1, 8, 0xFFFFFF, 0.06);
        strokeRounded(cr, 0, 0, e.width, e.height, 8, 1, kAccent, 0.5);
    }
    else if (id == 1067 || id == 1127)
    {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, e.height);
        cairo_pattern_add_color_stop_rgba(p, 0, 0.29, 0.27, 0.31, 0);
        cairo_pattern_add_color_stop_rgba(p, 0.5, 0.29, 0.27, 0.31, 1);
        cairo_pattern_add_color_stop_rgba(p, 1, 0.29, 0.27, 0.31, 0);
        cairo_rectangle(cr, 1, 0, 2, e.height);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    }
    else if (id == 1068)
        fillRounded(cr, 0, 0, 4, 4, 2, kBright);
    else if (id == 1051)
    {
        cairo_arc(cr, 8, 8, 5, 0, 2 * M_PI);
        setColour(cr, kDim);
        cairo_fill(cr);
    }
    else
        return false;
    return true;
}
} // namespace ptart
