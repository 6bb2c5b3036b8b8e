/*
 * Draws the button and modulation glyphs as short paths around a centre point, with y growing
 * downwards. Positions scale with the glyph's size, while pen widths, dot radii and corner radii
 * are fixed, so a larger glyph does not get thicker lines. Most functions set the shared pen,
 * build a path and stroke it; the stroke or fill also empties the path, which keeps the next shape
 * from joining on. Nothing here saves the cairo state, so colour, line width, caps and joins stay
 * changed for the caller.
 */
#include "tools/artgen/PtArtGlyphs.h"

#include <cmath>

namespace ptart
{
namespace
{
/// Round-capped strokes of width w in ink; the glyph's unit is size / 2.
void pen(cairo_t* cr, double w, Hex ink, double alpha)
{
    // Cairo reads these settings when it strokes, not while the path is built, so this may be
    // called before or after the path is laid out.
    cairo_set_line_width(cr, w);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    setColour(cr, ink, alpha);
}

// Draws a half turn over the top with a head at its start: from the left for back, from the right
// otherwise. The centre is lowered by a quarter radius because only the upper half of the circle
// is used; at size 20 the radius is 8.4 and the shift 2.1.
void curvedArrow(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha, bool back)
{
    const double r = size * 0.42;
    const double a0 = back ? M_PI * 1.05 : -M_PI * 0.05, a1 = back ? M_PI * 2.05 : -M_PI * 1.05;
    pen(cr, 2.2, ink, alpha);
    // Angles grow clockwise on screen. The mirrored arrow needs cairo_arc_negative, since
    // cairo_arc would raise the end angle by a full turn and sweep through the bottom instead.
    if (back)
        cairo_arc(cr, cx, cy + r * 0.25, r, a0, a1);
    else
        cairo_arc_negative(cr, cx, cy + r * 0.25, r, a0, a1);
    cairo_stroke(cr);
    // Arrow head at the start of the arc, pointing down into it.
    const double hx = cx + r * std::cos(a0), hy = cy + r * 0.25 + r * std::sin(a0);
    // At size 20 this is 4: the barbs lie 4 to each side and 3.6 above the arc's start, and the
    // tip 0.8 below it.
    const double d = size * 0.2;
    cairo_move_to(cr, hx - d, hy - d * 0.9);
    cairo_line_to(cr, hx, hy + d * 0.2);
    cairo_line_to(cr, hx + d, hy - d * 0.9);
    cairo_stroke(cr);
}
} // namespace

void glyphPlay(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    // The corners reach 0.32 s left but 0.48 s right, which puts the triangle's centre of area
    // close to cx, at (-0.32 - 0.32 + 0.48) / 3, about -0.05 s.
    cairo_move_to(cr, cx - s * 0.32, cy - s * 0.45);
    cairo_line_to(cr, cx + s * 0.48, cy);
    cairo_line_to(cr, cx - s * 0.32, cy + s * 0.45);
    cairo_close_path(cr);
    pen(cr, 2.5, ink, alpha);
    // The round-joined outline softens the corners and adds 1.25 around the shape; preserving the
    // path lets the fill reuse it.
    cairo_stroke_preserve(cr);
    cairo_fill(cr);
}

void glyphStop(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    fillRounded(cr, cx - s / 2, cy - s / 2, s, s, 3, ink, alpha);
}

void glyphCheck(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    pen(cr, 3, ink, alpha);
    cairo_move_to(cr, cx - s * 0.45, cy);
    cairo_line_to(cr, cx - s * 0.12, cy + s * 0.32);
    cairo_line_to(cr, cx + s * 0.48, cy - s * 0.34);
    cairo_stroke(cr);
}

void glyphClose(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    pen(cr, 2.4, ink, alpha);
    cairo_move_to(cr, cx - s / 2, cy - s / 2);
    cairo_line_to(cr, cx + s / 2, cy + s / 2);
    // Both diagonals go into one stroke, so a translucent ink is not laid down twice where they
    // cross.
    cairo_move_to(cr, cx + s / 2, cy - s / 2);
    cairo_line_to(cr, cx - s / 2, cy + s / 2);
    cairo_stroke(cr);
}

void glyphMenu(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    pen(cr, 2.4, ink, alpha);
    for (int i = -1; i <= 1; ++i)
    {
        cairo_move_to(cr, cx - s / 2, cy + i * s * 0.34);
        cairo_line_to(cr, cx + s / 2, cy + i * s * 0.34);
    }
    cairo_stroke(cr);
}

void glyphDots(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    setColour(cr, ink, alpha);
    for (int i = -1; i <= 1; ++i)
    {
        cairo_arc(cr, cx + i * s * 0.4, cy, 2.3, 0, 2 * M_PI);
        // Each dot is filled before the next arc, otherwise cairo would link the dots with a line.
        // At s = 20 the centres lie 8 apart.
        cairo_fill(cr);
    }
}

void glyphNext(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    pen(cr, 2.4, ink, alpha);
    cairo_move_to(cr, cx - s * 0.22, cy - s * 0.5);
    cairo_line_to(cr, cx + s * 0.28, cy);
    cairo_line_to(cr, cx - s * 0.22, cy + s * 0.5);
    cairo_stroke(cr);
}

// Mirrors glyphNext by flipping the x offsets, so a change to one chevron belongs in the other
// too.
void glyphPrevious(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    pen(cr, 2.4, ink, alpha);
    cairo_move_to(cr, cx + s * 0.22, cy - s * 0.5);
    cairo_line_to(cr, cx - s * 0.28, cy);
    cairo_line_to(cr, cx + s * 0.22, cy + s * 0.5);
    cairo_stroke(cr);
}

void glyphUndo(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    curvedArrow(cr, cx, cy, s, ink, alpha, true);
}

void glyphRedo(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    curvedArrow(cr, cx, cy, s, ink, alpha, false);
}

void glyphReset(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    // A circle nearly closed, its arrow back to the start, around the default dot.
    const double r = s * 0.45;
    pen(cr, 2.2, ink, alpha);
    // The arc sweeps 1.8 pi, or 324 degrees clockwise, leaving a 36 degree gap just right of the
    // top.
    cairo_arc(cr, cx, cy, r, -M_PI * 0.35, M_PI * 1.45);
    cairo_stroke(cr);
    const double a = -M_PI * 0.35, hx = cx + r * std::cos(a), hy = cy + r * std::sin(a);
    // The head's offsets are fixed units, not fractions of s, so it keeps its size while the
    // circle scales.
    cairo_move_to(cr, hx - 5, hy - 3);
    cairo_line_to(cr, hx + 1, hy + 1);
    cairo_line_to(cr, hx - 1, hy + 7);
    cairo_stroke(cr);
    cairo_arc(cr, cx, cy, 2.4, 0, 2 * M_PI);
    cairo_fill(cr);
}

void glyphDice(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    const double h = s / 2;
    roundedRect(cr, cx - h, cy - h, s, s, 5);
    pen(cr, 2, ink, alpha);
    cairo_stroke(cr);
    // Only the first entry spells out std::pair; it fixes the element type for the bare braces
    // after it. The five pairs are the four corners and the centre, at 0.24 s from the middle, or
    // 4.8 at s = 20.
    for (auto [dx, dy] : {std::pair{-1, -1}, {1, 1}, {0, 0}, {1, -1}, {-1, 1}})
    {
        cairo_arc(cr, cx + dx * s * 0.24, cy + dy * s * 0.24, 1.9, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

void glyphSave(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    // Shaft, arrow head and tray are three sub-paths of a single stroke, so their overlaps do not
    // darken at partial alpha.
    pen(cr, 2.2, ink, alpha);
    cairo_move_to(cr, cx, cy - s * 0.55);
    cairo_line_to(cr, cx, cy + s * 0.15);
    cairo_move_to(cr, cx - s * 0.3, cy - s * 0.12);
    cairo_line_to(cr, cx, cy + s * 0.18);
    cairo_line_to(cr, cx + s * 0.3, cy - s * 0.12);
    cairo_move_to(cr, cx - s * 0.55, cy + s * 0.2);
    cairo_line_to(cr, cx - s * 0.55, cy + s * 0.5);
    cairo_line_to(cr, cx + s * 0.55, cy + s * 0.5);
    cairo_line_to(cr, cx + s * 0.55, cy + s * 0.2);
    cairo_stroke(cr);
}

void glyphSliders(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    // Knob offsets from the centre as fractions of s: at s = 20 they sit at 6, -5 and 2 on rows
    // 7.2 apart.
    const double knobs[3] = {0.3, -0.25, 0.1};
    for (int i = 0; i < 3; ++i)
    {
        const double y = cy + (i - 1) * s * 0.36;
        pen(cr, 2, ink, alpha);
        cairo_move_to(cr, cx - s / 2, y);
        cairo_line_to(cr, cx + s / 2, y);
        // The line must be stroked before the arc is added, or the knob would continue the line's
        // path and the fill would take both.
        cairo_stroke(cr);
        cairo_arc(cr, cx + knobs[i] * s, y, 3.2, 0, 2 * M_PI);
        cairo_fill(cr);
    }
}

void glyphAllZones(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    // Three zones tied by one line: an edit reaches them all.
    for (int i = -1; i <= 1; ++i)
    {
        // Boxes are 0.28 s wide at a pitch of 0.36 s, so at s = 20 they measure 5.6 with gaps of
        // 1.6.
        roundedRect(cr, cx + i * s * 0.36 - s * 0.14, cy - s * 0.3, s * 0.28, s * 0.34, 2);
        setColour(cr, ink, alpha);
        cairo_fill(cr);
    }
    pen(cr, 2, ink, alpha);
    cairo_move_to(cr, cx - s * 0.36, cy + s * 0.3);
    cairo_line_to(cr, cx + s * 0.36, cy + s * 0.3);
    cairo_stroke(cr);
}

void glyphFolder(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    // The tab's top is a fixed 2 below t and the body's top is 0.16 s below it, so the tab stands
    // above the body only when s exceeds 12.5.
    const double l = cx - s / 2, t = cy - s * 0.38;
    cairo_move_to(cr, l, t + 2);
    cairo_line_to(cr, l + s * 0.38, t + 2);
    cairo_line_to(cr, l + s * 0.48, t + s * 0.16);
    cairo_line_to(cr, l + s, t + s * 0.16);
    cairo_line_to(cr, l + s, t + s * 0.76);
    cairo_line_to(cr, l, t + s * 0.76);
    cairo_close_path(cr);
    pen(cr, 2, ink, alpha);
    cairo_stroke(cr);
}

void glyphPencil(cairo_t* cr, double cx, double cy, double s, Hex ink, double alpha)
{
    pen(cr, 2, ink, alpha);
    // The outline starts at the point, lower left, runs up to the blunt end and closes back on the
    // point.
    cairo_move_to(cr, cx - s * 0.45, cy + s * 0.45);
    cairo_line_to(cr, cx - s * 0.35, cy + s * 0.1);
    cairo_line_to(cr, cx + s * 0.25, cy - s * 0.5);
    cairo_line_to(cr, cx + s * 0.5, cy - s * 0.25);
    cairo_line_to(cr, cx - s * 0.1, cy + s * 0.35);
    cairo_close_path(cr);
    cairo_stroke(cr);
}

void glyphModulation(cairo_t* cr, int type, double cx, double cy, double s, Hex ink, double alpha)
{
    const double l = cx - s / 2, r = cx + s / 2, t = cy - s * 0.36, b = cy + s * 0.36;
    // Maps a value of 0..1 to the glyph's height, with 0 at the bottom. At s = 20, y(0) is cy +
    // 7.2 and y(1) is cy - 7.2.
    auto y = [&](double v) { return b - v * (b - t); };
    pen(cr, 2.2, ink, alpha);
    switch (type)
    {
    case 0: // a value that stays
        cairo_move_to(cr, l, y(0.5));
        cairo_line_to(cr, r, y(0.5));
        cairo_stroke(cr);
        cairo_arc(cr, cx, y(0.5), 3.2, 0, 2 * M_PI);
        cairo_fill(cr);
        // Returns because the line and dot are already painted; cases that break leave their path
        // to the stroke after the switch.
        return;
    case 1: // from one value to another
        cairo_move_to(cr, l, y(0.1));
        cairo_curve_to(cr, cx - s * 0.1, y(0.1), cx + s * 0.1, y(0.9), r, y(0.9));
        break;
    case 2: // steps that glide
    {
        const double v[4] = {0.2, 0.75, 0.45, 0.95};
        cairo_move_to(cr, l, y(v[0]));
        for (int i = 0; i < 4; ++i)
        {
            const double x0 = l + s * i / 4, x1 = l + s * (i + 1) / 4;
            // Each level is held until 0.06 s before its quarter ends, then slopes to the next
            // level by 0.02 s past it. At s = 20 the slope is 1.6 wide. The last step has no
            // successor and stops 1.2 short of the right edge.
            cairo_line_to(cr, x1 - s * 0.06, y(v[i]));
            if (i < 3) cairo_line_to(cr, x1 + s * 0.02, y(v[i + 1]));
            (void)x0;
        }
        break;
    }
    case 3: // a train of pulses, each smaller than the one before
        for (int i = 0; i < 4; ++i)
        {
            const double x = l + s * (0.08 + i * 0.28);
            cairo_move_to(cr, x, y(0));
            // Pulse heights are 1, 0.78, 0.56 and 0.34.
            cairo_line_to(cr, x, y(1.0 - i * 0.22));
        }
        cairo_move_to(cr, l, y(0));
        cairo_line_to(cr, r, y(0));
        break;
    case 4: // audio and the envelope over it
        for (int i = 0; i < 5; ++i)
        {
            const double x = l + s * (i + 0.5) / 5,
                         a = 0.06 + 0.24 * std::sin(M_PI * (i + 0.5) / 5);
            // The bars are centred on 0.32 and tallest in the middle, where they span 0.02 to
            // 0.62. That stays clear of the envelope, which runs from 0.7 up to 1.
            cairo_move_to(cr, x, y(0.32 - a));
            cairo_line_to(cr, x, y(0.32 + a));
        }
        // Stroking now keeps the bars at 2.2 before the pen narrows, and empties the path so the
        // envelope's first cairo_line_to acts as a move.
        cairo_stroke(cr);
        pen(cr, 1.8, ink, alpha);
        for (int i = 0; i <= 16; ++i)
            cairo_line_to(cr, l + s * i / 16, y(0.7 + 0.3 * std::sin(M_PI * i / 16)));
        break;
    case 5: // attack and release
        cairo_move_to(cr, l, y(0.05));
        // Both curves have their control points next to the peak at 0.95, the peak's own height,
        // so they meet there without a kink.
        cairo_curve_to(cr, l + s * 0.1, y(0.6), l + s * 0.2, y(0.95), l + s * 0.32, y(0.95));
        cairo_curve_to(cr, l + s * 0.55, y(0.95), l + s * 0.6, y(0.1), r, y(0.05));
        break;
    case 6: // sine
        // There is no cairo_move_to, so the path must be empty on entry; a current point left by
        // earlier drawing would be joined to the wave.
        for (int i = 0; i <= 32; ++i)
            cairo_line_to(cr, l + s * i / 32, y(0.5 + 0.48 * std::sin(2 * M_PI * i / 32)));
        break;
    case 7: // square
        cairo_move_to(cr, l, y(0.5));
        cairo_line_to(cr, l, y(0.95));
        cairo_line_to(cr, cx, y(0.95));
        cairo_line_to(cr, cx, y(0.05));
        cairo_line_to(cr, r, y(0.05));
        cairo_line_to(cr, r, y(0.5));
        break;
    case 8: // triangle
        cairo_move_to(cr, l, y(0.5));
        cairo_line_to(cr, l + s * 0.25, y(0.95));
        cairo_line_to(cr, l + s * 0.75, y(0.05));
        cairo_line_to(cr, r, y(0.5));
        break;
    case 9: // sawtooth
        // Two rising ramps fill the width, whereas the sine, square and triangle show one cycle.
        cairo_move_to(cr, l, y(0.05));
        cairo_line_to(cr, cx, y(0.95));
        cairo_line_to(cr, cx, y(0.05));
        cairo_line_to(cr, r, y(0.95));
        break;
    // Takes any type outside 0..9, not just 10.
    default: // random steps
    {
        const double v[6] = {0.6, 0.15, 0.9, 0.4, 0.75, 0.25};
        cairo_move_to(cr, l, y(v[0]));
        for (int i = 0; i < 6; ++i)
        {
            cairo_line_to(cr, l + s * (i + 1) / 6, y(v[i]));
            // Repeating the same x with the next value makes a vertical jump, unlike the slopes of
            // case 2.
            if (i < 5) cairo_line_to(cr, l + s * (i + 1) / 6, y(v[i + 1]));
        }
        break;
    }
    }
    cairo_stroke(cr);
}
} // namespace ptart
