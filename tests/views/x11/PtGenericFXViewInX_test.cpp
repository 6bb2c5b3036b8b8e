// A musician at the effect panel of the editor a DAW shows (the plug-in linked in, its
// view attached by our test host in Xvfb, real input from xdotool): the zone's dry/wet
// dragged down to nothing gives the dry input back in the rendered state; five wheel
// steps on a knob are one undo entry and one host gesture; two undo steps give back the
// state and its sound; an effect preset saved and loaded again through the panel's
// buttons gives the zone's values back. Screenshots of each lane and of the opened menus
// are kept for people to look at.
#include "core/client/KvEditorFactory.h"
#include "core/client/KvUniClient.h"
#include "core/edit/KvUndoStep.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvOptionMenu.h"
#include "gui/base/CBitmap.h"
#include "gui/base/COffscreenContext.h"
#include "platform/KvFileDialog.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "views/KvUniClientEditor.h"
#include "views/PtButton.h"
#include "views/PtGenericFXView.h"
#include "views/PtKnob.h"

#include "support/KvContentFolder.h"
#include "support/KvEditorInstancesInX.h"
#include "support/KvGuiHarness.h"
#include "support/KvHostStateRender.h"
#include "support/KvOfflineRender.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvRecordingFileDialog.h"
#include "support/KvTrackedEditor.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace
{
struct PanelTag;
using PanelEditor = KvTrackedEditor<PanelTag>;

class EffectPanelInX : public KvEditorInstancesInX<PanelEditor>
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start(PanelEditor::make));
        KvFileDialog::install(&dialog);
    }
    void TearDown() override
    {
        KvFileDialog::install(nullptr);
        KvEditorInstancesInX<PanelEditor>::TearDown();
    }
    KvRecordingFileDialog dialog;
};

std::string centreX(KvControl* c)
{
    const CRect r = c->getViewSize();
    return std::to_string((r.left + r.right) / 2);
}
std::string centreY(KvControl* c)
{
    const CRect r = c->getViewSize();
    return std::to_string((r.top + r.bottom) / 2);
}

std::vector<float> renderState(KvTestHost& plugin, const std::string& name)
{
    const KvStereoAudio audio = kvRenderHostState(plugin, name, "--generate noise");
    std::vector<float> samples = audio.left;
    samples.insert(samples.end(), audio.right.begin(), audio.right.end());
    return samples;
}

void selectZone(KvUniClient& core, int lane, PtZone* zone)
{
    // As the grid does when the zone is clicked.
    PtGuiHelper& c = *core.editContext;
    PtSelectionSnapshot s;
    s.pattern = core.getPatternEngine()->currentPattern;
    s.lane = lane;
    s.zone = PtGuiHelper::refOf(core.getPatternEngine()->rows[s.pattern][lane], zone);
    c.applySelection(s);
    c.inform(PtGuiHelper::SelectionChanged);
}
} // namespace

TEST_F(EffectPanelInX, DryWetToNothingWheelStepsUndoAndAPresetRoundTrip)
{
    KvContentFolder folder;
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtPatternEngine& engine = *core.getPatternEngine();
    PtGenericFXView* panel = in.editor->effectView;
    ASSERT_NE(panel, nullptr);
    // Ring sounds and has a lane mixer; its zone covers the loop, law "Mix Linear".
    const int lane = 3;
    PtZone* zone = engine.rows[engine.currentPattern][lane].findOrCreateZone(0);
    zone->end = 31;
    zone->options[7] = 0;
    zone->params[7].value = 1.0f;
    zone->params[0].value = 0.6f;
    engine.laneOn[lane] = 1.0f;
    selectZone(core, lane, zone);
    in.host->run(100);
    const std::vector<uint32_t> before = kvstate::writeWords(core, true, false);
    const std::vector<float> wet = renderState(*in.plugin, "fx-wet");
    engine.laneOn[lane] = 0.0f;
    const std::vector<float> dry = renderState(*in.plugin, "fx-dry");
    engine.laneOn[lane] = 1.0f;
    ASSERT_GT(dry.size(), 10000u);
    ASSERT_EQ(wet.size(), dry.size());
    EXPECT_NE(wet, dry) << "the lane does not sound";
    in.host->screenshot(kvArtefactPath("effect-panel-x-ring.png"));

    // The dry/wet knob dragged down to nothing.
    const auto& rec = in.plugin->record();
    const int begins = rec.beginEdits, ends = rec.endEdits;
    PtKnob* mix = panel->knob(7);
    const int y = std::stoi(centreY(mix));
    ASSERT_TRUE(kvXdotool({"mousemove", centreX(mix), centreY(mix), "mousedown", "1"}));
    in.host->run(60);
    for (int dy = 20; dy <= 1599 - y; dy += 20)
    {
        ASSERT_TRUE(kvXdotool({"mousemove", centreX(mix), std::to_string(y + dy)}));
        in.host->run(15);
    }
    ASSERT_TRUE(kvXdotool({"mousemove", centreX(mix), "1599", "mouseup", "1"}));
    in.host->run(100);
    EXPECT_EQ(zone->params[7].value, 0.0f);
    EXPECT_EQ(rec.beginEdits, begins + 1);
    EXPECT_EQ(rec.endEdits, ends + 1);
    EXPECT_EQ(core.undoStack.count(), 1u);
    const std::vector<float> dragged = renderState(*in.plugin, "fx-dragged");
    EXPECT_TRUE(dragged == dry) << "dry/wet at nothing is not the dry signal";
    in.host->screenshot(kvArtefactPath("effect-panel-x-drywet-zero.png"));

    // Five wheel steps on the first knob: one entry, one gesture ended after the hold.
    PtKnob* first = panel->knob(0);
    ASSERT_TRUE(kvXdotool({"mousemove", centreX(first), centreY(first)}));
    in.host->run(60);
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(kvXdotool({"click", "4"}));
        in.host->run(40);
    }
    EXPECT_EQ(core.undoStack.count(), 2u);
    EXPECT_NEAR(zone->params[0].value, 0.6f + 5 * 0.0175f, 1e-4f);
    EXPECT_EQ(rec.beginEdits, begins + 2);
    in.host->run(800);
    EXPECT_EQ(rec.endEdits, ends + 2);
    const int h = core.editContext->hostParameterIndex(lane, 0);
    EXPECT_EQ(core.parameterState[h], 2);

    // Two clicks on the header's undo button: the state and the sound from before; two on
    // redo: the edited sound; and back again.
    const std::vector<float> editedRender = renderState(*in.plugin, "fx-edited");
    auto clickTwice = [&](const char* x)
    {
        for (int i = 0; i < 2; ++i)
        {
            ASSERT_TRUE(kvXdotool({"mousemove", x, "48", "sleep", "0.05", "click", "1"}));
            in.host->run(100);
        }
    };
    clickTwice("1682");
    EXPECT_TRUE(kvstate::writeWords(core, true, false) == before);
    EXPECT_TRUE(renderState(*in.plugin, "fx-undone") == wet) << "the render after undo differs";
    clickTwice("1746");
    EXPECT_TRUE(renderState(*in.plugin, "fx-redone") == editedRender)
        << "the render after redo differs";
    clickTwice("1682");
    EXPECT_TRUE(kvstate::writeWords(core, true, false) == before);

    // An effect preset saved through the panel and loaded back with "next".
    dialog.answer = core.presets->effectPresetFolder(lane) + "Bright.kves";
    PtButton* save = panel->button(kTagFxSavePreset);
    ASSERT_TRUE(kvXdotool({"mousemove", centreX(save), centreY(save), "click", "1"}));
    in.host->run(100);
    EXPECT_EQ(panel->currentPresetName(), "Bright");
    ASSERT_TRUE(std::filesystem::exists(dialog.answer));
    float saved[8];
    for (int k = 0; k < 8; ++k)
        saved[k] = zone->params[k].value;
    zone->params[0].value = 0.05f;
    zone->params[2].value = 0.95f;
    selectZone(core, lane, zone); // the caption is "Load Preset" again
    PtButton* next = panel->button(kTagFxNextPreset);
    ASSERT_TRUE(kvXdotool({"mousemove", centreX(next), centreY(next), "click", "1"}));
    in.host->run(150);
    EXPECT_EQ(panel->currentPresetName(), "Bright");
    for (int k = 0; k < 8; ++k)
        EXPECT_FLOAT_EQ(zone->params[k].value, saved[k]) << k;
    in.host->remove();
}

TEST_F(EffectPanelInX, PresetMenuAndLearnMenuOpenOnRealClicks)
{
    KvContentFolder folder;
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtGenericFXView* panel = in.editor->effectView;
    const int lane = 11;
    const std::string dir = core.presets->effectPresetFolder(lane);
    ASSERT_EQ(dir.rfind(folder.content, 0), 0u);
    for (const char* name : {"Dotted", "Long Tail", "Slap"})
        folder.write(dir.substr(folder.content.size()) + name + ".kves", {1, 2, 3});
    selectZone(core, lane, nullptr);
    in.host->run(100);
    KvOptionMenu* menu = panel->presetMenuControl();
    ASSERT_TRUE(kvXdotool({"mousemove", centreX(menu), centreY(menu), "click", "1"}));
    in.host->run(200);
    EXPECT_TRUE(menu->isPopupOpen());
    EXPECT_EQ(menu->getEntryCount(), 3);
    in.host->screenshot(kvArtefactPath("effect-panel-x-preset-menu.png"));
    ASSERT_TRUE(kvXdotool({"key", "Escape"}));
    menu->closePopup();
    in.host->run(100);

    PtKnob* knob = panel->knob(2);
    ASSERT_TRUE(kvXdotool({"mousemove", centreX(knob), centreY(knob), "click", "3"}));
    in.host->run(200);
    EXPECT_TRUE(panel->learnMenu(2)->isPopupOpen());
    in.host->screenshot(kvArtefactPath("effect-panel-x-learn-menu.png"));
    panel->learnMenu(2)->closePopup();
    in.host->remove();
}

TEST_F(EffectPanelInX, PthostShowsThePanelOfTheLaneEachStateSelects)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtPatternEngine& engine = *core.getPatternEngine();
    // One state per lane: a zone of that lane selected, its values spread out.
    COffscreenContext sheet(2048, 14 * 260, kBlackCColor);
    const std::string dir = testing::TempDir();
    for (int lane = 0; lane < 14; ++lane)
    {
        SCOPED_TRACE(lane);
        PtZone* z = engine.rows[engine.currentPattern][lane].findOrCreateZone(2 * lane);
        z->end = uint64_t(2 * lane + 1);
        for (int k = 0; k < 8; ++k)
            z->params[k].value = 0.1f + 0.11f * float(k);
        engine.laneOn[lane] = 1.0f;
        selectZone(core, lane, z);
        core.editContext->laneSubParameter[lane] = lane % 7;
        std::vector<uint8_t> state;
        ASSERT_TRUE(in.plugin->getState(state));
        const std::string statePath = dir + "lane" + std::to_string(lane) + ".state";
        const std::string shot =
            kvArtefactPath("effect-panel-pthost-lane-" + std::to_string(lane) + ".png");
        std::ofstream(statePath, std::ios::binary)
            .write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
        std::filesystem::remove(shot);
        ASSERT_TRUE(kvRun(kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") +
                          " --generate noise --state " + statePath + " --out " + dir +
                          "lane.wav --editor 3 --screenshot " + shot));
        std::ifstream file(shot, std::ios::binary);
        std::vector<unsigned char> png((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
        ASSERT_FALSE(png.empty());
        CBitmap image(png.data(), png.size());
        ASSERT_TRUE(image.isLoaded());
        ASSERT_EQ(image.getWidth(), 2048);
        ASSERT_EQ(image.getHeight(), 1440);
        image.draw(&sheet, CRect(0, lane * 260, 2048, lane * 260 + 260), CPoint(0, 1180));
        // The left edge of the panel carries the lane's colour.
        int32_t stride = 0;
        const uint8_t* px = image.lockPixels(stride);
        const uint8_t* edge = px + (1180 + 140) * stride + 8 * 4;
        const PtColour c = core.editContext->laneColour(lane);
        EXPECT_NEAR(edge[2], c.r, 2);
        EXPECT_NEAR(edge[1], c.g, 2);
        EXPECT_NEAR(edge[0], c.b, 2);
        image.unlockPixels();
    }
    EXPECT_TRUE(sheet.writePng(kvArtefactPath("effect-panel-pthost-lanes.png")));
    in.host->remove();
}

TEST_F(EffectPanelInX, PthostEditorOpensThePresetAndLearnMenusOnRealClicks)
{
    KvContentFolder folder;
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtGenericFXView* panel = in.editor->effectView;
    const int lane = 11;
    const std::string presets = core.presets->effectPresetFolder(lane);
    ASSERT_EQ(presets.rfind(folder.content, 0), 0u);
    for (const char* name : {"Dotted", "Long Tail", "Slap"})
        folder.write(presets.substr(folder.content.size()) + name + ".kves", {1, 2, 3});
    PtZone* z = core.getPatternEngine()->rows[0][lane].findOrCreateZone(0);
    z->end = 7;
    selectZone(core, lane, z);
    std::vector<uint8_t> state;
    ASSERT_TRUE(in.plugin->getState(state));
    const std::string dir = testing::TempDir();
    const std::string statePath = dir + "delay.state";
    std::ofstream(statePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
    // The same places in pthost's window as in ours: the base image at scale 1.
    const CRect presetMenu = panel->presetMenuControl()->getViewSize();
    const CRect knob = panel->knob(2)->getViewSize();
    in.host->remove();

    struct Case
    {
        const char* name;
        int x, y, button;
        CRect popup; // where the opened menu shows
    };
    const Case cases[] = {
        {"none", 0, 0, 0, CRect()},
        {"preset-menu", (presetMenu.left + presetMenu.right) / 2,
         (presetMenu.top + presetMenu.bottom) / 2, 1,
         CRect(presetMenu.left + 336, presetMenu.top, presetMenu.left + 336 + 120,
               presetMenu.top + 100)},
        {"learn-menu", (knob.left + knob.right) / 2, (knob.top + knob.bottom) / 2, 3,
         CRect((knob.left + knob.right) / 2 + 4, (knob.top + knob.bottom) / 2 + 4,
               (knob.left + knob.right) / 2 + 100, (knob.top + knob.bottom) / 2 + 50)},
    };
    std::vector<uint32_t> rest;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string shot =
            kvArtefactPath(std::string("effect-panel-pthost-") + c.name + ".png");
        std::filesystem::remove(shot);
        std::thread user;
        // The click waits for pthost's window, named once the view is attached, then for
        // the view's first frames: a fixed delay from the start missed the window on a
        // loaded machine under the sanitizers, and 2 s for the first frames once missed the
        // learn menu there too (3 s, as the other pthost click tests wait).
        if (c.button)
            user = std::thread(
                [&c]
                {
                    kvXdotool({"search", "--sync", "--onlyvisible", "--name", "pthost", "sleep",
                               "3", "mousemove", std::to_string(c.x), std::to_string(c.y), "click",
                               std::to_string(c.button)});
                });
        EXPECT_TRUE(kvRun(kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") +
                          " --generate noise --state " + statePath + " --out " + dir +
                          "menus.wav --editor 10 --screenshot " + shot));
        if (user.joinable()) user.join();
        std::ifstream file(shot, std::ios::binary);
        std::vector<unsigned char> png((std::istreambuf_iterator<char>(file)),
                                       std::istreambuf_iterator<char>());
        CBitmap image(png.data(), png.size());
        ASSERT_TRUE(image.isLoaded());
        ASSERT_EQ(image.getWidth(), 2048);
        int32_t stride = 0;
        const uint8_t* px = image.lockPixels(stride);
        std::vector<uint32_t> pixels(size_t(2048) * 1440);
        for (int y = 0; y < 1440; ++y)
            std::memcpy(pixels.data() + size_t(y) * 2048, px + y * stride, 2048 * 4);
        image.unlockPixels();
        if (!c.button)
        {
            rest = pixels;
            continue;
        }
        // The opened menu changed the pixels where it shows.
        int changed = 0;
        for (int y = c.popup.top; y < c.popup.bottom; ++y)
            for (int x = c.popup.left; x < c.popup.right; ++x)
                changed +=
                    pixels[size_t(y) * 2048 + size_t(x)] != rest[size_t(y) * 2048 + size_t(x)];
        EXPECT_GT(changed, c.popup.width() * c.popup.height() / 4);
    }
}
