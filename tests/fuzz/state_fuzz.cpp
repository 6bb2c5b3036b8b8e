// Arbitrary bytes as a host state (setChunk). A refused input must leave the core
// exactly as it was. One core serves every input: after an accepted one it goes back
// to its first state, so no input sees another's traces.

#include "KvFuzzStatePrint.h"
#include "core/client/KvUniClient.h"
#include "effects/PtEffectFactory.h"
#include "platform/KvMessages.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{
VstIntPtr silentHost(AEffect*, int32_t, int32_t, VstIntPtr, void*, float)
{
    return 0;
}

void require(bool condition)
{
    if (!condition) std::abort();
}

struct Fixture
{
    std::unique_ptr<KvUniClient> client;
    std::unique_ptr<KvFuzzStatePrint> first;

    bool load(const std::vector<uint32_t>& words)
    {
        std::vector<uint32_t> copy = words;
        return client->setChunk(copy.data(), int32_t(copy.size() * 4), false) != 0;
    }
};

Fixture& fixture()
{
    // Never destroyed: at exit the core would outlive the worker it shuts down.
    static Fixture* f = new Fixture;
    return *f;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The core reads and writes the user's settings store: keep it away from ours.
    char folder[] = "/tmp/pt-state-fuzz-XXXXXX";
    if (::mkdtemp(folder) != nullptr)
    {
        ::setenv("HOME", folder, 1);
        ::setenv("XDG_CONFIG_HOME", (std::string(folder) + "/.config").c_str(), 1);
    }
    setMessagesQuiet(true);
    Fixture& f = fixture();
    f.client = std::make_unique<KvUniClient>(silentHost, ptMakeLaneUnit);
    f.first = std::make_unique<KvFuzzStatePrint>(*f.client);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Fixture& f = fixture();
    if (size > (1u << 24)) return 0;
    std::vector<uint8_t> copy(data, data + size); // setChunk must not write to it
    const int32_t loads = f.client->stateLoadCounter;
    const int32_t answer =
        f.client->setChunk(copy.empty() ? nullptr : copy.data(), int32_t(size), false);
    require(size == 0 || std::memcmp(copy.data(), data, size) == 0);
    if (answer == 0)
    {
        require(f.client->stateLoadCounter == loads && f.first->unchanged());
        return 0;
    }
    if (!f.first->quickMatches())
        require(f.first->restore([&](const std::vector<uint32_t>& w) { return f.load(w); }));
    return 0;
}
