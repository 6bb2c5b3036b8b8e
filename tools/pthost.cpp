// pthost: renders audio through a VST3 bundle with our test host.
//
//   pthost --plugin Parvatone2.vst3 (--in in.wav | --generate noise:4) --out out.wav
//          [--rate 48000] [--block 512] [--tempo 120] [--stopped] [--offline]
//          [--param ID=VALUE@SAMPLE]... [--note PITCH:VELOCITY@SAMPLE[+LENGTH]]...
//          [--program N] [--state FILE] [--preset FILE] [--save-state FILE] [--info]
//          [--controller-state FILE] [--save-controller-state FILE]
//          [--editor SECONDS [--zoom F] [--editor-zoom F] [--screenshot FILE.png]
//           [--realtime] [--heartbeat FILE]]
// With --editor the plug-in's view is attached to a window on $DISPLAY while the
// audio renders on a second thread, as in a DAW; the screenshot is taken at the end.
// --realtime paces the audio to its sample rate, so the transport runs as long as it
// lasts. --heartbeat writes the count of pthost's own 50 ms run-loop timer into FILE at
// each turn: it stops growing when something holds the host's UI thread.
// --editor-zoom opens Parvatone2's editor at a user zoom through a settings store of
// the run's own, so the user's settings are never written.
// --offline also prints the plug-in's share of one core: the time in its process calls.
#include "gui/KvZoom.h"
#include "gui/base/KvScreen.h"
#include "platform/KvAtomicFile.h"
#include "platform/KvProductName.h"
#include "platform/KvRegistry.h"
#include "platform/KvUserFolders.h"
#include "tools/KvAudioFile.h"
#include "tools/KvEditorHost.h"
#include "tools/KvRender.h"
#include "tools/KvTestHost.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

using namespace Steinberg;

namespace
{
struct Args
{
    std::string plugin, input, generate, output, state, preset, saveState, screenshot, heartbeat;
    bool realTime = false;
    std::string controllerState, saveControllerState; // the controller's own state
    double rate = 0.0, tempo = 120.0, editorSeconds = -1.0, zoom = 1.0, editorZoom = 0.0;
    int32 block = 512;
    int program = -1;
    bool stopped = false, offline = false, info = false;
    KvRenderOptions render;
};

int usage(const char* why)
{
    std::fprintf(stderr,
                 "pthost: %s\nusage: pthost --plugin BUNDLE (--in FILE | --generate KIND:SECONDS) "
                 "--out FILE [--rate HZ] [--block N] [--tempo BPM] [--stopped] [--offline] "
                 "[--param ID=VALUE@SAMPLE]... [--note PITCH:VELOCITY@SAMPLE[+LENGTH]]... "
                 "[--program N] [--state FILE] [--preset FILE] [--save-state FILE] [--info] "
                 "[--controller-state FILE] [--save-controller-state FILE] "
                 "[--editor SECONDS [--zoom F] [--editor-zoom F] [--screenshot FILE.png]]\n",
                 why);
    return 2;
}

bool number(const std::string& text, double& out)
{
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    return !text.empty() && end && *end == 0;
}

bool parseParam(const std::string& s, KvTimedParameter& p)
{
    size_t eq = s.find('='), at = s.find('@');
    double id, value, sample;
    if (eq == std::string::npos || at == std::string::npos || at < eq ||
        !number(s.substr(0, eq), id) || !number(s.substr(eq + 1, at - eq - 1), value) ||
        !number(s.substr(at + 1), sample) || id < 0 || sample < 0)
        return false;
    p = {int64_t(sample), Vst::ParamID(id), value};
    return true;
}

bool parseNote(const std::string& s, std::vector<KvTimedNote>& notes)
{
    size_t colon = s.find(':'), at = s.find('@'), plus = s.find('+');
    double pitch, velocity, sample, length = -1;
    std::string where = s.substr(at == std::string::npos ? s.size() : at + 1);
    if (plus != std::string::npos && plus > at)
    {
        where = s.substr(at + 1, plus - at - 1);
        if (!number(s.substr(plus + 1), length) || length < 0) return false;
    }
    if (colon == std::string::npos || at == std::string::npos || at < colon ||
        !number(s.substr(0, colon), pitch) ||
        !number(s.substr(colon + 1, at - colon - 1), velocity) || !number(where, sample) ||
        sample < 0)
        return false;
    notes.push_back({int64_t(sample), int16(pitch), float(velocity), 0});
    if (length >= 0) notes.push_back({int64_t(sample + length), int16(pitch), 0.0f, 0});
    return true;
}

bool parse(int argc, char** argv, Args& a, std::string& why)
{
    for (int i = 1; i < argc; ++i)
    {
        std::string k = argv[i];
        auto next = [&](std::string& v)
        {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        std::string v;
        double d;
        if (k == "--realtime")
            a.realTime = true;
        else if (k == "--stopped")
            a.stopped = true;
        else if (k == "--offline")
            a.offline = true;
        else if (k == "--info")
            a.info = true;
        else if (!next(v))
            return why = "missing value after " + k, false;
        else if (k == "--plugin")
            a.plugin = v;
        else if (k == "--in")
            a.input = v;
        else if (k == "--generate")
            a.generate = v;
        else if (k == "--out")
            a.output = v;
        else if (k == "--state")
            a.state = v;
        else if (k == "--preset")
            a.preset = v;
        else if (k == "--save-state")
            a.saveState = v;
        else if (k == "--controller-state")
            a.controllerState = v;
        else if (k == "--save-controller-state")
            a.saveControllerState = v;
        else if (k == "--rate" && number(v, d) && d >= 8000 && d <= 384000)
            a.rate = d;
        else if (k == "--block" && number(v, d) && d >= 1 && d <= 65536)
            a.block = int32(d);
        else if (k == "--tempo" && number(v, d) && d > 0 && d < 1000)
            a.tempo = d;
        else if (k == "--program" && number(v, d) && d >= 0 && d <= 127)
            a.program = int(d);
        else if (k == "--editor" && number(v, d) && d >= 0 && d <= 3600)
            a.editorSeconds = d;
        else if (k == "--zoom" && number(v, d) && d >= 0.25 && d <= 4)
            a.zoom = d;
        else if (k == "--editor-zoom" && number(v, d) && d >= KvEditorZoom::kMinUserFactor &&
                 d <= KvEditorZoom::kMaxUserFactor)
            a.editorZoom = d;
        else if (k == "--screenshot")
            a.screenshot = v;
        else if (k == "--heartbeat")
            a.heartbeat = v;
        else if (k == "--param")
        {
            KvTimedParameter p;
            if (!parseParam(v, p)) return why = "bad --param " + v, false;
            a.render.parameters.push_back(p);
        }
        else if (k == "--note")
        {
            if (!parseNote(v, a.render.notes)) return why = "bad --note " + v, false;
        }
        else
            return why = "bad option " + k + " " + v, false;
    }
    if (a.plugin.empty()) return why = "no --plugin", false;
    if (a.editorSeconds < 0 && (!a.screenshot.empty() || a.zoom != 1.0 || a.editorZoom > 0))
        return why = "--screenshot, --zoom and --editor-zoom need --editor", false;
    if (!a.info && (a.output.empty() || (a.input.empty() == a.generate.empty())))
        return why = "need --out and one of --in or --generate", false;
    return true;
}

bool readBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return true;
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(f);
}

std::string narrow(const Vst::TChar* text)
{
    std::string out;
    for (size_t i = 0; text[i] != 0; ++i)
        out += text[i] < 0x80 ? char(text[i]) : '?';
    return out;
}

// Parvatone2's editor is laid out at this size and shown at user zoom x DPI factor.
constexpr int32_t kEditorBaseWidth = 2048;
constexpr int32_t kEditorBaseHeight = 1440;

// A settings store for this run alone: a temporary configuration folder seeded with a
// copy of the settings file the plug-in would otherwise read, removed with this object.
// The plug-in finds it through XDG_CONFIG_HOME; its documents folder stays the user's.
class PrivateSettings
{
public:
    PrivateSettings() = default;
    PrivateSettings(const PrivateSettings&) = delete;
    PrivateSettings& operator=(const PrivateSettings&) = delete;
    ~PrivateSettings()
    {
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    bool make(std::string& why)
    {
        const std::string product = kvProductName();
        const std::string userFile = kvRegistryFilePath(product);
        std::string documents;
        if (!std::getenv("XDG_DOCUMENTS_DIR") && kvDocumentsFolder(documents))
            ::setenv("XDG_DOCUMENTS_DIR", documents.c_str(), 1);
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/pthost-settings-XXXXXX";
        if (!::mkdtemp(pattern.data())) return why = "cannot make " + pattern, false;
        folder = pattern;
        ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
        const std::string copy = kvRegistryFilePath(product);
        std::error_code ec;
        if (userFile.empty() || !std::filesystem::exists(userFile, ec)) return true;
        std::vector<uint8_t> bytes;
        std::filesystem::create_directories(std::filesystem::path(copy).parent_path(), ec);
        if (!kvReadWholeFile(userFile, bytes) ||
            !kvWriteFileAtomic(copy, bytes.data(), bytes.size()))
            return why = "cannot copy " + userFile, false;
        return true;
    }

    std::string folder;
};

// The editor's size at a user zoom, by the editor's own arithmetic: the stored value is
// the scale in percent, read back as a user factor over the DPI factor.
struct ZoomedSize
{
    int32_t stored = 0;
    int32_t width = 0;
    int32_t height = 0;
};

ZoomedSize zoomedSize(double userZoom, float dpi)
{
    ZoomedSize z;
    z.stored = int32_t(float(userZoom) * dpi * 100.0f);
    const float scale = float(z.stored) * 0.01f / dpi * dpi;
    z.width = int32_t(float(kEditorBaseWidth) * scale);
    z.height = int32_t(float(kEditorBaseHeight) * scale);
    return z;
}

void printInfo(KvPluginModule& module, KvTestHost& host)
{
    PFactoryInfo fi;
    module.factory()->getFactoryInfo(&fi);
    std::printf("vendor: %s\n", fi.vendor);
    for (int32 i = 0; i < module.factory()->countClasses(); ++i)
    {
        PClassInfo ci;
        module.factory()->getClassInfo(i, &ci);
        char id[40] = {};
        FUID::fromTUID(ci.cid).toString(id);
        std::printf("class %d: %s (%s) %s\n", i, ci.name, ci.category, id);
    }
    Vst::IEditController* c = host.controller();
    for (int32 i = 0; c && i < c->getParameterCount(); ++i)
    {
        Vst::ParameterInfo pi{};
        c->getParameterInfo(i, pi);
        std::printf("param %u: %s steps %d default %g value %g\n", pi.id, narrow(pi.title).c_str(),
                    pi.stepCount, pi.defaultNormalizedValue, c->getParamNormalized(pi.id));
    }
}
// pthost's own timer on its run loop: it counts its turns into a file, so a test sees
// whether the host's UI thread keeps turning while the plug-in shows something.
class Heartbeat : public Steinberg::Linux::ITimerHandler
{
public:
    explicit Heartbeat(std::string file) : path(std::move(file)) {}
    void PLUGIN_API onTimer() override { std::ofstream(path, std::ios::trunc) << ++turns << "\n"; }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    std::string path;
    long turns = 0;
};
} // namespace

int main(int argc, char** argv)
{
    Args a;
    std::string why;
    if (!parse(argc, argv, a, why)) return usage(why.c_str());
    KvStereoAudio input;
    if (!a.input.empty() && !readAudioFile(a.input, input, why))
        return std::fprintf(stderr, "pthost: %s\n", why.c_str()), 1;
    if (!a.generate.empty())
    {
        size_t colon = a.generate.find(':');
        double seconds = 4.0;
        if (colon != std::string::npos && !number(a.generate.substr(colon + 1), seconds))
            return usage("bad --generate");
        if (!makeTestSignal(a.generate.substr(0, colon), seconds, a.rate > 0 ? a.rate : 48000.0,
                            input))
            return usage("unknown signal kind (noise, tones, demo, sine)");
    }
    if (a.rate > 0) input.sampleRate = a.rate;

    // Before the plug-in is made: its editor reads the stored zoom when the core makes it.
    PrivateSettings settings;
    ZoomedSize zoomed;
    KvScreenSize screen;
    if (a.editorZoom > 0)
    {
        screen = kvReadScreenSize();
        if (!screen.known) return std::fprintf(stderr, "pthost: --editor needs an X display\n"), 2;
        KvEditorZoom record;
        record.dpiFactor = KvEditorZoom::dpiFactorFor(kEditorBaseWidth, kEditorBaseHeight,
                                                      kvFullScreenClient(screen));
        zoomed = zoomedSize(a.editorZoom, record.dpiFactor);
        if (!settings.make(why) || !writeRegistryInt(record.storedFactorName(), zoomed.stored))
            return std::fprintf(stderr, "pthost: no settings store for --editor-zoom: %s\n",
                                why.empty() ? "cannot write it" : why.c_str()),
                   1;
    }

    KvPluginModule module;
    if (!module.load(a.plugin, why)) return std::fprintf(stderr, "pthost: %s\n", why.c_str()), 1;
    KvTestHost host(module);
    if (!host.create(why)) return std::fprintf(stderr, "pthost: %s\n", why.c_str()), 1;
    for (const std::string& file : {a.state, a.preset})
    {
        std::vector<uint8_t> bytes;
        if (file.empty()) continue;
        if (!readBytes(file, bytes) || host.setState(bytes) != kResultOk)
            return std::fprintf(stderr, "pthost: %s was not accepted\n", file.c_str()), 1;
    }
    // After the state: the values shown are those the loaded state gives the host.
    if (a.info)
    {
        printInfo(module, host);
        if (a.output.empty()) return 0;
    }
    if (!a.controllerState.empty())
    {
        std::vector<uint8_t> bytes;
        if (!readBytes(a.controllerState, bytes) || host.setControllerState(bytes) != kResultOk)
            return std::fprintf(stderr, "pthost: %s was not accepted\n", a.controllerState.c_str()),
                   1;
    }
    host.transport.tempo = a.tempo;
    host.transport.playing = !a.stopped;
    if (a.program >= 0)
        a.render.parameters.insert(a.render.parameters.begin(),
                                   {0, Vst::ParamID(20000), a.program / 127.0});
    if (!host.setup(input.sampleRate, a.block, a.offline ? Vst::kOffline : Vst::kRealtime) ||
        !host.setActive(true))
        return std::fprintf(stderr, "pthost: processing set-up refused\n"), 1;
    a.render.blockSize = a.block;
    a.render.realTime = a.realTime;
    double processSeconds = 0.0;
    if (a.offline) a.render.processSeconds = &processSeconds;
    KvStereoAudio output;
    bool ok = false;
    if (a.editorSeconds >= 0)
    {
        KvEditorHost editor;
        if (!editor.open(why))
            return std::fprintf(stderr, "pthost: --editor needs an X display: %s\n", why.c_str()),
                   2;
        const bool attached = editor.attach(host.controller(), why) == kResultOk;
        if (!attached)
            std::fprintf(stderr, "pthost: the plug-in shows no editor (%s)\n", why.c_str());
        else if (a.zoom != 1.0)
        {
            FUnknownPtr<IPlugViewContentScaleSupport> scale(editor.view());
            if (!scale || scale->setContentScaleFactor(float(a.zoom)) != kResultOk)
                std::fprintf(stderr, "pthost: the view takes no zoom of %g\n", a.zoom);
        }
        if (a.editorZoom > 0)
        {
            ViewRect r;
            if (!attached || editor.view()->getSize(&r) != kResultOk)
                return std::fprintf(stderr, "pthost: no editor to open at zoom %g\n", a.editorZoom),
                       1;
            if (r.getWidth() != zoomed.width || r.getHeight() != zoomed.height)
            {
                // The editor leaves room for a host window's frame and toolbar.
                const KvScreenSize client = kvFullScreenClient(screen);
                const bool fits = zoomed.width <= client.width && zoomed.height <= client.height;
                std::fprintf(stderr,
                             "pthost: the editor opened at %d x %d, not %d x %d for zoom %g: %s "
                             "%d x %d\n",
                             r.getWidth(), r.getHeight(), zoomed.width, zoomed.height, a.editorZoom,
                             fits ? "it keeps another zoom on a screen of"
                                  : "the window does not fit a screen of",
                             screen.width, screen.height);
                editor.remove();
                return 1;
            }
        }
        // Audio on its own thread, the editor on this one, as a DAW runs them.
        std::string renderError;
        Heartbeat heartbeat(a.heartbeat);
        if (!a.heartbeat.empty()) editor.runLoop().registerTimer(&heartbeat, 50);
        std::thread audio([&] { ok = kvRender(host, input, a.render, output, renderError); });
        editor.run(int(a.editorSeconds * 1000));
        if (!a.heartbeat.empty()) editor.runLoop().unregisterTimer(&heartbeat);
        audio.join();
        why = renderError;
        if (!a.screenshot.empty() && !editor.screenshot(a.screenshot))
            std::fprintf(stderr, "pthost: cannot write %s\n", a.screenshot.c_str());
        editor.remove();
    }
    else
        ok = kvRender(host, input, a.render, output, why);
    host.setActive(false);
    if (!ok || !writeAudioFile(a.output, output, why))
        return std::fprintf(stderr, "pthost: %s\n", why.c_str()), 1;
    if (a.offline && input.sampleRate > 0.0 && input.frames() > 0)
    {
        // The plug-in's own share: the time inside its process calls, not the host's
        // reading, copying and writing around them.
        const double audioSeconds = double(input.frames()) / input.sampleRate;
        std::printf("pthost: the plug-in processed %.3f s of audio in %.3f s: "
                    "%.3f %% of one core\n",
                    audioSeconds, processSeconds, 100.0 * processSeconds / audioSeconds);
    }
    if (!a.saveState.empty())
    {
        std::vector<uint8_t> bytes;
        if (!host.getState(bytes) || !writeBytes(a.saveState, bytes))
            return std::fprintf(stderr, "pthost: cannot save the state\n"), 1;
    }
    if (!a.saveControllerState.empty())
    {
        std::vector<uint8_t> bytes;
        if (!host.getControllerState(bytes) || !writeBytes(a.saveControllerState, bytes))
            return std::fprintf(stderr, "pthost: cannot save the controller state\n"), 1;
    }
    std::printf("pthost: %zu frames at %g Hz -> %s\n", output.frames(), output.sampleRate,
                a.output.c_str());
    return 0;
}
