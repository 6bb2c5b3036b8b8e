#pragma once
// Shared look of the editor's images: the colours, shapes and text every painter
// uses, so the 135 images read as one instrument.

#include "tools/artgen/PtArtManifest.h"

#include <cairo.h>

#include <string>

namespace ptart
{
/// A colour as 0xRRGGBB.
using Hex = uint32_t;

// Surfaces from deepest to nearest, then text and accents.
inline constexpr Hex kBase = 0x121015;    // window ground
inline constexpr Hex kPanel = 0x1B181F;   // panel ground
inline constexpr Hex kPanelUp = 0x25212A; // raised panel, about panel fill
inline constexpr Hex kWell = 0x0C0B0E;    // sunken slots and tracks
inline constexpr Hex kRaised = 0x2F2A35;  // buttons at rest
inline constexpr Hex kPopup = 0x3A343E;   // popup fill
inline constexpr Hex kLine = 0x4B454F;    // separators
inline constexpr Hex kDim = 0x807A84;     // dim text and glyphs
inline constexpr Hex kBright = 0xE9DFF9;  // bright text and glyphs
inline constexpr Hex kAccent = 0x6FDBA2;  // the instrument's own accent (mint)
inline constexpr Hex kWarm = 0xFF6B5E;    // clip and stop

void setColour(cairo_t* cr, Hex colour, double alpha = 1.0);
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r);
void fillRounded(cairo_t* cr, double x, double y, double w, double h, double r, Hex colour,
                 double alpha = 1.0);
/// A rounded rect filled top to bottom from one colour to another.
void fillRoundedGradient(cairo_t* cr, double x, double y, double w, double h, double r, Hex top,
                         Hex bottom, double alpha = 1.0);
void strokeRounded(cairo_t* cr, double x, double y, double w, double h, double r, double width,
                   Hex colour, double alpha = 1.0);

enum class Weight
{
    Regular,
    Medium,
    SemiBold,
    Bold
};
/// Loads Inter from folder (the generator's --fonts argument); without it text
/// falls back to the system's sans-serif.
void loadFonts(const std::string& folder);
void releaseFonts();
/// Text with its baseline at y; align 0 left, 1 centred on x, 2 right of x.
/// Answers its advance width.
double text(cairo_t* cr, const char* s, double x, double y, double size, Weight weight, Hex colour,
            double alpha = 1.0, int align = 0);

/// Runs paint once per frame of e with the origin at the frame's corner and the
/// drawing clipped to it.
template <typename Paint> void eachFrame(cairo_t* cr, const PtArtEntry& e, Paint paint)
{
    const int fw = e.layout == PtArtLayout::Columns ? e.width / e.frames : e.width;
    const int fh = e.layout == PtArtLayout::Rows ? e.height / e.frames : e.height;
    for (int f = 0; f < e.frames; ++f)
    {
        cairo_save(cr);
        cairo_translate(cr, e.layout == PtArtLayout::Columns ? f * fw : 0,
                        e.layout == PtArtLayout::Rows ? f * fh : 0);
        cairo_rectangle(cr, 0, 0, fw, fh);
        cairo_clip(cr);
        paint(f, fw, fh);
        cairo_restore(cr);
    }
}

/// Paints image e at its manifest size onto a cleared ARGB surface.
void paintImage(cairo_t* cr, const PtArtEntry& e);

// The painters, by family (one file each).
bool paintControl(cairo_t* cr, const PtArtEntry& e); // buttons, icons, small marks
bool paintKnob(cairo_t* cr, const PtArtEntry& e);    // film strips and rings
bool paintGrid(cairo_t* cr, const PtArtEntry& e);    // rows, zones, loop bar, keys
bool paintPanel(cairo_t* cr, const PtArtEntry& e);   // backgrounds, logo, palette, shade
} // namespace ptart
