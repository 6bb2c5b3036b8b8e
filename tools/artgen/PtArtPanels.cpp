#include "tools/artgen/PtArtDraw.h"

namespace ptart
{
bool paintPanel(cairo_t*, const PtArtEntry&)
{
    return false;
}
} // namespace ptart
