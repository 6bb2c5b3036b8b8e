#pragma once
// Scaling the frame's base image into the window. Views draw at base size; the
// window shows that image at the zoom's scale, by one of three modes: a plain copy
// (scale 1), integer replication (scales 2 to 6) or bilinear filtering (any other
// scale). Pure functions on 32-bit pixels (bytes B, G, R, A); no X, no cairo.
// At or below half size, bilinear filtering alone would skip whole base rows and
// columns (1-px lines vanish), so KvWindowScaler first halves the base image by
// box averaging and filters the halved image.

#include "gui/base/CGeometry.h"

#include <cstdint>
#include <vector>

/// A read-only 32-bit image.
struct KvPixelsIn
{
    const uint8_t* data = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0; // bytes per row
};

/// A writable 32-bit image; pixel (0, 0) is the window pixel origin says.
struct KvPixelsOut
{
    uint8_t* data = nullptr;
    int32_t stride = 0;
    CPoint origin; // the window pixel that data's first pixel shows
};

/// How the window shows the base image.
struct KvWindowScale
{
    float scale = 1.0f;
    float inverse = 1.0f;
    int32_t mode = 0; // 0 copy, 1 integer replication, 2 bilinear
    int32_t baseWidth = 0;
    int32_t baseHeight = 0;
    int32_t scaledWidth = 0;
    int32_t scaledHeight = 0;

    /// The scale for a base size; sizes truncated, mode by kvBlitMode.
    static KvWindowScale make(float scale, int32_t baseWidth, int32_t baseHeight);
    bool isIdentity() const { return mode == 0; }
};

/// 0 for exactly 1, 1 for exactly 2, 3, 4, 5 or 6, 2 for anything else.
int32_t kvBlitMode(float scale);

/// A window point as the views see it: each coordinate times inverse, truncated.
CPoint kvWindowToBase(const CPoint& window, float inverse);

/// The window pixels a damaged base rectangle changes (clamped to the window).
/// Copy: the same; replication: times the integer scale; bilinear: times the scale,
/// widened by one scale step on each side (and one more pixel right and bottom below
/// scale 1, where a step is shorter than a pixel), truncated.
CRect kvWindowDamage(const CRect& base, const KvWindowScale& scale);

/// Replication: widens a window rectangle outwards to multiples of s (left and top
/// down, right and bottom up) and gives the base rectangle it shows.
CRect kvWidenToMultiple(const CRect& window, int32_t s, CRect& source);

/// Writes the window pixels of rect (clamped to the scaled size) into out. The base
/// image must have the scale's base size; nothing outside it is read.
void kvScaleRect(const KvPixelsIn& base, const KvWindowScale& scale, const CRect& rect,
                 const KvPixelsOut& out);

/// @name The three modes (kvScaleRect picks one; rect already clamped)
void kvCopyRect(const KvPixelsIn& base, const CRect& rect, const KvPixelsOut& out);
void kvReplicateRect(const KvPixelsIn& base, int32_t s, const CRect& rect, const KvPixelsOut& out);
/// Each window pixel (x, y) reads base (u, v) = (x * stepX, y * stepY) with
/// stepX = baseWidth / scaledWidth (float): the four neighbours (the right and lower
/// ones clamped to the last column and row) weighted by 8-bit fixed-point weights,
/// nearest (ties to even) of 256 (1 - fv)(1 - fu), 256 (1 - fv) fu, 256 fv (1 - fu)
/// and 256 fv fu; each byte is the weighted sum / 256, at most 255. Coordinates come
/// from the pixel's own index, so a partial repaint gives the same bytes as a full one.
void kvBilinearRect(const KvPixelsIn& base, const KvWindowScale& scale, const CRect& rect,
                    const KvPixelsOut& out);

/// The 2 x 2 box step: each pixel of the half-size image over rect (its own
/// coordinates) is the average of source pixels (2x, 2y), (2x + 1, 2y), (2x, 2y + 1)
/// and (2x + 1, 2y + 1), byte by byte, (a + b + c + d + 2) / 4; a last odd column or
/// row stands in for its missing neighbour. The half-size image is
/// ceil(width / 2) x ceil(height / 2); rect must lie inside it.
void kvHalveRect(const KvPixelsIn& source, const CRect& rect, const KvPixelsOut& out);

/// How a window shows the base image: kvScaleRect above scale 0.5; at or below it the
/// base image is halved with kvHalveRect (again while the remaining scale is at most
/// 0.5) and the smallest half is filtered to the window size. The halves are kept and
/// brought up to date only where the base image is damaged.
class KvWindowScaler
{
public:
    /// Makes room for scale's halves; false (nothing changed) when memory cannot be had.
    bool reserve(const KvWindowScale& scale);
    /// Shows at scale from now on, in the room reserved (allocates only when reserve
    /// was skipped; without memory it filters the base image directly).
    void set(const KvWindowScale& scale);
    /// A damaged base rectangle: brings the halves up to date over it and gives the
    /// window pixels that change (clamped to the window). The first one after set
    /// halves the whole image and gives the whole window.
    CRect takeDamage(const KvPixelsIn& base, const CRect& damage);
    /// Writes the window pixels of rect (clamped to the window) from the halves, or
    /// from the base image when there are none.
    void scaleRect(const KvPixelsIn& base, const CRect& rect, const KvPixelsOut& out) const;

    /// The number of halvings at scale.
    static int32_t halvings(float scale);
    int32_t halvings() const { return int32_t(levels.size()); }

private:
    struct Level
    {
        size_t offset; // in pixels
        int32_t width, height;
    };
    KvPixelsIn levelIn(size_t i) const;
    KvPixelsOut levelOut(size_t i) const;
    CRect halveFrom(const KvPixelsIn& base, CRect damage);
    CRect windowDamage(const CRect& top) const;
    static size_t layout(const KvWindowScale& scale, std::vector<Level>* levels);

    KvWindowScale scale;
    KvWindowScale topScale; // the smallest half to the window
    std::vector<Level> levels;
    std::vector<uint32_t> pixels;
    bool complete = false;
};
