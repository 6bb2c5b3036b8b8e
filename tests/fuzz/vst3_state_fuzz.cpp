// Arbitrary host-state streams through the adapter's setState: never a crash, and
// a refused stream leaves the plug-in's state exactly as it was. One plug-in serves
// every input: after an accepted one it goes back to its first state (through
// setState, bypass included), so no input sees another's traces.
#include "KvFuzzStatePrint.h"
#include "platform/KvMessages.h"
#include "tools/KvTestHost.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditController.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
void require(bool condition)
{
    if (!condition) std::abort();
}

struct Fixture
{
    std::unique_ptr<KvTestHost> host;
    std::unique_ptr<KvFuzzStatePrint> first;
    double firstBypass = 0.0;

    KvUniClient& core() const
    {
        return *static_cast<KvVST3WrapperComponent*>(host->component())->getCore();
    }
    double bypass() const { return host->controller()->getParamNormalized(kBypassTag); }

    /// A host state of these core words: the chunk, then the adapter's trailer.
    bool load(const std::vector<uint32_t>& words) const
    {
        std::vector<uint8_t> stream(words.size() * 4 + 10);
        std::memcpy(stream.data(), words.data(), words.size() * 4);
        uint8_t* trailer = stream.data() + words.size() * 4;
        trailer[0] = uint8_t(kStateTrailerMarker & 0xFF);
        trailer[1] = uint8_t(kStateTrailerMarker >> 8);
        uint64_t bits = 0;
        std::memcpy(&bits, &firstBypass, sizeof bits);
        for (int i = 0; i < 8; ++i)
            trailer[2 + i] = uint8_t(bits >> (8 * i));
        return host->setState(stream) == Steinberg::kResultOk;
    }
};

Fixture& fixture()
{
    // Never destroyed: the plug-in outlives every input and is torn down with the process.
    static Fixture* f = new Fixture;
    return *f;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The plug-in reads its settings at start-up: never the user's own.
    char home[] = "/tmp/pt-fuzz-home-XXXXXX";
    if (mkdtemp(home))
    {
        setenv("HOME", home, 1);
        setenv("XDG_CONFIG_HOME", home, 1);
    }
    setMessagesQuiet(true);
    Fixture& f = fixture();
    f.host = std::make_unique<KvTestHost>(kvGetPluginFactory());
    std::string error;
    require(f.host->create(error));
    f.first = std::make_unique<KvFuzzStatePrint>(f.core());
    f.firstBypass = f.bypass();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    const std::vector<uint8_t> input(data, data + size);
    if (f.host->setState(input) != Steinberg::kResultOk)
    {
        // A refused state changed the plug-in.
        require(f.bypass() == f.firstBypass && f.first->unchanged());
        return 0;
    }
    if (f.bypass() != f.firstBypass || !f.first->quickMatches())
    {
        require(f.first->restore([&](const std::vector<uint32_t>& w) { return f.load(w); }));
        require(f.bypass() == f.firstBypass);
    }
    return 0;
}
