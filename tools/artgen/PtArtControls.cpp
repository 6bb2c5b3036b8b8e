// Buttons, switches, icons and the small marks of menus, meters and faders.
#include "tools/artgen/PtArtDraw.h"
#include "tools/artgen/PtArtGlyphs.h"

#include <cmath>

namespace ptart
{
namespace
{
/// Glyph colour and plate of a button frame: momentary frames are rest, hovered,
/// pressed; toggle frames are off, off hovered, on, on hovered.
struct Look
{
    Hex ink;
    double plate; // alpha of the raised plate behind the glyph
    bool lit;     // on or pressed: the accent shows
};

// Any frame past 1 counts as pressed.
Look momentaryLook(int frame)
{
    if (frame == 0) return {kDim, 0.0, false};
    if (frame == 1) return {kBright, 0.55, false};
    return {kAccent, 0.8, true};
}

Look toggleLook(int frame)
{
    // Frames 0 to 3 are twice the state plus the hover: 3 is on and hovered, 1 is off and hovered.
    // checkBox() and laneSwitch() read their frames the same way.
    const bool on = frame >= 2, hover = frame % 2 == 1;
    if (on) return {kAccent, hover ? 0.9 : 0.6, true};
    return {hover ? kBright : kDim, hover ? 0.55 : 0.0, false};
}

void plate(cairo_t* cr, int w, int h, const Look& look)
{
    if (look.plate <= 0) return;
    // The half-pixel inset puts the 1-wide outline of the lit case on whole pixels. The radius is
    // a third of the height up to 8: 18 high gives 6, 40 high gives 8.
    fillRounded(cr, 0.5, 0.5, w - 1, h - 1, std::fmin(8.0, h / 3.0), kRaised, look.plate);
    if (look.lit)
        strokeRounded(cr, 0.5, 0.5, w - 1, h - 1, std::fmin(8.0, h / 3.0), 1, kAccent, 0.35);
}

using GlyphFn = void (*)(cairo_t*, double, double, double, Hex, double);

// The toggle flag picks the frame order: four toggle frames or three momentary ones. It must agree
// with the entry's strip, or frames get the wrong look. size is the glyph's own and does not
// follow the frame, which only centres it.
void iconButton(cairo_t* cr, const PtArtEntry& e, GlyphFn glyph, bool toggle, double size)
{
    eachFrame(cr, e,
              [&](int f, int w, int h)
              {
                  const Look look = toggle ? toggleLook(f) : momentaryLook(f);
                  plate(cr, w, h, look);
                  glyph(cr, w / 2.0, h / 2.0, size, look.ink, 1.0);
              });
}

void closeOnColour(cairo_t* cr, const PtArtEntry& e)
{
    // The about panel's close button lies over the lane-coloured bars.
    eachFrame(cr, e,
              [&](int f, int w, int h)
              {
                  // The black veil deepens on hover and stays so when pressed; pressing alters
                  // only the glyph, from white to accent.
                  fillRounded(cr, 2, 2, w - 4, h - 4, 8, 0x000000, f == 0 ? 0.22 : 0.4);
                  glyphClose(cr, w / 2.0, h / 2.0, 12, f == 2 ? kAccent : 0xFFFFFF,
                             f == 0 ? 0.85 : 1.0);
              });
}

void transport(cairo_t* cr, const PtArtEntry& e)
{
    // The start/stop and host-sync buttons meet in one segmented well.
    const bool left = e.id == 1022;
    eachFrame(cr, e,
              [&](int f, int w, int h)
              {
                  // 1023 has a look of its own: dim at frame 0, accent otherwise, lit at frame 1
                  // alone. The other two are four-frame toggles.
                  const Look look = e.id == 1023 ? Look{f ? kAccent : kDim, f ? 0.7 : 0.3, f == 1}
                                                 : toggleLook(f);
                  cairo_save(cr);
                  // The shape is about 20 wider than the frame, so one pair of rounded corners
                  // falls beyond its edge: the right pair for 1022 and 1023, the left for 1016. At
                  // w = 60 it spans 0.5 to 79.5, or -20.5 to 58.5. This clip and x below must
                  // shift together.
                  cairo_rectangle(cr, left || e.id == 1023 ? 0 : -20, 0, w + 20, h);
                  cairo_clip(cr);
                  const double x = left || e.id == 1023 ? 0.5 : -20.5;
                  // The comparison counts as 0 or 1, so alpha is 0.35 without a plate and 0.95
                  // with one; 1023 always has one.
                  fillRounded(cr, x, 0.5, w + 19, h - 1, 10, look.lit ? 0x24382F : kRaised,
                              0.35 + 0.6 * (look.plate > 0));
                  // A cairo clip can only shrink, so it is lifted by restoring before the bar and
                  // the glyph are drawn.
                  cairo_restore(cr);
                  if (look.lit) fillRounded(cr, left ? 6 : 2, h - 5, w - 8, 2, 1, kAccent, 0.9);
                  // 1022 turns from play to stop in its on frames; 1023 keeps play throughout.
                  if (e.id == 1016)
                      text(cr, "SYNC", w / 2.0, h / 2.0 + 6, 16, Weight::SemiBold, look.ink, 1, 1);
                  else if (e.id == 1022 && f >= 2)
                      glyphStop(cr, w / 2.0, h / 2.0, 18, look.ink, 1);
                  else
                      glyphPlay(cr, w / 2.0, h / 2.0, 20, look.ink, 1);
              });
}

void checkBox(cairo_t* cr, const PtArtEntry& e)
{
    eachFrame(cr, e,
              [&](int f, int w, int h)
              {
                  const bool on = f >= 2, hover = f % 2 == 1;
                  // A fixed box of 28 in the middle of the frame: a width of 44 puts x at 8.
                  const double s = 28, x = (w - s) / 2, y = (h - s) / 2;
                  if (on)
                  {
                      fillRounded(cr, x, y, s, s, 7, kAccent, hover ? 1.0 : 0.88);
                      glyphCheck(cr, w / 2.0, h / 2.0, 16, kBase, 1);
                  }
                  else
                  {
                      fillRounded(cr, x, y, s, s, 7, kWell, 0.9);
                      strokeRounded(cr, x, y, s, s, 7, 2, hover ? kBright : kDim,
                                    hover ? 0.9 : 0.6);
                  }
              });
}

void laneSwitch(cairo_t* cr, const PtArtEntry& e)
{
    // Sits on the lane-coloured label: white on any lane colour.
    eachFrame(cr, e,
              [&](int f, int w, int h)
              {
                  const bool on = f >= 2, hover = f % 2 == 1;
                  cairo_arc(cr, w / 2.0, h / 2.0, 6.2, 0, 2 * M_PI);
                  setColour(cr, 0x000000, 0.35);
                  // Keeps the circle's path so that the ring is stroked on the very same outline.
                  cairo_fill_preserve(cr);
                  cairo_set_line_width(cr, 1.6);
                  setColour(cr, 0xFFFFFF, hover ? 1.0 : 0.8);
                  // Uses up the path; otherwise the dot's arc would be joined to the ring by a
                  // line.
                  cairo_stroke(cr);
                  if (on)
                  {
                      cairo_arc(cr, w / 2.0, h / 2.0, 3.4, 0, 2 * M_PI);
                      setColour(cr, 0xFFFFFF, 1);
                      cairo_fill(cr);
                  }
              });
}

void typeIcon(cairo_t* cr, const PtArtEntry& e, int type)
{
    // Chooser rows: rest, hovered, current, current hovered. Type button: disabled,
    // rest, shown, hovered.
    const bool chooser = e.width == 48;
    eachFrame(cr, e,
              [&](int f, int w, int h)
              {
                  Hex ink = kDim, fill = kRaised;
                  double alpha = 1, plateAlpha = 0.9;
                  if (chooser)
                  {
                      // Hover on the current row is not shown: frames 2 and 3 come out the same.
                      ink = f == 0 ? kDim : f == 1 ? kBright : kAccent;
                      fill = f >= 2 ? 0x24382F : kRaised;
                      plateAlpha = f == 0 ? 0.7 : 1.0;
                  }
                  else
                  {
                      // Rest and shown, frames 1 and 2, are drawn alike; the zero plate alpha
                      // leaves the glyph bare.
                      ink = f == 0 ? kDim : f == 3 ? kAccent : kBright;
                      alpha = f == 0 ? 0.45 : 1.0;
                      plateAlpha = 0;
                  }
                  if (plateAlpha > 0) fillRounded(cr, 2, 2, w - 4, h - 4, 9, fill, plateAlpha);
                  if (chooser && f >= 2)
                      strokeRounded(cr, 2, 2, w - 4, h - 4, 9, 1.5, kAccent, 0.6);
                  glyphModulation(cr, type, w / 2.0, h / 2.0, chooser ? 30 : 24, ink, alpha);
              });
}

// Returns the modulation type whose chooser or button icon has this id, or -1. The ids do not
// follow the order of the types, hence the tables: 1097 and 1094 both give 2.
int typeOfIcon(int id)
{
    // Chooser icons and type-button icons per modulation type 0..10.
    static const int chooser[11] = {1099, 1080, 1097, 1098, 1079, 1078,
                                    1083, 1084, 1085, 1082, 1081};
    static const int button[11] = {1096, 1088, 1094, 1095, 1087, 1086,
                                   1091, 1092, 1093, 1090, 1089};
    for (int t = 0; t < 11; ++t)
        if (chooser[t] == id || button[t] == id) return t;
    return -1;
}
} // namespace

bool paintSmallMark(cairo_t* cr, const PtArtEntry& e);

// Tries the type icons first, then the fixed ids; what is left goes to paintSmallMark(), whose
// answer is passed on. True from the branches here means the entry was painted.
bool paintControl(cairo_t* cr, const PtArtEntry& e)
{
    if (int t = typeOfIcon(e.id); t >= 0)
    {
        typeIcon(cr, e, t);
        return true;
    }
    switch (e.id)
    {
    case 1009:
        checkBox(cr, e);
        return true;
    case 1014:
        laneSwitch(cr, e);
        return true;
    case 1016:
    case 1022:
    case 1023:
        transport(cr, e);
        return true;
    case 1011:
        closeOnColour(cr, e);
        return true;
    case 1012:
        iconButton(cr, e, glyphClose, false, 14);
        return true;
    case 1015:
        iconButton(cr, e, glyphMenu, true, 16);
        return true;
    case 1017:
        iconButton(cr, e, glyphReset, false, 18);
        return true;
    case 1019:
        iconButton(cr, e, glyphAllZones, true, 20);
        return true;
    case 1020:
        iconButton(cr, e, glyphDots, false, 16);
        return true;
    case 1021:
        iconButton(cr, e, glyphNext, false, 12);
        return true;
    case 1024:
        iconButton(cr, e, glyphPrevious, false, 12);
        return true;
    case 1025:
        iconButton(cr, e, glyphRedo, false, 18);
        return true;
    case 1026:
        iconButton(cr, e, glyphDice, false, 20);
        return true;
    case 1027:
        iconButton(cr, e, glyphSave, false, 16);
        return true;
    case 1028:
        iconButton(cr, e, glyphSliders, false, 18);
        return true;
    case 1029:
        iconButton(cr, e, glyphUndo, false, 18);
        return true;
    default:
        return paintSmallMark(cr, e);
    }
}
} // namespace ptart
