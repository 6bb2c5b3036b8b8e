/*
 * Puts a draw context on a cairo image surface, so that drawing lands in memory and can be copied
 * to another context, read as pixels or saved. Both public constructors hand a new surface to the
 * private one, which takes ownership, and then clear it. Methods that read the image flush cairo
 * first.
 */
#include "gui/base/COffscreenContext.h"

#include "gui/base/CBitmap.h"
#include "gui/base/KvPixelMemory.h"

#include <cairo.h>

#include <cstring>

namespace
{
cairo_surface_t* makeSurface(int32_t w, int32_t h)
{
    return kvCreateImageSurface(w, h);
}
} // namespace

COffscreenContext::COffscreenContext(int32_t w, int32_t h, const CColor& clearColor)
    : COffscreenContext(makeSurface(w, h))
{
    clear(clearColor);
}

// A null bitmap gives a transparent image of 1 x 1.
COffscreenContext::COffscreenContext(CBitmap* bitmap)
    : COffscreenContext(
          makeSurface(bitmap ? bitmap->getWidth() : 1, bitmap ? bitmap->getHeight() : 1))
{
    clear(kTransparentCColor);
    if (bitmap) bitmap->draw(this, CRect(0, 0, width, height));
}

COffscreenContext::COffscreenContext(cairo_surface_t* s)
    : CDrawContext(cairo_create(s)), surface(s), width(cairo_image_surface_get_width(s)),
      height(cairo_image_surface_get_height(s))
{
    // The base took a reference of its own to the fresh context.
    cairo_destroy(cr);
}

COffscreenContext::~COffscreenContext()
{
    cairo_surface_destroy(surface);
}

void COffscreenContext::clear(const CColor& c)
{
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_reset_clip(cr);
    // SOURCE replaces the alpha as well; under the default OVER, clearing to transparent would
    // change nothing.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
    cairo_paint(cr);
    cairo_restore(cr);
    applyClip();
}

void COffscreenContext::copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& src)
{
    if (!dest || destRect.isEmpty()) return;
    // Where the whole image would land in dest. A 100 x 50 image with src (80, 0) and destRect (0,
    // 0, 40, 40) gives (-80, 0, 20, 50), so 20 columns are copied. The clip to that area matters
    // because SOURCE would otherwise clear the rest of destRect.
    CRect placed(destRect.left - src.x, destRect.top - src.y, destRect.left - src.x + width,
                 destRect.top - src.y + height);
    CRect area = destRect;
    area.bound(placed);
    if (area.isEmpty()) return;
    cairo_surface_flush(surface);
    cairo_t* d = dest->cairo();
    cairo_save(d);
    cairo_rectangle(d, area.left, area.top, area.width(), area.height());
    cairo_clip(d);
    cairo_set_source_surface(d, surface, placed.left, placed.top);
    cairo_set_operator(d, CAIRO_OPERATOR_SOURCE);
    cairo_paint(d);
    cairo_restore(d);
}

const uint8_t* COffscreenContext::pixels()
{
    cairo_surface_flush(surface);
    return cairo_image_surface_get_data(surface);
}

int32_t COffscreenContext::stride() const
{
    return cairo_image_surface_get_stride(surface);
}

uint32_t COffscreenContext::pixel(int32_t x, int32_t y)
{
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    uint32_t v;
    // Rows are stride() bytes apart, which can be more than width * 4.
    std::memcpy(&v, pixels() + size_t(y) * size_t(stride()) + size_t(x) * 4, 4);
    return v;
}

bool COffscreenContext::writePng(const std::string& path)
{
    cairo_surface_flush(surface);
    return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}
