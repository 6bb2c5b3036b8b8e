#include "core/base/KvHandOver.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace
{

// Plain (non-atomic) shared data: a permutation the writers shuffle by swaps that
// break it mid-edit. TSan reports any access the hand-over fails to order.
struct SharedOrder
{
    std::array<int, 14> order{};
    SharedOrder() { std::iota(order.begin(), order.end(), 0); }

    bool isPermutation() const
    {
        std::array<int, 14> seen{};
        for (int v : order)
        {
            if (v < 0 || v >= 14 || seen[v]++) return false;
        }
        return true;
    }
};

void brokenSwap(SharedOrder& s, int i, int j)
{
    int tmp = s.order[i];
    s.order[i] = s.order[j]; // not a permutation until the next line
    std::this_thread::yield();
    s.order[j] = tmp;
}

} // namespace

TEST(HandOver, AudioNeverSeesAHalfWrittenEdit)
{
    KvHandOver handOver;
    SharedOrder shared;
    std::atomic<bool> stop{false};
    std::atomic<int> broken{0};
    std::atomic<int> blocksRun{0};

    std::thread audio(
        [&]
        {
            while (!stop.load())
            {
                KvAudioSection section(handOver);
                if (!section.admitted()) continue;
                if (!shared.isPermutation()) broken.fetch_add(1);
                blocksRun.fetch_add(1);
            }
        });

    auto writer = [&](int seed)
    {
        for (int k = 0; k < 3000; ++k)
        {
            KvStateWriteGuard guard(handOver);
            brokenSwap(shared, (k + seed) % 14, (k * 5 + seed + 1) % 14);
            if (k % 7 == 0)
            {
                // A nested edit (a state load rebuilding the MIDI lists) must not
                // let audio back in when it ends.
                KvStateWriteGuard inner(handOver);
                KvMidiTableSwap swap(handOver);
                brokenSwap(shared, 0, 13);
            }
            brokenSwap(shared, (k + 3) % 14, (k + 11) % 14);
        }
    };
    std::thread w1(writer, 1);
    std::thread w2(writer, 6);
    w1.join();
    w2.join();

    // Let the audio thread run at least once after the writers are done.
    int before = blocksRun.load();
    while (blocksRun.load() < before + 2)
        std::this_thread::yield();
    stop.store(true);
    audio.join();

    EXPECT_EQ(broken.load(), 0);
    EXPECT_TRUE(shared.isPermutation());
    EXPECT_EQ(handOver.blockProcessing.load(), 0);
    EXPECT_EQ(handOver.midiTableSwapping.load(), 0);
    EXPECT_EQ(handOver.writerDepth, 0);
}

TEST(HandOver, BlockedAudioIsRefusedAndLeavesInProcessClear)
{
    KvHandOver handOver;
    {
        KvStateWriteGuard guard(handOver);
        EXPECT_EQ(handOver.blockProcessing.load(), 1);
        KvAudioSection section(handOver);
        EXPECT_FALSE(section.admitted());
        EXPECT_EQ(handOver.inProcess.load(), 0);
    }
    KvAudioSection section(handOver);
    EXPECT_TRUE(section.admitted());
    EXPECT_EQ(handOver.inProcess.load(), 1);
}

TEST(HandOver, ProgramRequestsLatestWinsAndStartOneLoader)
{
    KvHandOver handOver;
    EXPECT_TRUE(handOver.postProgram(3));  // caller starts the loader
    EXPECT_FALSE(handOver.postProgram(5)); // the running loader takes it
    EXPECT_FALSE(handOver.postProgram(7));
    EXPECT_EQ(handOver.takeProgram(), 7);
    EXPECT_EQ(handOver.takeProgram(), -1);
    KvHandOver::clear(handOver.programLoaderRunning);
    EXPECT_TRUE(handOver.postProgram(1));
}

TEST(HandOver, LoaderWorkerMeetsPostsFromAnotherThread)
{
    // Posts from one thread while a worker drains them: every post either starts a
    // loader run or is seen by the running one, so the last request is never lost.
    KvHandOver handOver;
    std::atomic<int> lastLoaded{-1};
    std::vector<std::thread> workers;
    auto runLoader = [&]
    {
        for (;;)
        {
            int32_t p = handOver.takeProgram();
            while (p >= 0)
            {
                lastLoaded.store(p);
                p = handOver.takeProgram();
            }
            if (handOver.finishLoaderRun()) return;
        }
    };
    for (int p = 0; p < 200; ++p)
    {
        if (handOver.postProgram(p)) workers.emplace_back(runLoader);
    }
    KvHandOver::waitWhileSet(handOver.programLoaderRunning);
    for (auto& t : workers)
        t.join();
    EXPECT_EQ(lastLoaded.load(), 199);
    EXPECT_EQ(handOver.pendingProgram.load(), -1);
}
