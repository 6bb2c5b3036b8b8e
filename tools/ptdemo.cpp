// ptdemo: writes the host state of the demo: Looper A zones on pattern 0,
// made through the plug-in's own model, saved as a host would save it.
//
//   ptdemo OUT.state     exit 0 when the state holds the core's chunk
#include "core/sequencer/PtPatternEngine.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"

#include <cstdio>
#include <fstream>

namespace
{
constexpr int kLooperA = 0;

// Two-step and four-step Looper A zones across the 32 steps of pattern 0.
bool addLooperZones(KvUniClient& core)
{
    PtPatternEngine* engine = core.getPatternEngine();
    if (!engine) return false;
    PtEffectRow& row = engine->rows[0][kLooperA];
    const int spans[][2] = {{4, 5}, {10, 11}, {16, 19}, {24, 25}, {28, 31}};
    for (const auto& span : spans)
    {
        PtZone* zone = row.findOrCreateZone(span[0]);
        if (!zone) return false;
        zone->end = uint64_t(span[1]);
    }
    engine->laneOn[kLooperA] = 1.0f;
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: ptdemo OUT.state\n");
        return 2;
    }
    Steinberg::IPluginFactory* factory = kvGetPluginFactory();
    int result = 1;
    {
        KvTestHost host(factory);
        std::string error;
        std::vector<uint8_t> state;
        if (!host.create(error))
            std::fprintf(stderr, "ptdemo: %s\n", error.c_str());
        else if (!addLooperZones(
                     *static_cast<KvVST3WrapperComponent*>(host.component())->getCore()))
            std::fprintf(stderr, "ptdemo: cannot place the Looper A zones\n");
        else if (!host.getState(state) || state.size() <= 10)
            std::fprintf(stderr, "ptdemo: the plug-in wrote no state\n");
        else
        {
            std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(state.data()), std::streamsize(state.size()));
            result = out ? 0 : 1;
        }
        host.destroy();
    }
    factory->release();
    return result;
}
