#include "gui/base/CBitmap.h"

#include "gui/base/CDrawContext.h"
#include "gui/base/KvPixelMemory.h"
#include "gui/base/KvResources.h"

#include <cairo.h>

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
    cairo_set_operator(cr, static_cast<cairo_operator_t>(op));
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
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
    if (surface) cairo_surface_mark_dirty(surface);
}
