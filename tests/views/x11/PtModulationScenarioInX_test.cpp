// A musician shapes the Level lane's "Volume" in the editor a DAW shows (the plug-in
// linked in, its view attached by our test host in Xvfb, real pointer input from
// xdotool): draws a zone over the first eight steps in the step-curve editor, picks "LFO Square" in
// the type chooser and raises "Amt". The bundle's render of the saved state switches the
// level at the LFO's rate; three undo steps give back the empty state and the dry sound.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvUndoStep.h"
#include "core/edit/PtGuiHelper.h"
#include "core/sequencer/PtPatternEngine.h"
#include "tools/KvAudioFile.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "views/KvUniClientEditor.h"
#include "views/PtButton.h"
#include "views/PtKnob.h"
#include "views/PtModulationView.h"
#include "views/PtValueDisplay.h"

#include "support/KvContentFolder.h"
#include "support/KvEditorInstancesInX.h"
#include "support/KvGuiHarness.h"
#include "support/KvHostStateRender.h"
#include "support/KvOfflineRender.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvTrackedEditor.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace
{
constexpr int kLevel = 13;

struct ScenarioTag;
using ScenarioEditor = KvTrackedEditor<ScenarioTag>;

class ModulationScenarioInX : public KvEditorInstancesInX<ScenarioEditor>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(ScenarioEditor::make)); }
};

std::string text(int v)
{
    return std::to_string(v);
}

/// The plug-in's host state rendered by pthost through the built bundle from input.
KvStereoAudio renderState(KvTestHost& plugin, const std::string& name, const std::string& input)
{
    return kvRenderHostState(plugin, name, "--in " + input + " --rate 48000 --tempo 120");
}

/// Output over input where the input is loud enough, rounded to 0.01: how often each
/// gain occurs over [from, to).
std::map<int, int> gains(const KvStereoAudio& in, const KvStereoAudio& out, size_t from, size_t to)
{
    std::map<int, int> histogram;
    for (size_t i = from; i < to && i < out.left.size(); ++i)
        if (std::fabs(in.left[i]) > 0.05f)
            ++histogram[int(std::lround(out.left[i] / in.left[i] * 100.0f))];
    return histogram;
}
} // namespace

TEST_F(ModulationScenarioInX, ALevelLfoDrawnChosenAndRaisedThenUndoneThreeTimes)
{
    KvContentFolder folder; // no default preset
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtPatternEngine& engine = *core.getPatternEngine();
    PtGuiHelper& context = *core.editContext;

    // The empty pattern with the Level lane on and selected ("Volume" at half: the
    // square wave adds the amount on top of it, up to full volume).
    engine.laneOn[kLevel] = 1.0f;
    engine.rows[engine.currentPattern][kLevel].zones[PtEffectRow::defaultSlot].params[0].value =
        0.5f;
    PtSelectionSnapshot selection;
    selection.lane = kLevel;
    context.applySelection(selection);
    in.host->run(200);
    const std::vector<uint32_t> empty = kvstate::writeWords(core, true, false);

    // Noise from a fixed seed, two seconds: the zone's eight steps and silence after.
    KvStereoAudio input;
    uint32_t seed = 777;
    for (int i = 0; i < 96000; ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        input.left.push_back(float(int32_t(seed)) * 2.3e-10f);
        input.right.push_back(input.left.back());
    }
    const std::string inputPath = testing::TempDir() + "scenario-in.wav";
    std::string error;
    ASSERT_TRUE(writeAudioFile(inputPath, input, error)) << error;
    const KvStereoAudio dry = renderState(*in.plugin, "scenario-empty", inputPath);
    ASSERT_EQ(dry.left.size(), input.left.size());

    PtModulationView* panel = in.editor->modulationView;
    ASSERT_NE(panel, nullptr);
    const CRect curve(panel->getViewSize().left + 307, 992, panel->getViewSize().left + 1971, 1180);

    // 1. Press on the first step of the step-curve editor and drag over eight steps.
    const int y = (curve.top + curve.bottom) / 2;
    std::vector<std::string> drag = {"mousemove", text(curve.left + 20), text(y), "mousedown", "1"};
    for (int s = 1; s < 8; ++s)
        drag.insert(drag.end(), {"mousemove", text(curve.left + 52 * s + 20), text(y)});
    drag.insert(drag.end(), {"mouseup", "1"});
    ASSERT_TRUE(kvXdotool(drag));
    in.host->run(300);
    PtZone* zone = engine.rows[engine.currentPattern][kLevel].findZone(0);
    ASSERT_NE(zone, nullptr) << "no zone drawn";
    EXPECT_EQ(zone->start.load(), 0u);
    EXPECT_EQ(zone->end.load(), 7u);
    EXPECT_EQ(core.undoStack.getPosition(), 1u);

    // 2. The type button, then "LFO Square" in the chooser (opened at (300, 500)).
    const CRect button = panel->typeButton()->getViewSize();
    ASSERT_TRUE(kvXdotool({"mousemove", text((button.left + button.right) / 2),
                           text((button.top + button.bottom) / 2), "click", "1"}));
    in.host->run(300);
    ASSERT_TRUE(kvXdotool({"mousemove", "500", text(500 + 16 + 80 * 7 + 40), "click", "1"}));
    in.host->run(300);
    EXPECT_EQ(zone->params[0].type.load(), uint8_t(ModulationType::LfoSquare));
    EXPECT_EQ(core.undoStack.getPosition(), 2u);
    EXPECT_EQ(panel->valueDisplay(0)->caption, "Amt");

    // 3. Raise "Amt" by dragging its knob upward.
    const float amountBefore = zone->params[0].amount;
    const CRect knob = panel->knob(0)->getViewSize();
    const int kx = (knob.left + knob.right) / 2, ky = knob.top + 30;
    std::vector<std::string> raise = {"mousemove", text(kx), text(ky), "mousedown", "1"};
    for (int dy = 10; dy <= 120; dy += 10)
        raise.insert(raise.end(), {"mousemove", text(kx), text(ky - dy)});
    raise.insert(raise.end(), {"mouseup", "1"});
    ASSERT_TRUE(kvXdotool(raise));
    in.host->run(300);
    EXPECT_GT(zone->params[0].amount.load(), amountBefore);
    EXPECT_EQ(core.undoStack.getPosition(), 3u);
    in.host->screenshot(kvArtefactPath("modulation-scenario-lfo.png"));

    // The render: inside the zone the level switches between two gains, many times.
    const KvStereoAudio lfo = renderState(*in.plugin, "scenario-lfo", inputPath);
    const std::map<int, int> inside = gains(input, lfo, 2400, 44000);
    std::vector<std::pair<int, int>> byCount(inside.begin(), inside.end());
    std::sort(byCount.begin(), byCount.end(),
              [](const auto& a, const auto& b) { return a.second > b.second; });
    std::string seen;
    for (size_t i = 0; i < byCount.size() && i < 4; ++i)
        seen += text(byCount[i].first) + "%: " + text(byCount[i].second) + " ";
    SCOPED_TRACE("gains " + seen);
    ASSERT_GE(byCount.size(), 2u);
    int total = 0;
    for (const auto& [gain, count] : inside)
        total += count;
    EXPECT_GT(std::abs(byCount[0].first - byCount[1].first), 10) << "two levels apart";
    EXPECT_GT(byCount[0].second + byCount[1].second, total / 2) << "most samples at two levels";
    EXPECT_GT(byCount[1].second, total / 10);

    // Three clicks on the header's undo button: the empty state and the dry sound again;
    // three on redo: the raised LFO again.
    const std::vector<uint32_t> edited = kvstate::writeWords(core, true, false);
    const KvStereoAudio editedRender = renderState(*in.plugin, "scenario-edited", inputPath);
    auto clickThrice = [&](const char* x)
    {
        for (int i = 0; i < 3; ++i)
        {
            ASSERT_TRUE(kvXdotool({"mousemove", x, "48", "sleep", "0.05", "click", "1"}));
            in.host->run(100);
        }
    };
    clickThrice("1682");
    EXPECT_TRUE(kvstate::writeWords(core, true, false) == empty);
    const KvStereoAudio undone = renderState(*in.plugin, "scenario-undone", inputPath);
    EXPECT_TRUE(undone.left == dry.left && undone.right == dry.right);
    clickThrice("1746");
    EXPECT_TRUE(kvstate::writeWords(core, true, false) == edited);
    const KvStereoAudio redone = renderState(*in.plugin, "scenario-redone", inputPath);
    EXPECT_TRUE(redone.left == editedRender.left && redone.right == editedRender.right)
        << "the render after redo differs";
    clickThrice("1682");
    EXPECT_TRUE(dry.left == input.left && dry.right == input.right)
        << "the dry render is the input";
    in.host->screenshot(kvArtefactPath("modulation-scenario-undone.png"));
    in.host->remove();
}
