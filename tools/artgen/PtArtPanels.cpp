// The large pictures: the editor background, the panels' backgrounds, the shade,
// the logo and the colour editor's palette.
#include "core/edit/PtGuiHelper.h"
#include "tools/artgen/PtArtDraw.h"

#include <cmath>
#include <string>

namespace ptart
{
namespace
{
/// The product mark: four steps of rising bars, the last one in the accent.
void mark(cairo_t* cr, double x, double y, double size, bool lit)
{
    const double w = size / 4 - 2;
    for (int i = 0; i < 4; ++i)
    {
        const double h = size * (0.35 + 0.2 * i);
        fillRounded(cr, x + i * (w + 2.6), y + size - h, w, h, w / 2.5, i == 3 ? kAccent : kBright,
                    i == 3 ? 1.0 : (lit ? 0.95 : 0.7) - 0.12 * (2 - i));
    }
}

/// Header logo at (x, y) in a box of 264 x 48, as drawn on the background and,
/// brighter, while hovered.
void headerLogo(cairo_t* cr, double x, double y, bool lit)
{
    mark(cr, x + 4, y + 2, 30, lit);
    const double w =
        text(cr, "Parvatone", x + 52, y + 28, 26, Weight::SemiBold, lit ? 0xFFFFFF : kBright, 1);
    text(cr, "2", x + 54 + w, y + 28, 26, Weight::Bold, kAccent, 1);
}

void well(cairo_t* cr, double x, double y, double w, double h, double r, double alpha = 0.8)
{
    fillRounded(cr, x, y, w, h, r, kWell, alpha);
    strokeRounded(cr, x, y, w, h, r, 1, 0x000000, 0.35);
}

void card(cairo_t* cr, double x, double y, double w, double h, double r, Hex top, Hex bottom)
{
    fillRoundedGradient(cr, x, y, w, h, r, top, bottom);
    strokeRounded(cr, x, y, w, h, r, 1, 0xFFFFFF, 0.05);
}

void header(cairo_t* cr)
{
    cairo_rectangle(cr, 0, 0, 2048, 95);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, 95);
    cairo_pattern_add_color_stop_rgb(p, 0, 0x22 / 255.0, 0x1E / 255.0, 0x27 / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 1, 0x1A / 255.0, 0x17 / 255.0, 0x1E / 255.0);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, 94, 2048, 1);
    setColour(cr, 0x000000, 0.6);
    cairo_fill(cr);
    headerLogo(cr, 22, 18, false);
    well(cr, 346, 24, 386, 48, 12);                     // preset name and its buttons
    well(cr, 792, 18, 348, 60, 10);                     // pattern keys
    card(cr, 1198, 28, 142, 40, 10, kRaised, 0x28232D); // mix law, its arrow past the text
    cairo_set_line_width(cr, 2);
    setColour(cr, kDim);
    cairo_move_to(cr, 1323, 45);
    cairo_line_to(cr, 1327, 49);
    cairo_line_to(cr, 1331, 45);
    cairo_stroke(cr);
    for (double x : {1348.0, 1794.0})
        well(cr, x, 32, 120, 32, 6, 0.9);
    for (double y : {37.0, 53.0})
        well(cr, 1498, y - 1, 68, 6, 3, 0.9);
    text(cr, "L", 1488, 42, 11, Weight::SemiBold, kDim, 1, 1);
    text(cr, "R", 1488, 58, 11, Weight::SemiBold, kDim, 1, 1);
    text(cr, "OUT", 1532, 76, 11, Weight::SemiBold, kDim, 0.8, 1);
    text(cr, "PATTERN", 966, 90, 11, Weight::SemiBold, kDim, 0.8, 1);
}

void grid(cairo_t* cr)
{
    card(cr, 10, 104, 2028, 872, 14, 0x1D1A21, 0x19161C);
    well(cr, 20, 116, 156, 56, 12);   // transport
    well(cr, 302, 116, 1672, 56, 12); // loop bar and its ruler
    for (int s = 0; s < 32; ++s)
    {
        const double x = 308 + 52 * s;
        cairo_rectangle(cr, x + 24, s % 4 == 0 ? 160 : 163, 1, s % 4 == 0 ? 8 : 5);
        setColour(cr, kDim, s % 4 == 0 ? 0.8 : 0.4);
        cairo_fill(cr);
        if (s % 4 == 0)
            text(cr, std::to_string(s + 1).c_str(), x + 24, 152, 13, Weight::SemiBold, kDim, 0.9,
                 1);
    }
    // Faint gaps under the rows so an empty lane still shows its place.
    for (int r = 0; r < 14; ++r)
        fillRounded(cr, 20, 188 + 56 * r, 2008, 56, 10, 0xFFFFFF, r % 2 ? 0.0 : 0.015);
}

void modulationPanel(cairo_t* cr)
{
    // The step-curve columns' corner masks are this exact colour.
    fillRounded(cr, 10, 986, 2028, 194, 14, kPanelUp);
    cairo_rectangle(cr, 10, 1170, 2028, 10);
    setColour(cr, kPanelUp);
    cairo_fill(cr);
    for (int s = 0; s < 32; ++s)
        fillRounded(cr, 308 + 52 * s, 992, 48, 188, 8, 0xFFFFFF, s % 4 == 0 ? 0.045 : 0.025);
    well(cr, 1984, 1054, 50, 64, 12, 0.5); // apply-to-all
}

void effectPanel(cairo_t* cr)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 1180, 0, 1440);
    cairo_pattern_add_color_stop_rgb(p, 0, 0x1E / 255.0, 0x1B / 255.0, 0x22 / 255.0);
    cairo_pattern_add_color_stop_rgb(p, 1, 0x15 / 255.0, 0x13 / 255.0, 0x18 / 255.0);
    cairo_rectangle(cr, 0, 1180, 2048, 260);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    cairo_rectangle(cr, 0, 1180, 2048, 1);
    setColour(cr, 0x000000, 0.7);
    cairo_fill(cr);
    card(cr, 30, 1196, 432, 228, 14, 0x221E27, 0x1C1920);   // name, presets, reset
    well(cr, 66, 1296, 336, 48, 12);                        // preset menu and its buttons
    card(cr, 478, 1196, 1540, 228, 14, 0x1F1C24, 0x19171D); // the knobs
}

void editorBackground(cairo_t* cr)
{
    setColour(cr, kBase);
    cairo_paint(cr);
    header(cr);
    grid(cr);
    modulationPanel(cr);
    effectPanel(cr);
}

void popupPanel(cairo_t* cr, const PtArtEntry& e, const char* kind)
{
    card(cr, 0.5, 0.5, e.width - 1, e.height - 1, 18, 0x2A2530, kPanelUp);
    strokeRounded(cr, 0, 0, e.width, e.height, 18, 1.5, kLine, 0.9);
    cairo_rectangle(cr, 24, 96, e.width - 48, 1);
    setColour(cr, kLine, 0.8);
    cairo_fill(cr);
    if (std::string(kind) == "browser")
        for (double x : {33.0, 596.0})
            well(cr, x - 3, 107, 499, 678, 12, 0.6);
    // The product mark signs each panel in its title bar.
    mark(cr, e.width - 110, 34, 26, false);
}

void shade(cairo_t* cr, const PtArtEntry&)
{
    // One even black veil: every panel under it dims by the same factor, so nothing
    // behind an open panel looks brighter or more important than the rest.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.72);
    cairo_paint(cr);
}

void palette(cairo_t* cr)
{
    for (int i = 0; i < kPaletteSize; ++i)
    {
        const PtColour& c = ColorPalette[i];
        const double x = 70 * (i % 15) - 1, y = 70 * (i / 15);
        roundedRect(cr, x, y, 48, 48, 8);
        cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
        cairo_fill(cr);
        fillRounded(cr, x, y, 48, 16, 8, 0xFFFFFF, 0.07);
    }
}

void aboutLogo(cairo_t* cr)
{
    // It lies over the lane-coloured bars: a soft dark shadow keeps it readable on
    // any of them.
    auto draw = [cr](double dx, double dy, bool shadow)
    {
        const Hex ink = shadow ? 0x000000 : 0xFFFFFF;
        const double a = shadow ? 0.06 : 1.0;
        const double w = text(cr, "Parvatone", 96 + dx, 60 + dy, 64, Weight::SemiBold, ink, a);
        const double two =
            text(cr, "2", 100 + w + dx, 60 + dy, 64, Weight::Bold, shadow ? ink : kAccent, a);
        text(cr, "STEP EFFECT", 124 + w + two + dx, 38 + dy, 15, Weight::Bold, ink,
             shadow ? a : 0.9);
        text(cr, "SEQUENCER", 124 + w + two + dx, 58 + dy, 15, Weight::Bold, ink, shadow ? a : 0.9);
    };
    for (int dx = -3; dx <= 3; ++dx)
        for (int dy = -1; dy <= 4; ++dy)
            draw(dx, dy, true);
    draw(0, 0, false);
    mark(cr, 8, 6, 62, true);
}

void chosenGloss(cairo_t* cr, const PtArtEntry& e)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 142, 0, e.height);
    cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.28);
    cairo_pattern_add_color_stop_rgba(p, 0.4, 1, 1, 1, 0.06);
    cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.0);
    cairo_rectangle(cr, 0, 0, e.width, e.height);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
    strokeRounded(cr, 0, 142, e.width, e.height - 142, 8, 2, 0xFFFFFF, 0.8);
}
} // namespace

bool paintPanel(cairo_t* cr, const PtArtEntry& e)
{
    switch (e.id)
    {
    case 1000:
        shade(cr, e);
        return true;
    case 1001:
        aboutLogo(cr);
        return true;
    case 1002:
        chosenGloss(cr, e);
        return true;
    case 1004:
        editorBackground(cr);
        return true;
    case 1005:
        popupPanel(cr, e, "browser");
        return true;
    case 1013:
        headerLogo(cr, 0, 0, true);
        return true;
    case 1126:
        popupPanel(cr, e, "settings");
        return true;
    case 1128:
        palette(cr);
        return true;
    default:
        return false;
    }
}
} // namespace ptart
