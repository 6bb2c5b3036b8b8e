// Arbitrary host-state streams through the adapter's setState: never a crash,
// and a refused stream leaves the plug-in's state exactly as it was.
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace
{
KvTestHost& instance()
{
    static KvTestHost* host = []
    {
        // The plug-in reads its settings at start-up: never the user's own.
        char home[] = "/tmp/pt-fuzz-home-XXXXXX";
        if (mkdtemp(home))
        {
            setenv("HOME", home, 1);
            setenv("XDG_CONFIG_HOME", home, 1);
        }
        auto* h = new KvTestHost(kvGetPluginFactory());
        std::string error;
        if (!h->create(error)) std::abort();
        return h;
    }();
    return *host;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KvTestHost& host = instance();
    std::vector<uint8_t> before;
    if (!host.getState(before)) std::abort();
    const std::vector<uint8_t> input(data, data + size);
    if (host.setState(input) != Steinberg::kResultOk)
    {
        std::vector<uint8_t> after;
        if (!host.getState(after) || after != before)
            std::abort(); // a refused state changed the plug-in
    }
    return 0;
}
