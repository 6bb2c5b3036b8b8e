// A musician at the header and the preset browser of the editor a DAW shows (the
// plug-in linked in, its view attached by our test host in Xvfb at 100 %, every click
// sent by xdotool): patterns switched, copied and pasted on the pattern keyboard, a
// preset picked in the browser, and each edit taken back with the undo button, checked
// in the sound the bundle renders from the state.
#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvListView.h"
#include "gui/KvOptionMenu.h"
#include "tools/KvAudioFile.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "views/KvPatternControl.h"
#include "views/KvUniClientEditor.h"
#include "views/PtBrowserView.h"
#include "views/PtButton.h"
#include "views/PtHead.h"

#include "support/KvContentFolder.h"
#include "support/KvEditorInstancesInX.h"
#include "support/KvGuiHarness.h"
#include "support/KvHostStateRender.h"
#include "support/KvOfflineRender.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvTrackedEditor.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct HeadTag;
using HeadEditor = KvTrackedEditor<HeadTag>;

class HeadInX : public KvEditorInstancesInX<HeadEditor>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(HeadEditor::make)); }

    /// A real click at a point of the editor (100 %: window pixels are base pixels).
    void click(Instance& in, const CPoint& p, const char* button = "1")
    {
        ASSERT_TRUE(kvXdotool({"mousemove", std::to_string(p.x), std::to_string(p.y), "sleep",
                               "0.05", "click", button}));
        in.host->run(120);
    }
    static CPoint centre(const CRect& r)
    {
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    static CPoint menuRow(KvOptionMenu* menu, int32_t row)
    {
        const CRect r = menu->popupRect;
        return CPoint(r.left + 40,
                      r.top + menu->topPadding + menu->rowHeight() * row + menu->rowHeight() / 2);
    }
};

/// What the bundle renders (a sine in) from the plug-in's host state now.
std::vector<char> renderState(KvTestHost& plugin, const std::string& name)
{
    return kvSampleBytes(kvRenderHostState(plugin, name, "--generate sine:2"));
}

/// The same for a preset file, as pthost --preset loads it.
std::vector<char> renderPreset(const std::string& preset, const std::string& name)
{
    const std::string out = testing::TempDir() + name + ".wav";
    EXPECT_TRUE(kvRun(kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") +
                      " --generate sine:2 --preset \"" + preset + "\" --out " + out));
    KvStereoAudio audio;
    std::string error;
    EXPECT_TRUE(readAudioFile(out, audio, error)) << error;
    return kvSampleBytes(audio);
}

// Ring modulation over the whole loop of a pattern: its sound tells the pattern apart.
void ringPattern(PtPatternEngine& engine, int pattern, float carrier)
{
    PtZone* zone = engine.rows[pattern][3].findOrCreateZone(0);
    ASSERT_NE(zone, nullptr);
    zone->end = 31;
    zone->params[0].value = carrier;
}
} // namespace

TEST_F(HeadInX, KeyboardSwitchesCopiesAndPastesAndUndoBringsThePatternBack)
{
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtPatternEngine& engine = *core.getPatternEngine();
    PtHead* head = in.editor->head;
    KvPatternControl* keys = head->keyboard;
    ringPattern(engine, 2, 0.7f);
    core.editContext->inform(PtGuiHelper::ZoneLayoutChanged, nullptr);
    in.host->run(100);
    auto keyPoint = [&](int32_t k)
    {
        const CRect r = keys->hitRect(k);
        return CPoint((r.left + r.right) / 2, r.bottom - 6);
    };

    const std::vector<char> pattern0 = renderState(*in.plugin, "pattern-0");

    // Key 2: the host hears one gesture on "Pattern", the pattern switches.
    click(in, keyPoint(2));
    const KvTestHost::Record& record = in.plugin->record();
    EXPECT_EQ(record.beginEdits, 1);
    EXPECT_EQ(record.endEdits, 1);
    ASSERT_FALSE(record.edits.empty());
    for (const auto& edit : record.edits)
        EXPECT_EQ(edit.first, 3u);
    EXPECT_EQ(engine.currentPattern.load(), 2);
    const std::vector<char> pattern2 = renderState(*in.plugin, "pattern-2");
    ASSERT_GT(pattern2.size(), 1000u);
    ASSERT_FALSE(pattern2 == pattern0) << "the ringing pattern sounds as the empty one";
    in.host->screenshot(kvArtefactPath("head-x-pattern-2.png"));

    // Right click on key 2, "Copy"; right click on key 5, "Paste".
    const std::vector<uint32_t> beforePaste = kvstate::writeWords(core, false, false);
    click(in, keyPoint(2), "3");
    ASSERT_TRUE(head->patternMenu->isPopupOpen());
    in.host->screenshot(kvArtefactPath("head-x-pattern-menu.png"));
    click(in, menuRow(head->patternMenu, 0));
    click(in, keyPoint(5), "3");
    ASSERT_TRUE(head->patternMenu->isPopupOpen());
    click(in, menuRow(head->patternMenu, 1));
    EXPECT_FALSE(head->patternMenu->isPopupOpen());
    EXPECT_TRUE(keys->patternHasContent(5));

    // Pattern 5 plays as pattern 2 did.
    click(in, keyPoint(5));
    EXPECT_EQ(engine.currentPattern.load(), 5);
    EXPECT_TRUE(renderState(*in.plugin, "pattern-5-pasted") == pattern2)
        << "pattern 5 sounds other than pattern 2";
    click(in, keyPoint(2));

    // The undo button: pattern 5 is empty again, word for word.
    click(in, centre(head->undoButton->getViewSize()));
    EXPECT_FALSE(keys->patternHasContent(5));
    EXPECT_EQ(engine.rows[5][3].usedZoneCount(), 0);
    EXPECT_TRUE(kvstate::writeWords(core, false, false) == beforePaste);
    in.host->screenshot(kvArtefactPath("head-x-paste-undone.png"));
    in.host->remove();
}

TEST_F(HeadInX, APresetPickedInTheBrowserSoundsAsTheFileAndUndoGoesBack)
{
    KvContentFolder folder;
    folder.writePreset("Presets/Factory/Calm.kvpt", 0.1f);
    // A preset that sounds: ring modulation on pattern 0.
    KvUniClient maker(KvFakeHost::callback, ptMakeLaneUnit);
    ringPattern(*maker.getPatternEngine(), 0, 0.4f);
    KvChunk chunk;
    maker.writeState(chunk, false, true);
    const std::string loud = folder.write(
        "Presets/Factory/Ringing.kvpt",
        std::vector<uint32_t>(reinterpret_cast<const uint32_t*>(chunk.bytes()),
                              reinterpret_cast<const uint32_t*>(chunk.bytes()) + chunk.cursor));

    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtHead* head = in.editor->head;
    PtBrowserView* browser = in.editor->browserView;
    const std::vector<char> before = renderState(*in.plugin, "browser-before");
    const std::vector<uint32_t> stateBefore = kvstate::writeWords(core, false, false);

    click(in, centre(head->presetButton->getViewSize()));
    ASSERT_TRUE(browser->isVisible());
    const CRect folders = browser->folderList->getViewSize();
    click(in, CPoint(folders.left + 100, folders.top + 28)); // "Factory"
    const CRect presets = browser->presetList->getViewSize();
    click(in, CPoint(presets.left + 100, presets.top + 56 + 28)); // "Ringing"
    EXPECT_EQ(head->shownPresetName(), "Ringing");
    in.host->screenshot(kvArtefactPath("browser-x-loaded.png"));
    const std::vector<char> loaded = renderState(*in.plugin, "browser-loaded");
    EXPECT_TRUE(loaded == renderPreset(loud, "preset-ringing")) << "the load sounds other";
    EXPECT_FALSE(loaded == before);

    // A click beside the panel closes it; the undo button brings the earlier state back.
    click(in, CPoint(200, 1300));
    EXPECT_FALSE(browser->isVisible());
    click(in, centre(head->undoButton->getViewSize()));
    EXPECT_TRUE(kvstate::writeWords(core, false, false) == stateBefore);
    EXPECT_TRUE(renderState(*in.plugin, "browser-undone") == before)
        << "the render after undo differs";
    in.host->screenshot(kvArtefactPath("browser-x-undone.png"));
    in.host->remove();
}

// The complete editor as pthost shows it with a full state (every lane playing on
// pattern 0) at 100 % and 150 %, on a screen with room for both.
TEST(CompleteEditorInX, PthostShowsTheEditorWithAFullStateAt100And150Percent)
{
    KvXvfb xvfb;
    std::string error;
    ASSERT_TRUE(xvfb.start(error, "3400x2400x24")) << error;
    const std::string dir = testing::TempDir();
    const std::string state = dir + "complete.state";
    ASSERT_TRUE(kvRun(kvBinary("tools/ptdemo") + " " + state));
    struct Case
    {
        const char* zoom;
        const char* shot;
        int32_t width, height;
    };
    for (const Case& c : {Case{"1.0", "pthost-complete-100.png", 2048, 1440},
                          Case{"1.5", "pthost-complete-150.png", 3072, 2160}})
    {
        const std::string shot = kvArtefactPath(c.shot);
        std::filesystem::remove(shot);
        EXPECT_TRUE(kvRun(kvBinary("tools/pthost") + " --plugin " + kvBinary("Parvatone2.vst3") +
                          " --generate noise --state " + state + " --out " + dir +
                          "complete.wav --editor 3 --editor-zoom " + c.zoom + " --screenshot " +
                          shot))
            << c.zoom;
        // The PNG's own header gives the window's size.
        std::ifstream png(shot, std::ios::binary);
        ASSERT_TRUE(png.good()) << c.shot;
        unsigned char header[24] = {};
        png.read(reinterpret_cast<char*>(header), sizeof header);
        auto word = [&](int at)
        {
            return int32_t(header[at]) << 24 | int32_t(header[at + 1]) << 16 |
                   int32_t(header[at + 2]) << 8 | int32_t(header[at + 3]);
        };
        EXPECT_EQ(word(16), c.width) << c.zoom;
        EXPECT_EQ(word(20), c.height) << c.zoom;
    }
}
