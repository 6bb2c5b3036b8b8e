/*
 * Measures, cuts and draws the text and bitmap pieces that controls are made of. Text is cut by
 * byte length but on UTF-8 character boundaries, which utf8Floor finds for the callers here, while
 * fittingPrefix searches those boundaries by measured width. Widths depend on the font set in the
 * drawing context, so fitLine changes that shared state and drawFittedLine puts the size back. The
 * slice functions work out the cap sizes first and give the space between the caps to a tiling
 * helper or a plain fill.
 */
#include "gui/KvDrawing.h"

#include "gui/base/CBitmap.h"
#include "gui/base/CDrawContext.h"
#include "gui/base/KvMouse.h"

#include <algorithm>
#include <cstring>

namespace
{
// The longest working copies of fitted texts (bytes, terminator excluded).
constexpr size_t kFittedTextBytes = 263;
constexpr size_t kShortenedTextBytes = 1023;

bool isContinuation(char c)
{
    // Bytes after the first of a UTF-8 character have the form 10xxxxxx: 0xA9, the second byte of
    // "é", matches, while its first byte 0xC3 and plain ASCII do not.
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

size_t previousBoundary(const char* text, size_t length)
{
    // Without this test, length - 1 would wrap round to the largest size_t.
    if (length == 0) return 0;
    size_t i = length - 1;
    while (i > 0 && isContinuation(text[i]))
        --i;
    return i;
}

size_t characterCount(const char* text, size_t length)
{
    size_t n = 0;
    // Counting the bytes that start a character makes "aé" two characters, though it takes three
    // bytes.
    for (size_t i = 0; i < length; ++i)
        if (!isContinuation(text[i])) ++n;
    return n;
}

// Longest prefix of text (a character boundary) whose width is at most limit.
// Widths grow with every character, so a binary search over boundaries finds it
// with a handful of measurements instead of one per dropped character.
size_t fittingPrefix(CDrawContext* context, std::string& work, double limit)
{
    auto widthOf = [&](size_t len)
    {
        char keep = work[len];
        // The string is cut in place by a temporary terminator, which spares a copy per
        // measurement. The kept byte must go back before the next probe, which may be a longer
        // one.
        work[len] = 0;
        double w = context->getStringWidth(work.c_str());
        work[len] = keep;
        return w;
    };
    size_t full = work.size();
    if (widthOf(full) <= limit) return full;
    size_t lo = 0, hi = full; // widthOf(lo) fits (empty text), widthOf(hi) does not
    while (true)
    {
        // With eight letters of 10 pixels each and a limit of 35, the probes are 4 (40, too wide),
        // 2 (20, fits) and 3 (30, fits); no boundary is then left below 4, so 3 is returned.
        size_t mid = utf8Floor(work.c_str(), full, lo + (hi - lo) / 2);
        if (mid <= lo)
        {
            // No boundary strictly between: try the next one after lo.
            size_t next = lo + 1;
            // Rounding down lands on lo again when one character spans the middle. Stepping
            // forward over its bytes makes every round narrow the range or end the search.
            while (next < hi && isContinuation(work[next]))
                ++next;
            if (next >= hi) return lo;
            mid = next;
        }
        if (widthOf(mid) <= limit)
            lo = mid;
        else
            hi = mid;
    }
}

void tileRun(CDrawContext* context, CBitmap* tile, int32_t x, int32_t limit, int32_t top,
             int32_t bottom, int32_t sourceY)
{
    // Caps that use up the whole width leave x at or past limit, and then there is nothing to
    // tile.
    if (!tile || tile->getWidth() <= 0 || x >= limit) return;
    tile->drawRepeatedAcross(context, CRect(x, top, limit, bottom), sourceY);
}

void tileColumn(CDrawContext* context, CBitmap* tile, int32_t left, int32_t right, int32_t y,
                int32_t limit)
{
    if (!tile || tile->getHeight() <= 0 || y >= limit) return;
    tile->drawRepeatedDown(context, CRect(left, y, right, limit));
}

int32_t widthOf(const CBitmap* b)
{
    // A missing bitmap measures 0, so callers can compute positions without testing each piece,
    // and the neighbouring run grows into its place.
    return b ? b->getWidth() : 0;
}

int32_t heightOf(const CBitmap* b)
{
    return b ? b->getHeight() : 0;
}

void fill(CDrawContext* context, const CColor& color, const CRect& r)
{
    context->setFillColor(color);
    context->drawRect(r, KvDrawStyle::Filled);
}
} // namespace

size_t utf8Floor(const char* text, size_t length, size_t limit)
{
    // text[limit] is the first byte left out, so a cut is good when that byte starts a character:
    // for the three bytes of "aé", a limit of 2 steps back to 1. A limit at or past length returns
    // before reading a byte.
    if (limit >= length) return length;
    while (limit > 0 && isContinuation(text[limit]))
        --limit;
    return limit;
}

CColor& makeColor(CColor& out, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha)
{
    out = CColor{red, green, blue, alpha};
    return out;
}

void tintBitmap(CBitmap* bitmap, const CColor& color)
{
    if (bitmap) bitmap->tint(color);
}

KvFittedLine fitLine(CDrawContext* context, const std::string& text, double width)
{
    KvFittedLine out;
    out.text = text.substr(0, utf8Floor(text.c_str(), text.size(), kFittedTextBytes));
    // Without a context nothing can be measured: the text comes back cut by bytes alone and
    // fontSize stays 0.
    if (!context) return out;
    CFontDesc* font = context->getFont();
    const int32_t size = context->getFontSize();
    out.fontSize = size;
    // Integer division rounds the floor down: size 10 may shrink to 7, size 12 to 9.
    const int32_t floor = size * 3 / 4;
    while (out.fontSize > floor && context->getStringWidth(out.text.c_str()) > width)
        context->setFont(font, --out.fontSize);
    if (context->getStringWidth(out.text.c_str()) <= width) return out;
    // Still too wide at the floor: the longest head that leaves room for the ellipsis.
    const double room = width - context->getStringWidth(kEllipsis);
    // The ellipsis is measured at the reduced size, the one it will be drawn in. A box narrower
    // than the ellipsis keeps none of the text, and the ellipsis alone is returned.
    out.text.resize(room > 0.0 ? fittingPrefix(context, out.text, room) : 0);
    // Spaces at the cut would leave a gap before the ellipsis.
    while (!out.text.empty() && out.text.back() == ' ')
        out.text.pop_back();
    out.text += kEllipsis;
    return out;
}

void drawFittedLine(CDrawContext* context, const CRect& rect, const char* text, int32_t align)
{
    if (!context || !text) return;
    const int32_t size = context->getFontSize();
    const KvFittedLine line = fitLine(context, text, rect.width());
    context->drawString(line.text.c_str(), rect, align);
    // fitLine may have left the context at a smaller size; without this, whatever is drawn next
    // would inherit it.
    context->setFont(context->getFont(), size);
}

void drawFittedText(CDrawContext* context, const CRect& rect, const char* text, int32_t mode)
{
    if (!context || !text) return;
    if (mode == 0 || mode == 1)
    {
        drawFittedLine(context, rect, text, mode == 0 ? kLeftText : kCenterText);
        return;
    }
    if (mode == 2)
    {
        // Text that is too wide is left-aligned so that its beginning stays in view. A width
        // exactly equal to the box counts as not fitting.
        const bool fits = context->getStringWidth(text) < rect.width();
        context->drawString(text, rect, fits ? kCenterText : kLeftText);
        return;
    }
    context->drawString(text, rect, kRightText);
}

void drawThreeSlice(CDrawContext* context, CBitmap* leftCap, CBitmap* middle, CBitmap* rightCap,
                    const CRect& r)
{
    const int32_t lw = widthOf(leftCap), rw = widthOf(rightCap);
    if (leftCap) leftCap->draw(context, CRect(r.left, r.top, r.left + lw, r.bottom));
    if (rightCap) rightCap->draw(context, CRect(r.right - rw, r.top, r.right, r.bottom));
    tileRun(context, middle, r.left + lw, r.right - rw, r.top, r.bottom, 0);
}

void drawThreeSliceFilled(CDrawContext* context, CBitmap* leftCap, CBitmap* rightCap,
                          const CColor& color, const CRect& r)
{
    const int32_t lw = widthOf(leftCap), rw = widthOf(rightCap);
    if (leftCap) leftCap->draw(context, CRect(r.left, r.top, r.left + lw, r.bottom));
    if (rightCap) rightCap->draw(context, CRect(r.right - rw, r.top, r.right, r.bottom));
    fill(context, color, CRect(r.left + lw, r.top, r.right - rw, r.bottom));
}

void drawThreeSliceHeight(CDrawContext* context, const CRect& r, CBitmap* leftCap,
                          CBitmap* rightCap, CBitmap* middle, int32_t height, int32_t sourceY)
{
    const int32_t lw = widthOf(leftCap), rw = widthOf(rightCap);
    // The height argument replaces the rect's own, so r.bottom plays no part. All three pieces
    // read from the same sourceY, which keeps caps and middle on the same row of their bitmaps.
    const int32_t bottom = r.top + height, limit = r.right - rw;
    const CPoint src(0, sourceY);
    if (leftCap) leftCap->draw(context, CRect(r.left, r.top, r.left + lw, bottom), src);
    if (rightCap) rightCap->draw(context, CRect(limit, r.top, r.right, bottom), src);
    if (r.left + lw < limit) tileRun(context, middle, r.left + lw, limit, r.top, bottom, sourceY);
}

void drawThreeSlicePartial(CDrawContext* context, const CRect& r, CBitmap* leftCap,
                           CBitmap* rightCap, CBitmap* middle, float fraction)
{
    const int32_t lw = widthOf(leftCap), rw = widthOf(rightCap);
    // For a rect from 0 to 100 with caps of 10, a fraction of 0.95 gives e = 95: the left cap is
    // whole, the middle runs from 10 to 90 and the right cap shows 90 to 95. A fraction of 0.05
    // stops inside the left cap, at 5.
    const int32_t f = int32_t(float(r.right - r.left) * fraction);
    // The height of all pieces comes from the right cap's bitmap, not from the rect.
    const int32_t e = r.left + f, h = heightOf(rightCap);
    const int32_t capEnd = f < lw ? e : r.left + lw;
    if (leftCap) leftCap->draw(context, CRect(r.left, r.top, capEnd, r.top + h));
    if (capEnd >= e) return;
    tileRun(context, middle, r.left + lw, std::min(e, r.right - rw), r.top, r.top + h, 0);
    if (rightCap && e > r.right - rw)
        rightCap->draw(context, CRect(r.right - rw, r.top, std::min(e, r.right), r.top + h));
}

void drawNineSlice(const KvFrameStyle& s, const CRect& r, CDrawContext* context)
{
    if (!s.valid || !s.topLeft || !s.topRight) return;
    const int32_t l = r.left, t = r.top, rt = r.right, b = r.bottom;
    auto corner = [&](CBitmap* bm, int32_t x, int32_t y)
    {
        if (bm) bm->draw(context, CRect(x, y, x + bm->getWidth(), y + bm->getHeight()));
    };
    if (s.cornersOnly)
    {
        const int32_t tlw = widthOf(s.topLeft), trw = widthOf(s.topRight);
        const int32_t tlh = heightOf(s.topLeft), blh = heightOf(s.bottomLeft);
        // Three rectangles leave the corner squares unfilled: a full-height middle column, then a
        // strip on each side between the corners. The right strip reuses the left corners'
        // heights, so the corners on both sides need equal heights.
        fill(context, s.fillColor, CRect(l + tlw, t, rt - trw, b));
        fill(context, s.fillColor, CRect(l, t + tlh, l + tlw, b - blh));
        fill(context, s.fillColor, CRect(rt - trw, t + tlh, rt, b - blh));
    }
    else
        fill(context, s.fillColor,
             CRect(l + widthOf(s.left) - 1, t + heightOf(s.top) - 1, rt - widthOf(s.right) + 1,
                   b - heightOf(s.bottom) + 1));
    corner(s.topLeft, l, t);
    corner(s.topRight, rt - widthOf(s.topRight), t);
    corner(s.bottomLeft, l, b - heightOf(s.bottomLeft));
    corner(s.bottomRight, rt - widthOf(s.bottomRight), b - heightOf(s.bottomRight));
    if (s.cornersOnly) return;
    // Each edge keeps its bitmap's own thickness and runs between its two corners, so corners of
    // different sizes still join up.
    tileRun(context, s.top, l + widthOf(s.topLeft), rt - widthOf(s.topRight), t,
            t + heightOf(s.top), 0);
    tileRun(context, s.bottom, l + widthOf(s.bottomLeft), rt - widthOf(s.bottomRight),
            b - heightOf(s.bottom), b, 0);
    tileColumn(context, s.left, l, l + widthOf(s.left), t + heightOf(s.topLeft),
               b - heightOf(s.bottomLeft));
    tileColumn(context, s.right, rt - widthOf(s.right), rt, t + heightOf(s.topRight),
               b - heightOf(s.bottomRight));
}

namespace
{
// Length of the line break at text (0 when none).
size_t breakAt(const char* text)
{
    if (text[0] == '\n') return 1;
    // The second character is read only after a backslash, so the test never looks past the
    // terminator.
    if (text[0] == '\\' && text[1] == 'n') return 2;
    return 0;
}
} // namespace

int32_t countTextLines(const char* text)
{
    // Text without a break is one line, and so are empty and null text. A break at the very end
    // adds an empty last line, as in copyTextLine.
    int32_t lines = 1;
    if (!text) return lines;
    for (size_t i = 0; text[i];)
        if (size_t n = breakAt(text + i))
        {
            ++lines;
            i += n;
        }
        else
            ++i;
    return lines;
}

bool copyTextLine(int32_t n, char* buffer, size_t capacity, const char* text)
{
    if (!buffer || capacity == 0 || !text || n < 0) return false;
    int32_t line = 0;
    size_t start = 0, i = 0;
    for (;;)
    {
        size_t brk = text[i] ? breakAt(text + i) : 0;
        if (!text[i] || brk)
        {
            if (line == n)
            {
                // One byte is kept for the terminator; a capacity of 1 therefore yields an empty
                // string and still returns true.
                size_t len = utf8Floor(text + start, i - start, capacity - 1);
                std::memcpy(buffer, text + start, len);
                buffer[len] = 0;
                return true;
            }
            // The text ended before line n; the buffer has not been touched.
            if (!text[i]) return false;
            ++line;
            i += brk;
            start = i;
            continue;
        }
        ++i;
    }
}

std::string fitTextToWidth(CDrawContext* context, const std::string& text, int32_t width)
{
    std::string work = text.substr(0, utf8Floor(text.c_str(), text.size(), kShortenedTextBytes));
    if (!context) return work;
    work.resize(fittingPrefix(context, work, width));
    if (characterCount(work.c_str(), work.size()) > 4)
    {
        // Two characters make way for the two dots, so the character count stays the same:
        // "abcdef" becomes "abcd..". The test is on the count alone, and the new text is not
        // measured again.
        size_t cut = previousBoundary(work.c_str(), previousBoundary(work.c_str(), work.size()));
        work.resize(cut);
        work += "..";
    }
    return work;
}
