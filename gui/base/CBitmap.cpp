#include "gui/base/CBitmap.h"

#include "gui/base/CDrawContext.h"
#include "gui/base/KvPixelMemory.h"
#include "gui/base/KvResources.h"

#include <cairo.h>

#include <cmath>
#include <cstring>

namespace
{
struct PngReader
{
    const unsigned char* data;
    size_t size;
    size_t pos = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length)
{
    auto* r = static_cast<PngReader*>(closure);
    if (length > r->size - r->pos) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data + r->pos, length);
    r->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

cairo_surface_t* decodePng(const unsigned char* data, size_t size)
{
    if (!data || size == 0) return nullptr;
    PngReader reader{data, size};
    cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readPng, &reader);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Opaque PNGs decode as RGB24; every bitmap is ARGB32 so pixel access is uniform.
    // Large images move to pixel memory of our own (huge pages).
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (cairo_image_surface_get_format(s) == CAIRO_FORMAT_ARGB32 &&
        size_t(cairo_image_surface_get_stride(s)) * size_t(h) < kvHugePixelBytes)
        return s;
    cairo_surface_t* argb = kvCreateImageSurface(w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return argb;
}
} // namespace

CBitmap::CBitmap(int32_t id) : resourceId(id)
{
    if (const KvResource* r = kvFindResource(id)) adopt(decodePng(r->data, r->size));
}

CBitmap::CBitmap(int32_t w, int32_t h)
{
    if (w > 0 && h > 0) adopt(kvCreateImageSurface(w, h));
}

CBitmap::CBitmap(const unsigned char* png, size_t size)
{
    adopt(decodePng(png, size));
}

CBitmap::CBitmap(uint8_t* pixels, int32_t w, int32_t h)
{
    if (pixels && w > 0 && h > 0)
        adopt(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, w * 4));
    // The owner writes these pixels whenever it likes: never drawn as a copy.
    opaque = false;
}

CBitmap::~CBitmap()
{
    if (surface) cairo_surface_destroy(surface);
}

void CBitmap::adopt(cairo_surface_t* s)
{
    if (!s || cairo_surface_status(s) != CAIRO_STATUS_SUCCESS)
    {
        if (s) cairo_surface_destroy(s);
        return;
    }
    if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32)
    {
        cairo_surface_destroy(s);
        return;
    }
    surface = s;
    width = cairo_image_surface_get_width(s);
    height = cairo_image_surface_get_height(s);
    checkOpaque();
}

void CBitmap::checkOpaque()
{
    opaque = false;
    if (!surface) return;
    cairo_surface_flush(surface);
    const uint8_t* data = cairo_image_surface_get_data(surface);
    const int32_t stride = cairo_image_surface_get_stride(surface);
    if (!data) return;
    uint8_t all = 0xFF;
    for (int32_t y = 0; y < height; ++y)
    {
        const uint8_t* row = data + size_t(y) * size_t(stride);
        for (int32_t x = 0; x < width; ++x)
            all &= row[x * 4 + 3];
        if (all != 0xFF) return;
    }
    opaque = true;
}

/// Over with an opaque image equals a copy, and pixman copies far faster than it
/// blends; only where no transform scales or shifts by a fraction.
static bool copiesExactly(cairo_t* cr)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0 && m.x0 == std::floor(m.x0) &&
           m.y0 == std::floor(m.y0);
}

void CBitmap::paint(CDrawContext* context, const CRect& rect, const CPoint& offset, int op,
                    double alpha)
{
    if (!surface || !context || rect.isEmpty()) return;
    // Only where the image actually lies: a copy must not blank the rest of rect.
    CRect placed(rect.left - offset.x, rect.top - offset.y, rect.left - offset.x + width,
                 rect.top - offset.y + height);
    CRect area = rect;
    area.bound(placed);
    // Outside the context's clip nothing would show: a redraw of a small rectangle
    // over rows of many bitmaps costs only what it shows.
    area.bound(context->getClipRect());
    if (area.isEmpty()) return;
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, surface, placed.left, placed.top);
    if (op == CAIRO_OPERATOR_OVER && alpha >= 1.0 && opaque && copiesExactly(cr))
        op = CAIRO_OPERATOR_SOURCE;
    cairo_set_operator(cr, static_cast<cairo_operator_t>(op));
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

void CBitmap::paintRepeated(CDrawContext* context, CRect area, const CPoint& origin)
{
    if (!surface || !context) return;
    area.bound(context->getClipRect());
    if (area.isEmpty()) return;
    cairo_t* cr = context->cairo();
    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, surface, origin.x, origin.y);
    cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
    cairo_set_operator(cr,
                       opaque && copiesExactly(cr) ? CAIRO_OPERATOR_SOURCE : CAIRO_OPERATOR_OVER);
    cairo_paint(cr);
    cairo_restore(cr);
}

// A meter or a zone is a run of narrow tiles: one paint per run, not per tile, keeps
// the per-paint cost of cairo out of the editor's tick.
void CBitmap::drawRepeatedAcross(CDrawContext* context, const CRect& rect, int32_t sourceY)
{
    const int32_t top = rect.top - sourceY;
    CRect area = rect;
    area.bound(CRect(rect.left, top, rect.right, top + height));
    paintRepeated(context, area, CPoint(rect.left, top));
}

void CBitmap::drawRepeatedDown(CDrawContext* context, const CRect& rect)
{
    CRect area = rect;
    area.bound(CRect(rect.left, rect.top, rect.left + width, rect.bottom));
    paintRepeated(context, area, CPoint(rect.left, rect.top));
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, const CPoint& offset)
{
    // Over, not a copy: the same for opaque images, and images with soft edges
    // (rounded popup corners) keep what lies below them.
    paint(context, rect, offset, CAIRO_OPERATOR_OVER, 1.0);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset)
{
    paint(context, rect, offset, CAIRO_OPERATOR_OVER, 1.0);
}

void CBitmap::drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset,
                             uint8_t alpha)
{
    if (alpha == 0) return;
    paint(context, rect, offset, CAIRO_OPERATOR_OVER, alpha / 255.0);
}

uint8_t* CBitmap::lockPixels(int32_t& stride)
{
    if (!surface) return nullptr;
    cairo_surface_flush(surface);
    stride = cairo_image_surface_get_stride(surface);
    return cairo_image_surface_get_data(surface);
}

void CBitmap::unlockPixels()
{
    if (!surface) return;
    cairo_surface_mark_dirty(surface);
    checkOpaque();
}
