#include "tools/artgen/PtArtDraw.h"

namespace ptart
{
bool paintControl(cairo_t*, const PtArtEntry&)
{
    return false;
}
} // namespace ptart
