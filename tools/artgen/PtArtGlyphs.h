#pragma once
// The line glyphs of buttons and icons, drawn centred on (cx, cy) within size.

#include "tools/artgen/PtArtDraw.h"

namespace ptart
{
void glyphPlay(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphStop(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphCheck(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphClose(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphMenu(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphDots(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphNext(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphPrevious(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphUndo(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphRedo(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphReset(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphDice(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphSave(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphSliders(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphAllZones(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphFolder(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
void glyphPencil(cairo_t* cr, double cx, double cy, double size, Hex ink, double alpha);
/// Modulation type 0..10 as its curve (Raw Value, From To, Stepsequencer, Steptrain,
/// Envelope Follower, Attack and Release, the four LFOs, Random).
void glyphModulation(cairo_t* cr, int type, double cx, double cy, double size, Hex ink,
                     double alpha);
} // namespace ptart
