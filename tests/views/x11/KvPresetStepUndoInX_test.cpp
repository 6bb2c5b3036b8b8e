// A musician steps to the next preset with the right arrow in the editor a DAW shows
// (the plug-in linked in, its view attached by our test host in Xvfb, the key sent by
// xdotool), then presses undo: the previous preset is back, in the state, the program
// number and the sound the bundle renders.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvUndoStep.h"
#include "core/sequencer/PtPatternEngine.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "views/KvUniClientEditor.h"

#include "support/KvContentFolder.h"
#include "support/KvEditorInstancesInX.h"
#include "support/KvGuiHarness.h"
#include "support/KvHostStateRender.h"
#include "support/KvOfflineRender.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvTrackedEditor.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
struct StepTag;
using StepEditor = KvTrackedEditor<StepTag>;

class PresetStepUndoInX : public KvEditorInstancesInX<StepEditor>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(StepEditor::make)); }
};

/// The plug-in's host state rendered by pthost through the built bundle: its samples.
std::vector<char> renderState(KvTestHost& plugin, const std::string& name)
{
    return kvSampleBytes(kvRenderHostState(plugin, name, "--generate noise"));
}
} // namespace

TEST_F(PresetStepUndoInX, RightArrowThenUndoBringsThePreviousPresetBack)
{
    KvContentFolder folder;
    for (int i = 0; i < 3; ++i)
        folder.writePreset("Presets/Bank/p" + std::to_string(i) + ".kvpt", 0.2f * float(i + 1));
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    core.setProgram(0);
    in.host->run(200);
    ASSERT_EQ(core.getProgram(), 0);
    const std::vector<uint32_t> before = kvstate::writeWords(core, true, false);
    const std::vector<char> renderBefore = renderState(*in.plugin, "step-before");
    ASSERT_GT(renderBefore.size(), 1000u);

    ASSERT_TRUE(kvXdotool({"mousemove", "600", "600", "key", "Right"}));
    in.host->run(300);
    EXPECT_EQ(core.getProgram(), 1);
    EXPECT_NE(kvstate::writeWords(core, true, false), before);
    EXPECT_EQ(core.undoStack.count(), 1u);
    in.host->screenshot(kvArtefactPath("preset-step-next.png"));

    kvUndoStep(core); // the header's undo button
    in.host->run(200);
    EXPECT_EQ(core.getProgram(), 0);
    EXPECT_TRUE(kvstate::writeWords(core, true, false) == before);
    const std::vector<char> renderAfter = renderState(*in.plugin, "step-undone");
    EXPECT_TRUE(renderAfter == renderBefore) << "the render after undo differs";
    in.host->screenshot(kvArtefactPath("preset-step-undone.png"));

    kvRedoStep(core);
    in.host->run(100);
    EXPECT_EQ(core.getProgram(), 1);
    in.host->remove();
}
