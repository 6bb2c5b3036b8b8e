#include "tools/artgen/PtArtDraw.h"

namespace ptart
{
bool paintGrid(cairo_t*, const PtArtEntry&)
{
    return false;
}
} // namespace ptart
