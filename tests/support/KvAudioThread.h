#pragma once
// The audio thread's side of a hand-over test: calls block(n) for n = 0, 1, 2 ... on a
// thread of its own until stopped. The destructor stops it too, so a failed ASSERT
// never leaves a thread running.

#include <atomic>
#include <thread>
#include <utility>

class KvAudioThread
{
public:
    template <class Block> explicit KvAudioThread(Block block)
    {
        thread = std::thread(
            [this, block = std::move(block)]() mutable
            {
                for (int n = 0; !stopping.load(); ++n)
                {
                    block(n);
                    blocks.fetch_add(1);
                }
            });
    }
    ~KvAudioThread() { stop(); }
    KvAudioThread(const KvAudioThread&) = delete;
    KvAudioThread& operator=(const KvAudioThread&) = delete;

    /// Returns once the block in progress has finished.
    void stop()
    {
        stopping.store(true);
        if (thread.joinable()) thread.join();
    }
    int blockCount() const { return blocks.load(); }

private:
    std::atomic<bool> stopping{false};
    std::atomic<int> blocks{0};
    std::thread thread;
};
