/*
 * Turns a font name and a pixel size into cached cairo fonts and text widths. A request runs from
 * scaledFont through findFace to loadShipped, which opens a font file with FreeType; a name
 * outside the table, or a file that can't be opened, gets a cairo toy face instead. References are
 * held at two levels: the shared Library keeps one per name until the last editor closes, and each
 * CFontDesc keeps its own until it is destroyed. FreeType starts with the first shipped face and
 * shuts down when the last is released.
 */
#include "gui/base/CFontDesc.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <map>
#include <string_view>
#include <unordered_map>

namespace
{
struct ShippedFace
{
    std::string_view name;
    const char* file;
};

constexpr ShippedFace kShippedFaces[] = {
    {"KorvaneFont", "Inter-Regular.otf"},
    {"KorvaneFont Medium", "Inter-Medium.otf"},
    {"KorvaneFont DemiBold", "Inter-SemiBold.otf"},
    {"KorvaneFont Bold", "Inter-Bold.otf"},
};

struct Library
{
    FT_Library freetype = nullptr;
    // Faces whose release callback is still due; FreeType has to stay initialised while this is
    // above zero.
    int liveFaces = 0;
    int openEditors = 0;
    std::string folder;
    bool folderSet = false;
    bool pinned = false;
    // Faces the module holds on to while an editor is open, by name.
    std::map<std::string, cairo_font_face_t*, std::less<>> faces;
};

// Never destroyed once the module is pinned: cairo may still hold our faces while the
// process exits.
Library* libraryRecord = nullptr;

Library& library()
{
    if (!libraryRecord) libraryRecord = new Library;
    return *libraryRecord;
}

// A module that made no face was never pinned and nothing of cairo can call back into
// it: its record goes when it unloads, or every reload would leave one behind.
struct LibraryRelease
{
    ~LibraryRelease()
    {
        // A pinned record stays where it is, still pointed at: the process is exiting.
        if (!libraryRecord || libraryRecord->pinned) return;
        delete libraryRecord;
        libraryRecord = nullptr;
    }
} libraryRelease;

const cairo_user_data_key_t kFaceKey{};

// Runs when cairo drops its last reference to a face. The face is closed before the library, which
// would otherwise take it down itself. Going from 2 faces to 1 keeps the library; from 1 to 0
// closes it, and the next loadShipped starts it again.
void releaseFreeTypeFace(void* data)
{
    FT_Done_Face(static_cast<FT_Face>(data));
    Library& lib = library();
    if (--lib.liveFaces == 0 && lib.freetype)
    {
        FT_Done_FreeType(lib.freetype);
        lib.freetype = nullptr;
    }
}

// cairo may call the destroy callback long after our last reference (its font
// caches hold faces), so the module must not be unloaded once it made a face.
void pinModule()
{
    Library& lib = library();
    if (lib.pinned) return;
    Dl_info info{};
    // RTLD_NOLOAD only finds the module already in memory and RTLD_NODELETE keeps it there; on
    // failure pinned stays false and the next face tries again.
    if (dladdr(reinterpret_cast<void*>(&pinModule), &info) && info.dli_fname)
        lib.pinned = dlopen(info.dli_fname, RTLD_NOW | RTLD_NODELETE | RTLD_NOLOAD) != nullptr;
}

std::string defaultFolder()
{
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&defaultFolder), &info) || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // <bundle>/Contents/x86_64-linux/<name>.so -> <bundle>/Contents/Resources
    return path.substr(0, slash) + "/../Resources";
}

cairo_font_face_t* loadShipped(const char* file)
{
    Library& lib = library();
    if (!lib.freetype && FT_Init_FreeType(&lib.freetype) != 0) return nullptr;
    std::string path = KvFonts::resourceFolder() + "/" + file;
    FT_Face face = nullptr;
    if (FT_New_Face(lib.freetype, path.c_str(), 0, &face) != 0)
    {
        // Live faces still depend on the library, so a failed open closes it only when there are
        // none.
        if (lib.liveFaces == 0)
        {
            FT_Done_FreeType(lib.freetype);
            lib.freetype = nullptr;
        }
        return nullptr;
    }
    cairo_font_face_t* cf = cairo_ft_font_face_create_for_ft_face(face, 0);
    // cairo does not own an FT_Face handed to it, so this callback ties its lifetime to the cairo
    // face. Without the callback the face is closed by hand, before it is counted.
    if (cairo_font_face_set_user_data(cf, &kFaceKey, face, releaseFreeTypeFace) !=
        CAIRO_STATUS_SUCCESS)
    {
        cairo_font_face_destroy(cf);
        FT_Done_Face(face);
        return nullptr;
    }
    ++lib.liveFaces;
    pinModule();
    return cf;
}

// The result is borrowed from Library::faces; a caller that keeps it needs its own reference, as
// scaledFont takes. Fallback faces are stored too, so a missing file is not tried again until the
// map is cleared.
cairo_font_face_t* findFace(std::string_view name)
{
    Library& lib = library();
    if (auto it = lib.faces.find(name); it != lib.faces.end()) return it->second;
    cairo_font_face_t* face = nullptr;
    for (const ShippedFace& s : kShippedFaces)
        if (s.name == name) face = loadShipped(s.file);
    if (!face)
    {
        // A substring match: "KorvaneFont DemiBold" falls back to the bold weight, "KorvaneFont
        // Medium" to the normal one.
        bool bold = name.find("Bold") != std::string_view::npos;
        face = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                          bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    }
    lib.faces.emplace(std::string(name), face);
    return face;
}

// Grey antialiasing, unhinted metrics: the same widths on every desktop.
cairo_font_options_t* kitFontOptions()
{
    cairo_font_options_t* o = cairo_font_options_create();
    cairo_font_options_set_antialias(o, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(o, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(o, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_subpixel_order(o, CAIRO_SUBPIXEL_ORDER_DEFAULT);
    return o;
}
} // namespace

struct CFontDesc::Cache
{
    cairo_font_face_t* face = nullptr;
    std::map<int32_t, cairo_scaled_font_t*> scaled;
    std::unordered_map<std::string, double> widths;
    int32_t widthsSize = -1;
};

CFontDesc::CFontDesc(const char* n, int32_t s, int32_t st)
    : name(n ? n : ""), size(s), style(st), cache(std::make_unique<Cache>())
{
}

CFontDesc::~CFontDesc()
{
    for (auto& [sz, sf] : cache->scaled)
        cairo_scaled_font_destroy(sf);
    if (cache->face) cairo_font_face_destroy(cache->face);
}

const char* CFontDesc::getName() const
{
    return name.empty() ? "ArialMT" : name.c_str();
}

cairo_scaled_font_t* CFontDesc::scaledFont(int32_t sz)
{
    // Resolved before the lookup, so with size at 0 a request for 0 shares the entry for 12.
    if (sz <= 0) sz = size > 0 ? size : 12;
    if (auto it = cache->scaled.find(sz); it != cache->scaled.end()) return it->second;
    if (!cache->face) cache->face = cairo_font_face_reference(findFace(getName()));
    cairo_matrix_t fontMatrix, identity;
    cairo_matrix_init_scale(&fontMatrix, sz, sz);
    cairo_matrix_init_identity(&identity);
    cairo_font_options_t* options = kitFontOptions();
    cairo_scaled_font_t* sf =
        cairo_scaled_font_create(cache->face, &fontMatrix, &identity, options);
    cairo_font_options_destroy(options);
    cache->scaled.emplace(sz, sf);
    return sf;
}

double CFontDesc::textWidth(const char* text, int32_t sz)
{
    if (!text || !*text) return 0.0;
    // Widths are kept for one size at a time; another size, or more than 1024 strings, empties the
    // map first.
    if (cache->widthsSize != sz || cache->widths.size() > 1024)
    {
        cache->widths.clear();
        cache->widthsSize = sz;
    }
    auto [it, fresh] = cache->widths.try_emplace(text, 0.0);
    if (fresh)
    {
        cairo_text_extents_t e;
        cairo_scaled_font_text_extents(scaledFont(sz), text, &e);
        it->second = e.x_advance;
    }
    return it->second;
}

void CFontDesc::extents(int32_t sz, double& ascent, double& descent)
{
    cairo_font_extents_t e;
    cairo_scaled_font_extents(scaledFont(sz), &e);
    ascent = e.ascent;
    descent = e.descent;
}

namespace KvFonts
{
void setResourceFolder(const std::string& folder)
{
    library().folder = folder;
    library().folderSet = true;
}

std::string resourceFolder()
{
    Library& lib = library();
    if (!lib.folderSet)
    {
        lib.folder = defaultFolder();
        lib.folderSet = true;
    }
    return lib.folder;
}

bool isShippedFace(const char* name)
{
    cairo_font_face_t* face = findFace(name ? name : "");
    return cairo_font_face_get_type(face) == CAIRO_FONT_TYPE_FT;
}

void editorOpened()
{
    ++library().openEditors;
}

void editorClosed()
{
    Library& lib = library();
    // With two editors open the first close returns here. The last one, or a call with the count
    // already at zero, goes on to the cleanup; a face that a CFontDesc still references outlives
    // it.
    if (lib.openEditors > 0 && --lib.openEditors > 0) return;
    for (auto& [n, face] : lib.faces)
        cairo_font_face_destroy(face);
    lib.faces.clear();
}

int liveFaces()
{
    return library().liveFaces;
}
} // namespace KvFonts
