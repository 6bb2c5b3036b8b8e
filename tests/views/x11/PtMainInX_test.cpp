// The sequencer grid in a real X server. pthost shows the bundle's editor with every lane
// holding zones in a mixed effect order and lane colours while it plays; the row and edit
// menus open on real clicks while pthost runs. A musician drags an effect in the order
// column of the editor a DAW shows (the plug-in linked in, its view attached by our test
// host, the mouse moved by xdotool): the render's effect order changes, and undo brings
// the sound back byte for byte.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvUndoStep.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "views/KvUniClientEditor.h"
#include "views/PtMain.h"

#include "support/KvContentFolder.h"
#include "support/KvEditorInstancesInX.h"
#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"
#include "support/KvOfflineRender.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvTrackedEditor.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kGridTop = 95;

// The core's state as a host keeps it: chunk, int16 10007, the bypass as a double.
std::vector<uint8_t> hostStateOf(KvUniClient& core)
{
    void* data = nullptr;
    const int32_t size = core.getChunk(&data, false);
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                               static_cast<const uint8_t*>(data) + size);
    const uint8_t trailer[10] = {0x17, 0x27, 0, 0, 0, 0, 0, 0, 0, 0};
    bytes.insert(bytes.end(), trailer, trailer + 10);
    return bytes;
}

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = testing::TempDir() + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

/// A state with zones on all fourteen lanes, a mixed effect order and lane colours.
std::string fullPatternState()
{
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    KvUniClient core(KvFakeHost::callback, ptMakeLaneUnit);
    PtPatternEngine& engine = *core.patternEngine;
    engine.loopStart[0] = 0;
    engine.loopEnd[0] = 32;
    for (int lane = 0; lane < 14; ++lane)
    {
        PtEffectRow& row = engine.rows[0][lane];
        for (int start = lane % 5; start < 31; start += 6 + lane % 3)
        {
            PtZone* z = row.findOrCreateZone(start);
            z->end = uint64_t(std::min(31, start + lane % 4));
        }
        core.editContext->setLaneColour(lane, *PtGuiHelper::paletteColour(lane * 3 + 1));
    }
    for (int i = 0; i < 14; ++i)
        engine.order[i] = (i * 5) % 14;
    core.editContext->selectedLane = engine.order[3];
    return writeFile("grid-full.state", hostStateOf(core));
}

std::string pthost(const std::string& args)
{
    return kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") + " " + args;
}

/// The sample bytes of a WAV file (its header carries a time stamp).
std::vector<char> sampleBytes(const std::string& path)
{
    KvStereoAudio audio;
    std::string error;
    EXPECT_TRUE(readAudioFile(path, audio, error)) << error;
    std::vector<char> bytes(reinterpret_cast<const char*>(audio.left.data()),
                            reinterpret_cast<const char*>(audio.left.data() + audio.left.size()));
    bytes.insert(bytes.end(), reinterpret_cast<const char*>(audio.right.data()),
                 reinterpret_cast<const char*>(audio.right.data() + audio.right.size()));
    return bytes;
}

std::vector<char> renderHostState(const std::vector<uint8_t>& state, const std::string& name)
{
    const std::string statePath = writeFile(name + ".state", state);
    const std::string out = testing::TempDir() + name + ".wav";
    EXPECT_TRUE(kvRun(pthost("--generate noise --state " + statePath + " --out " + out)));
    return sampleBytes(out);
}

struct GridTag;
using GridEditor = KvTrackedEditor<GridTag>;

class GridInX : public KvEditorInstancesInX<GridEditor>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(GridEditor::make)); }
};
} // namespace

TEST(GridPthost, ShowsEveryLaneInItsOrderAndColourWhilePlaying)
{
    KvXvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(error)) << error;
    const std::string state = fullPatternState();
    const std::string shot = kvArtefactPath("pthost-grid-full.png");
    std::filesystem::remove(shot);
    EXPECT_TRUE(
        kvRun(pthost("--generate noise:3 --state " + state + " --out " + testing::TempDir() +
                     "grid-full.wav --editor 3 --screenshot " + shot)));
    EXPECT_TRUE(std::filesystem::exists(shot));
}

// pthost runs with its editor while xdotool clicks a row's menu button, then the edit
// button; the screenshot at the end shows the menu open.
TEST(GridPthost, RowAndEditMenusOpenOnRealClicks)
{
    KvXvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(error)) << error;
    const std::string state = fullPatternState();
    struct Case
    {
        const char* shot;
        int x, y;
    };
    const Case cases[] = {
        {"pthost-grid-row-menu.png", 1991 + 16, kGridTop + 105 + 56 * 3 + 16},
        {"pthost-grid-edit-menu.png", 1991 + 16, kGridTop + 33 + 16},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shot);
        const std::string shot = kvArtefactPath(c.shot);
        std::filesystem::remove(shot);
        std::thread run(
            [&]
            {
                EXPECT_TRUE(kvRun(pthost("--generate noise:4 --state " + state + " --out " +
                                         testing::TempDir() + "grid-menu.wav --editor 5 " +
                                         "--screenshot " + shot)));
            });
        // pthost's window first, then time for the view in it (a loaded machine, the
        // sanitizers): a fixed delay from the start can click before the window is there.
        EXPECT_TRUE(kvXdotool({"search", "--sync", "--name", "pthost", "sleep", "2", "mousemove",
                               std::to_string(c.x), std::to_string(c.y), "click", "1", "mousemove",
                               std::to_string(c.x - 120), std::to_string(c.y + 80)}));
        run.join();
        EXPECT_TRUE(std::filesystem::exists(shot));
    }
}

// Crush and Filter both play every step: their order is heard. The musician drags the
// Filter's label above the Crush's.
TEST_F(GridInX, AnOrderDragChangesTheSoundAndUndoBringsItBack)
{
    KvContentFolder folder; // no default preset: an empty pattern
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtPatternEngine& engine = *core.patternEngine;
    const int crush = 7, filter = 8;
    {
        KvStateWriteGuard guard(core.handOver);
        engine.loopStart[0] = 0;
        engine.loopEnd[0] = 8;
        for (int lane : {crush, filter})
        {
            PtZone* z = engine.rows[0][lane].findOrCreateZone(0);
            z->end = 7;
            for (int k = 0; k < PtZone::parameterSlots; ++k)
                z->params[k].value = 0.8f;
        }
    }
    in.host->run(200);
    int crushRow = 0, filterRow = 0;
    for (int r = 0; r < 14; ++r)
    {
        if (engine.order[r] == crush) crushRow = r;
        if (engine.order[r] == filter) filterRow = r;
    }
    ASSERT_LT(crushRow, filterRow);
    const std::vector<uint8_t> before = hostStateOf(core);
    const std::vector<char> renderBefore = renderHostState(before, "order-before");

    const int x = 120;
    const int fromY = kGridTop + 95 + 56 * filterRow + 28;
    const int toY = kGridTop + 95 + 56 * crushRow + 4; // the gap above the Crush row
    ASSERT_TRUE(
        kvXdotool({"mousemove", std::to_string(x), std::to_string(fromY), "mousedown", "1"}));
    in.host->run(60);
    for (int y = fromY; y >= toY; y -= 12)
    {
        ASSERT_TRUE(kvXdotool({"mousemove", std::to_string(x), std::to_string(y)}));
        in.host->run(15);
    }
    ASSERT_TRUE(kvXdotool({"mousemove", std::to_string(x), std::to_string(toY), "mouseup", "1"}));
    in.host->run(200);
    EXPECT_EQ(engine.order[crushRow], filter) << "the Filter now plays before the Crush";
    EXPECT_EQ(engine.order[crushRow + 1], crush);
    EXPECT_EQ(core.undoStack.count(), 1u);
    in.host->screenshot(kvArtefactPath("grid-order-dragged.png"));
    const std::vector<char> renderAfter = renderHostState(hostStateOf(core), "order-after");
    EXPECT_FALSE(renderAfter == renderBefore) << "the order is not heard";

    // The header's undo button, then its redo button, clicked.
    ASSERT_TRUE(kvXdotool({"mousemove", "1682", "48", "sleep", "0.05", "click", "1"}));
    in.host->run(200);
    EXPECT_EQ(engine.order[crushRow], crush);
    EXPECT_TRUE(renderHostState(hostStateOf(core), "order-undone") == renderBefore)
        << "the render after undo differs";
    ASSERT_TRUE(kvXdotool({"mousemove", "1746", "48", "sleep", "0.05", "click", "1"}));
    in.host->run(200);
    EXPECT_EQ(engine.order[crushRow], filter);
    EXPECT_TRUE(renderHostState(hostStateOf(core), "order-redone") == renderAfter)
        << "the render after redo differs";
    in.host->remove();
}

namespace
{
/// Deterministic noise, as loud as a mix.
KvStereoAudio noiseInput(double seconds, double rate = 48000.0)
{
    KvStereoAudio in;
    in.sampleRate = rate;
    const size_t n = size_t(seconds * rate);
    in.left.resize(n);
    in.right.resize(n);
    uint32_t x = 12345;
    for (size_t i = 0; i < n; ++i)
    {
        x = x * 1664525u + 1013904223u;
        in.left[i] = float(int32_t(x >> 8) % 16384) / 40000.0f;
        x = x * 1664525u + 1013904223u;
        in.right[i] = float(int32_t(x >> 8) % 16384) / 40000.0f;
    }
    return in;
}

/// The state rendered by pthost through the bundle from the input file.
KvStereoAudio renderFromInput(const std::vector<uint8_t>& state, const std::string& input,
                              const std::string& name)
{
    const std::string statePath = writeFile(name + ".state", state);
    const std::string out = testing::TempDir() + name + ".wav";
    EXPECT_TRUE(
        kvRun(pthost("--in " + input + " --rate 48000 --state " + statePath + " --out " + out)));
    KvStereoAudio audio;
    std::string error;
    EXPECT_TRUE(readAudioFile(out, audio, error)) << error;
    return audio;
}

/// Frames in [from, to) where the two differ.
size_t differing(const KvStereoAudio& a, const KvStereoAudio& b, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t i = from; i < to && i < a.frames() && i < b.frames(); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i]) ++n;
    return n;
}
} // namespace

// From an empty pattern with the transport running, the musician presses on step 4 of
// the Ring lane and drags to step 7: one zone 4..7 is saved and heard there, and only
// there; the undo step gives the empty state and the dry sound back.
TEST_F(GridInX, AZoneDrawnWithTheMouseIsSavedHeardAndUndone)
{
    KvContentFolder folder; // no default preset: an empty pattern
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtPatternEngine& engine = *core.patternEngine;
    ASSERT_TRUE(in.plugin->setup(48000.0, 256));
    ASSERT_TRUE(in.plugin->setActive(true));
    in.plugin->transport.playing = true;
    std::vector<float> l(256), r(256);
    float* outs[2] = {l.data(), r.data()};
    // The host's loop with the transport running: blocks between the UI's turns.
    auto play = [&](int ms)
    {
        for (int t = 0; t < ms; t += 10)
        {
            in.host->run(5);
            for (int b = 0; b < 2; ++b)
                in.plugin->process(nullptr, outs, 256);
        }
    };
    play(200);
    const std::vector<uint8_t> empty = hostStateOf(core);
    const int ring = 3;
    ASSERT_FALSE(PtPatternEngine::isTailLane(ring));
    int row = 0;
    while (engine.order[row] != ring)
        ++row;
    const int y = kGridTop + 95 + 56 * row + 28;
    auto stepX = [](int s) { return std::to_string(307 + 52 * s + 26); };

    ASSERT_TRUE(kvXdotool({"mousemove", stepX(4), std::to_string(y), "mousedown", "1"}));
    play(60);
    for (int s = 5; s <= 7; ++s)
    {
        ASSERT_TRUE(kvXdotool({"mousemove", stepX(s), std::to_string(y)}));
        play(40);
    }
    ASSERT_TRUE(kvXdotool({"mouseup", "1"}));
    play(200);
    in.host->screenshot(kvArtefactPath("grid-zone-drawn.png"));

    int zones = 0;
    for (int lane = 0; lane < 14; ++lane)
        for (const PtZone& z : engine.rows[0][lane].zones)
            if (z.isUsed())
            {
                ++zones;
                EXPECT_EQ(lane, ring);
                EXPECT_EQ(z.start.load(), 4u);
                EXPECT_EQ(z.end.load(), 7u);
            }
    EXPECT_EQ(zones, 1);
    EXPECT_EQ(core.undoStack.count(), 1u);
    EXPECT_EQ(core.editContext->selectedLane, ring) << "the drawn zone's lane is selected";
    const std::vector<uint8_t> drawn = hostStateOf(core);

    // One loop (8 steps) and half of the next.
    const int rate = std::clamp(int(engine.rateIndex[0]), 0, PtPatternEngine::rateCount - 1);
    const size_t step = size_t(48000.0 * 0.5 / PtPatternEngine::stepRates[rate]);
    const KvStereoAudio input = noiseInput(double(12 * step) / 48000.0);
    const std::string inputPath = testing::TempDir() + "grid-zone-in.wav";
    std::string error;
    ASSERT_TRUE(writeAudioFile(inputPath, input, error)) << error;
    const KvStereoAudio wet = renderFromInput(drawn, inputPath, "grid-zone-drawn");
    const size_t fade = 48000 / 10; // the zone end's de-click fade, generously
    EXPECT_EQ(differing(wet, input, 0, 4 * step), 0u) << "heard before step 4";
    EXPECT_GT(differing(wet, input, 4 * step, 8 * step), 3 * step) << "not heard in steps 4..7";
    EXPECT_EQ(differing(wet, input, 8 * step + fade, 12 * step), 0u) << "heard after step 7";

    ASSERT_TRUE(kvXdotool({"mousemove", "1682", "48", "sleep", "0.05", "click", "1"})); // undo
    play(200);
    in.host->screenshot(kvArtefactPath("grid-zone-undone.png"));
    EXPECT_TRUE(hostStateOf(core) == empty) << "the state after undo is not the empty one";
    const KvStereoAudio dry = renderFromInput(hostStateOf(core), inputPath, "grid-zone-undone");
    EXPECT_EQ(differing(dry, input, 0, input.frames()), 0u) << "the render after undo is not dry";
    EXPECT_EQ(dry.frames(), input.frames());
    ASSERT_TRUE(kvXdotool({"mousemove", "1746", "48", "sleep", "0.05", "click", "1"})); // redo
    play(200);
    EXPECT_TRUE(hostStateOf(core) == drawn) << "the state after redo is not the drawn one";
    const KvStereoAudio redone = renderFromInput(hostStateOf(core), inputPath, "grid-zone-redone");
    EXPECT_TRUE(redone.left == wet.left && redone.right == wet.right)
        << "the render after redo differs";
    in.plugin->setActive(false);
    in.host->remove();
}
