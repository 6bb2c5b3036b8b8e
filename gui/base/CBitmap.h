#pragma once
// A 32-bit premultiplied image (bytes B, G, R, A in memory) drawn with its own
// alpha or with extra alpha on top.

#include "gui/base/CBaseObject.h"
#include "gui/base/CColor.h"
#include "gui/base/CGeometry.h"
#include "gui/base/KvCairoTypes.h"

#include <cstddef>
#include <cstdint>
#include <memory>

class CDrawContext;

class CBitmap : public CBaseObject
{
public:
    /// The embedded image with this id; isLoaded tells whether it is there. Its pixels
    /// are shared with every other bitmap of the id (decoded once per process, when first
    /// drawn or read); lockPixels gives this bitmap a copy of its own first.
    explicit CBitmap(int32_t resourceId);
    /// A blank (transparent) image.
    CBitmap(int32_t width, int32_t height);
    /// Decodes image bytes (see kvDecodeImage).
    CBitmap(const unsigned char* image, size_t size);
    ~CBitmap() override;

    /// An embedded image counts from a sound header until a decode finds it broken.
    bool isLoaded() const { return surface != nullptr || imageData != nullptr || mask != nullptr; }
    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    int32_t getResourceId() const { return resourceId; }

    /// Draws the part at offset into rect, over what is there (pixels outside the
    /// image are left alone).
    void draw(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint());
    /// The same (our images carry their transparency in their alpha).
    void drawTransparent(CDrawContext* context, const CRect& rect, const CPoint& offset = CPoint());
    /// Blended over with alpha 0..255 on top of the image's own.
    void drawAlphaBlend(CDrawContext* context, const CRect& rect, const CPoint& offset,
                        uint8_t alpha);

    /// The image repeated across rect from its left edge, rows from sourceY, in one
    /// paint (the same pixels as one draw per repeat); rows outside the image stay.
    void drawRepeatedAcross(CDrawContext* context, const CRect& rect, int32_t sourceY = 0);
    /// The image repeated down rect from its top edge; columns outside the image stay.
    void drawRepeatedDown(CDrawContext* context, const CRect& rect);

    /// Recolours with color, keeping the alpha (each colour byte color x alpha / 256, fully
    /// transparent pixels untouched). Before its first draw an embedded image only notes
    /// the colour. A large tinted embedded image (tintWhenDrawnBytes) whose transparent
    /// pixels are all clear keeps only its alpha (a quarter of the pixels' bytes) and tints
    /// the part each draw shows; reading its pixels makes a tinted copy of its own.
    void tint(const CColor& color);
    /// Whether the image keeps only its alpha and tints when drawn (tests, benchmarks).
    bool tintsWhenDrawn() const { return mask != nullptr; }

    /// @name Pixel access (premultiplied B, G, R, A); null when not loaded
    uint8_t* lockPixels(int32_t& stride);
    void unlockPixels();

    cairo_surface_t* getSurface() const;
    /// Every pixel has full alpha (known at load and after each unlockPixels).
    bool isOpaque() const;
    /// Whether the pixels are still the image store's (not decoded, or decoded and
    /// shared); false once lockPixels made a copy of its own.
    bool sharesStoredPixels() const
    {
        return (sharedPixels || imageData != nullptr) && !tintPending;
    }

    /// Paints at whole pixels onto image targets go to pixman without cairo's per-paint
    /// state (the same pixels); tests turn it off to compare with cairo's own paints.
    static bool directPaints;
    /// From this many bytes of pixels up a tinted embedded image keeps only its alpha: the
    /// grid's rows (311 KiB each) and the knob rings (4.5 MiB); smaller ones, drawn often
    /// and holding little, keep a tinted copy. Tests lower it.
    static size_t tintWhenDrawnBytes;

protected:
    /// Wraps memory the caller owns (bytes B, G, R, A premultiplied, stride width x 4).
    CBitmap(uint8_t* pixels, int32_t width, int32_t height);

private:
    void adopt(cairo_surface_t* decoded);
    void paint(CDrawContext* context, const CRect& rect, const CPoint& offset, int op,
               double alpha);
    /// Paints the image with its top left at origin (repeating when asked), inside area
    /// and the context's clip.
    void paintArea(CDrawContext* context, CRect area, const CPoint& origin, int op, double alpha,
                   bool repeat);
    void checkOpaque();
    /// Takes the store's pixels on first need; false when there are none.
    bool decode() const;
    /// Keeps only the alpha of the pixels at hand when the tint is all they need;
    /// false (nothing changed) when a transparent pixel carries colour.
    bool keepAlphaOnly() const;
    /// The tinted pixels in full again, as the surface (before reading or writing them).
    void tintInFull() const;
    /// The tinted pixels of part of the image (image coordinates), for one paint: a
    /// surface over the thread's scratch memory, destroyed before the next.
    cairo_surface_t* tintedPart(const CRect& part) const;
    void paintSurface(CDrawContext* context, const CRect& area, const CPoint& origin,
                      cairo_surface_t* source, int op, double alpha, bool repeat);

    // An embedded image is decoded lazily, so these change in const calls.
    mutable cairo_surface_t* surface = nullptr;
    mutable const unsigned char* imageData = nullptr; // not yet decoded from here
    size_t imageBytes = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t resourceId = -1;
    mutable bool opaque = false;
    mutable bool sharedPixels = false;
    mutable bool tintPending = false;
    mutable CColor pendingTint;
    // The alpha (A8) of an image tinted when drawn, with pendingTint its colour and the
    // tinted pixel of each alpha.
    mutable cairo_surface_t* mask = nullptr;
    mutable std::unique_ptr<uint32_t[]> tintOfAlpha;
    bool ownerPixels = false;
};
