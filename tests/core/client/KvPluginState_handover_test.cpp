// State loads against a running audio thread: a block must never see a half-applied
// state, and audio comes back once each load ends. Runs under ThreadSanitizer in CI.
#include "effects/PtEffectFactory.h"
#include "support/KvAudioThread.h"
#include "support/KvPluginStateTestSupport.h"
#include "support/KvTempHome.h"
#include "support/KvUniClientTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Checks at every admitted block that the first and the last row of the patterns hold
// the same number of zones, which is true of both states loaded below.
class WatchedClient : public KvUniClient
{
public:
    WatchedClient() : KvUniClient(KvFakeHost::callback, ptMakeLaneUnit) {}
    std::atomic<int> tornSeen{0};
    std::atomic<int> blocksChecked{0};

protected:
    int32_t executeDueEvents() override
    {
        const int first = patternEngine->rows[0][0].usedZoneCount();
        const int last = patternEngine->rows[11][13].usedZoneCount();
        if (first != last) tornSeen.fetch_add(1);
        blocksChecked.fetch_add(1);
        return KvUniClient::executeDueEvents();
    }
};
} // namespace

TEST(KvPluginStateHandOver, AudioNeverSeesAHalfLoadedState)
{
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    std::vector<uint32_t> states[2];
    {
        KvUniClient source(KvFakeHost::callback, ptMakeLaneUnit);
        kvstate::fillPatterns(*source.patternEngine, 2);
        states[0] = kvstate::writeWords(source, true, false);
        kvstate::fillPatterns(*source.patternEngine, 5);
        states[1] = kvstate::writeWords(source, true, true);
    }
    WatchedClient client;
    client.setSampleRate(44100.0f);
    client.setBlockSize(64);
    client.resume();

    KvAudioThread audio([&, block = StereoBlock(64, 0.25f)](int) mutable
                        { block.process(client); });
    int loaded = 0;
    for (int i = 0; i < 12; ++i)
        loaded += kvstate::applyWords(client, states[i % 2]) ? 1 : 0;
    // Audio resumes after the last load.
    const int before = client.blocksChecked.load();
    while (client.blocksChecked.load() < before + 4)
        std::this_thread::yield();
    audio.stop();
    client.suspend();

    EXPECT_EQ(loaded, 12);
    EXPECT_EQ(client.tornSeen.load(), 0);
    EXPECT_EQ(client.handOver.blockProcessing.load(), 0);
    EXPECT_EQ(client.mixer.holdDry, 0.0f);
    EXPECT_EQ(client.patternEngine->rows[0][0].usedZoneCount(), 5);
}
