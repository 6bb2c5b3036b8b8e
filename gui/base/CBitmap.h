#pragma once
// A 32-bit premultiplied image (bytes B, G, R, A in memory) drawn with its own
// alpha or with extra alpha on top.

#include "gui/base/CBaseObject.h"
#include "gui/base/CGeometry.h"
#include "gui/base/KvCairoTypes.h"

#include <cstdint>

class CDrawContext;

class CBitmap : public CBaseObject
{
public:
    /// Decodes the embedded image with this id; isLoaded tells whether it worked.
    explicit CBitmap(int32_t resourceId);
    /// A blank (transparent) image.
    CBitmap(int32_t width, int32_t height);
    /// Decodes PNG bytes.
    CBitmap(const unsigned char* png, size_t size);
    ~CBitmap() override;

    bool isLoaded() const { return surface != nullptr; }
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

    /// @name Pixel access (premultiplied B, G, R, A); null when not loaded
    uint8_t* lockPixels(int32_t& stride);
    void unlockPixels();

    cairo_surface_t* getSurface() const { return surface; }
    /// Every pixel has full alpha (known at load and after each unlockPixels).
    bool isOpaque() const { return opaque; }

    /// Paints at whole pixels onto image targets go to pixman without cairo's per-paint
    /// state (the same pixels); tests turn it off to compare with cairo's own paints.
    static bool directPaints;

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

    cairo_surface_t* surface = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t resourceId = -1;
    bool opaque = false;
    bool ownerPixels = false;
};
