// The built bundle's editor as a DAW shows it, in a private X server: pthost attaches
// the view while the audio renders, and the sound is the same with the window open;
// the module still unloads cleanly after its editor was open.
#include "platform/KvRegistry.h"
#include "tools/KvEditorHost.h"

#include "support/KvBundleFixture.h"
#include "support/KvOfflineRender.h"
#include "support/KvTempHome.h"
#include "support/KvXvfb.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

using namespace Steinberg;

namespace
{
// A fresh build has no artefact folder until some test makes one.
std::string artefact(const std::string& name)
{
    const std::string folder = kvBinary("test-artefacts");
    std::filesystem::create_directories(folder);
    return folder + "/" + name;
}

std::vector<char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG's header.
bool pngSize(const std::string& path, int& width, int& height)
{
    const std::vector<char> b = fileBytes(path);
    if (b.size() < 24) return false;
    auto word = [&](size_t at)
    {
        return int(uint8_t(b[at])) << 24 | int(uint8_t(b[at + 1])) << 16 |
               int(uint8_t(b[at + 2])) << 8 | int(uint8_t(b[at + 3]));
    };
    width = word(16);
    height = word(20);
    return true;
}

std::string pthost(const std::string& args)
{
    return kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") + " " + args;
}

// pthost's exit code; what it said on standard error goes to `said`.
int pthostSaying(const std::string& args, std::string& said)
{
    const std::string log = testing::TempDir() + "pthost-said.log";
    const int status = std::system((pthost(args) + " > /dev/null 2> " + log).c_str());
    const std::vector<char> bytes = fileBytes(log);
    said.assign(bytes.begin(), bytes.end());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A HOME of the test's own with a settings file in it, and a TMPDIR whose leftovers
// show whether pthost removed its private store.
struct UserSettings
{
    UserSettings()
    {
        tmp = home.root + "/tmp";
        std::filesystem::create_directories(tmp);
        home.set("TMPDIR", tmp);
        writeRegistryString("LastFolder", "/somewhere/presets");
        writeRegistryInt("resizefactor1", 90);
        file = kvRegistryFilePath("Parvatone2");
        bytes = fileBytes(file);
    }
    bool unchanged() const { return fileBytes(file) == bytes; }
    // The test's own files land in TMPDIR too; pthost's store is "pthost-settings-*".
    bool noLeftovers() const
    {
        for (const auto& entry : std::filesystem::directory_iterator(tmp))
            if (entry.path().filename().string().rfind("pthost-settings-", 0) == 0) return false;
        return true;
    }

    KvTempHome home;
    std::string tmp, file;
    std::vector<char> bytes;
};
} // namespace

TEST(EditorBundle, PthostShowsTheEditorAndTheSoundIsTheSameWithItOpen)
{
    KvXvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(error)) << error;
    const std::string dir = testing::TempDir();
    const std::string state = dir + "editor-demo.state";
    ASSERT_TRUE(kvRun(kvBinary("tools/ptdemo") + " " + state));
    // One input for both renders: noise from a fixed seed.
    KvStereoAudio input;
    uint32_t seed = 12345;
    for (int i = 0; i < 96000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        input.left.push_back(float(int32_t(seed)) * 4.6e-10f);
        input.right.push_back(-input.left.back());
    }
    const std::string inPath = dir + "editor-in.wav";
    ASSERT_TRUE(writeAudioFile(inPath, input, error)) << error;
    const std::string common = "--state " + state + " --in " + inPath + " --rate 48000 --tempo 120";
    const std::string plain = dir + "editor-closed.wav";
    const std::string open = dir + "editor-open.wav";
    const std::string shot = artefact("pthost-editor-100.png");
    const std::string log = dir + "editor-pthost.log";
    ASSERT_TRUE(kvRun(pthost(common + " --out " + plain)));
    ASSERT_TRUE(kvRun(pthost(common + " --out " + open + " --editor 1.5 --screenshot " + shot) +
                      " 2> " + log));
    // The window really showed: pthost says so when the view refuses.
    const std::vector<char> said = fileBytes(log);
    EXPECT_EQ(std::string(said.begin(), said.end()).find("shows no editor"), std::string::npos)
        << std::string(said.begin(), said.end());
    int width = 0, height = 0;
    ASSERT_TRUE(pngSize(shot, width, height));
    EXPECT_EQ(width, 2048);
    EXPECT_EQ(height, 1440);

    // The samples, bit for bit (the files' headers carry a time stamp).
    KvStereoAudio a, b;
    ASSERT_TRUE(readAudioFile(plain, a, error)) << error;
    ASSERT_TRUE(readAudioFile(open, b, error)) << error;
    ASSERT_EQ(a.frames(), 96000u);
    ASSERT_EQ(b.frames(), a.frames());
    EXPECT_EQ(std::memcmp(a.left.data(), b.left.data(), a.frames() * sizeof(float)), 0);
    EXPECT_EQ(std::memcmp(a.right.data(), b.right.data(), a.frames() * sizeof(float)), 0);
    float loudest = 0.0f;
    for (float v : a.left)
        loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.01f); // a render that says something
}

TEST(EditorBundle, OnAFullHdScreenTheWindowIsHalfTheBaseSize)
{
    KvXvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(error, "1920x1080x24")) << error;
    usePrivateHome();
    const std::string shot = artefact("pthost-editor-1920x1080.png");
    std::remove(shot.c_str());
    ASSERT_TRUE(kvRun(pthost("--generate noise:0.5 --out " + testing::TempDir() +
                             "editor-fullhd.wav --editor 0.5 --screenshot " + shot)));
    int width = 0, height = 0;
    ASSERT_TRUE(pngSize(shot, width, height));
    EXPECT_EQ(width, 1024);
    EXPECT_EQ(height, 720);
}

TEST(EditorBundle, TheModuleUnloadsAfterItsEditorWasOpen)
{
    usePrivateHome();
    KvXvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(error)) << error;
    const std::string so = KvPluginModule::binaryPath(builtBundlePath());
    void* pinned = nullptr;
    for (int round = 0; round < 3; ++round)
    {
        KvPluginModule module;
        ASSERT_TRUE(module.load(builtBundlePath(), error)) << error;
        {
            KvTestHost host(module);
            ASSERT_TRUE(host.create(error)) << error;
            KvEditorHost editor;
            ASSERT_TRUE(editor.open(error)) << error;
            ASSERT_EQ(editor.attach(host.controller(), error), kResultOk) << error << round;
            editor.run(100);
            EXPECT_EQ(editor.childWindows().size(), 1u) << round;
            editor.remove();
            EXPECT_TRUE(editor.childWindows().empty()) << round;
        }
        module.unload();
        // The editor draws text with the shipped fonts, and cairo's font caches may call
        // back into the module after its last editor closed: the font layer then keeps
        // the module mapped for good. Unloading is still clean, and a later load finds the
        // same mapping and builds a working editor on it (the next round).
        void* kept = dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (round == 0) pinned = kept;
        EXPECT_EQ(kept, pinned) << round;
        if (kept) dlclose(kept);
    }
}

TEST(EditorBundle, EditorZoomOpensTheEditorAtThatZoomAndLeavesTheUsersSettingsAlone)
{
    struct Case
    {
        const char *screen, *zoom, *shot;
        int width, height;
    };
    for (const Case& c : {Case{"3200x2400x24", "1.5", "pthost-editor-150.png", 3072, 2160},
                          Case{"4200x3000x24", "2", "pthost-editor-200.png", 4096, 2880}})
    {
        UserSettings user;
        ASSERT_FALSE(user.bytes.empty());
        KvXvfb xvfb;
        std::string error, said;
        ASSERT_TRUE(xvfb.start(error, c.screen)) << error;
        const std::string shot = artefact(c.shot);
        std::remove(shot.c_str());
        EXPECT_EQ(pthostSaying(std::string("--generate noise:0.5 --out ") + testing::TempDir() +
                                   "editor-zoom.wav --editor 0.5 --editor-zoom " + c.zoom +
                                   " --screenshot " + shot,
                               said),
                  0)
            << said;
        int width = 0, height = 0;
        ASSERT_TRUE(pngSize(shot, width, height)) << c.zoom;
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_TRUE(user.unchanged()) << c.zoom;
        EXPECT_TRUE(user.noLeftovers()) << c.zoom;
    }
}

TEST(EditorBundle, EditorZoomFailsWithItsReasonWhenTheEditorOpensAtAnotherSize)
{
    KvXvfb xvfb; // 2560 x 1600: no room for 200 %
    std::string error, said;
    ASSERT_TRUE(xvfb.start(error)) << error;
    const std::string run = "--generate noise:0.2 --out " + testing::TempDir() +
                            "editor-zoom-refused.wav --editor 0.2 --editor-zoom ";
    {
        UserSettings user;
        EXPECT_EQ(pthostSaying(run + "2", said), 1);
        EXPECT_NE(said.find("opened at 2048 x 1440, not 4096 x 2880"), std::string::npos) << said;
        EXPECT_NE(said.find("does not fit a screen of 2560 x 1600"), std::string::npos) << said;
        EXPECT_TRUE(user.unchanged());
        EXPECT_TRUE(user.noLeftovers());
    }
    {
        // The private store starts as a copy of the user's: their "noresize" holds there too.
        UserSettings user;
        writeRegistryInt("noresize", 1);
        user.bytes = fileBytes(user.file);
        EXPECT_EQ(pthostSaying(run + "0.9", said), 1);
        EXPECT_NE(said.find("keeps another zoom"), std::string::npos) << said;
        EXPECT_TRUE(user.unchanged());
        EXPECT_TRUE(user.noLeftovers());
    }
    EXPECT_EQ(pthostSaying(run + "2.5", said), 2) << said; // outside 0.25 .. 2.0
}
