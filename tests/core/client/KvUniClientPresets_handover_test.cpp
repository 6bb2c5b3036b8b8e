// The program-change loader against the core's other threads: the UI thread running
// the work the loader leaves behind, the audio thread playing through the loads, and
// the core being destroyed while a load runs. Runs under ThreadSanitizer in CI.
#include "core/presets/KvPresetLibrary.h"
#include "effects/PtEffectFactory.h"
#include "platform/KvMessages.h"
#include "support/KvContentFolder.h"
#include "support/KvLoaderWait.h"
#include "support/KvMidiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
constexpr int kPrograms = 4;

// A MIDI program change on channel 1, through the audio path as a host sends it.
void sendProgramChange(KvUniClient& client, int program)
{
    MidiList midi;
    midi.add(0, 0xC0, program);
    runMidiBlock(client, midi);
}

float swingOf(int program)
{
    return 0.1f * float(program + 1);
}

class CorePresetsHandOver : public ::testing::Test
{
protected:
    CorePresetsHandOver()
    {
        folder.host.logCalls = false;
        for (int i = 0; i < kPrograms; ++i)
            folder.writePreset("Presets/Midi Programs/p" + std::to_string(i) + ".kvpt", swingOf(i));
    }

    static void waitLoaderIdle(KvUniClient& client) { ASSERT_TRUE(kvLoaderIdle(client.handOver)); }

    KvContentFolder folder;
};
} // namespace

TEST_F(CorePresetsHandOver, DestroyingACoreWhileALoadRunsWaitsForIt)
{
    auto client = std::make_unique<KvUniClient>(KvFakeHost::callback, ptMakeLaneUnit);
    ASSERT_TRUE(client->presetLibrary->hasMidiProgram(1));

    // The load cannot finish while we hold the state writers' mutex.
    std::unique_lock<std::recursive_mutex> held(client->handOver.stateWriterMutex);
    sendProgramChange(*client, 1);
    ASSERT_EQ(client->handOver.programLoaderRunning.load(), 1);

    std::atomic<bool> destroyed{false};
    std::thread destroyer(
        [&]
        {
            client.reset();
            destroyed = true;
        });
    for (int i = 0; i < 1000; ++i)
        std::this_thread::yield();
    EXPECT_FALSE(destroyed.load()); // still waiting for the loader
    held.unlock();
    destroyer.join();
    EXPECT_TRUE(destroyed.load());
}

TEST_F(CorePresetsHandOver, CoresComeAndGoWithLoadsInFlight)
{
    for (int round = 0; round < 3; ++round)
    {
        KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
        for (int i = 0; i <= round; ++i)
            sendProgramChange(client, i % kPrograms);
    }
}

TEST_F(CorePresetsHandOver, UiWorkAndAudioRunBesideTheLoader)
{
    setMessageUiThread();
    KvUniClient client(KvFakeHost::callback, ptMakeLaneUnit);
    client.setBlockSize(256);
    client.resume();

    // The audio thread sends the program changes and plays on through the loads.
    constexpr int requests = 12;
    std::atomic<bool> sent{false};
    std::atomic<bool> stop{false};
    std::thread audio(
        [&]
        {
            for (int i = 0; i < requests; ++i)
                sendProgramChange(client, i % kPrograms);
            sent = true;
            StereoBlock block(256, 0.25f);
            while (!stop.load())
                block.process(client);
        });

    char name[KvUniClient::kTextBytes];
    while (!sent.load())
    {
        client.runUiThreadWork();
        client.getProgramName(name);
        std::this_thread::yield();
    }
    waitLoaderIdle(client);
    stop = true;
    audio.join();

    // No request is lost: the newest one is what ends up loaded.
    const int last = (requests - 1) % kPrograms;
    EXPECT_FLOAT_EQ(client.patternEngine->swing, swingOf(last));
    EXPECT_EQ(client.programName, "p" + std::to_string(last));
    EXPECT_EQ(client.getProgram(), last);
    const int refreshes = folder.host.count(42);
    client.runUiThreadWork();
    client.runUiThreadWork();
    EXPECT_LE(folder.host.count(42), refreshes + 1);
}
