#include "tools/artgen/PtArtDraw.h"

namespace ptart
{
bool paintKnob(cairo_t*, const PtArtEntry&)
{
    return false;
}
} // namespace ptart
