// The step-curve editor of the built bundle in a real X server without a window manager:
// a musician draws lines into a Stepsequencer zone with real pointer and key events
// (Shift for a line, Shift and Alt for a flat one) while pthost runs, and the state pthost
// saves afterwards holds the steps drawn.
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"

#include "support/KvFakeHost.h"
#include "support/KvGuiHarness.h"
#include "support/KvOfflineRender.h"
#include "support/KvTempHome.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr int kLevel = 13;

/// The editor point over step at value v (pthost's window at the screen's origin, zoom 1).
std::string x(int step)
{
    return std::to_string(307 + 52 * step + 26);
}
std::string y(float v)
{
    return std::to_string(992 + int((1.0f - v) * 188.0f + 0.5f));
}
} // namespace

TEST(CurveEditorInX, LinesDrawnWithShiftAndAltReachTheSavedState)
{
    KvXvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(error)) << error;
    ASSERT_TRUE(kvXdotool({"version"})) << "xdotool is missing (tools/install-deps.sh)";
    const std::string dir = testing::TempDir();
    const std::string state = dir + "curve-in-x.state", saved = dir + "curve-in-x-saved.state";
    ASSERT_TRUE(kvRun(kvBinary("tools/ptdemo") +
                      " --zone Level:0-7 --modulate Level:0=2 --select Level:0 " + state));
    std::thread user(
        []
        {
            // The keys go through the server (no window named), so that the pointer's
            // moves carry their modifiers as a user's do. The wait lets the view attach
            // on a loaded machine.
            kvXdotool({"search", "--sync", "--name", "pthost", "sleep", "3"});
            // A line from step 2 at 0.2 to step 6 at 0.6.
            kvXdotool({"mousemove", x(2),        y(0.2f), "mousedown", "1",     "keydown",
                       "shift",     "mousemove", x(4),    y(0.4f),     "sleep", "0.1",
                       "mousemove", x(6),        y(0.6f), "sleep",     "0.1",   "mouseup",
                       "1",         "keyup",     "shift", "sleep",     "0.2"});
            // A flat line from step 7 back to step 5 at the pointer's last height.
            kvXdotool({"mousemove", x(7),    y(0.9f),     "mousedown", "1",
                       "keydown",   "shift", "keydown",   "alt",       "mousemove",
                       x(5),        y(0.3f), "sleep",     "0.1",       "mouseup",
                       "1",         "keyup", "alt",       "keyup",     "shift",
                       "sleep",     "0.3",   "mousemove", "20",        "20"});
        });
    const bool ran = kvRun(kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") +
                           " --state " + state + " --generate noise:1 --rate 48000 --stopped" +
                           " --out " + dir + "curve-in-x.wav --editor 8 --screenshot " +
                           kvArtefactPath("curve-editor-in-x.png") + " --save-state " + saved);
    user.join();
    ASSERT_TRUE(ran);

    std::ifstream in(saved, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    ASSERT_GT(bytes.size(), 10u);
    KvTempHome home;
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    // The host state: the core's chunk, an int16 and the bypass as a double.
    ASSERT_EQ(client.setChunk(bytes.data(), int32_t(bytes.size() - 10), false), 1);
    PtPatternEngine* engine = client.getPatternEngine();
    const PtZone* zone = engine->rows[engine->currentPattern][kLevel].findZone(0);
    ASSERT_NE(zone, nullptr);
    const float expected[8] = {-1, -1, 0.2f, 0.3f, 0.4f, 0.3f, 0.3f, 0.3f};
    for (int s = 2; s < 8; ++s)
        EXPECT_NEAR(zone->params[0].steps[s], expected[s], 0.01f) << "step " << s;
}
