// ptdemo: writes a host state made through the plug-in's own model, saved as a host
// would save it. Without --zone it is the demo: the fourteen lanes in turn on pattern 0
// (kDemo below; the README's timetable follows it).
//
//   ptdemo [--zone LANE:FIRST-LAST[:P=V,...]]... [--option LANE:N=V]...
//          [--modulate LANE:P=TYPE[:SPEED]]... [--select LANE:P] [--pattern N]
//          [--prefer-automation] OUT.state
//
// LANE is the lane index 0..13 or its name without spaces (LooperA, Ring, Crush ...),
// FIRST-LAST the zone's steps (0..31, inclusive), P=V a parameter index 0..7 and its
// value 0..1, N=V an option index 0..7 and its byte 0..255 for every zone of the lane;
// --modulate gives parameter P of every zone of the lane a modulation type 0..10 (6 is the
// sine LFO) and optionally its speed 0..1. --select makes the lane, its first zone and
// parameter P the editor's selection. --prefer-automation saves the setting that lets
// the host's lane values lead over the zones' own, so values a host sets are heard.
// Each lane given is switched on. Exit 0 when the state holds the core's chunk, 2 for a
// bad argument (named in the message).
#include "core/client/KvUniClient.h"
#include "core/edit/PtGuiHelper.h"
#include "core/model/PtLaneKinds.h"
#include "core/sequencer/PtPatternEngine.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
struct ZoneSpec
{
    int lane = 0, first = 0, last = 0;
    std::vector<std::pair<int, float>> values;
};
struct OptionSpec
{
    int lane = 0, index = 0, value = 0;
};
struct ModulationSpec
{
    int lane = 0, parameter = 0, type = 0;
    float speed = -1.0f;  ///< below 0: the record's own
    float target = -1.0f; ///< below 0: the record's own
};
struct Args
{
    std::vector<ZoneSpec> zones;
    std::vector<OptionSpec> options;
    std::vector<ModulationSpec> modulations;
    int pattern = 0;
    int selectLane = -1, selectParameter = 0;
    bool preferAutomation = false;
    std::string out;
};

bool integer(const std::string& text, int low, int high, int& out)
{
    if (text.empty() || text.size() > 9) return false;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (!end || *end != 0 || v < low || v > high) return false;
    out = int(v);
    return true;
}

bool unitValue(const std::string& text, float& out)
{
    char* end = nullptr;
    const float v = std::strtof(text.c_str(), &end);
    if (text.empty() || !end || *end != 0 || !(v >= 0.0f && v <= 1.0f)) return false;
    out = v;
    return true;
}

bool laneIndex(const std::string& text, int& lane)
{
    if (integer(text, 0, ptLaneKindCount - 1, lane)) return true;
    for (int k = 0; k < ptLaneKindCount; ++k)
    {
        std::string name;
        for (const char* c = ptLaneKinds[k].name; *c; ++c)
            if (*c != ' ') name += *c;
        if (name == text)
        {
            lane = k;
            return true;
        }
    }
    return false;
}

// LANE:FIRST-LAST[:P=V,...]
bool parseZone(const std::string& s, ZoneSpec& z)
{
    const size_t colon = s.find(':');
    if (colon == std::string::npos || !laneIndex(s.substr(0, colon), z.lane)) return false;
    const size_t rest = s.find(':', colon + 1);
    const std::string range =
        s.substr(colon + 1, rest == std::string::npos ? rest : rest - colon - 1);
    const size_t dash = range.find('-');
    if (dash == std::string::npos || !integer(range.substr(0, dash), 0, 31, z.first) ||
        !integer(range.substr(dash + 1), 0, 31, z.last) || z.last < z.first)
        return false;
    if (rest == std::string::npos) return true;
    std::string values = s.substr(rest + 1);
    while (!values.empty())
    {
        const size_t comma = values.find(',');
        const std::string item = values.substr(0, comma);
        const size_t eq = item.find('=');
        int p = 0;
        float v = 0.0f;
        if (eq == std::string::npos || !integer(item.substr(0, eq), 0, 7, p) ||
            !unitValue(item.substr(eq + 1), v))
            return false;
        z.values.emplace_back(p, v);
        values = comma == std::string::npos ? "" : values.substr(comma + 1);
        if (comma != std::string::npos && values.empty()) return false;
    }
    return true;
}

// LANE:N=V
bool parseOption(const std::string& s, OptionSpec& o)
{
    const size_t colon = s.find(':');
    const size_t eq = s.find('=');
    return colon != std::string::npos && eq != std::string::npos && eq > colon &&
           laneIndex(s.substr(0, colon), o.lane) &&
           integer(s.substr(colon + 1, eq - colon - 1), 0, 7, o.index) &&
           integer(s.substr(eq + 1), 0, 255, o.value);
}

// LANE:P=TYPE[:SPEED]
bool parseModulation(const std::string& s, ModulationSpec& m)
{
    const size_t colon = s.find(':');
    const size_t eq = s.find('=');
    if (colon == std::string::npos || eq == std::string::npos || eq < colon) return false;
    const size_t second = s.find(':', eq);
    const std::string type =
        s.substr(eq + 1, second == std::string::npos ? second : second - eq - 1);
    return laneIndex(s.substr(0, colon), m.lane) &&
           integer(s.substr(colon + 1, eq - colon - 1), 0, 7, m.parameter) &&
           integer(type, 0, modulationTypeCount - 1, m.type) &&
           (second == std::string::npos || unitValue(s.substr(second + 1), m.speed));
}

int refuse(const std::string& what)
{
    std::fprintf(stderr,
                 "ptdemo: bad argument: %s\nusage: ptdemo [--zone LANE:FIRST-LAST[:P=V,...]]... "
                 "[--option LANE:N=V]... [--modulate LANE:P=TYPE[:SPEED]]... [--select LANE:P] "
                 "[--pattern N] [--prefer-automation] OUT.state\n",
                 what.c_str());
    return 2;
}

int parse(int argc, char** argv, Args& a)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--zone" && hasValue)
        {
            ZoneSpec z;
            if (!parseZone(argv[++i], z)) return refuse("--zone " + std::string(argv[i]));
            a.zones.push_back(z);
        }
        else if (arg == "--option" && hasValue)
        {
            OptionSpec o;
            if (!parseOption(argv[++i], o)) return refuse("--option " + std::string(argv[i]));
            a.options.push_back(o);
        }
        else if (arg == "--modulate" && hasValue)
        {
            ModulationSpec m;
            if (!parseModulation(argv[++i], m)) return refuse("--modulate " + std::string(argv[i]));
            a.modulations.push_back(m);
        }
        else if (arg == "--select" && hasValue)
        {
            const std::string v = argv[++i];
            const size_t colon = v.find(':');
            if (colon == std::string::npos || !laneIndex(v.substr(0, colon), a.selectLane) ||
                !integer(v.substr(colon + 1), 0, 7, a.selectParameter))
                return refuse("--select " + v);
        }
        else if (arg == "--pattern" && hasValue)
        {
            if (!integer(argv[++i], 0, PtPatternEngine::patternCount - 1, a.pattern))
                return refuse("--pattern " + std::string(argv[i]));
        }
        else if (arg == "--prefer-automation")
            a.preferAutomation = true;
        else if (arg.rfind("--", 0) == 0 || !a.out.empty())
            return refuse(arg);
        else
            a.out = arg;
    }
    return a.out.empty() ? refuse("no OUT.state") : 0;
}

// The demo on pattern 0: a step is two beats (one second at 120 BPM); after a dry
// step each lane plays one step, followed by a dry step, at settings that show what
// it does; the ringing lanes come last and the loop's last steps leave room for their
// tails. The loop spans all 32 steps.
constexpr int kDemoRateIndex = 0; // "1/2"
constexpr int kDemoLoopEnd = 32;
const Args& demo()
{
    static const Args args = []
    {
        Args a;
        auto zone = [&a](int lane, int step, std::vector<std::pair<int, float>> values) {
            a.zones.push_back({lane, step, step, std::move(values)});
        };
        auto option = [&a](int lane, int index, int value) {
            a.options.push_back({lane, index, value});
        };
        auto sweep = [&a](int lane, int parameter, float target) // "From To" over the zone
        {
            a.modulations.push_back({lane, parameter, 1, -1.0f, target});
        };
        zone(0, 1, {{0, 0.5f}}); // Looper A: 1/16 repeats, every other one reversed
        option(0, 1, 1);
        zone(1, 3, {});                       // Looper B: the step's first beat, each pass slowing
        zone(2, 5, {{3, 0.75f}, {5, 0.0f}});  // Grain: a frozen slice retriggered, a buzz
        zone(3, 7, {{2, 0.5f}});              // Ring: ring modulation with a wobbling carrier
        zone(4, 9, {{0, 0.5f}});              // Vinyl: a tape stop over two beats
        zone(5, 11, {{4, 0.8f}});             // Spectrum: band delays, resonant
        zone(6, 13, {{0, 0.4f}, {4, 0.25f}}); // Tonalizer: resonators tuned to C
        zone(7, 15, {{0, 0.8f}, {4, 0.3f}, {5, 0.3f}}); // Crush: drive, few bits, low rate
        option(7, 4, 1);                                // bit steps finer near zero ("High")
        zone(8, 17, {{0, 0.15f}, {1, 0.7f}});           // Filter: a resonant low-pass swept open
        option(8, 0, 8);
        sweep(8, 0, 0.75f);
        zone(9, 19, {{1, 0.8f}, {3, 1.0f}, {4, 0.316f}}); // Phaser: a sweep per beat
        zone(10, 21, {{0, 0.0f}, {1, 1.0f}, {2, 0.0f}, {3, 0.6f}, {7, 0.5f}}); // Modulation:
        option(10, 0, 1);          // a flanger sweeping once a second
        zone(13, 23, {{1, 0.0f}}); // Level: panned from left to right
        sweep(13, 1, 1.0f);
        zone(12, 25, {{0, 0.6f}, {7, 0.6f}});                          // Reverb: a room
        zone(11, 27, {{0, 0.14f}, {1, 0.14f}, {2, 0.45f}, {7, 0.7f}}); // Delay: 3/16 echoes
        option(11, 0, 2);
        option(11, 1, 2);
        return a;
    }();
    return args;
}

bool addZones(PtPatternEngine& engine, const Args& a)
{
    std::vector<std::pair<int, PtZone*>> placed;
    for (const ZoneSpec& z : a.zones)
    {
        PtEffectRow& row = engine.rows[a.pattern][z.lane];
        for (int step = z.first; step <= z.last; ++step)
            if (row.findZone(step))
            {
                std::fprintf(stderr, "ptdemo: zones overlap on lane %d at step %d\n", z.lane, step);
                return false;
            }
        PtZone* zone = row.findOrCreateZone(z.first);
        if (!zone) return false;
        zone->end = uint64_t(z.last);
        for (const auto& [p, v] : z.values)
            zone->params[p].value = v;
        engine.laneOn[z.lane] = 1.0f;
        placed.emplace_back(z.lane, zone);
    }
    for (const OptionSpec& o : a.options)
        for (const auto& [lane, zone] : placed)
            if (lane == o.lane) zone->options[o.index] = uint8_t(o.value);
    for (const ModulationSpec& m : a.modulations)
        for (const auto& [lane, zone] : placed)
            if (lane == m.lane)
            {
                zone->params[m.parameter].type = uint8_t(m.type);
                if (m.speed >= 0.0f) zone->params[m.parameter].speed = m.speed;
                if (m.target >= 0.0f) zone->params[m.parameter].target = m.target;
            }
    if (a.pattern != 0) engine.selectPattern(a.pattern);
    return true;
}

// The setting a host state carries: the host's lane values lead over the zones' own.
bool preferAutomation(KvUniClient& core, const Args& a)
{
    if (a.preferAutomation) core.prioritizeAutomation = 1;
    return !a.preferAutomation || core.prioritizeAutomation.load() == 1;
}

// The selection the state stores: the lane, its first zone, the parameter.
bool selectLane(PtGuiHelper* context, PtPatternEngine& engine, const Args& a)
{
    if (a.selectLane < 0) return true;
    if (!context) return false;
    PtSelectionSnapshot s;
    s.pattern = a.pattern;
    s.lane = a.selectLane;
    s.subParameter = a.selectParameter;
    PtEffectRow& row = engine.rows[a.pattern][a.selectLane];
    for (int step = 0; step < PtEffectRow::stepCount; ++step)
        if (PtZone* zone = row.findZone(step))
        {
            s.zone = PtGuiHelper::refOf(row, zone);
            break;
        }
    context->applySelection(s);
    return true;
}

bool addDemo(PtPatternEngine& engine)
{
    engine.loopStart[0] = 0;
    engine.loopEnd[0] = kDemoLoopEnd;
    engine.rateIndex[0] = float(kDemoRateIndex);
    if (!addZones(engine, demo())) return false;
    engine.selectPattern(0);
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    Args args;
    if (const int bad = parse(argc, argv, args)) return bad;
    Steinberg::IPluginFactory* factory = kvGetPluginFactory();
    int result = 1;
    {
        KvTestHost host(factory);
        std::string error;
        std::vector<uint8_t> state;
        KvUniClient* core = nullptr;
        PtPatternEngine* engine = nullptr;
        if (!host.create(error))
            std::fprintf(stderr, "ptdemo: %s\n", error.c_str());
        else if (!(core = static_cast<KvVST3WrapperComponent*>(host.component())->getCore()) ||
                 !(engine = core->getPatternEngine()))
            std::fprintf(stderr, "ptdemo: the plug-in has no pattern engine\n");
        else if (args.zones.empty() ? !addDemo(*engine) : !addZones(*engine, args))
            std::fprintf(stderr, "ptdemo: cannot place the zones\n");
        else if (!selectLane(core->editContext.get(), *engine, args))
            std::fprintf(stderr, "ptdemo: the plug-in has no edit context to select in\n");
        else if (!preferAutomation(*core, args))
            std::fprintf(stderr, "ptdemo: the setting was not taken\n");
        else if (!host.getState(state) || state.size() <= 10)
            std::fprintf(stderr, "ptdemo: the plug-in wrote no state\n");
        else
        {
            std::ofstream out(args.out, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
            result = out ? 0 : 1;
        }
        host.destroy();
    }
    factory->release();
    return result;
}
