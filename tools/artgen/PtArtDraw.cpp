/*
 * Draws the shapes and text shared by the painters, and sends each image to the painter that owns
 * it. paintImage offers the entry to the painter families in turn, and they build on the helpers
 * here. loadFonts fills file-wide tables of faces that text reads by weight and releaseFonts
 * empties, so loading comes before any text that should use the font files. An empty slot only
 * makes text fall back to a system font.
 */
#include "tools/artgen/PtArtDraw.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>

namespace ptart
{
namespace
{
FT_Library library = nullptr;
FT_Face faces[4] = {};
cairo_font_face_t* cairoFaces[4] = {};
} // namespace

// Splits 0xRRGGBB into bytes and scales each to 0..1, so 0x6FDBA2 becomes 111, 219 and 162 over
// 255, about 0.44, 0.86 and 0.64.
void setColour(cairo_t* cr, Hex c, double alpha)
{
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                          (c & 0xFF) / 255.0, alpha);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r)
{
    // A radius above half the shorter side would make the arcs overlap: a 44 by 10 box asked for 6
    // gets 5.
    r = std::fmin(r, std::fmin(w, h) / 2);
    // Without a new sub-path the first arc would be joined by a line to any current point.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void fillRounded(cairo_t* cr, double x, double y, double w, double h, double r, Hex colour,
                 double alpha)
{
    roundedRect(cr, x, y, w, h, r);
    setColour(cr, colour, alpha);
    cairo_fill(cr);
}

void fillRoundedGradient(cairo_t* cr, double x, double y, double w, double h, double r, Hex top,
                         Hex bottom, double alpha)
{
    cairo_pattern_t* p = cairo_pattern_create_linear(0, y, 0, y + h);
    auto stop = [p, alpha](double at, Hex c)
    {
        cairo_pattern_add_color_stop_rgba(p, at, ((c >> 16) & 0xFF) / 255.0,
                                          ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, alpha);
    };
    stop(0, top);
    stop(1, bottom);
    roundedRect(cr, x, y, w, h, r);
    // The context holds its own reference to the pattern, so ours can be dropped after the fill.
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
}

void strokeRounded(cairo_t* cr, double x, double y, double w, double h, double r, double width,
                   Hex colour, double alpha)
{
    // Inset by half the line so the stroke stays inside the box and on whole pixels.
    roundedRect(cr, x + width / 2, y + width / 2, w - width, h - width, r);
    cairo_set_line_width(cr, width);
    setColour(cr, colour, alpha);
    cairo_stroke(cr);
}

void loadFonts(const std::string& folder)
{
    // The order must follow Weight, whose value is the index text uses.
    static const char* files[4] = {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf",
                                   "Inter-Bold.otf"};
    if (folder.empty() || FT_Init_FreeType(&library) != 0) return;
    for (int i = 0; i < 4; ++i)
        if (FT_New_Face(library, (folder + "/" + files[i]).c_str(), 0, &faces[i]) == 0)
            cairoFaces[i] = cairo_ft_font_face_create_for_ft_face(faces[i], 0);
}

void releaseFonts()
{
    for (int i = 0; i < 4; ++i)
    {
        if (cairoFaces[i]) cairo_font_face_destroy(cairoFaces[i]);
        if (faces[i]) FT_Done_Face(faces[i]);
        cairoFaces[i] = nullptr;
        faces[i] = nullptr;
    }
    // FT_Done_FreeType also frees the library's remaining faces, so faces are released before it.
    if (library) FT_Done_FreeType(library);
    library = nullptr;
}

double text(cairo_t* cr, const char* s, double x, double y, double size, Weight weight, Hex colour,
            double alpha, int align)
{
    cairo_save(cr);
    // The fallback has two weights: Medium becomes normal, SemiBold becomes bold.
    if (cairo_font_face_t* face = cairoFaces[int(weight)])
        cairo_set_font_face(cr, face);
    else
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                               weight >= Weight::SemiBold ? CAIRO_FONT_WEIGHT_BOLD
                                                          : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_SLIGHT);
    cairo_set_font_options(cr, o);
    cairo_font_options_destroy(o);
    cairo_text_extents_t ext;
    cairo_text_extents(cr, s, &ext);
    // With an advance of 20, centring on x = 24 starts the text at 14.
    const double dx = align == 1 ? -ext.x_advance / 2 : align == 2 ? -ext.x_advance : 0;
    cairo_move_to(cr, x + dx, y);
    setColour(cr, colour, alpha);
    cairo_show_text(cr, s);
    cairo_restore(cr);
    return ext.x_advance;
}

void paintImage(cairo_t* cr, const PtArtEntry& e)
{
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_GOOD);
    // The first painter to return true ends the chain, so a painter must return false before
    // drawing anything.
    if (paintPanel(cr, e) || paintGrid(cr, e) || paintKnob(cr, e) || paintControl(cr, e)) return;
    // Nothing drew it yet: a plain raised tile per frame, so sizes can be checked.
    eachFrame(cr, e,
              [&](int f, int w, int h) {
                  fillRounded(cr, 0, 0, w, h, std::fmin(6.0, std::fmin(w, h) / 2.0),
                              f % 2 ? kPopup : kRaised);
              });
}
} // namespace ptart
