// The effect panel's save dialog and the message panel's notices and questions in pthost,
// as a DAW shows them: the built bundle, its transport running in real time, a stand-in
// for zenity on PATH that opens a real X window, answered (or closed) with xdotool.
// While a dialog or a panel is open the host's own timer keeps firing, the play marker
// moves and a knob turns; what was answered is what happens to the file, and a dialog
// still open when the editor goes leaves no process behind.
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/presets/KvPresets.h"
#include "core/sequencer/PtPatternEngine.h"
#include "gui/KvFrame.h"
#include "gui/base/CGeometry.h"
#include "platform/KvFileDialog.h"
#include "platform/KvSpawn.h"
#include "tools/KvEditorHost.h"
#include "tools/KvTestHost.h"
#include "views/KvMessagePanel.h"
#include "views/KvUniClientEditor.h"
#include "views/PtButton.h"
#include "views/PtGenericFXView.h"
#include "views/PtKnob.h"

#include "support/KvContentFolder.h"
#include "support/KvEditorInstancesInX.h"
#include "support/KvGuiHarness.h"
#include "support/KvOfflineRender.h"
#include "support/KvRecordingFileDialog.h"
#include "support/KvTrackedEditor.h"
#include "support/KvXvfb.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Last: Xlib's macros (None, Status) would clash with the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace
{
struct DialogTag;
using DialogEditor = KvTrackedEditor<DialogTag>;

class DialogsInPthost : public KvEditorInstancesInX<DialogEditor>
{
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(DialogEditor::make)); }
};

std::string centre(const CRect& r, bool x)
{
    return std::to_string(x ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2);
}

// pthost rewrites the file at every turn: a read that met it empty is tried again.
long readNumber(const std::string& file)
{
    long n = 0;
    for (int i = 0; i < 50 && n == 0; ++i)
    {
        std::ifstream(file) >> n;
        if (n == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return n;
}

// A process neither running nor waiting to be reaped by its parent. A killed grandchild
// (the stand-in's window) dies on its own time: give it a moment on a loaded machine.
bool processGoneNow(long pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

bool processGone(long pid)
{
    for (int i = 0; i < 40; ++i)
    {
        if (processGoneNow(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// pthost's window as it is on the screen now (overlapping windows included).
bool capturePthost(std::vector<uint32_t>& px, int& w, int& h, const std::string& png)
{
    int code = 0;
    std::string out;
    if (!kvRunAndWait({"xdotool", "search", "--onlyvisible", "--name", "pthost"}, code, &out) ||
        code != 0)
        return false;
    const unsigned long window = std::stoul(out);
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    // From the root window: what is on the screen there, child windows and all.
    XWindowAttributes a{};
    int x0 = 0, y0 = 0;
    Window child = 0;
    bool ok = XGetWindowAttributes(d, window, &a) != 0 &&
              XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x0, &y0, &child);
    XImage* image = ok ? XGetImage(d, DefaultRootWindow(d), x0, y0, unsigned(a.width),
                                   unsigned(a.height), AllPlanes, ZPixmap)
                       : nullptr;
    if (image)
    {
        w = a.width;
        h = a.height;
        px.resize(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                px[size_t(y) * size_t(w) + size_t(x)] = uint32_t(XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        kvWriteRgbPng(png, px, w, h);
    }
    XCloseDisplay(d);
    return image != nullptr;
}

int changedPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int w,
                  const CRect& r)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += a[size_t(y) * size_t(w) + size_t(x)] != b[size_t(y) * size_t(w) + size_t(x)];
    return n;
}

void selectZone(KvUniClient& core, int lane, PtZone* zone)
{
    PtGuiHelper& c = *core.editContext;
    PtSelectionSnapshot s;
    s.pattern = core.getPatternEngine()->currentPattern;
    s.lane = lane;
    s.zone = PtGuiHelper::refOf(core.getPatternEngine()->rows[s.pattern][lane], zone);
    c.applySelection(s);
    c.inform(PtGuiHelper::SelectionChanged);
}

enum class Stage
{
    dialog,   // the stand-in's window is open
    question, // the dialog answered a file that exists: the panel asks
    notice    // no dialog program: the panel says so
};

struct Case
{
    const char* name;
    bool standIn;       // the stand-in is on PATH (else no dialog program at all)
    const char* answer; // the file the stand-in answers when its Save is chosen (in the folder)
    Stage stage;        // what is open while the host is watched
    std::vector<std::string> close; // xdotool steps that answer it ({} : left open)
    bool saved;                     // the preset file holds the zone afterwards
};
} // namespace

TEST_F(DialogsInPthost, DialogsAndQuestionsKeepTheHostTurning)
{
    KvContentFolder folder;
    Instance in;
    ASSERT_TRUE(attach(in));
    KvUniClient& core = *in.editor->getClient();
    PtGenericFXView* panel = in.editor->effectView;
    const int lane = 11;
    const std::string presets = core.presets->effectPresetFolder(lane);
    std::filesystem::create_directories(presets);
    PtZone* z = core.getPatternEngine()->rows[0][lane].findOrCreateZone(0);
    z->end = 15;
    selectZone(core, lane, z);
    in.host->run(100);
    std::vector<uint8_t> state;
    ASSERT_TRUE(in.plugin->getState(state));
    // A folder of this run's own: two runs at once (two build trees) would otherwise share
    // the stand-in, its process ids and the heartbeat.
    const std::string dir = testing::TempDir() + "dialogs-" + std::to_string(::getpid()) + "/";
    std::filesystem::create_directories(dir);
    const std::string statePath = dir + "dialogs.state";
    std::ofstream(statePath, std::ios::binary)
        .write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
    // The same places in pthost's window: the base image at scale 1.
    const CRect save = panel->button(kTagFxSavePreset)->getViewSize();
    const CRect knob = panel->knob(2)->getViewSize();
    // Where the panel's buttons show, from the same panels in this editor.
    KvMessagePanel* messages = in.editor->messagePanel();
    KvRecordingFileDialog existing;
    existing.answer = presets + "Dialog";
    std::ofstream(presets + "Dialog.kves") << "old";
    KvFileDialog::install(&existing);
    core.presets->saveEffectPreset(lane);
    KvFileDialog::install(nullptr);
    ASSERT_TRUE(messages->isShowing());
    const CRect yes = messages->buttonRect(0), no = messages->buttonRect(1);
    messages->answer(false);
    in.host->run(100);
    KvZenityFileDialog missing("/nonexistent/zenity");
    KvFileDialog::install(&missing);
    core.presets->saveEffectPreset(lane);
    KvFileDialog::install(nullptr);
    ASSERT_TRUE(messages->isShowing());
    const CRect ok = messages->buttonRect(0);
    in.host->remove();

    // The stand-in: a real X window (xmessage) in its own shell, so a kill that missed the
    // shell's child would leave a process behind.
    const std::string bin = dir + "standin/";
    std::filesystem::create_directories(bin);
    const std::string target = presets + "Dialog";
    const Stage dialog = Stage::dialog;
    // The stand-in's Save button: its window sits at +1500+20, the button below its text.
    const std::vector<std::string> pressSave = {"mousemove", "1519",  "59", "sleep",
                                                "0.2",       "click", "1"};
    const std::vector<std::string> closeIt = {"search", "--sync",   "--onlyvisible",
                                              "--name", "ptdialog", "windowkill"};
    auto click = [](const CRect& r) {
        return std::vector<std::string>{"mousemove", centre(r, true), centre(r, false), "click",
                                        "1"};
    };
    const Case cases[] = {
        {"saved", true, "Dialog", dialog, pressSave, true},
        {"cancelled", true, "Dialog", dialog, closeIt, false},
        {"left-open", true, "Dialog", dialog, {}, false},
        {"replace-yes", true, "Dialog", Stage::question, click(yes), true},
        {"replace-no", true, "Dialog", Stage::question, click(no), false},
        {"no-dialog-program", false, "", Stage::notice, click(ok), false},
        // A folder that cannot be written: the failed save is told in the panel.
        {"save-failed", true, "/nonexistent/Dialog", Stage::notice, click(ok), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(target + ".kves");
        if (c.stage == Stage::question) std::ofstream(target + ".kves") << "old";
        std::filesystem::remove(bin + "zenity");
        std::filesystem::remove(bin + "pids");
        if (c.standIn)
        {
            std::ofstream(bin + "zenity")
                << "#!/bin/sh\n"
                << "xmessage -name ptdialog -title ptdialog -geometry "
                   "+1500+20 -buttons Save:0,Cancel:1 "
                   "-default Save 'Save the preset?' &\n"
                << "echo $$ $! > '" << bin << "pids'\nwait $!\n"
                << "[ $? -eq 0 ] && echo '" << (c.answer[0] == '/' ? c.answer : presets + c.answer)
                << "' || exit 1\n";
            ::chmod((bin + "zenity").c_str(), 0755);
        }
        const std::string heartbeat = dir + "heartbeat";
        std::filesystem::remove(heartbeat);
        // Without the stand-in nothing on PATH is a dialog program.
        const std::string path = c.standIn ? "'" + bin + "':/usr/bin:/bin" : "'" + bin + "'";
        const std::string command =
            "PATH=" + path + " " + kvBinary("tools/pthost") + " --plugin " +
            kvBinary("Parvatone2.vst3") + " --generate noise:12 --realtime --state " + statePath +
            " --out " + dir + "dialogs.wav --editor 12 --heartbeat " + heartbeat;
        int status = -1;
        std::thread host([&] { status = std::system(command.c_str()); });
        ASSERT_TRUE(
            kvXdotool({"search", "--sync", "--onlyvisible", "--name", "pthost", "sleep", "3",
                       "mousemove", centre(save, true), centre(save, false), "click", "1"}));
        if (c.standIn)
        {
            EXPECT_TRUE(kvXdotool({"search", "--sync", "--onlyvisible", "--name", "ptdialog"}));
        }
        if (c.stage == Stage::question || (c.standIn && c.stage == Stage::notice))
        {
            EXPECT_TRUE(kvXdotool(pressSave)); // the stand-in answers
        }
        EXPECT_TRUE(kvXdotool({"sleep", "1"}));

        // Open: the host's timer fires, the marker moves, a knob turns under the wheel
        // (not beneath a panel, which takes the input).
        std::vector<uint32_t> before, after;
        int w = 0, h = 0;
        const std::string shot = kvArtefactPath(std::string("pthost-dialog-") + c.name);
        ASSERT_TRUE(capturePthost(before, w, h, shot + "-a.png"));
        const long beatsBefore = readNumber(heartbeat);
        if (c.stage == dialog)
        {
            EXPECT_TRUE(kvXdotool({"mousemove", centre(knob, true), centre(knob, false), "click",
                                   "--repeat", "4", "--delay", "60", "4"}));
        }
        EXPECT_TRUE(kvXdotool({"sleep", "0.8"}));
        ASSERT_TRUE(capturePthost(after, w, h, shot + "-b.png"));
        EXPECT_GT(readNumber(heartbeat), beatsBefore + 5);
        ASSERT_GE(w, 2048);
        ASSERT_GE(h, 1440);
        EXPECT_GT(changedPixels(before, after, w, CRect(308, 192, 2000, 1180)), 0)
            << "the play marker stood still";
        if (c.stage == dialog)
        {
            EXPECT_GT(changedPixels(before, after, w, knob), 20) << "the knob did not turn";
        }

        if (!c.close.empty())
        {
            EXPECT_TRUE(kvXdotool(c.close));
        }
        EXPECT_TRUE(kvXdotool({"sleep", "0.8"}));
        std::vector<uint32_t> closed;
        ASSERT_TRUE(capturePthost(closed, w, h, shot + "-answered.png"));
        host.join();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

        const std::string file = target + ".kves";
        const auto size = std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0;
        if (c.saved)
        {
            EXPECT_GT(size, 100u);
        }
        else
        {
            EXPECT_TRUE(c.stage == Stage::question ? size == 3u : size == 0u) << size;
        }
        if (c.standIn)
        {
            std::ifstream pids(bin + "pids");
            long shell = 0, window = 0;
            pids >> shell >> window;
            ASSERT_GT(shell, 0);
            EXPECT_TRUE(processGone(shell));
            EXPECT_TRUE(processGone(window));
        }
    }
    std::filesystem::remove_all(dir);
}
