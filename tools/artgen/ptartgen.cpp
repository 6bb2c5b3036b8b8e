// ptartgen: draws the editor's images with cairo at build time and writes them into a
// C++ source in the toolkit's pixel form (gui/base/KvImageStore.h): the pixels a PNG of
// the image decodes to, ready to inflate into a surface, so a first frame does not wait
// for PNG's filters, checksums and premultiplying.
//
//   ptartgen test OUT.cpp FUNCTION      the small set the GUI tests use, registered
//                                       by a function of that name
//   ptartgen product OUT.cpp [FONTS]    the editor's 135 images as the table
//                                       kvProductArt of views/ (text in Inter from FONTS)
//   ptartgen sheet DIR [FONTS]          every product image as DIR/<id>.png
#include "tools/artgen/PtArtDraw.h"

#include <cairo.h>
#include <zlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
struct Image
{
    int id;
    int width;
    int height;
    std::function<void(cairo_t*)> paint;
};

void roundedCorner(cairo_t* cr, double r, double g, double b, int corner)
{
    // A quarter circle of radius 8 in an 8 x 8 image; corner 0 top-left, 1 top-right,
    // 2 bottom-left, 3 bottom-right.
    const double cx = (corner == 1 || corner == 3) ? 0 : 8;
    const double cy = corner >= 2 ? 0 : 8;
    cairo_set_source_rgb(cr, r, g, b);
    cairo_arc(cr, cx, cy, 8, 0, 2 * M_PI);
    cairo_fill(cr);
}

std::vector<Image> testSet()
{
    std::vector<Image> set;
    for (int c = 0; c < 4; ++c)
        set.push_back({9100 + c, 8, 8, [c](cairo_t* cr) { roundedCorner(cr, 1, 1, 1, c); }});
    // Three-slice images: caps 6 wide, a middle 7 wide, 12 high.
    set.push_back({9110, 6, 12,
                   [](cairo_t* cr)
                   {
                       cairo_set_source_rgb(cr, 1, 0, 0);
                       cairo_paint(cr);
                   }});
    set.push_back({9111, 7, 12,
                   [](cairo_t* cr)
                   {
                       cairo_set_source_rgb(cr, 0, 1, 0);
                       cairo_paint(cr);
                   }});
    set.push_back({9112, 6, 12,
                   [](cairo_t* cr)
                   {
                       cairo_set_source_rgb(cr, 0, 0, 1);
                       cairo_paint(cr);
                   }});
    // A knob face: a disc with a pointer, soft edge.
    set.push_back({9120, 48, 48,
                   [](cairo_t* cr)
                   {
                       cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
                       cairo_set_source_rgb(cr, 0.23, 0.2, 0.26);
                       cairo_arc(cr, 24, 24, 22, 0, 2 * M_PI);
                       cairo_fill(cr);
                       cairo_set_source_rgb(cr, 0.91, 0.87, 0.98);
                       cairo_set_line_width(cr, 3);
                       cairo_move_to(cr, 24, 24);
                       cairo_line_to(cr, 24, 6);
                       cairo_stroke(cr);
                   }});
    return set;
}

cairo_status_t append(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<unsigned char>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

bool encode(const Image& image, std::vector<unsigned char>& png)
{
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width, image.height);
    cairo_t* cr = cairo_create(s);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    image.paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const bool ok = cairo_surface_write_to_png_stream(s, append, &png) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length)
{
    auto* in = static_cast<std::pair<const std::vector<unsigned char>*, size_t>*>(closure);
    if (length > in->first->size() - in->second) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, in->first->data() + in->second, length);
    in->second += length;
    return CAIRO_STATUS_SUCCESS;
}

void appendLe32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

/// The image in the pixel form: its PNG decoded as the toolkit decodes PNGs (cairo, then
/// ARGB32), so the pixels are byte for byte those the PNG gave, then each pixel's
/// byte-wise difference from its left neighbour, deflated raw.
bool encodePixels(const Image& image, std::vector<unsigned char>& out)
{
    std::vector<unsigned char> png;
    if (!encode(image, png)) return false;
    std::pair<const std::vector<unsigned char>*, size_t> reader{&png, 0};
    cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(readPng, &reader);
    if (cairo_surface_status(decoded) != CAIRO_STATUS_SUCCESS)
    {
        cairo_surface_destroy(decoded);
        return false;
    }
    const int w = cairo_image_surface_get_width(decoded);
    const int h = cairo_image_surface_get_height(decoded);
    cairo_surface_t* argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(argb);
    cairo_set_source_surface(cr, decoded, 0, 0);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(decoded);
    cairo_surface_flush(argb);
    const unsigned char* pixels = cairo_image_surface_get_data(argb);
    const size_t stride = size_t(cairo_image_surface_get_stride(argb));
    std::vector<unsigned char> diff(size_t(w) * size_t(h) * 4);
    bool opaque = true;
    for (int y = 0; y < h; ++y)
    {
        const unsigned char* row = pixels + size_t(y) * stride;
        unsigned char* to = diff.data() + size_t(y) * size_t(w) * 4;
        for (int i = 0; i < w * 4; ++i)
            to[i] = static_cast<unsigned char>(row[i] - (i >= 4 ? row[i - 4] : 0));
        for (int x = 0; x < w; ++x)
            opaque = opaque && row[x * 4 + 3] == 0xFF;
    }
    cairo_surface_destroy(argb);

    out.clear();
    out.insert(out.end(), {'K', 'v', 'P', 'x'});
    appendLe32(out, uint32_t(w));
    appendLe32(out, uint32_t(h));
    appendLe32(out, opaque ? 1u : 0u);
    z_stream z{};
    if (deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    const size_t header = out.size();
    out.resize(header + deflateBound(&z, uLong(diff.size())));
    z.next_in = diff.data();
    z.avail_in = uInt(diff.size());
    z.next_out = out.data() + header;
    z.avail_out = uInt(out.size() - header);
    const int status = deflate(&z, Z_FINISH);
    out.resize(header + z.total_out);
    deflateEnd(&z);
    return status == Z_STREAM_END;
}

std::vector<Image> productSet()
{
    std::vector<Image> set;
    for (const PtArtEntry& e : kPtArtManifest)
        set.push_back({e.id, e.width, e.height, [&e](cairo_t* cr) { ptart::paintImage(cr, e); }});
    return set;
}

/// Bytes as one string literal: the compiler reads megabytes of these far faster
/// than an initializer list of numbers.
void writeLiteral(FILE* out, const std::vector<unsigned char>& bytes)
{
    std::fprintf(out, "\n    \"");
    int column = 0;
    for (unsigned char b : bytes)
    {
        if (b >= 0x20 && b < 0x7F && b != '"' && b != '\\' && b != '?')
            column += std::fprintf(out, "%c", b);
        else
            column += std::fprintf(out, "\\%03o", b);
        if (column >= 96)
        {
            std::fprintf(out, "\"\n    \"");
            column = 0;
        }
    }
    std::fprintf(out, "\"");
}

bool writeSource(const std::vector<Image>& set, const char* path, const char* function)
{
    // Everything is drawn before the file is opened: a failure leaves no half source.
    std::vector<std::vector<unsigned char>> images(set.size());
    size_t total = 0;
    for (size_t i = 0; i < set.size(); ++i)
    {
        if (!encodePixels(set[i], images[i])) return false;
        total += images[i].size();
    }
    FILE* out = std::fopen(path, "w");
    if (!out) return false;
    std::fprintf(out,
                 "// Generated by ptartgen; do not edit.\n#include \"gui/base/KvResources.h\"\n\n"
                 "namespace\n{\n");
    for (size_t i = 0; i < set.size(); ++i)
    {
        std::fprintf(out, "const char image%d[] =", set[i].id);
        writeLiteral(out, images[i]);
        std::fprintf(out, ";\n");
    }
    // The product's table is declared by no header the generated file could name.
    std::fprintf(out, "} // namespace\n\n%s%sconst KvResource %s[] = {\n",
                 function ? "namespace\n{\n" : "",
                 function ? ""
                          : "extern const KvResource kvProductArt[];\n"
                            "extern const size_t kvProductArtCount;\n\n",
                 function ? "table" : "kvProductArt");
    for (const Image& image : set)
        std::fprintf(
            out, "    {%d, reinterpret_cast<const unsigned char*>(image%d), sizeof image%d - 1},\n",
            image.id, image.id, image.id);
    std::fprintf(out, "};\n");
    if (function)
        std::fprintf(out,
                     "} // namespace\n\nvoid %s()\n{\n"
                     "    kvRegisterResources(table, sizeof table / sizeof table[0]);\n}\n",
                     function);
    else
        std::fprintf(out, "const size_t kvProductArtCount = %zu;\n", set.size());
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written)
    {
        std::remove(path);
        return false;
    }
    std::fprintf(stderr, "ptartgen: %zu images, %zu bytes\n", set.size(), total);
    return true;
}

bool writeSheet(const std::vector<Image>& set, const std::string& dir)
{
    for (const Image& image : set)
    {
        std::vector<unsigned char> png;
        if (!encode(image, png)) return false;
        FILE* out = std::fopen((dir + "/" + std::to_string(image.id) + ".png").c_str(), "wb");
        if (!out) return false;
        const bool ok = std::fwrite(png.data(), 1, png.size(), out) == png.size();
        if (std::fclose(out) != 0 || !ok) return false;
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string set = argc > 1 ? argv[1] : "";
    if (set == "test" && argc == 4) return writeSource(testSet(), argv[2], argv[3]) ? 0 : 1;
    if ((set == "product" || set == "sheet") && (argc == 3 || argc == 4))
    {
        ptart::loadFonts(argc == 4 ? argv[3] : "");
        const bool ok = set == "product" ? writeSource(productSet(), argv[2], nullptr)
                                         : writeSheet(productSet(), argv[2]);
        ptart::releaseFonts();
        cairo_debug_reset_static_data();
        return ok ? 0 : 1;
    }
    std::fprintf(stderr, "usage: ptartgen test OUT.cpp FUNCTION | product OUT.cpp [FONTS] | "
                         "sheet DIR [FONTS]\n");
    return 2;
}
