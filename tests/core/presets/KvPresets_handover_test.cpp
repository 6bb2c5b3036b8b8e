/*
 * Checks the background program loader: the test thread makes requests, and a worker loads the
 * files and applies them to a fake host. The hand-over object holds one pending program, so a
 * newer request replaces one that has not started. Tests hold the worker at the host's gate or
 * wait until it is idle before they compare results.
 */
#include "core/presets/KvPresets.h"
#include "support/KvLoaderWait.h"
#include "support/KvPresetsFakeHost.h"
#include "support/KvTempFolder.h"
#include "support/KvTempHome.h"

#include <gtest/gtest.h>

#include <chrono>

class KvProgramLoaderTest : public ::testing::Test
{
protected:
    KvProgramLoaderTest() : library("kvpt", 3, 554534), presets(host, library, handOver)
    {
        // Marks this thread as the UI thread, so messages from the worker are queued instead of
        // shown.
        setMessageUiThread();
        library.namesOnly = true;
        for (std::uint32_t i = 0; i < 8; ++i)
            tmp.writeWords("Presets/Midi Programs/p" + std::to_string(i) + ".kvpt",
                           KvPresetsFakeHost::stateWords(i));
        auto newer = KvPresetsFakeHost::stateWords(8);
        // Word 1 is the version; 25 is refused as newer, which gives p8 a message to raise.
        newer[1] = 25;
        tmp.writeWords("Presets/Midi Programs/p8.kvpt", newer);
        library.scanLibrary(tmp.path() + "Presets/", false);
    }

    void waitIdle() { ASSERT_TRUE(kvLoaderIdle(handOver)); }

    std::vector<std::uint32_t> appliedMarkers()
    {
        // The worker adds to this list, so it is read under the host's lock. Word 5 carries the
        // marker given to stateWords.
        std::lock_guard<std::mutex> lock(host.mutex);
        std::vector<std::uint32_t> m;
        for (const auto& w : host.applied)
            m.push_back(w[5]);
        return m;
    }

    KvTempHome home;
    KvMessageCapture shown;
    KvTempFolder tmp;
    KvPresetsFakeHost host;
    KvHandOver handOver;
    KvPresetLibrary library;
    KvPresets presets;
};

TEST_F(KvProgramLoaderTest, RequestsDuringALoadAreNotLost)
{
    host.closeGate();
    presets.requestProgram(5);
    ASSERT_TRUE(host.waitFor([&] { return host.entered == 1; }));
    // The worker is held inside the load of 5, so 7 overwrites 6 before it can start and the host
    // sees 5 and 7.
    presets.requestProgram(6);
    presets.requestProgram(7);
    host.openGate();
    ASSERT_TRUE(host.waitFor([&] { return host.applied.size() == 2; }));
    waitIdle();
    EXPECT_EQ(appliedMarkers(), (std::vector<std::uint32_t>{5, 7}));
    EXPECT_EQ(presets.programName(), "p7");
    EXPECT_EQ(handOver.pendingProgram.load(), -1);
    EXPECT_TRUE(presets.takeUiWork());
    EXPECT_TRUE(shown.texts().empty());
}

TEST_F(KvProgramLoaderTest, UnknownProgramsAreIgnored)
{
    // The bank has programs 0 to 8. A request outside it starts no worker and leaves the pending
    // slot at -1, its empty value.
    presets.requestProgram(20);
    presets.requestProgram(-1);
    EXPECT_EQ(handOver.programLoaderRunning.load(), 0);
    EXPECT_EQ(handOver.pendingProgram.load(), -1);
}

TEST_F(KvProgramLoaderTest, WorkerMessagesWaitForTheUiThread)
{
    presets.requestProgram(8);
    waitIdle();
    // Nothing shows from the worker; the UI thread shows it when it drains the queue.
    EXPECT_TRUE(shown.texts().empty());
    drainQueuedMessages();
    EXPECT_EQ(shown.texts(),
              std::vector<std::string>{"preset was written with a newer version of Parvatone2"});
}

TEST_F(KvProgramLoaderTest, RescansWhileTheWorkerLoads)
{
    for (int i = 0; i < 200; ++i)
    {
        presets.requestProgram(i % 8);
        if (i % 3 == 0)
            library.rescanBank(library.midiProgramsBank());
        else if (i % 3 == 1)
            library.scanLibrary(tmp.path() + "Presets/", true);
    }
    waitIdle();
    auto markers = appliedMarkers();
    ASSERT_FALSE(markers.empty());
    // Programs in between may be skipped, but the last request has to win: 199 % 8 is 7.
    EXPECT_EQ(markers.back(), 199u % 8);
}
