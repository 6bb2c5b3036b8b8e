/*
 * Turns a base-size 32-bit image into window pixels and works out which window pixels a damaged
 * base rectangle changes. kvScaleRect clamps the rectangle and hands it to the copy, replicate or
 * bilinear routine by mode. KvWindowScaler sits on top: above scale 0.5 it calls straight through,
 * otherwise it keeps a chain of halves in one pixel buffer and filters the last of them. Call
 * reserve, then set, then takeDamage before scaleRect, since takeDamage is what fills the halves
 * that scaleRect reads.
 */
#include "gui/base/KvScaler.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <vector>

// The scale must be above zero, as it is also divided by. A base width of 1001 at 0.75 gives
// 750.75, so the window is 750 wide.
KvWindowScale KvWindowScale::make(float scale, int32_t baseWidth, int32_t baseHeight)
{
    KvWindowScale s;
    s.scale = scale;
    s.inverse = 1.0f / scale;
    s.mode = kvBlitMode(scale);
    s.baseWidth = baseWidth;
    s.baseHeight = baseHeight;
    s.scaledWidth = int32_t(float(baseWidth) * scale);
    s.scaledHeight = int32_t(float(baseHeight) * scale);
    return s;
}

int32_t kvBlitMode(float scale)
{
    // The comparisons are exact on purpose: 2.0001 cannot be shown by repeating whole pixels and
    // must go to the bilinear mode.
    if (scale == 1.0f) return 0;
    for (float whole : {2.0f, 3.0f, 4.0f, 5.0f, 6.0f})
        if (scale == whole) return 1;
    return 2;
}

CPoint kvWindowToBase(const CPoint& p, float inverse)
{
    return CPoint(int32_t(float(p.x) * inverse), int32_t(float(p.y) * inverse));
}

CRect kvWindowDamage(const CRect& r, const KvWindowScale& s)
{
    CRect w = r;
    if (s.mode == 1)
    {
        const int32_t k = int32_t(s.scale);
        w = CRect(r.left * k, r.top * k, r.right * k, r.bottom * k);
    }
    else if (s.mode == 2)
    {
        // A base pixel feeds the window pixels up to one step before and after it;
        // below scale 1 the truncation can lose the last of them.
        const int32_t extra = s.scale < 1.0f ? 1 : 0;
        // At scale 1.5, base columns 10 to 12 (exclusive) give left 15 - 1.5 = 13 and right 18 +
        // 1.5 = 19 after truncation. The pixels that really read them are 14 to 17, so the result
        // errs on the wide side.
        w.left = std::max(0, int32_t(float(r.left) * s.scale - s.scale));
        w.top = std::max(0, int32_t(float(r.top) * s.scale - s.scale));
        w.right = int32_t(float(r.right) * s.scale + s.scale) + extra;
        w.bottom = int32_t(float(r.bottom) * s.scale + s.scale) + extra;
    }
    return w.bound(CRect(0, 0, s.scaledWidth, s.scaledHeight));
}

// With s = 3, columns 4 to 8 widen to 3 to 9 and show base columns 1 to 3. Coordinates must not be
// negative: the remainder would be negative too and move the left edge inwards.
CRect kvWidenToMultiple(const CRect& r, int32_t s, CRect& source)
{
    CRect w = r;
    w.left -= r.left % s;
    w.top -= r.top % s;
    if (r.right % s) w.right += s - r.right % s;
    if (r.bottom % s) w.bottom += s - r.bottom % s;
    source = CRect(w.left / s, w.top / s, w.right / s, w.bottom / s);
    return w;
}

namespace
{
uint8_t* outPixel(const KvPixelsOut& out, int32_t x, int32_t y)
{
    // The offsets are widened before multiplying, so a large image cannot overflow 32-bit
    // arithmetic.
    return out.data + std::ptrdiff_t(y - out.origin.y) * out.stride +
           std::ptrdiff_t(x - out.origin.x) * 4;
}

const uint32_t* baseRow(const KvPixelsIn& base, int32_t y)
{
    return reinterpret_cast<const uint32_t*>(base.data + std::ptrdiff_t(y) * base.stride);
}
} // namespace

void kvCopyRect(const KvPixelsIn& base, const CRect& r, const KvPixelsOut& out)
{
    for (int32_t y = r.top; y < r.bottom; ++y)
        std::memcpy(outPixel(out, r.left, y), baseRow(base, y) + r.left, size_t(r.width()) * 4);
}

void kvReplicateRect(const KvPixelsIn& base, int32_t s, const CRect& r, const KvPixelsOut& out)
{
    // One window row is built per base row and copied to the rows that repeat it.
    for (int32_t y = r.top; y < r.bottom;)
    {
        const uint32_t* src = baseRow(base, y / s);
        auto* first = reinterpret_cast<uint32_t*>(outPixel(out, r.left, y));
        uint32_t* dst = first;
        // With s = 3 and columns 4 to 11, the first loop writes 4 and 5 from base column 1, the
        // block loop 6 to 8 from column 2, and the last loop 9 and 10 from column 3.
        int32_t x = r.left;
        // A partial block at the left edge, whole blocks, then a partial block.
        for (; x < r.right && x % s != 0; ++x)
            *dst++ = src[x / s];
        if (s == 2)
            for (; x + 2 <= r.right; x += 2, dst += 2)
            {
                // Both halves of the 64-bit value are the same pixel, so byte order does not
                // matter, and memcpy allows a dst that is only 4-byte aligned.
                const uint64_t p = src[x / 2];
                const uint64_t pair = p | (p << 32);
                std::memcpy(dst, &pair, 8);
            }
        else
            for (; x + s <= r.right; x += s)
            {
                const uint32_t p = src[x / s];
                for (int32_t k = 0; k < s; ++k)
                    *dst++ = p;
            }
        for (; x < r.right; ++x)
            *dst++ = src[x / s];
        // The first window row past this base row's block: for y = 4 and s = 3 it is 6, so row 5
        // is copied from row 4 and the next round starts on a block boundary.
        const int32_t end = std::min(r.bottom, (y / s + 1) * s);
        for (int32_t yy = y + 1; yy < end; ++yy)
            std::memcpy(outPixel(out, r.left, yy), first, size_t(r.width()) * 4);
        y = end;
    }
}

namespace
{
// Where a window column or row reads the base image, and its two float factors.
struct KvTap
{
    int32_t near;
    int32_t far; // the next column or row, clamped to the last
    float keep;  // 1 - fraction
    float take;  // fraction
};

// For i = 3 and step 0.75, u is 2.25: near 2, far 3, keep 0.75, take 0.25. On the last column or
// row near and far are the same pixel, so the two factors simply add up on it.
KvTap tapAt(int32_t i, float step, int32_t last)
{
    const float u = float(i) * step;
    KvTap t;
    t.near = std::min(int32_t(u), last);
    const float f = u - float(t.near);
    t.far = std::min(t.near + 1, last);
    t.keep = 1.0f - f;
    t.take = f;
    return t;
}

// The alignment is required by the _mm_load_ps in weightsAt, which faults on an unaligned address.
struct alignas(16) KvFactors
{
    float keepTakeKeepTake[4];
};

inline __m128i widenPair(uint32_t a, uint32_t b)
{
    // Bytes a.b, b.b, a.g, b.g, ... as 16-bit lanes for _mm_madd_epi16.
    const __m128i pair =
        _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(a)), _mm_cvtsi32_si128(int32_t(b)));
    return _mm_unpacklo_epi8(pair, _mm_setzero_si128());
}
// w00, w10, w01, w11 of one pixel, rounded to nearest (ties to even).
inline __m128i weightsAt(__m128 rowFactors, const KvFactors& column)
{
    return _mm_cvtps_epi32(_mm_mul_ps(rowFactors, _mm_load_ps(column.keepTakeKeepTake)));
}

// One pixel's four bytes as 32-bit sums / 256; w holds the weights as 16-bit pairs,
// (w00, w10) for the near row, then (w01, w11) for the far one.
inline __m128i blend(const uint32_t* near, const uint32_t* far, const KvTap& c, __m128i w)
{
    __m128i sum = _mm_madd_epi16(widenPair(near[c.near], near[c.far]), _mm_shuffle_epi32(w, 0x00));
    sum = _mm_add_epi32(
        sum, _mm_madd_epi16(widenPair(far[c.near], far[c.far]), _mm_shuffle_epi32(w, 0x55)));
    // A flat area keeps its value when the weights total 256: 200 * 256 / 256 = 200.
    return _mm_srli_epi32(sum, 8);
}
} // namespace

void kvBilinearRect(const KvPixelsIn& base, const KvWindowScale& s, const CRect& r,
                    const KvPixelsOut& out)
{
    // An empty rectangle must leave here, because a negative width cast to size_t would ask for a
    // huge vector.
    if (r.isEmpty() || base.width < 1 || base.height < 1) return;
    // The steps come from the two sizes and not from inverse, because the scaled size was
    // truncated and the whole base image has to fit into it.
    const float stepX = float(s.baseWidth) / float(s.scaledWidth);
    const float stepY = float(s.baseHeight) / float(s.scaledHeight);
    std::vector<KvTap> columns(size_t(r.width()));
    std::vector<KvFactors> columnFactors(size_t(r.width()));
    // Column taps are the same for each row, so they are worked out once for the rectangle.
    for (int32_t x = r.left; x < r.right; ++x)
    {
        const KvTap t = tapAt(x, stepX, base.width - 1);
        columns[size_t(x - r.left)] = t;
        columnFactors[size_t(x - r.left)] = {{t.keep, t.take, t.keep, t.take}};
    }
    for (int32_t y = r.top; y < r.bottom; ++y)
    {
        const KvTap row = tapAt(y, stepY, base.height - 1);
        const float upper = 256.0f * row.keep;
        const float lower = 256.0f * row.take;
        // Multiplied by a column's keep, take, keep, take this gives the four weights in the order
        // blend expects. With row fraction 0.5 and column fraction 0.25 they are 96, 32, 96 and
        // 32, together 256.
        const __m128 rowFactors = _mm_setr_ps(upper, upper, lower, lower);
        const uint32_t* near = baseRow(base, row.near);
        const uint32_t* far = baseRow(base, row.far);
        auto* dst = reinterpret_cast<uint32_t*>(outPixel(out, r.left, y));
        for (size_t i = 0; i < columns.size(); ++i)
        {
            const __m128i w32 = weightsAt(rowFactors, columnFactors[i]);
            const __m128i sum = blend(near, far, columns[i], _mm_packs_epi32(w32, w32));
            // The weights are rounded one by one and can total 257, which would lift a white byte
            // above 255; the saturating packs hold it at 255 instead of letting it wrap.
            const __m128i words = _mm_packs_epi32(sum, sum);
            dst[i] = uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
        }
    }
}

void kvScaleRect(const KvPixelsIn& base, const KvWindowScale& s, const CRect& rect,
                 const KvPixelsOut& out)
{
    CRect r = rect;
    r.bound(CRect(0, 0, s.scaledWidth, s.scaledHeight));
    if (r.isEmpty() || !base.data) return;
    if (s.mode == 0)
    {
        // Copying reads base pixels at the window's own coordinates, so the rectangle must also
        // fit the base image or memcpy would read past it.
        r.bound(CRect(0, 0, base.width, base.height));
        kvCopyRect(base, r, out);
    }
    else if (s.mode == 1)
        kvReplicateRect(base, int32_t(s.scale), r, out);
    else
        kvBilinearRect(base, s, r, out);
}

namespace
{
uint32_t averageOfFour(uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    uint32_t value = 0;
    for (int shift = 0; shift < 32; shift += 8)
    {
        const uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) +
                             ((d >> shift) & 0xFF);
        // Halves round up: 1, 1, 2, 2 sum to 6 and give 2. The largest result is (1020 + 2) >> 2 =
        // 255, so no byte spills into the next one. halvePair rounds the same way, so it does not
        // matter which of the two loops in kvHalveRect writes a pixel.
        value |= ((sum + 2) >> 2) << shift;
    }
    return value;
}

// Two half-size pixels from four source pixels of each of two rows.
inline void halvePair(const uint32_t* upper, const uint32_t* lower, uint32_t* dst)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower));
    // Column sums of source pixels 0, 1 and of 2, 3, as 16-bit lanes.
    const __m128i left = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
    const __m128i right = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    // Each half of left and right holds one source column's sum; shifting by 8 bytes brings the
    // second column onto the first. The largest lane value is 4 * 255 + 2 = 1022, well within 16
    // bits.
    __m128i sum = _mm_unpacklo_epi64(_mm_add_epi16(left, _mm_srli_si128(left, 8)),
                                     _mm_add_epi16(right, _mm_srli_si128(right, 8)));
    sum = _mm_srli_epi16(_mm_add_epi16(sum, _mm_set1_epi16(2)), 2);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(sum, sum));
}
} // namespace

void kvHalveRect(const KvPixelsIn& source, const CRect& r, const KvPixelsOut& out)
{
    const int32_t lastX = source.width - 1, lastY = source.height - 1;
    // Columns whose right neighbour exists; the vector loop stays among them.
    const int32_t paired = std::min(r.right, source.width / 2);
    for (int32_t y = r.top; y < r.bottom; ++y)
    {
        const uint32_t* upper = baseRow(source, 2 * y);
        const uint32_t* lower = baseRow(source, std::min(2 * y + 1, lastY));
        auto* dst = reinterpret_cast<uint32_t*>(outPixel(out, r.left, y));
        int32_t x = r.left;
        for (; x + 2 <= paired; x += 2, dst += 2)
            halvePair(upper + 2 * x, lower + 2 * x, dst);
        for (; x < r.right; ++x)
        {
            // Reached for an odd pixel left over by the pair loop and for the last column of an
            // odd width: with width 5, x = 2 reads column 4 twice.
            const int32_t x1 = std::min(2 * x + 1, lastX);
            *dst++ = averageOfFour(upper[2 * x], upper[x1], lower[2 * x], lower[x1]);
        }
    }
}

int32_t KvWindowScaler::halvings(float s)
{
    int32_t n = 0;
    // Scale 0.2 doubles to 0.4 and then 0.8, so it takes two halvings; 0.5 takes one and 0.75
    // none. Zero, negative and NaN scales give none, and the limit of 30 ends the loop for tiny
    // ones.
    for (float remaining = s; remaining > 0.0f && remaining <= 0.5f && n < 30; remaining *= 2.0f)
        ++n;
    return n;
}

// Places the halves one after another in a single buffer and returns its length in pixels; a null
// out only counts. A 101 x 51 base at 0.2 gives 51 x 26 at offset 0 and 26 x 13 at offset 1326,
// 1664 pixels in all.
size_t KvWindowScaler::layout(const KvWindowScale& s, std::vector<Level>* out)
{
    size_t total = 0;
    int32_t w = s.baseWidth, h = s.baseHeight;
    for (int32_t i = halvings(s.scale); i > 0; --i)
    {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        if (out) out->push_back({total, w, h});
        total += size_t(w) * size_t(h);
    }
    return total;
}

bool KvWindowScaler::reserve(const KvWindowScale& s)
{
    try
    {
        // Only capacity grows here, so the halves now on show keep their contents. Levels store
        // offsets, not pointers, and stay valid if the buffer moves.
        pixels.reserve(layout(s, nullptr));
        levels.reserve(size_t(halvings(s.scale)));
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

void KvWindowScaler::set(const KvWindowScale& s)
{
    scale = s;
    levels.clear();
    // The buffer still holds pixels of the previous scale, so the next takeDamage has to rebuild
    // all the halves.
    complete = false;
    if (s.baseWidth < 1 || s.baseHeight < 1) return;
    try
    {
        pixels.resize(layout(s, &levels));
    }
    catch (const std::exception&)
    {
        levels.clear(); // filtered directly: thin lines may drop out, but it shows
        return;
    }
    if (levels.empty()) return;
    const Level& top = levels.back();
    // The window size stays that of s, while the scale doubles once per level: 0.2 with two levels
    // leaves 0.8 to be filtered.
    topScale = s;
    for (size_t i = 0; i < levels.size(); ++i)
        topScale.scale *= 2.0f;
    topScale.inverse = 1.0f / topScale.scale;
    topScale.baseWidth = top.width;
    topScale.baseHeight = top.height;
    // A 100-pixel base width at 0.5 halves to exactly the window's 50, so a copy will do if the
    // heights agree too. A width of 101 halves to 51 for a window of 50 and must be filtered.
    topScale.mode = top.width == s.scaledWidth && top.height == s.scaledHeight ? 0 : 2;
}

KvPixelsIn KvWindowScaler::levelIn(size_t i) const
{
    const Level& l = levels[i];
    return {reinterpret_cast<const uint8_t*>(pixels.data() + l.offset), l.width, l.height,
            l.width * 4};
}

KvPixelsOut KvWindowScaler::levelOut(size_t i) const
{
    const Level& l = levels[i];
    return {reinterpret_cast<uint8_t*>(const_cast<uint32_t*>(pixels.data()) + l.offset),
            l.width * 4, CPoint()};
}

CRect KvWindowScaler::takeDamage(const KvPixelsIn& base, const CRect& damage)
{
    if (levels.empty()) return kvWindowDamage(damage, scale);
    // An image of another size would not fit the levels laid out in set. Nothing is marked
    // complete, so the full rebuild still happens once a matching image arrives.
    if (!base.data || base.width != scale.baseWidth || base.height != scale.baseHeight)
        return CRect();
    const CRect window(0, 0, scale.scaledWidth, scale.scaledHeight);
    if (!complete)
    {
        halveFrom(base, CRect(0, 0, base.width, base.height));
        complete = true;
        return window;
    }
    return windowDamage(halveFrom(base, damage));
}

CRect KvWindowScaler::halveFrom(const KvPixelsIn& base, CRect d)
{
    // Every half-size pixel whose 2 x 2 block meets the damage, level by level.
    d.bound(CRect(0, 0, base.width, base.height));
    for (size_t i = 0; i < levels.size() && !d.isEmpty(); ++i)
    {
        // Left and top round down, right and bottom round up: columns 5 to 7 touch half-size
        // columns 2 to 4, and one level further column 1 alone.
        d = CRect(d.left / 2, d.top / 2, (d.right + 1) / 2, (d.bottom + 1) / 2);
        // Each level is read from the one before it, so the order must run from the largest to the
        // smallest.
        kvHalveRect(i == 0 ? base : levelIn(i - 1), d, levelOut(i));
    }
    return d;
}

CRect KvWindowScaler::windowDamage(const CRect& t) const
{
    const CRect window(0, 0, scale.scaledWidth, scale.scaledHeight);
    if (t.isEmpty()) return CRect();
    CRect w = t;
    if (topScale.mode == 2)
    {
        // A window pixel reads half-size columns floor(x * step) and the next one, so
        // columns left..right-1 feed x in [(left - 1) / step, right / step); one more
        // pixel each side absorbs the float rounding of x * step.
        const float stepX = float(topScale.baseWidth) / float(topScale.scaledWidth);
        const float stepY = float(topScale.baseHeight) / float(topScale.scaledHeight);
        // Floor and not truncation, since left can be below zero here. With step 1.3, columns 13
        // to 14 give 9 - 1 = 8 and 11 + 1 = 12; only window pixel 10 really reads column 13.
        w.left = int32_t(std::floor(float(t.left - 1) / stepX)) - 1;
        w.top = int32_t(std::floor(float(t.top - 1) / stepY)) - 1;
        w.right = int32_t(std::ceil(float(t.right) / stepX)) + 1;
        w.bottom = int32_t(std::ceil(float(t.bottom) / stepY)) + 1;
    }
    return w.bound(window);
}

void KvWindowScaler::scaleRect(const KvPixelsIn& base, const CRect& rect,
                               const KvPixelsOut& out) const
{
    if (levels.empty())
        kvScaleRect(base, scale, rect, out);
    else
        kvScaleRect(levelIn(levels.size() - 1), topScale, rect, out);
}
