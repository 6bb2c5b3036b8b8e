// The audio thread against writers that hold it out: guarded edits that break an
// invariant half-way must never be seen by a block, and skipped blocks still carry the
// input. Runs under ThreadSanitizer in CI.
#include "core/client/KvEditorFactory.h"
#include "effects/PtEffectFactory.h"
#include "support/KvTempHome.h"
#include "support/KvUniClientTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <numeric>
#include <thread>

namespace
{
// Holds the lane order, which must be a permutation of 0..13 whenever a block runs.
class OrderEngine : public KvBlockEngine
{
public:
    OrderEngine() { std::iota(order, order + KvUniClient::kNumLanes, 0); }

    // Marks each lane as it meets it and gives up at the first value that is out of range or
    // already marked. It leaves both buffers alone, which lets the test expect the input unchanged
    // at the output.
    void processPatternBlock(float*, float*, int32_t) override
    {
        bool seen[KvUniClient::kNumLanes] = {};
        for (int lane : order)
        {
            if (lane < 0 || lane >= KvUniClient::kNumLanes || seen[lane])
            {
                brokenSeen.fetch_add(1);
                return;
            }
            seen[lane] = true;
        }
        blocksRun.fetch_add(1);
    }
    void restartSteps() override {}
    void stopAllLanes() override {}
    void updateEnvelopeCoefficients() override {}

    /// Swaps two lanes in two steps: between them the order holds a duplicate.
    void swapLanes(int a, int b)
    {
        // With 3 at a and 7 at b, the first store leaves 7 in both places and 3 only in this
        // local. The yield stretches that moment, so a block that got in during the edit would
        // very likely meet the duplicate.
        const int saved = order[a];
        order[a] = order[b];
        std::this_thread::yield();
        order[b] = saved;
    }

    // Plain ints on purpose of the test: only the hand-over between writers and audio thread
    // orders these accesses, and ThreadSanitizer can report a race if it does not.
    int order[KvUniClient::kNumLanes];
    std::atomic<int> brokenSeen{0};
    std::atomic<int> blocksRun{0};
};
} // namespace

TEST(KvUniClientHandOver, AudioNeverSeesAHalfDoneEdit)
{
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    host.timeInfo.flags = timeInfoPlaying;
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    auto owned = std::make_unique<OrderEngine>();
    // Ownership moves to the client on the next line, so the test keeps a plain pointer, valid
    // while the client holds this engine.
    OrderEngine* engine = owned.get();
    client.replaceEngine(std::move(owned));
    client.setBlockSize(512);

    constexpr int editsPerWriter = 5000;
    std::atomic<int> writersDone{0};
    std::atomic<int> staleBlocks{0};

    std::thread audio(
        [&]
        {
            StereoBlock block(512);
            for (int i = 0; i < 512; ++i)
                block.inL[i] = block.inR[i] = 0.001f * static_cast<float>(i);
            int lastRound = 0;
            // Once both writers are done, two more blocks run with nobody holding the audio thread
            // out. That guarantees blocks for the blocksRun check even if every earlier one was
            // skipped.
            while (lastRound < 2)
            {
                if (writersDone.load() == 2) ++lastRound;
                // The input ramp runs from 0 to 0.511, so a sample still at -7 shows that the
                // block left its output unwritten.
                std::fill(block.outL.begin(), block.outL.end(), -7.0f);
                block.process(client);
                if (block.outL != block.inL || block.outR != block.inR) staleBlocks.fetch_add(1);
            }
        });

    auto writer = [&](int seed)
    {
        for (int i = 0; i < editsPerWriter; ++i)
        {
            {
                KvStateWriteGuard guard(client.handOver);
                // The two indices differ by 2i + 1 before the remainder. That is odd and the lane
                // count 14 is even, so they never coincide and each call really passes through a
                // duplicate.
                engine->swapLanes((seed + i) % KvUniClient::kNumLanes,
                                  (seed + 3 * i + 1) % KvUniClient::kNumLanes);
            }
            // Every 500th edit also changes rate and block size, alternating 48 kHz with 256 and
            // 44.1 kHz with 512. The audio thread keeps sending 512 frames throughout, so blocks
            // longer than the announced size must come through whole too.
            if (i % 500 == 0)
            {
                client.setSampleRate(i % 1000 == 0 ? 48000.0f : 44100.0f);
                client.setBlockSize(i % 1000 == 0 ? 256 : 512);
                client.mixer.setMix(1.0f);
            }
        }
        writersDone.fetch_add(1);
    };
    std::thread first(writer, 1);
    std::thread second(writer, 5);
    // The writers are joined first because the audio loop ends only after both have counted
    // themselves done.
    first.join();
    second.join();
    audio.join();

    EXPECT_EQ(engine->brokenSeen.load(), 0);
    EXPECT_GT(engine->blocksRun.load(), 0);
    EXPECT_EQ(staleBlocks.load(), 0);
    EXPECT_EQ(client.handOver.blockProcessing.load(), 0);
    EXPECT_EQ(client.handOver.inProcess.load(), 0);
}

TEST(KvUniClientHandOver, ClockRequestsFromAnotherThreadAreApplied)
{
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    client.hostSync = 0.0f;

    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            StereoBlock block(128);
            while (!stop.load())
                block.process(client);
            // The loop may see stop without having run a block after the last request. That
            // request was made before stop was set, so this extra block is certain to find it.
            block.process(client);
        });
    for (int i = 0; i < 2000; ++i)
        client.setInternalClockRunning(i % 2 == 0);
    client.setInternalClockRunning(true);
    stop = true;
    audio.join();
    EXPECT_EQ(client.internalClockRunning, 1);
}

namespace
{
// Editor whose timer runs on its own thread and reads the core until it is stopped.
class TickingEditor : public AEffEditor
{
public:
    // The thread starts in the constructor body, when the flag and the fields it writes are
    // already initialised. The lambda says this->client because the parameter of the same name is
    // gone once the constructor returns.
    explicit TickingEditor(KvUniClient* client) : client(client)
    {
        timer = std::thread(
            [this]
            {
                while (!stopping.load())
                {
                    ticks.fetch_add(1);
                    lastTempo = this->client->systemInfo.tempo;
                    lastPeak = this->client->peakLeft;
                    (void)&this->client->getEngine();
                    std::this_thread::yield();
                }
            });
    }
    ~TickingEditor() override { stopTimer(); }
    AudioEffect* getEffect() override { return client; }
    bool getRect(ERect**) override { return false; }
    bool open(void*) override { return false; }
    void close() override {}
    bool isOpen() override { return false; }
    void idle() override {}
    void stopTimer() override
    {
        // Raises the flag before joining, or the join would wait forever. The joinable test lets
        // the destructor call this again after an earlier stop; destroying a thread that is still
        // joinable would end the program.
        stopping = true;
        if (timer.joinable()) timer.join();
    }

    KvUniClient* client;
    std::atomic<bool> stopping{false};
    std::atomic<int> ticks{0};
    double lastTempo = 0.0;
    float lastPeak = 0.0f;
    std::thread timer;
};
} // namespace

TEST(KvUniClientHandOver, CoresWithTickingEditorsComeAndGo)
{
    KvTempHome home;
    KvFakeHost host;
    host.logCalls = false;
    const KvEditorFactory previous = setEditorFactory([](KvUniClient* client) -> AEffEditor*
                                                      { return new TickingEditor(client); });
#if defined(__SANITIZE_THREAD__)
    constexpr int cores = 20; // each core builds fourteen units: slow under the sanitizer
#else
    constexpr int cores = 200;
#endif
    for (int i = 0; i < cores; ++i)
    {
        // Each round destroys the core while its editor may still be ticking, so the timer has to
        // be stopped before the members it reads go away.
        auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
        StereoBlock block(64);
        block.process(*client);
    }
    setEditorFactory(previous);
}
