// The pattern randomizer through the built bundle, as a musician meets it: a controller
// learned to "Midi Learn Randomize" scatters zones over the current pattern, the saved
// state holds them, and the audio callback allocates nothing on the way.
#include "support/KvBundleFixture.h"
#include "support/KvCountedNew.h"

#include "core/client/KvUniClient.h"
#include "core/sequencer/PtPatternEngine.h"
#include "effects/PtEffectFactory.h"
#include "support/KvFakeHost.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
constexpr int32_t trailerBytes = 10; // int16 10007, then the bypass as a double
constexpr ParamID controller20 = 30020;

/// An in-process core to write and read host states with.
struct Core
{
    KvFakeHost fake;
    std::unique_ptr<KvUniClient> client;

    Core()
    {
        fake.logCalls = false;
        client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    }

    std::vector<uint8_t> hostState()
    {
        void* data = nullptr;
        const int32_t size = client->getChunk(&data, false);
        std::vector<uint8_t> bytes(static_cast<const uint8_t*>(data),
                                   static_cast<const uint8_t*>(data) + size);
        const uint8_t trailer[trailerBytes] = {0x17, 0x27, 0, 0, 0, 0, 0, 0, 0, 0};
        bytes.insert(bytes.end(), trailer, trailer + trailerBytes);
        return bytes;
    }

    bool load(std::vector<uint8_t> bytes)
    {
        if (bytes.size() <= size_t(trailerBytes)) return false;
        return client->setChunk(bytes.data(), int32_t(bytes.size()) - trailerBytes, false) == 1;
    }

    int usedZones(int pattern)
    {
        int used = 0;
        for (auto& row : client->getPatternEngine()->rows[pattern])
            used += row.usedZoneCount();
        return used;
    }
};

using RandomizeTest = BundleTest;
} // namespace

TEST_F(RandomizeTest, LearnedControllerRandomizesTheCurrentPattern)
{
    const KvMidiAssignmentEntry learned{20, {-1, -1, -1, KvUniClient::kRandomizeIndex, -1}};
    std::vector<uint8_t> state;
    {
        Core writer;
        writer.client->replaceMidiAssignments({learned});
        writer.client->getPatternEngine()->loopEnd[0] = 16;
        state = writer.hostState();
    }
    start(48000.0, 256);
    ASSERT_EQ(host->setState(state), kResultOk);

    // The learned record came in with the state and goes out with the next one.
    std::vector<uint8_t> saved;
    ASSERT_TRUE(host->getState(saved));
    {
        Core reader;
        ASSERT_TRUE(reader.load(saved));
        const auto table = reader.client->copyMidiAssignments();
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table[0], learned);
        EXPECT_EQ(reader.usedZones(0), 0);
    }

    // The counter is live (a state save allocates, host and bundle alike).
    allocations = 0;
    counting = true;
    ASSERT_TRUE(host->getState(saved));
    counting = false;
    ASSERT_GT(allocations.load(), 0);

    std::vector<float> l(256, 0.1f), r(256, -0.1f), ol(256), orr(256);
    const float* in[2] = {l.data(), r.data()};
    float* out[2] = {ol.data(), orr.data()};
    int callbackAllocations = 0;
    for (double value : {0.0, 30.0 / 127.0, 60.0 / 127.0, 70.0 / 127.0, 100.0 / 127.0})
    {
        host->parameterChanges().add(controller20, 0, value);
        allocations = 0;
        counting = true;
        ASSERT_EQ(host->process(in, out, 256), kResultOk);
        counting = false;
        callbackAllocations += allocations.load();
    }
    EXPECT_EQ(callbackAllocations, 0);

    // Nothing has changed yet: the trigger waits for the UI thread.
    ASSERT_TRUE(host->getState(saved));
    {
        Core reader;
        ASSERT_TRUE(reader.load(saved));
        EXPECT_EQ(reader.usedZones(0), 0);
    }

    host->controller()->getParamNormalized(0); // the host's UI thread calls in
    ASSERT_TRUE(host->getState(saved));
    Core reader;
    ASSERT_TRUE(reader.load(saved));
    EXPECT_GT(reader.usedZones(0), 0);
    for (int p = 1; p < PtPatternEngine::patternCount; ++p)
        EXPECT_EQ(reader.usedZones(p), 0) << p;
    for (auto& row : reader.client->getPatternEngine()->rows[0])
        for (auto& zone : row.zones)
            if (zone.isUsed())
            {
                EXPECT_LT(zone.start, 16u);
            }

    // A second rising edge gives another layout.
    const auto first = saved;
    for (double value : {0.0, 1.0})
    {
        host->parameterChanges().add(controller20, 0, value);
        ASSERT_EQ(host->process(in, out, 256), kResultOk);
    }
    host->controller()->getParamNormalized(0);
    ASSERT_TRUE(host->getState(saved));
    EXPECT_NE(saved, first);
}
