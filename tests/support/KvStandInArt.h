#pragma once
// Editor images for tests when the product's own set is not linked in: every id
// the editor loads (1000..1134), plain images at the sizes the editor relies on
// (the two full-window images, the play marker, the 8 x 8 popup corners).
#include "gui/base/KvResources.h"

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace kvStandInArt
{
struct Size
{
    int32_t width, height;
};

inline Size sizeOf(int32_t id)
{
    switch (id)
    {
    case 1000:
    case 1004:
        return {2048, 1440};
    case 1005:
        return {1120, 800};
    case 1057:
        return {48, 988};
    default:
        return {8, 8};
    }
}

inline cairo_status_t append(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

inline std::vector<unsigned char> paint(int32_t id)
{
    const Size s = sizeOf(id);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, s.width, s.height);
    cairo_t* cr = cairo_create(surface);
    if (id >= 1108 && id <= 1111)
    {
        // A quarter circle of radius 8, white with soft edges.
        const int corner = id == 1110 ? 0 : id == 1111 ? 1 : id == 1108 ? 2 : 3;
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, (corner == 1 || corner == 3) ? 0 : 8, corner >= 2 ? 0 : 8, 8, 0, 6.2832);
        cairo_fill(cr);
    }
    else if (id == 1004)
    {
        cairo_set_source_rgb(cr, 0.09, 0.08, 0.10);
        cairo_paint(cr);
    }
    else if (id == 1000)
    {
        cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
        cairo_paint(cr);
    }
    else
    {
        cairo_set_source_rgba(cr, 0.9, 0.5, 0.2, 0.8);
        cairo_paint(cr);
    }
    cairo_destroy(cr);
    std::vector<unsigned char> png;
    cairo_surface_write_to_png_stream(surface, append, &png);
    cairo_surface_destroy(surface);
    return png;
}

/// Registers the stand-ins unless the product's images are there already.
inline void registerOnce()
{
    static std::vector<std::vector<unsigned char>> images;
    static std::vector<KvResource> table;
    if (!table.empty() || kvFindResource(1000)) return;
    for (int32_t id = 1000; id < 1135; ++id)
        images.push_back(paint(id));
    for (int32_t id = 1000; id < 1135; ++id)
    {
        const auto& png = images[size_t(id - 1000)];
        table.push_back({id, png.data(), png.size()});
    }
    kvRegisterResources(table.data(), table.size());
}
} // namespace kvStandInArt
