// The editor's compiled-in images against their manifest: every id is there, decodes at
// its size to the pixels of the generator's PNG, and each frame of its layout holds a
// picture. A contact sheet of all of them is kept as a test artefact.
#include "core/edit/PtGuiHelper.h"
#include "core/model/PtLaneKinds.h"
#include "gui/KvDrawing.h"
#include "gui/base/CBitmap.h"
#include "gui/base/CFontDesc.h"
#include "gui/base/COffscreenContext.h"
#include "gui/base/KvImageStore.h"
#include "gui/base/KvResources.h"
#include "support/KvGuiHarness.h"
#include "tools/artgen/PtArtManifest.h"
#include "views/KvProductArt.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{
struct BitmapDeleter
{
    void operator()(CBitmap* b) const { b->forget(); }
};
using Bitmap = std::unique_ptr<CBitmap, BitmapDeleter>;

struct FrameRect
{
    int32_t x, y, w, h;
};

FrameRect frameOf(const PtArtEntry& e, int32_t f)
{
    if (e.layout == PtArtLayout::Columns)
        return {f * (e.width / e.frames), 0, e.width / e.frames, e.height};
    if (e.layout == PtArtLayout::Rows)
        return {0, f * (e.height / e.frames), e.width, e.height / e.frames};
    return {0, 0, e.width, e.height};
}

bool frameVisible(const uint8_t* px, int32_t stride, FrameRect r)
{
    for (int32_t y = r.y; y < r.y + r.h; ++y)
        for (int32_t x = r.x; x < r.x + r.w; ++x)
            if (px[y * stride + x * 4 + 3] != 0) return true;
    return false;
}

bool framesEqual(const uint8_t* px, int32_t stride, FrameRect a, FrameRect b)
{
    for (int32_t y = 0; y < a.h; ++y)
        if (std::memcmp(px + (a.y + y) * stride + a.x * 4, px + (b.y + y) * stride + b.x * 4,
                        size_t(a.w) * 4) != 0)
            return false;
    return true;
}
} // namespace

TEST(KvProductArt, EveryIdOfTheManifestIsCompiledInAndNoOther)
{
    kvRegisterProductArt(); // as the editor does before it loads an image
    EXPECT_EQ(kvProductArtCount, size_t(kPtArtCount));
    for (int32_t id = kPtArtFirstId; id < kPtArtFirstId + kPtArtCount; ++id)
        EXPECT_NE(kvFindResource(id), nullptr) << id;
    EXPECT_EQ(kvFindResource(kPtArtFirstId - 1), nullptr);
    EXPECT_EQ(kvFindResource(kPtArtFirstId + kPtArtCount), nullptr);
}

TEST(KvProductArt, TheViewsFixedSizesAreTheManifests)
{
    kvRegisterProductArt();
    // Sizes the views place by number rather than by asking the image.
    struct Fixed
    {
        int32_t id, width, height;
    };
    for (Fixed f : {Fixed{1000, 2048, 1440}, Fixed{1004, 2048, 1440}, Fixed{1057, 48, 988},
                    Fixed{1058, 1660, 48}, Fixed{1062, 127 * 88, 106}, Fixed{1066, 127 * 64, 88},
                    Fixed{1100, 48, 188}, Fixed{1105, 8, 3 * 188}, Fixed{1114, 36, 8 * 24},
                    Fixed{1115, 44, 8 * 48}, Fixed{1128, 1028, 188}})
    {
        const PtArtEntry* e = ptArtEntry(f.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->width, f.width) << f.id;
        EXPECT_EQ(e->height, f.height) << f.id;
    }
}

TEST(KvProductArt, EachImageDecodesAtItsSizeWithAPictureInEveryFrame)
{
    kvRegisterProductArt();
    for (const PtArtEntry& e : kPtArtManifest)
    {
        SCOPED_TRACE(std::to_string(e.id) + " " + e.use);
        Bitmap b(new CBitmap(e.id));
        ASSERT_TRUE(b->isLoaded());
        EXPECT_EQ(b->getWidth(), e.width);
        EXPECT_EQ(b->getHeight(), e.height);
        if (b->getWidth() != e.width || b->getHeight() != e.height) continue;
        int32_t stride = 0;
        const uint8_t* px = b->lockPixels(stride);
        ASSERT_NE(px, nullptr);
        for (int32_t f = 0; f < e.frames; ++f)
            EXPECT_TRUE(frameVisible(px, stride, frameOf(e, f))) << "frame " << f;
        // A film strip moves on every frame; a state strip looks different when hovered
        // or lit than at rest.
        if (e.layout == PtArtLayout::Columns)
        {
            for (int32_t f = 1; f < e.frames; ++f)
                EXPECT_FALSE(framesEqual(px, stride, frameOf(e, f - 1), frameOf(e, f)))
                    << "frame " << f;
        }
        if (e.layout == PtArtLayout::Rows)
        {
            EXPECT_FALSE(framesEqual(px, stride, frameOf(e, 0), frameOf(e, 1)));
        }
        b->unlockPixels();
    }
}

TEST(KvProductArt, RegisteredTablesStillWinOverTheProductImages)
{
    kvRegisterProductArt();
    // Tests replace an image (a broken one, say) by registering their own table.
    static const unsigned char notAPng[] = {1, 2, 3};
    static const KvResource table[] = {{1057, notAPng, sizeof notAPng}};
    kvRegisterResources(table, 1);
    EXPECT_EQ(kvFindResource(1057)->data, notAPng);
    EXPECT_FALSE(Bitmap(new CBitmap(1057))->isLoaded());
    EXPECT_NE(kvFindResource(1058)->data, nullptr);
    // Put the real one back on top for whatever runs next in this process.
    static const KvResource restore[] = {kvProductArt[1057 - kPtArtFirstId]};
    kvRegisterResources(restore, 1);
    EXPECT_TRUE(Bitmap(new CBitmap(1057))->isLoaded());
}

// The images are compiled in as pixels, not as PNG: each must be, byte for byte, what
// the generator's PNG of it decodes to (the pixels every screenshot was taken with).
TEST(KvProductArt, CompiledInPixelsAreThoseOfTheGeneratorsPng)
{
    kvRegisterProductArt();
    for (const PtArtEntry& e : kPtArtManifest)
    {
        SCOPED_TRACE(std::to_string(e.id) + " " + e.use);
        std::ifstream in(std::string(PT_ART_SHEET_DIR) + "/" + std::to_string(e.id) + ".png",
                         std::ios::binary);
        const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), {});
        ASSERT_FALSE(png.empty());
        cairo_surface_t* decoded = kvDecodeImage(png.data(), png.size());
        ASSERT_NE(decoded, nullptr);
        Bitmap b(new CBitmap(e.id));
        int32_t stride = 0;
        const uint8_t* px = b->lockPixels(stride);
        ASSERT_NE(px, nullptr);
        const uint8_t* want = cairo_image_surface_get_data(decoded);
        const int32_t wantStride = cairo_image_surface_get_stride(decoded);
        int32_t rowsDiffering = 0;
        for (int32_t y = 0; y < e.height; ++y)
            rowsDiffering +=
                std::memcmp(px + y * stride, want + y * wantStride, size_t(e.width) * 4) != 0;
        EXPECT_EQ(rowsDiffering, 0);
        b->unlockPixels();
        cairo_surface_destroy(decoded);
    }
}
