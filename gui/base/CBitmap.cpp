#include "gui/base/CBitmap.h"

#include "gui/base/CDrawContext.h"
#include "gui/base/KvImageStore.h"
#include "gui/base/KvPixelMemory.h"
#include "gui/base/KvResources.h"

#include <cairo.h>
#include <emmintrin.h>
#include <pixman.h>

#include <cmath>
#include <cstring>
#include <vector>

CBitmap::CBitmap(int32_t id) : resourceId(id)
{
    // Only the header is read here: the pixels are the store's, decoded when first drawn
    // or read, so an image no view shows costs nothing.
    const KvResource* r = kvFindResource(id);
    if (r && kvImageSize(r->data, r->size, width, height))
    {
        imageData = r->data;
        imageBytes = r->size;
    }
}

CBitmap::CBitmap(int32_t w, int32_t h)
{
    if (w > 0 && h > 0) adopt(kvCreateImageSurface(w, h));
}

CBitmap::CBitmap(const unsigned char* image, size_t size)
{
    adopt(kvDecodeImage(image, size));
}

CBitmap::CBitmap(uint8_t* pixels, int32_t w, int32_t h)
{
    // The owner writes these pixels whenever it likes: never drawn as a copy.
    ownerPixels = true;
    if (pixels && w > 0 && h > 0)
        adopt(cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, w * 4));
}

CBitmap::~CBitmap()
{
    if (surface) cairo_surface_destroy(surface);
    if (mask) cairo_surface_destroy(mask);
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

bool CBitmap::decode() const
{
    if (surface || mask) return true;
    if (!imageData) return false;
    if (tintPending && !kvImageDecoded(imageData))
    {
        // A tinted image needs a copy of its own anyway: decoded straight into it, the
        // store keeps no untinted pixels that no view draws.
        bool own = false;
        cairo_surface_t* decoded = kvDecodeImage(imageData, imageBytes, &own);
        imageData = nullptr;
        if (!decoded || cairo_image_surface_get_width(decoded) != width ||
            cairo_image_surface_get_height(decoded) != height)
        {
            if (decoded) cairo_surface_destroy(decoded);
            return false;
        }
        surface = decoded;
        opaque = own;
        tintPending = false;
        const_cast<CBitmap*>(this)->tint(pendingTint);
        return true;
    }
    const KvStoredImage stored = kvStoredImage(imageData, imageBytes);
    imageData = nullptr;
    if (!stored.surface || cairo_image_surface_get_width(stored.surface) != width ||
        cairo_image_surface_get_height(stored.surface) != height)
        return false;
    surface = cairo_surface_reference(stored.surface);
    opaque = stored.opaque;
    sharedPixels = true;
    if (tintPending)
    {
        // The colour asked for before the first draw: a copy of its own, tinted now.
        tintPending = false;
        const_cast<CBitmap*>(this)->tint(pendingTint);
    }
    return true;
}

namespace
{
/// Each colour byte color x alpha / 256, alpha kept, fully transparent pixels untouched;
/// four pixels at a time (SSE2, part of the baseline), the same bytes as one at a time.
void tintRow(uint8_t* row, int32_t pixels, const CColor& color)
{
    const __m128i blueGreen = _mm_set1_epi32(int32_t(color.blue) | int32_t(color.green) << 16);
    const __m128i red = _mm_set1_epi32(color.red);
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    const __m128i alphaByte = _mm_set1_epi32(int32_t(0xFF000000u));
    int32_t x = 0;
    for (; x + 4 <= pixels; x += 4)
    {
        __m128i* at = reinterpret_cast<__m128i*>(row + size_t(x) * 4);
        const __m128i px = _mm_loadu_si128(at);
        const __m128i a = _mm_srli_epi32(px, 24);
        // Products below 65536 in 16-bit lanes: blue x a low, green x a high, red x a low.
        const __m128i bg =
            _mm_srli_epi16(_mm_mullo_epi16(_mm_or_si128(a, _mm_slli_epi32(a, 16)), blueGreen), 8);
        const __m128i r = _mm_srli_epi16(_mm_mullo_epi16(a, red), 8);
        __m128i out =
            _mm_or_si128(_mm_and_si128(bg, lowByte), _mm_slli_epi32(_mm_srli_epi32(bg, 16), 8));
        out = _mm_or_si128(out, _mm_slli_epi32(r, 16));
        out = _mm_or_si128(out, _mm_and_si128(px, alphaByte));
        const __m128i clear = _mm_cmpeq_epi32(a, _mm_setzero_si128());
        _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(clear, px), _mm_andnot_si128(clear, out)));
    }
    for (uint8_t* p = row + size_t(x) * 4; x < pixels; ++x, p += 4)
    {
        const unsigned a = p[3];
        if (a == 0) continue;
        p[0] = uint8_t(color.blue * a / 256);
        p[1] = uint8_t(color.green * a / 256);
        p[2] = uint8_t(color.red * a / 256);
    }
}
} // namespace

namespace
{
/// The tinted pixel (B, G, R, A in memory) of every alpha: colour byte x alpha / 256;
/// entries 256 and 257 hold the colour as the four-at-a-time tint takes it.
constexpr size_t kTintTableSize = 258;

void tintTable(const CColor& c, uint32_t* table)
{
    table[0] = 0;
    for (uint32_t a = 1; a < 256; ++a)
        table[a] =
            (c.blue * a / 256) | (c.green * a / 256) << 8 | (c.red * a / 256) << 16 | a << 24;
    table[256] = uint32_t(c.blue) | uint32_t(c.green) << 16;
    table[257] = c.red;
}

void tintedRow(const uint8_t* alpha, uint32_t* out, int32_t pixels, const uint32_t* table)
{
    const __m128i blueGreen = _mm_set1_epi32(int32_t(table[256]));
    const __m128i red = _mm_set1_epi32(int32_t(table[257]));
    const __m128i lowByte = _mm_set1_epi32(0xFF);
    int32_t x = 0;
    for (; x + 4 <= pixels; x += 4)
    {
        uint32_t four;
        std::memcpy(&four, alpha + x, 4);
        const __m128i a = _mm_unpacklo_epi16(
            _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(four)), _mm_setzero_si128()),
            _mm_setzero_si128());
        const __m128i bg =
            _mm_srli_epi16(_mm_mullo_epi16(_mm_or_si128(a, _mm_slli_epi32(a, 16)), blueGreen), 8);
        const __m128i r = _mm_srli_epi16(_mm_mullo_epi16(a, red), 8);
        __m128i px =
            _mm_or_si128(_mm_and_si128(bg, lowByte), _mm_slli_epi32(_mm_srli_epi32(bg, 16), 8));
        px = _mm_or_si128(px, _mm_slli_epi32(r, 16));
        px = _mm_or_si128(px, _mm_slli_epi32(a, 24));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), px);
    }
    for (; x < pixels; ++x)
        out[x] = table[alpha[x]];
}

void fillTinted(cairo_surface_t* mask, const CRect& part, const uint32_t* table, uint8_t* out,
                size_t outStride)
{
    const uint8_t* from = cairo_image_surface_get_data(mask);
    const size_t fromStride = size_t(cairo_image_surface_get_stride(mask));
    for (int32_t y = 0; y < part.height(); ++y)
        tintedRow(from + size_t(part.top + y) * fromStride + size_t(part.left),
                  reinterpret_cast<uint32_t*>(out + size_t(y) * outStride), part.width(), table);
}
} // namespace

void CBitmap::tint(const CColor& color)
{
    if (imageData && !surface)
    {
        pendingTint = color;
        tintPending = true;
        return;
    }
    // A tint gives every pixel the colour times its own alpha: over the alpha alone, the
    // second colour replaces the first.
    if (mask)
    {
        pendingTint = color;
        tintTable(color, tintOfAlpha.get());
        return;
    }
    // Small images (zone caps, labels) are drawn often and hold little: a tinted copy.
    if (resourceId >= 0 && !ownerPixels && surface &&
        size_t(width) * size_t(height) * 4 >= tintWhenDrawnBytes)
    {
        pendingTint = color;
        if (keepAlphaOnly()) return;
    }
    int32_t stride = 0;
    uint8_t* pixels = lockPixels(stride);
    if (!pixels) return;
    for (int32_t y = 0; y < height; ++y)
        tintRow(pixels + size_t(y) * size_t(stride), width, color);
    // Every alpha is kept: the image is as opaque as it was, no need to look again.
    cairo_surface_mark_dirty(surface);
}

bool CBitmap::isOpaque() const
{
    decode();
    return opaque;
}

cairo_surface_t* CBitmap::getSurface() const
{
    decode();
    if (mask) tintInFull();
    return surface;
}

namespace
{
/// The alpha bytes of a row of pixels, sixteen at a time (SSE2, part of the baseline);
/// false when a fully transparent pixel carries colour.
bool alphaOfRow(const uint8_t* row, uint8_t* out, int32_t pixels)
{
    __m128i colourOfClear = _mm_setzero_si128();
    int32_t x = 0;
    for (; x + 16 <= pixels; x += 16)
    {
        __m128i a[4];
        for (int i = 0; i < 4; ++i)
        {
            const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row) + x / 4 + i);
            a[i] = _mm_srli_epi32(px, 24);
            const __m128i clear = _mm_cmpeq_epi32(a[i], _mm_setzero_si128());
            colourOfClear = _mm_or_si128(colourOfClear, _mm_and_si128(clear, px));
        }
        const __m128i low = _mm_packs_epi32(a[0], a[1]);
        const __m128i high = _mm_packs_epi32(a[2], a[3]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(low, high));
    }
    uint32_t colour =
        uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(colourOfClear, _mm_setzero_si128())));
    bool clean = colour == 0xFFFF;
    for (; x < pixels; ++x)
    {
        uint32_t px;
        std::memcpy(&px, row + size_t(x) * 4, 4);
        out[x] = uint8_t(px >> 24);
        clean = clean && (px >= 0x01000000u || px == 0);
    }
    return clean;
}
} // namespace

bool CBitmap::keepAlphaOnly() const
{
    cairo_surface_flush(surface);
    const uint8_t* from = cairo_image_surface_get_data(surface);
    const size_t fromStride = size_t(cairo_image_surface_get_stride(surface));
    cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    uint8_t* to = cairo_image_surface_get_data(alpha);
    if (!from || !to || cairo_surface_status(alpha) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(alpha);
        return false;
    }
    const size_t toStride = size_t(cairo_image_surface_get_stride(alpha));
    for (int32_t y = 0; y < height; ++y)
    {
        // A clear pixel with colour keeps it through a tint: the alpha alone loses it.
        if (!alphaOfRow(from + size_t(y) * fromStride, to + size_t(y) * toStride, width))
        {
            cairo_surface_destroy(alpha);
            return false;
        }
    }
    cairo_surface_mark_dirty(alpha);
    tintOfAlpha = std::make_unique<uint32_t[]>(kTintTableSize);
    tintTable(pendingTint, tintOfAlpha.get());
    cairo_surface_destroy(surface);
    surface = nullptr;
    sharedPixels = false;
    mask = alpha;
    return true;
}

void CBitmap::tintInFull() const
{
    cairo_surface_t* full = kvCreateImageSurface(width, height);
    if (cairo_surface_status(full) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(full);
        return;
    }
    fillTinted(mask, CRect(0, 0, width, height), tintOfAlpha.get(),
               cairo_image_surface_get_data(full), size_t(cairo_image_surface_get_stride(full)));
    cairo_surface_mark_dirty(full);
    cairo_surface_destroy(mask);
    mask = nullptr;
    tintOfAlpha.reset();
    surface = full;
}

cairo_surface_t* CBitmap::tintedPart(const CRect& part) const
{
    // Every draw of a live ring tints a frame: memory of the thread's, kept for the next,
    // as large as the largest part drawn so far.
    thread_local std::vector<uint32_t> scratch;
    const size_t pixels = size_t(part.width()) * size_t(part.height());
    if (scratch.size() < pixels) scratch.resize(pixels);
    auto* out = reinterpret_cast<uint8_t*>(scratch.data());
    fillTinted(mask, part, tintOfAlpha.get(), out, size_t(part.width()) * 4);
    return cairo_image_surface_create_for_data(out, CAIRO_FORMAT_ARGB32, part.width(),
                                               part.height(), part.width() * 4);
}

void CBitmap::checkOpaque()
{
    opaque = false;
    if (!surface || ownerPixels) return;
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

namespace
{
/// No transform scales or shifts by a fraction: a pixel lands on a pixel.
bool wholePixels(const cairo_matrix_t& m)
{
    return m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0 && m.x0 == std::floor(m.x0) &&
           m.y0 == std::floor(m.y0);
}

/// Over with an opaque image equals a copy, and pixman copies far faster than it
/// blends; only at whole pixels.
bool copiesExactly(cairo_t* cr)
{
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    return wholePixels(m);
}

/// Each image pixel lands on one target pixel: no scale in the matrix or the target.
bool landsOnPixels(cairo_t* cr)
{
    double sx = 1.0, sy = 1.0;
    cairo_surface_get_device_scale(cairo_get_group_target(cr), &sx, &sy);
    return sx == 1.0 && sy == 1.0 && copiesExactly(cr);
}

/// Where a paint may go to pixman directly: an ARGB image target, no group pushed, drawn
/// at whole pixels. Cairo's image backend composites with pixman as well, so the pixels
/// are the same; what is saved is cairo's state per paint (save, clip, pattern, restore),
/// which cost more than the pixels of a zone cap. Clips here are only the context's
/// rectangle, which the callers have already cut the area to.
bool directTarget(cairo_t* cr, cairo_surface_t*& target, int32_t& dx, int32_t& dy)
{
    target = cairo_get_group_target(cr);
    if (target != cairo_get_target(cr) ||
        cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32)
        return false;
    double ox = 0.0, oy = 0.0, sx = 1.0, sy = 1.0;
    cairo_surface_get_device_offset(target, &ox, &oy);
    cairo_surface_get_device_scale(target, &sx, &sy);
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    if (ox != 0.0 || oy != 0.0 || sx != 1.0 || sy != 1.0 || !wholePixels(m)) return false;
    dx = int32_t(m.x0);
    dy = int32_t(m.y0);
    return true;
}

/// area in user coordinates; (srcX, srcY) the source pixel at its top left.
void composite(cairo_surface_t* target, int32_t dx, int32_t dy, cairo_surface_t* source,
               pixman_op_t op, bool repeat, const CRect& area, int32_t srcX, int32_t srcY)
{
    const int32_t tw = cairo_image_surface_get_width(target);
    const int32_t th = cairo_image_surface_get_height(target);
    CRect device(area.left + dx, area.top + dy, area.right + dx, area.bottom + dy);
    const CRect whole(0, 0, tw, th);
    const CRect unclipped = device;
    device.bound(whole);
    if (device.isEmpty()) return;
    srcX += device.left - unclipped.left;
    srcY += device.top - unclipped.top;
    cairo_surface_flush(target);
    cairo_surface_flush(source);
    pixman_image_t* dst = pixman_image_create_bits_no_clear(
        PIXMAN_a8r8g8b8, tw, th, reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(target)),
        cairo_image_surface_get_stride(target));
    pixman_image_t* src = pixman_image_create_bits_no_clear(
        PIXMAN_a8r8g8b8, cairo_image_surface_get_width(source),
        cairo_image_surface_get_height(source),
        reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(source)),
        cairo_image_surface_get_stride(source));
    if (dst && src)
    {
        if (repeat) pixman_image_set_repeat(src, PIXMAN_REPEAT_NORMAL);
        pixman_image_composite32(op, src, nullptr, dst, srcX, srcY, 0, 0, device.left, device.top,
                                 device.width(), device.height());
    }
    if (src) pixman_image_unref(src);
    if (dst) pixman_image_unref(dst);
    cairo_surface_mark_dirty_rectangle(target, device.left, device.top, device.width(),
                                       device.height());
}
} // namespace

bool CBitmap::directPaints = true;
size_t CBitmap::tintWhenDrawnBytes = size_t(256) << 10;

void CBitmap::paint(CDrawContext* context, const CRect& rect, const CPoint& offset, int op,
                    double alpha)
{
    if (!context || rect.isEmpty() || !isLoaded()) return;
    // Only where the image actually lies: a copy must not blank the rest of rect.
    CRect placed(rect.left - offset.x, rect.top - offset.y, rect.left - offset.x + width,
                 rect.top - offset.y + height);
    CRect area = rect;
    area.bound(placed);
    paintArea(context, area, CPoint(placed.left, placed.top), op, alpha, false);
}

void CBitmap::paintArea(CDrawContext* context, CRect area, const CPoint& origin, int op,
                        double alpha, bool repeat)
{
    // Outside the context's clip nothing would show: a redraw of a small rectangle
    // over rows of many bitmaps costs only what it shows.
    area.bound(context->getClipRect());
    if (area.isEmpty() || !decode()) return;
    if (!mask)
    {
        paintSurface(context, area, origin, surface, op, alpha, repeat);
        return;
    }
    // Tinted now, only the part this paint shows; a repeat or a scale that samples
    // between pixels gets the whole image, so every pixel is the same as from a copy.
    CRect part(0, 0, width, height);
    if (!repeat && landsOnPixels(context->cairo()))
        part.bound(CRect(area.left - origin.x, area.top - origin.y, area.right - origin.x,
                         area.bottom - origin.y));
    if (part.isEmpty()) return;
    cairo_surface_t* tinted = tintedPart(part);
    if (cairo_surface_status(tinted) == CAIRO_STATUS_SUCCESS)
        paintSurface(context, area, CPoint(origin.x + part.left, origin.y + part.top), tinted, op,
                     alpha, repeat);
    cairo_surface_destroy(tinted);
}

void CBitmap::paintSurface(CDrawContext* context, const CRect& area, const CPoint& origin,
                           cairo_surface_t* source, int op, double alpha, bool repeat)
{
    cairo_t* cr = context->cairo();
    cairo_surface_t* target = nullptr;
    int32_t dx = 0, dy = 0;
    if (directPaints && alpha >= 1.0 &&
        (op == CAIRO_OPERATOR_OVER || op == CAIRO_OPERATOR_SOURCE) &&
        directTarget(cr, target, dx, dy))
    {
        const bool copy = op == CAIRO_OPERATOR_SOURCE || opaque;
        composite(target, dx, dy, source, copy ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, repeat, area,
                  area.left - origin.x, area.top - origin.y);
        return;
    }
    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width(), area.height());
    cairo_clip(cr);
    cairo_set_source_surface(cr, source, origin.x, origin.y);
    if (repeat) cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_REPEAT);
    if (op == CAIRO_OPERATOR_OVER && alpha >= 1.0 && opaque && copiesExactly(cr))
        op = CAIRO_OPERATOR_SOURCE;
    cairo_set_operator(cr, static_cast<cairo_operator_t>(op));
    if (alpha >= 1.0)
        cairo_paint(cr);
    else
        cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
}

// A meter or a zone is a run of narrow tiles: one paint per run, not per tile, keeps
// the per-paint cost of cairo out of the editor's tick.
void CBitmap::drawRepeatedAcross(CDrawContext* context, const CRect& rect, int32_t sourceY)
{
    const int32_t top = rect.top - sourceY;
    CRect area = rect;
    area.bound(CRect(rect.left, top, rect.right, top + height));
    if (isLoaded() && context)
        paintArea(context, area, CPoint(rect.left, top), CAIRO_OPERATOR_OVER, 1.0, true);
}

void CBitmap::drawRepeatedDown(CDrawContext* context, const CRect& rect)
{
    CRect area = rect;
    area.bound(CRect(rect.left, rect.top, rect.left + width, rect.bottom));
    if (isLoaded() && context)
        paintArea(context, area, CPoint(rect.left, rect.top), CAIRO_OPERATOR_OVER, 1.0, true);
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
    if (!decode()) return nullptr;
    if (mask) tintInFull();
    if (!surface) return nullptr; // no memory for the tinted copy
    if (sharedPixels)
    {
        // The store's pixels are every editor's: a bitmap that writes gets its own copy.
        cairo_surface_t* own = kvCreateImageSurface(width, height);
        if (cairo_surface_status(own) != CAIRO_STATUS_SUCCESS)
        {
            cairo_surface_destroy(own);
            return nullptr;
        }
        cairo_surface_flush(surface);
        const uint8_t* from = cairo_image_surface_get_data(surface);
        uint8_t* to = cairo_image_surface_get_data(own);
        const size_t fromStride = size_t(cairo_image_surface_get_stride(surface));
        const size_t toStride = size_t(cairo_image_surface_get_stride(own));
        for (int32_t y = 0; y < height; ++y)
            std::memcpy(to + size_t(y) * toStride, from + size_t(y) * fromStride,
                        size_t(width) * 4);
        cairo_surface_mark_dirty(own);
        cairo_surface_destroy(surface);
        surface = own;
        sharedPixels = false;
    }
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
