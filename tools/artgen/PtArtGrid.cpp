// The sequencer grid's images: row labels and backgrounds, zone bars, the loop bar,
// the play marker, the pattern keys and the step curves' columns and frames.
#include "tools/artgen/PtArtDraw.h"

#include <cmath>
#include <string>

namespace ptart
{
namespace
{
// A 48 wide cell plus a gap of 4. rowBackground and stepMarks both place step s at 52 * s, which
// keeps numbers and cells aligned; the last cell runs from 1612 to 1660.
constexpr int kStepPitch = 52;

void rowBackground(cairo_t* cr)
{
    // Recoloured with half the lane colour: the step cells, beats a little stronger.
    for (int s = 0; s < 32; ++s)
        fillRounded(cr, s * kStepPitch, 0, 48, 48, 6, 0xFFFFFF, s % 4 == 0 ? 0.62 : 0.42);
}

void rowLabel(cairo_t* cr, const PtArtEntry& e)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, e.height);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.86);
    roundedRect(cr, 0, 0, e.width, e.height, 8);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void labelState(cairo_t* cr, const PtArtEntry& e)
{
    // 1053 selected, 1054 hovered and selected, 1056 hovered.
    if (e.id != 1053) fillRounded(cr, 0, 0, e.width, e.height, 8, 0xFFFFFF, 0.12);
    // Id 1054 passes both tests and so gets the veil and the rings.
    if (e.id != 1056)
    {
        strokeRounded(cr, 0, 0, e.width, e.height, 8, 2.5, 0xFFFFFF, 0.95);
        // The white ring covers the outer 2.5 units, so the dark one starts exactly where it ends.
        strokeRounded(cr, 2.5, 2.5, e.width - 5, e.height - 5, 6, 1.5, 0x000000, 0.25);
    }
}

/// Zone bars: caps 1030..1034, middles 1035..1039, right caps 1040..1044, in the
/// looks base, selected, selected and hovered, hovered, lane off.
void zoneSlice(cairo_t* cr, const PtArtEntry& e)
{
    // The ids run in three groups of five: 1037 gives 7 / 5 = 1, a middle, and 7 % 5 = 2, selected
    // and hovered.
    const int part = (e.id - 1030) / 5, look = (e.id - 1030) % 5;
    const int w = e.width, h = e.height;
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    // Open sides run 40 past the image, where the clip cuts off their round corners and end
    // strokes. Neighbouring slices then meet without a seam.
    const double x = part == 0 ? 0 : -40, right = part == 2 ? w : w + 40;
    auto bar = [&](double inset)
    { roundedRect(cr, x + inset, inset, right - x - 2 * inset, h - 2 * inset, 7 - inset); };
    switch (look)
    {
    case 0: // lane colour: body with a lighter top edge and a deeper foot
    {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 1);
        cairo_pattern_add_color_stop_rgba(p, 0.08, 1, 1, 1, 0.95);
        cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.8);
        bar(0);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        break;
    }
    case 4: // lane off: an outline and a faint fill
        bar(0);
        setColour(cr, 0xFFFFFF, 0.16);
        cairo_fill(cr);
        // The fill consumed the path, so the outline builds it again, inset by half its line width
        // to keep the stroke inside the clip.
        bar(1);
        cairo_set_line_width(cr, 2);
        setColour(cr, 0xFFFFFF, 0.55);
        cairo_stroke(cr);
        break;
    default:
    {
        const bool selected = look == 1 || look == 2, hovered = look == 2 || look == 3;
        bar(0);
        setColour(cr, 0xFFFFFF, hovered ? 0.16 : 0.06);
        cairo_fill(cr);
        // The inset is half the line width used below, 3 or 1. bar also takes it off the radius,
        // so a selected outline has corners of 5.5 concentric with the body's 7.
        bar(selected ? 1.5 : 0.5);
        cairo_set_line_width(cr, selected ? 3 : 1);
        setColour(cr, 0xFFFFFF, selected ? 1.0 : 0.5);
        cairo_stroke(cr);
    }
    }
}

void loopBar(cairo_t* cr, const PtArtEntry& e)
{
    // Handles 1069/1072 (hovered 1070/1073) and the span 1071 between them.
    const int w = e.width, h = e.height;
    if (e.id == 1071)
    {
        // The band's top and height match those in the handles, so the three pieces read as one
        // bar.
        cairo_rectangle(cr, 0, 6, w, h - 12);
        setColour(cr, kAccent, 0.14);
        cairo_fill(cr);
        cairo_rectangle(cr, 0, 6, w, 2);
        setColour(cr, kAccent, 0.8);
        cairo_fill(cr);
        return;
    }
    // The comparison is enough to tell the sides apart because 1071 has already returned.
    const bool left = e.id <= 1070, hover = e.id == 1070 || e.id == 1073;
    // The band stops 4 short of the outer edge, beneath the grip, which spans 1 to 7 on the left
    // and w - 7 to w - 1 on the right.
    cairo_rectangle(cr, left ? 4 : 0, 6, w - 4, h - 12);
    setColour(cr, kAccent, 0.14);
    cairo_fill(cr);
    cairo_rectangle(cr, left ? 4 : 0, 6, w - 4, 2);
    setColour(cr, kAccent, 0.8);
    cairo_fill(cr);
    fillRounded(cr, left ? 1 : w - 7, 2, 6, h - 4, 3, hover ? 0xFFFFFF : kAccent, 1);
    // The hover outline lies one unit outside the grip on every side.
    if (hover) strokeRounded(cr, left ? 0 : w - 8, 1, 8, h - 2, 4, 1, kAccent, 1);
}

void stepMarks(cairo_t* cr)
{
    for (int s = 0; s < 32; ++s)
    {
        // The 44 wide pill is centred in its 48 wide cell, and the number is centred on the same
        // middle: for s = 9 the pill starts at 470 and "10" is centred on 492.
        fillRounded(cr, s * kStepPitch + 2, 1, 44, 22, 6, kAccent, 1);
        text(cr, std::to_string(s + 1).c_str(), s * kStepPitch + 24, 17, 14, Weight::Bold, kBase, 1,
             1);
    }
}

void playMarker(cairo_t* cr, const PtArtEntry& e)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, e.height);
    // The tint fades from 0.15 to 0.08 over the first four fifths of the height, then to 0.05 at
    // the foot.
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.15);
    cairo_pattern_add_color_stop_rgba(p, 0.8, 1, 1, 1, 0.08);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.05);
    roundedRect(cr, 1, 0, e.width - 2, e.height, 6);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    fillRounded(cr, 4, 0, e.width - 8, 3, 1.5, kAccent, 1);
}

void key(cairo_t* cr, const PtArtEntry& e)
{
    // Frames: +1 hovered, +2 the current pattern, +4 the pattern holds zones. White
    // keys leave room where the black keys lie over them.
    const bool black = e.id == 1114;
    const bool notchLeft = e.id == 1116 || e.id == 1117 || e.id == 1119;
    const bool notchRight = e.id == 1115 || e.id == 1116 || e.id == 1118;
    eachFrame(cr, e,
              [&](int f, int w, int h)
              {
                  // Frame 5, for example, is 4 + 1: hovered and holding zones, but not current.
                  const bool hover = f & 1, current = f & 2, content = f & 4;
                  Hex fill = black ? (hover ? 0x565060 : 0x3A3541) : (hover ? 0xF2EDF8 : 0xCFC8D8);
                  if (current) fill = hover ? 0x9BEBC1 : kAccent;
                  cairo_save(cr);
                  if (!black)
                  {
                      cairo_rectangle(cr, 0, 0, w, h);
                      // The negative width makes this rectangle run against the outer one, so
                      // their windings cancel to zero and the notch drops out of the clip. With a
                      // positive width they would add up and the notch would stay filled.
                      if (notchLeft) cairo_rectangle(cr, 18, 0, -18, 26);
                      // Cuts from the right edge back to x = 26, so the key must be wider than 26.
                      if (notchRight) cairo_rectangle(cr, w, 0, -(w - 26), 26);
                      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
                      cairo_clip(cr);
                  }
                  // Starting 8 above the frame pushes the upper round corners out of view, leaving
                  // a square top and a rounded foot at h.
                  roundedRect(cr, 0, -8, w, h + 8, black ? 5 : 6);
                  setColour(cr, fill);
                  cairo_fill(cr);
                  // Drops the notched clip and the fill rule before the dot is drawn.
                  cairo_restore(cr);
                  if (content)
                  {
                      cairo_arc(cr, w / 2.0, h - (black ? 7 : 10), black ? 3 : 4, 0, 2 * M_PI);
                      // The condition groups as current or not black: the dot is dark on light or
                      // mint keys, and bright only on a black key that is not current.
                      setColour(cr, current || !black ? kBase : kBright, 0.9);
                      cairo_fill(cr);
                  }
              });
}

void curveColumn(cairo_t* cr, const PtArtEntry& e)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, e.height);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.42);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.26);
    cairo_rectangle(cr, 0, 0, e.width, e.height);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void panelEdge(cairo_t* cr, const PtArtEntry& e, bool left)
{
    // The effect panel's sides in the lane colour: a bar with a soft glow inwards.
    cairo_pattern_t* glow = cairo_pattern_create_linear(left ? 4 : 12, 0, left ? 16 : 0, 0);
    // A gradient holds its end colours beyond its ends, so the strip outside the bar also gets the
    // full 0.35. The fade runs towards larger x on the left edge and smaller x on the right.
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 0.35);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
    cairo_rectangle(cr, 0, 8, e.width, e.height - 16);
    cairo_set_source(cr, glow);
    cairo_fill(cr);
    cairo_pattern_destroy(glow);
    fillRounded(cr, left ? 4 : 7, 0, 5, e.height, 2.5, 0xFFFFFF, 1);
}

void zoneFrame(cairo_t* cr, const PtArtEntry& e)
{
    // Three states of 188 rows: hovered, in reach of the next edit, both.
    const int part = e.id - 1105;
    // The parts are left, middle and right as in zoneSlice, with the same 40 overhang, but here
    // the clip set by eachFrame cuts it off.
    eachFrame(cr, e,
              [&](int f, int w, int h)
              {
                  const Hex c = f == 0 ? 0xFFFFFF : kAccent;
                  const double alpha = f == 0 ? 0.45 : f == 1 ? 0.75 : 1.0, width = f == 2 ? 3 : 2;
                  const double x = part == 0 ? 0 : -40, right = part == 2 ? w : w + 40;
                  strokeRounded(cr, x, 0, right - x, h, 8, width, c, alpha);
              });
}
} // namespace

// Picks the drawing by id and answers whether it drew. An id that matches no branch leaves the
// context untouched, so paintImage can go on to the next painter.
bool paintGrid(cairo_t* cr, const PtArtEntry& e)
{
    const int id = e.id;
    if (id >= 1030 && id <= 1044)
        zoneSlice(cr, e);
    else if (id >= 1069 && id <= 1073)
        loopBar(cr, e);
    else if (id >= 1114 && id <= 1119)
        key(cr, e);
    else if (id >= 1105 && id <= 1107)
        zoneFrame(cr, e);
    else if (id == 1053 || id == 1054 || id == 1056)
        labelState(cr, e);
    else if (id == 1052)
        fillRounded(cr, 0, 0, e.width, e.height, 2, 0xFFFFFF, 1);
    else if (id == 1055)
        rowLabel(cr, e);
    else if (id == 1058)
        rowBackground(cr);
    else if (id == 1057)
        playMarker(cr, e);
    else if (id == 1003)
        stepMarks(cr);
    else if (id == 1100)
        curveColumn(cr, e);
    else if (id == 1133 || id == 1134)
        panelEdge(cr, e, id == 1133);
    else
        return false;
    return true;
}
} // namespace ptart
