#pragma once
// A draw context on an image of its own (32-bit premultiplied): the frame's back
// buffer, container offscreens, list caches.

#include "gui/base/CDrawContext.h"

#include <string>

class CBitmap;

class COffscreenContext : public CDrawContext
{
public:
    /// An image of width x height, cleared to clear.
    COffscreenContext(int32_t width, int32_t height, const CColor& clear = kTransparentCColor);
    /// An image that starts as a copy of bitmap (same size).
    explicit COffscreenContext(CBitmap* bitmap);
    ~COffscreenContext() override;

    int32_t getWidth() const { return width; }
    int32_t getHeight() const { return height; }
    void clear(const CColor& color);

    /// Copies this image from srcOffset into destRect of dest, replacing what is there.
    void copyFrom(CDrawContext* dest, const CRect& destRect, const CPoint& srcOffset = CPoint());

    /// @name Pixels (bytes B, G, R, A premultiplied)
    cairo_surface_t* getSurface() const { return surface; }
    const uint8_t* pixels();
    int32_t stride() const;
    /// 0xAARRGGBB at (x, y); 0 outside.
    uint32_t pixel(int32_t x, int32_t y);
    bool writePng(const std::string& path);

private:
    COffscreenContext(cairo_surface_t* surface);
    cairo_surface_t* surface;
    int32_t width;
    int32_t height;
};
