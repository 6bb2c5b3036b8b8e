// The curve buffer: curve heights from the values, the column rasteriser with its
// three rotating coverage columns, and the two fill passes.
#include "gui/KvAlphaBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr uint32_t kDefaultBaseColor = 0xDCC445;
// Used as the spread of a level segment, where both ends are equal: rasterise then divides by 10 -
// 1 = 9 instead of a value that could reach zero. Its size does not show, since a level segment
// spills nothing.
constexpr float kFlatSpread = 10.0f;

float clamp01(float v)
{
    return v > 1.0f ? 1.0f : v >= 0.0f ? v : 0.0f; // NaN goes to 0
}

float finiteOrZero(float v)
{
    // Only NaN differs from itself, so infinities pass through here; computePoints bounds them
    // later with clamp01.
    return v == v ? v : 0.0f;
}

void unpack(uint32_t packed, uint8_t* bytes)
{
    bytes[0] = uint8_t(packed >> 16);
    bytes[1] = uint8_t(packed >> 8);
    bytes[2] = uint8_t(packed);
}

/// Colour bytes times the pixel's own alpha.
void premultiplyOwn(uint8_t* p)
{
    // The alpha in p[3] must already be final, and a second call on the same pixel would darken it
    // again. Dividing by 256 rounds down: colour 200 at alpha 255 becomes 199.
    for (int k = 0; k < 3; ++k)
        p[k] = uint8_t(p[k] * p[3] / 256);
}
} // namespace

// ---- the buffer -----------------------------------------------------------------

KvBufferAlpha::KvBufferAlpha(int32_t w, int32_t h)
{
    setBaseColor(kDefaultBaseColor);
    resize(w, h);
}

KvBufferAlpha::~KvBufferAlpha()
{
    if (bitmap) bitmap->forget();
}

void KvBufferAlpha::setBaseColor(uint32_t packed)
{
    unpack(packed, baseColor);
    // writeColumn takes a pixel's alpha from its coverage, so the base colour carries none.
    baseColor[3] = 0;
}

void KvBufferAlpha::setFillColor(uint32_t packed, uint8_t alpha)
{
    unpack(packed, fillColor);
    fillColor[3] = alpha;
}

bool KvBufferAlpha::resize(int32_t w, int32_t h)
{
    // The old state is dropped before anything can fail, so an early return leaves an empty buffer
    // with null pixels and zero size, not a stale one.
    if (bitmap) bitmap->forget();
    bitmap = nullptr;
    pixels = nullptr;
    stride = 0;
    width = height = 0;
    hasCurve = false;
    if (w < 1 || h < 1) return false;
    try
    {
        auto* b = new KvBitmap(w, h);
        if (!b->isLoaded())
        {
            b->forget();
            return false;
        }
        // computePoints writes one point past the last column and rasterise reads it as the end of
        // the last segment, so at least w + 1 entries are needed.
        points.assign(size_t(w) + 4, 0.0f);
        for (auto* v : {&firstRow, &lastRow, &fillFrom, &fillTo})
            v->assign(size_t(w), 0);
        for (Column& c : columns)
        {
            // The extra rows take the thickness of a curve near the top edge; writeColumn drops
            // them.
            c.rows.assign(size_t(h) + 3, 0);
            // An empty range: clear() loops over nothing, and the first touch() replaces both
            // ends.
            c.low = INT32_MAX, c.high = -1;
        }
        // Published only once every array has its size, so a non-null bitmap comes with matching
        // columns and points.
        bitmap = b;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    pixels = bitmap->lockPixels(stride);
    width = w, height = h;
    return pixels != nullptr;
}

uint8_t* KvBufferAlpha::pixelAt(int32_t x, int32_t j) const
{
    if (!pixels || x < 0 || x >= width || j < 0 || j >= height) return nullptr;
    // Row j counts upwards from the bottom while memory runs from the top: with height 10, j = 0
    // is the tenth stored row.
    return pixels + size_t(height - 1 - j) * size_t(stride) + size_t(x) * 4;
}

void KvBufferAlpha::computePoints(const KvBinding& values, int32_t count, float gain,
                                  float modeValue)
{
    // Cleared first, so that a call without values makes render() produce an empty image rather
    // than the previous curve.
    hasCurve = false;
    if (!canRender()) return;
    std::fill(points.begin(), points.end(), 0.0f);
    if (!values || count < 1) return;
    hasCurve = true;
    const int32_t w = width;
    const float h = float(height);
    gain = finiteOrZero(gain);
    if (count == w)
    {
        float a = gain, offset = 0.0f;
        if (modeValue == 1.0f)
        {
            // In this mode a value of 0 lies near the middle and the gain decides the direction.
            // With h = 100 and gain 1, a is 0.51 and offset 0.5: value 0 gives 0.5 * 98 = 49, the
            // row fillCentre fills from, and value 1 is clamped to 98.
            a = gain - 0.5f + 1.0f / h;
            offset = a < 0.0f ? 0.5f - 2.0f / h : 0.5f;
        }
        for (int32_t k = 0; k < w; ++k)
            points[size_t(k)] =
                clamp01(finiteOrZero(values.at(size_t(k))) * a + offset) * (h - 2.0f);
    }
    else if (count == 1)
        std::fill(points.begin(), points.begin() + w,
                  clamp01(finiteOrZero(values.load()) * gain) * (h - 1.0f));
    else
    {
        // Divided by w, not w - 1, so the last column stops short of the last value: 3 values over
        // 4 columns are read at 0, 0.5, 1 and 1.5.
        const float advance = float(count - 1) / float(w);
        float p = 0.0f;
        for (int32_t k = 0; k < w; ++k, p += advance)
        {
            // Keeps i + 1 inside the values even if the accumulated p drifts up to count - 1.
            const int32_t i = std::min(int32_t(p), count - 2);
            const float v0 = finiteOrZero(values.at(size_t(i)));
            const float v1 = finiteOrZero(values.at(size_t(i) + 1));
            points[size_t(k)] = clamp01((v0 + (v1 - v0) * (p - float(i))) * gain) * (h - 1.0f);
        }
    }
    // Repeats the last height, so the final column's segment is level.
    points[size_t(w)] = points[size_t(w) - 1];
}

void KvBufferAlpha::render()
{
    if (!canRender()) return;
    pixels = bitmap->lockPixels(stride);
    clear();
    if (hasCurve)
    {
        // The curve comes first because both fills read its row limits and the coverage left in
        // the alpha bytes.
        renderCurve(0, width);
        if (fillMode == 2)
            fillCentre();
        else if (fillMode == 1)
            fillBelow();
    }
    bitmap->unlockPixels();
}

void KvBufferAlpha::clear()
{
    if (pixels) std::memset(pixels, 0, size_t(height) * size_t(stride));
}

// ---- the curve ------------------------------------------------------------------

void KvBufferAlpha::Column::touch(int32_t from, int32_t to)
{
    low = std::min(low, from);
    high = std::max(high, to);
}

void KvBufferAlpha::Column::clear()
{
    // Only the touched rows are reset, so every non-zero write to a column must be covered by a
    // touch(), or it would leak into a later column when the buffer is reused.
    for (int32_t j = low; j <= high; ++j)
        rows[size_t(j)] = 0;
    low = INT32_MAX, high = -1;
}

// Segment i from points[i] to points[i + 1]: full rows in its own column, the share
// of the slope spilled into its neighbours, antialiased ends. A row collects at most
// three contributions of 255, so the 16-bit sums cannot overflow.
void KvBufferAlpha::rasterise(int32_t i, Column& prev, Column& cur, Column& next)
{
    const int32_t rowLimit = int32_t(cur.rows.size());
    const float th = thickness > 0.0f ? std::min(thickness, float(height)) : 0.0f;
    const float ya = points[size_t(i)], yb = points[size_t(i) + 1];
    const float d = yb - ya, length = d < 0.0f ? -d : d;
    // Despite its name this is the lower of the two heights; rows are walked upwards from it.
    const float top = d > 0.0f ? ya : yb;
    // Written as negations so that NaN is rejected too. The limit on top keeps r + 1 a valid row
    // index below.
    if (!(top >= 0.0f) || !(top < float(rowLimit - 1)) || !(length < float(rowLimit))) return;
    const float anchor = d > 0.0f ? ya : ya + 1.0f;
    const float spread = d > 0.0f ? th : d < 0.0f ? -th : kFlatSpread;
    const float gain255 = d != 0.0f ? 255.0f : 0.0f;
    const int32_t r = int32_t(top);
    // The part of row r above the start: top = 3.25 gives 191 of 255.
    const int32_t firstCov = int32_t((float(r) - top) * 255.0f + 255.0f);
    uint16_t* own = cur.rows.data();
    uint16_t* before = prev.rows.data();
    uint16_t* after = next.rows.data();
    own[r] = uint16_t(own[r] + firstCov);
    // The column's whole coverage is length + th + 1 rows at 255 each, less what row r took. With
    // top 3.25, length 1.5 and th 1 that leaves 382 + 510 - 191 = 701: rows 4 and 5 are full and
    // row 6 gets 191.
    int32_t remaining = int32_t(length * 255.0f) + int32_t(th * 255.0f + 255.0f) - firstCov;
    // Segments rising or falling by less than one row spill nothing; between one and two rows the
    // spill grows linearly, so 1.5 rows give about 127, and steeper ones use the full 255.
    const float spill = length < 1.0f ? 0.0f : length < 2.0f ? gain255 * (length - 1.0f) : gain255;
    const float step = 1.0f / (spread + yb - anchor);
    // t is the share given to the next column, 1 - t that of the previous one. Rising from 2 to 6
    // with th 1, step is 1/5, so row 3 gives about 51 to the next and 204 to the previous column.
    // For a falling segment step is negative, so the next column's share shrinks upwards instead.
    float t = (float(r) + 1.0f - anchor) * step;
    int32_t row = r + 1;
    for (; remaining > 255 && row < rowLimit - 1; ++row, t += step, remaining -= 255)
    {
        after[row] = uint16_t(after[row] + std::max(int32_t(t * spill), 0));
        before[row] = uint16_t(before[row] + std::max(int32_t((1.0f - t) * spill), 0));
        own[row] = uint16_t(own[row] + 255);
    }
    // The antialiased end. If the loop stopped at the row limit, the surplus lands in a row that
    // writeColumn drops.
    if (remaining > 0) own[row] = uint16_t(own[row] + remaining);
    cur.touch(r, row);
    if (spill > 0.0f && row > r + 1)
    {
        prev.touch(r + 1, row - 1);
        next.touch(r + 1, row - 1);
    }
}

uint8_t* KvBufferAlpha::columnBase(int32_t x) const
{
    // Address of the bottom row, so callers subtract j * stride to go up. Unlike pixelAt it checks
    // nothing: x must lie inside the image.
    return pixels + size_t(height - 1) * size_t(stride) + size_t(x) * 4;
}

// Rows past the image (a curve at the very top) are dropped.
void KvBufferAlpha::writeColumn(int32_t x, const Column& column)
{
    // The fill passes mix unscaled colours by coverage and premultiply afterwards, so in those
    // modes the colour stays raw here.
    const bool premultiply = fillMode != 1 && fillMode != 2;
    const int32_t high = std::min(column.high, height - 1);
    // A column without coverage keeps first = height and last = -1, which the fills read as empty.
    int32_t first = height, last = -1;
    uint8_t* base = columnBase(x);
    for (int32_t j = std::max(column.low, 0); j <= high; ++j)
    {
        const uint16_t c = column.rows[size_t(j)];
        if (c == 0) continue;
        uint8_t* p = base - ptrdiff_t(j) * stride;
        p[0] = baseColor[0], p[1] = baseColor[1], p[2] = baseColor[2];
        // Overlapping segments can add up to more than 255; the alpha saturates instead of
        // wrapping.
        p[3] = uint8_t(std::min<uint16_t>(c, 255));
        if (premultiply) premultiplyOwn(p);
        first = std::min(first, j), last = j;
    }
    firstRow[size_t(x)] = first;
    lastRow[size_t(x)] = last;
}

void KvBufferAlpha::renderCurve(int32_t start, int32_t end)
{
    if (!canRender() || !hasCurve) return;
    start = std::max(start, 0);
    end = std::min(end, width);
    if (start >= end) return;
    Column* prev = &columns[0];
    Column* cur = &columns[1];
    Column* next = &columns[2];
    prev->clear();
    cur->clear();
    std::fill(firstRow.begin() + start, firstRow.begin() + end, height);
    std::fill(lastRow.begin() + start, lastRow.begin() + end, -1);
    for (int32_t i = start; i < end; ++i)
    {
        next->clear();
        rasterise(i, *prev, *cur, *next);
        // Column i - 1 is complete only now, since segment i has just spilled back into it. For
        // the first segment, prev holds spill left of the range and is discarded.
        if (i > start) writeColumn(i - 1, *prev);
        Column* done = prev;
        // The written column is recycled as the next one and cleared at the top of the loop.
        prev = cur, cur = next, next = done;
    }
    // The last segment's spill past the end has nowhere to go.
    writeColumn(end - 1, *prev);
}

// ---- fills ----------------------------------------------------------------------

// A curve pixel of coverage c over the fill: the colours mixed by coverage, then
// premultiplied by the larger of the two alphas.
void KvBufferAlpha::blendFlank(uint8_t* p) const
{
    // Coverage is read before p[3] is overwritten. Example: c = 64, curve 200, fill 100 at alpha
    // 128: the mix is 125, scaled to 62, and the pixel ends with alpha 128.
    const int32_t c = p[3];
    const int32_t a = std::max<int32_t>(c, fillColor[3]);
    for (int k = 0; k < 3; ++k)
        p[k] = uint8_t((((256 - c) * fillColor[k] + p[k] * c) / 256) * a / 256);
    p[3] = uint8_t(a);
}

void KvBufferAlpha::fillRows()
{
    uint8_t fill[4];
    for (int k = 0; k < 3; ++k)
        fill[k] = uint8_t(fillColor[k] * fillColor[3] / 256);
    fill[3] = fillColor[3];
    // Ranges include fillFrom and exclude fillTo, and an inverted range fills nothing. Pixels are
    // overwritten, not blended, so a range must stop short of the curve's own pixels.
    for (int32_t j = 0; j < height; ++j)
    {
        uint8_t* row = pixels + size_t(height - 1 - j) * size_t(stride);
        for (int32_t x = 0; x < width; ++x)
            if (fillFrom[size_t(x)] <= j && j < fillTo[size_t(x)])
                std::memcpy(row + size_t(x) * 4, fill, 4);
    }
}

void KvBufferAlpha::fillBelow()
{
    if (!canRender()) return;
    for (int32_t x = 0; x < width; ++x)
    {
        const int32_t first = firstRow[size_t(x)], last = lastRow[size_t(x)];
        fillFrom[size_t(x)] = 0;
        // An empty column has first = height and is therefore filled all the way up.
        fillTo[size_t(x)] = first;
        uint8_t* base = columnBase(x);
        auto px = [&](int32_t j) { return base - ptrdiff_t(j) * stride; };
        // The lower flank up to and including the peak.
        int32_t j = first;
        // Climbs while coverage still increases. For alphas 64, 255, 255, 191 the first two are
        // blended with the fill; the other two lie on the outer side and are only premultiplied.
        while (j < height)
        {
            const int32_t c = px(j)[3], above = j + 1 < height ? px(j + 1)[3] : 0;
            blendFlank(px(j));
            ++j;
            if (c >= above) break;
        }
        for (; j <= last; ++j)
            if (px(j)[3] != 0) premultiplyOwn(px(j));
    }
    fillRows();
}

void KvBufferAlpha::fillCentre()
{
    if (!canRender()) return;
    const int32_t half = height / 2, m = half - 1;
    for (int32_t x = 0; x < width; ++x)
    {
        const int32_t bottom = firstRow[size_t(x)], topRow = lastRow[size_t(x)];
        fillFrom[size_t(x)] = fillTo[size_t(x)] = 0;
        // Nothing was drawn here, so unlike fillBelow the column stays unfilled.
        if (bottom >= height) continue;
        uint8_t* base = columnBase(x);
        auto alpha = [&](int32_t j) { return int32_t((base - ptrdiff_t(j) * stride)[3]); };
        auto px = [&](int32_t j) { return base - ptrdiff_t(j) * stride; };
        int32_t lower = 0, upper = 0;
        // Weighs the unbroken run of coverage below the middle against that above it; a tie counts
        // as below.
        for (int32_t j = bottom; j < height && alpha(j) != 0; ++j)
            (j < half ? lower : upper) += alpha(j);
        if (lower < upper)
        {
            // Above the centre: filled from the centre row up to the curve.
            fillFrom[size_t(x)] = m, fillTo[size_t(x)] = bottom;
            int32_t j = bottom;
            while (j < height)
            {
                const int32_t c = alpha(j), above = j + 1 < height ? alpha(j + 1) : 0;
                // Flank pixels under row m have no fill behind them, so they are only
                // premultiplied.
                j >= m ? blendFlank(px(j)) : premultiplyOwn(px(j));
                ++j;
                if (c >= above) break;
            }
            for (; j <= topRow; ++j)
                if (alpha(j) != 0) premultiplyOwn(px(j));
            continue;
        }
        // At or below the centre: the mirror image, from the top down.
        fillFrom[size_t(x)] = topRow + 1, fillTo[size_t(x)] = m;
        int32_t j = topRow;
        while (j >= 0)
        {
            const int32_t c = alpha(j), below = j > 0 ? alpha(j - 1) : 0;
            j < m ? blendFlank(px(j)) : premultiplyOwn(px(j));
            --j;
            if (c >= below) break;
        }
        for (; j >= bottom; --j)
            if (alpha(j) != 0) premultiplyOwn(px(j));
    }
    fillRows();
}
