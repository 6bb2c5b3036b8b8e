// The built bundle's editor as a DAW shows it, in a private X server: pthost attaches
// the view while the audio renders, and the sound is the same with the window open;
// the module still unloads cleanly after its editor was open.
#include "tools/KvEditorHost.h"

#include "support/KvBundleFixture.h"
#include "support/KvOfflineRender.h"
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
        EXPECT_EQ(dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << round;
    }
}
