// The modulation panel of the built bundle in a real X server: pthost shows a state per
// modulation type (a zone of that type selected on the Level lane), and the type chooser
// opens from a real click on the panel's type button while pthost runs.
#include "support/KvGuiHarness.h"
#include "support/KvOfflineRender.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace
{
std::string pthost(const std::string& args)
{
    return kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") + " " + args;
}

// RGBA pixels of a PNG; empty when it cannot be read.
struct Picture
{
    std::vector<uint8_t> rgba;
    uint32_t width = 0, height = 0;
    uint32_t at(int x, int y) const
    {
        const size_t i = (size_t(y) * width + size_t(x)) * 4;
        return uint32_t(rgba[i]) << 16 | uint32_t(rgba[i + 1]) << 8 | rgba[i + 2];
    }
};

Picture readPng(const std::string& path)
{
    Picture p;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return p;
    image.format = PNG_FORMAT_RGBA;
    p.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr))
    {
        png_image_free(&image);
        p.rgba.clear();
        return p;
    }
    p.width = image.width;
    p.height = image.height;
    return p;
}

// Pixels that differ inside rect (l, t, r, b).
int differing(const Picture& a, const Picture& b, int l, int t, int r, int bottom)
{
    int n = 0;
    for (int y = t; y < bottom; ++y)
        for (int x = l; x < r; ++x)
            n += a.at(x, y) != b.at(x, y);
    return n;
}

// A state with one Level zone over steps 0..7 whose "Volume" (at 0.4, so that the
// curves have room above and below) has type, selected.
std::string levelState(int type)
{
    const std::string state = testing::TempDir() + "modulation-" + std::to_string(type) + ".state";
    const std::string t = std::to_string(type);
    EXPECT_TRUE(kvRun(kvBinary("tools/ptdemo") + " --zone Level:0-7:0=0.4 --modulate Level:0=" + t +
                      " --select Level:0 " + state));
    return state;
}

class ModulationViewInX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(xvfb.start(error)) << error;
        ASSERT_TRUE(kvXdotool({"version"})) << "xdotool is missing (tools/install-deps.sh)";
    }
    KvXvfb xvfb;
};
} // namespace

TEST_F(ModulationViewInX, PthostShowsThePanelForEveryModulationType)
{
    const std::string out = testing::TempDir() + "modulation-shot.wav";
    Picture raw;
    for (int type = 0; type <= 10; ++type)
    {
        SCOPED_TRACE(type);
        const std::string shot = kvArtefactPath("modulation-type-" + std::to_string(type) + ".png");
        ASSERT_TRUE(
            kvRun(pthost("--state " + levelState(type) + " --generate noise:1 --rate 48000 --out " +
                         out + " --editor 1.5 --screenshot " + shot)));
        const Picture p = readPng(shot);
        ASSERT_EQ(p.width, 2048u);
        ASSERT_EQ(p.height, 1440u);
        if (type == 0)
        {
            raw = p;
            continue;
        }
        // The knobs and their captions (x 20..300, y 1072..1180) appear with a type, and
        // the type button's icon (x 196..284, y 992..1040) changes.
        EXPECT_GT(differing(raw, p, 20, 1072, 300, 1180), 500);
        EXPECT_GT(differing(raw, p, 196, 992, 284, 1040), 50);
    }
}

TEST_F(ModulationViewInX, TheTypeChooserOpensFromARealClickWhilePthostRuns)
{
    const std::string state = levelState(7);
    const std::string closed = kvArtefactPath("modulation-chooser-closed.png");
    const std::string opened = kvArtefactPath("modulation-chooser-open.png");
    const std::string out = testing::TempDir() + "modulation-chooser.wav";
    const std::string common =
        "--state " + state + " --generate noise:1 --rate 48000 --stopped --out " + out;
    ASSERT_TRUE(kvRun(pthost(common + " --editor 1 --screenshot " + closed)));

    // pthost's window sits at the screen's origin at zoom 1; the type button is at
    // (196, 992) in the editor, 88 x 48, and the chooser opens at (300, 500). The click
    // waits for the view to be attached, with room for a loaded machine.
    std::thread user(
        []
        {
            kvXdotool({"search", "--sync", "--name", "pthost", "sleep", "3", "mousemove", "240",
                       "1016", "click", "1", "sleep", "0.3", "mousemove", "500", "1196"});
        });
    const bool ran = kvRun(pthost(common + " --editor 7 --screenshot " + opened));
    user.join();
    ASSERT_TRUE(ran);
    const Picture a = readPng(closed), b = readPng(opened);
    ASSERT_EQ(a.width, 2048u);
    ASSERT_EQ(b.width, 2048u);
    // The popup covers (300, 500)-(764, 1400); outside it the two pictures agree.
    EXPECT_GT(differing(a, b, 300, 500, 764, 1400), 100000);
    EXPECT_EQ(differing(a, b, 800, 100, 1900, 980), 0);
}
