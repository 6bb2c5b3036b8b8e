#pragma once
// Drawing helpers of the control set: colours, bitmap tint, fitted text, three-
// and nine-slice bitmaps, text lines. UI thread; nothing here allocates except
// fitTextToWidth's result.

#include "gui/base/CColor.h"
#include "gui/base/CGeometry.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CBitmap;
class CDrawContext;

/// The look of a popup frame: corners, tiled edges and a fill.
struct KvFrameStyle
{
    CBitmap* topLeft = nullptr;
    CBitmap* topRight = nullptr;
    CBitmap* top = nullptr;
    CBitmap* bottomLeft = nullptr;
    CBitmap* bottomRight = nullptr;
    CBitmap* bottom = nullptr;
    CBitmap* left = nullptr;
    CBitmap* right = nullptr;
    int64_t userValue = 0;
    CColor fillColor;
    bool valid = false;
    bool cornersOnly = false;
};

CColor& makeColor(CColor& out, uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);

/// Every pixel of alpha p > 0 becomes the colour times p / 256 (premultiplied), alpha
/// kept; the colour's own alpha is not used. Seen by every user of the bitmap.
void tintBitmap(CBitmap* bitmap, const CColor& color);

/// The product's rule for one line of text in a box width pixels wide, in the
/// context's font: the size shrinks by whole points, no lower than three quarters of
/// the context's size (the floor); text still too wide is cut at a character boundary
/// and ends in an ellipsis, so a reader sees that something is missing. The context
/// is left at the size chosen.
struct KvFittedLine
{
    std::string text;
    int32_t fontSize = 0;
};
KvFittedLine fitLine(CDrawContext* context, const std::string& text, double width);
/// fitLine, drawn in rect with align (kLeftText, kCenterText, kRightText); the
/// context's font size is given back afterwards.
void drawFittedLine(CDrawContext* context, const CRect& rect, const char* text, int32_t align);
inline constexpr const char* kEllipsis = "\u2026";

/// One line of text in rect: mode 0 left and 1 centred, fitted by fitLine; mode 2
/// centred when it fits, else left-aligned and whole; any other mode right-aligned.
void drawFittedText(CDrawContext* context, const CRect& rect, const char* text, int32_t mode);

void drawThreeSlice(CDrawContext* context, CBitmap* leftCap, CBitmap* middle, CBitmap* rightCap,
                    const CRect& rect);
void drawThreeSliceFilled(CDrawContext* context, CBitmap* leftCap, CBitmap* rightCap,
                          const CColor& color, const CRect& rect);
void drawThreeSliceHeight(CDrawContext* context, const CRect& rect, CBitmap* leftCap,
                          CBitmap* rightCap, CBitmap* middle, int32_t height, int32_t sourceY);
/// A bar filled to fraction (0..1) of the rect's width; a partly reached right cap
/// shows its left part.
void drawThreeSlicePartial(CDrawContext* context, const CRect& rect, CBitmap* leftCap,
                           CBitmap* rightCap, CBitmap* middle, float fraction);
void drawNineSlice(const KvFrameStyle& style, const CRect& rect, CDrawContext* context);

/// 1 + the number of line breaks (a newline, or backslash followed by n).
int32_t countTextLines(const char* text);
/// Copies line n (from 0) into buffer, cut to capacity - 1 bytes on a character
/// boundary; false when the text has fewer lines.
bool copyTextLine(int32_t n, char* buffer, size_t capacity, const char* text);
/// text shortened from the end until it fits width; a result of more than four
/// characters ends in "..". Cuts fall on UTF-8 character boundaries.
std::string fitTextToWidth(CDrawContext* context, const std::string& text, int32_t width);

/// Largest length <= limit that does not split a UTF-8 character of text.
size_t utf8Floor(const char* text, size_t length, size_t limit);
