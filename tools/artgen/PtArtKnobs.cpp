// The knobs: film strips of 127 frames, the live-value arcs laid over the effect
// knobs in the lane colour, and the rings around them.
#include "tools/artgen/PtArtDraw.h"

#include <cmath>

namespace ptart
{
namespace
{
// The sweep runs clockwise from lower left to lower right, 270 degrees.
constexpr Hex kTrack = 0x2E2A35;
// Cairo's angles grow clockwise because y points down, so the sweep starts at 135 degrees, lower
// left. kTop is the angle of value 0.5: 0.75 pi + 1.5 pi * 0.5 = 1.5 pi, straight up, where the
// bipolar arcs begin.
constexpr double kStart = M_PI * 0.75, kSweep = M_PI * 1.5, kTop = M_PI * 1.5;

double angleOf(double v)
{
    return kStart + kSweep * v;
}

struct KnobShape
{
    double cx, cy; // centre in the frame
    double track;  // radius of the value track
    double width;  // width of the track
    double body;   // radius of the cap
};

// The centre is half the frame width: 11176 / 127 gives frames 88 wide, so 44. The dot at the end
// of the live arc has radius 4 and reaches 37 + 4 = 41, still inside the frame.
constexpr KnobShape kEffect{44, 44, 37, 4.5, 23};
constexpr KnobShape kModulation{32, 32, 26, 3.5, 13.5};

void arc(cairo_t* cr, const KnobShape& k, double from, double to, double width, Hex c, double alpha)
{
    // cairo_arc adds full turns to an end angle that lies below its start. Unswapped, frame 0 of a
    // bipolar arc would run 225 degrees through the gap at the bottom instead of the 135 degrees
    // between lower left and top.
    if (to < from) std::swap(from, to);
    cairo_new_path(cr);
    cairo_arc(cr, k.cx, k.cy, k.track, from, to);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColour(cr, c, alpha);
    cairo_stroke(cr);
}

void body(cairo_t* cr, const KnobShape& k, double v)
{
    // Soft shadow, a cap lit from above, a thin rim and the pointer.
    cairo_pattern_t* shadow =
        cairo_pattern_create_radial(k.cx, k.cy + 2, k.body * 0.6, k.cx, k.cy + 2, k.body + 5);
    // The alpha reaches 0 exactly at the radius of the filled circle, so the shadow has no visible
    // edge.
    cairo_pattern_add_color_stop_rgba(shadow, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(shadow, 1, 0, 0, 0, 0);
    cairo_arc(cr, k.cx, k.cy + 2, k.body + 5, 0, 2 * M_PI);
    cairo_set_source(cr, shadow);
    cairo_fill(cr);
    cairo_pattern_destroy(shadow);

    cairo_pattern_t* cap = cairo_pattern_create_linear(0, k.cy - k.body, 0, k.cy + k.body);
    cairo_pattern_add_color_stop_rgb(cap, 0, 0.30, 0.28, 0.34);
    cairo_pattern_add_color_stop_rgb(cap, 1, 0.15, 0.14, 0.17);
    cairo_arc(cr, k.cx, k.cy, k.body, 0, 2 * M_PI);
    cairo_set_source(cr, cap);
    // The path is kept so that the rim below strokes the same circle.
    cairo_fill_preserve(cr);
    cairo_pattern_destroy(cap);
    cairo_set_line_width(cr, 1);
    setColour(cr, 0x5A5362, 0.9);
    cairo_stroke(cr);

    // The same mapping as the arcs use, so the pointer and the end of the arc agree in each frame.
    const double a = angleOf(v), c = std::cos(a), s = std::sin(a);
    cairo_move_to(cr, k.cx + c * k.body * 0.35, k.cy + s * k.body * 0.35);
    cairo_line_to(cr, k.cx + c * (k.body - 3.5), k.cy + s * (k.body - 3.5));
    cairo_set_line_width(cr, k.body > 20 ? 3.2 : 2.6);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    setColour(cr, kBright);
    cairo_stroke(cr);
}

/// Frame f of 127 as a value 0..1.
double valueOf(int f)
{
    return f / double(kPtKnobFrames - 1);
}

void effectKnob(cairo_t* cr, const PtArtEntry& e)
{
    eachFrame(cr, e,
              [&](int f, int, int)
              {
                  arc(cr, kEffect, kStart, kStart + kSweep, kEffect.width, kTrack, 1);
                  body(cr, kEffect, valueOf(f));
              });
}

// Shares kEffect with effectKnob, so frame f of this strip fits over the knob at the same place; a
// change to the shape must reach both strips.
void liveArc(cairo_t* cr, const PtArtEntry& e, bool bipolar)
{
    // Recoloured with the lane colour: drawn white, only its alpha counts.
    eachFrame(cr, e,
              [&](int f, int, int)
              {
                  const double a = angleOf(valueOf(f)), from = bipolar ? kTop : kStart;
                  arc(cr, kEffect, from, a, kEffect.width, 0xFFFFFF, 1);
                  cairo_arc(cr, kEffect.cx + kEffect.track * std::cos(a),
                            kEffect.cy + kEffect.track * std::sin(a), 4, 0, 2 * M_PI);
                  setColour(cr, 0xFFFFFF, 1);
                  cairo_fill(cr);
              });
}

void modulationKnob(cairo_t* cr, const PtArtEntry& e, bool bipolar)
{
    eachFrame(
        cr, e,
        [&](int f, int, int)
        {
            const double a = angleOf(valueOf(f));
            arc(cr, kModulation, kStart, kStart + kSweep, kModulation.width, kTrack, 1);
            arc(cr, kModulation, bipolar ? kTop : kStart, a, kModulation.width, kAccent, 0.95);
            if (bipolar)
            {
                // Marks the zero point at the top of the track, after the accent arc so that the
                // arc does not cover it.
                cairo_arc(cr, kModulation.cx, kModulation.cy - kModulation.track, 1.5, 0, 2 * M_PI);
                setColour(cr, kBright, 0.8);
                cairo_fill(cr);
            }
            body(cr, kModulation, valueOf(f));
        });
}

void ring(cairo_t* cr, const PtArtEntry& e, Hex colour, double alpha, double width)
{
    const double c = e.width / 2.0;
    // Keeps the outer edge one pixel inside the image: 60 wide with a 2.5 stroke gives radius
    // 27.75 and an edge at 29 of 30. Only the width is read, so the image must be square.
    cairo_arc(cr, c, c, c - width / 2 - 1, 0, 2 * M_PI);
    cairo_set_line_width(cr, width);
    setColour(cr, colour, alpha);
    cairo_stroke(cr);
}
} // namespace

// False means the id is not a knob image and nothing was drawn. The case labels are the manifest's
// ids as bare numbers, so renumbering there must be repeated here.
bool paintKnob(cairo_t* cr, const PtArtEntry& e)
{
    switch (e.id)
    {
    case 1062:
        effectKnob(cr, e);
        return true;
    case 1063:
        liveArc(cr, e, false);
        return true;
    case 1060:
        liveArc(cr, e, true);
        return true;
    case 1066:
        modulationKnob(cr, e, false);
        return true;
    case 1064:
        modulationKnob(cr, e, true);
        return true;
    case 1059:
        ring(cr, e, 0xFFFFFF, 1, 2.5);
        return true;
    case 1061:
        ring(cr, e, 0xFFFFFF, 0.35, 2);
        return true;
    case 1065:
        ring(cr, e, 0xFFFFFF, 0.35, 1.5);
        return true;
    default:
        return false;
    }
}
} // namespace ptart
