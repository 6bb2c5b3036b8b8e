// Arbitrary bytes as a host state (setChunk). Every refused input must leave the core
// exactly as it was: its written state is compared before and after.

#include "core/chunk/KvChunk.h"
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

std::vector<uint32_t> written(KvUniClient& client)
{
    KvChunk chunk;
    client.writeState(chunk, true, false);
    return std::vector<uint32_t>(reinterpret_cast<const uint32_t*>(chunk.bytes()),
                                 reinterpret_cast<const uint32_t*>(chunk.bytes()) + chunk.cursor);
}

struct Fixture
{
    std::unique_ptr<KvUniClient> client;
    std::vector<uint32_t> reference;
};

Fixture& fixture()
{
    static Fixture f;
    return f;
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
    fixture().client = std::make_unique<KvUniClient>(silentHost, ptMakeLaneUnit);
    fixture().reference = written(*fixture().client);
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
    if (size != 0 && std::memcmp(copy.data(), data, size) != 0) std::abort();
    if (answer == 0)
    {
        if (f.client->stateLoadCounter != loads || written(*f.client) != f.reference) std::abort();
    }
    else
        f.reference = written(*f.client);
    return 0;
}
