#pragma once
// Named fonts. The product's four names map to the Inter files shipped in the
// bundle's resources, loaded with FreeType by the module itself (never added to
// the process's fontconfig set, which the host shares); when the files are
// missing, fontconfig's sans-serif stands in. Widths come from our own font
// options, so they do not depend on the user's desktop settings.

#include "gui/base/CBaseObject.h"
#include "gui/base/KvCairoTypes.h"

#include <cstdint>
#include <memory>
#include <string>

class CFontDesc : public CBaseObject
{
public:
    /// size and style are defaults for setFont calls that pass none.
    explicit CFontDesc(const char* name, int32_t size = 0, int32_t style = 0);
    ~CFontDesc() override;

    /// The name given at construction; "ArialMT" for a font without one.
    const char* getName() const;
    int32_t getSize() const { return size; }
    void setSize(int32_t s) { size = s; }
    int32_t getStyle() const { return style; }
    void setStyle(int32_t s) { style = s; }

    /// Advance width of UTF-8 text at size (pixels, not rounded). Cached.
    double textWidth(const char* text, int32_t size);
    /// The face at size with the kit's font options; owned by this font.
    cairo_scaled_font_t* scaledFont(int32_t size);
    /// Ascent and descent at size, for vertical centring.
    void extents(int32_t size, double& ascent, double& descent);

private:
    struct Cache;
    std::string name;
    int32_t size;
    int32_t style;
    std::unique_ptr<Cache> cache;
};

namespace KvFonts
{
/// The folder holding the font files; by default the bundle's Contents/Resources
/// found from the module's own path. Set before the first font is used.
void setResourceFolder(const std::string& folder);
std::string resourceFolder();
/// True when the name resolved to a shipped file rather than the fallback.
bool isShippedFace(const char* name);
/// Editors count themselves; the last close drops the module's face references,
/// and cairo's destroy callback then releases each FreeType face.
void editorOpened();
void editorClosed();
/// Number of FreeType faces still alive (tests).
int liveFaces();
} // namespace KvFonts
