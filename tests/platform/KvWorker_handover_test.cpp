/*
 * Checks that a worker thread runs posted jobs in order, refuses them when its queue is full and
 * runs the ones it accepted, and that a woken task sees the newest request. Where timing matters,
 * a test parks the worker in a Blocker job, queues its work, then releases it. Results are read
 * after a promise or drain() has signalled, so plain fields such as order and loaded need no lock.
 */
#include "platform/KvWorker.h"

#include <future>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace
{
struct Probe
{
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    std::promise<void> done;
};

void recordRun(void* arg)
{
    auto* probe = static_cast<Probe*>(arg);
    probe->ranOn = std::this_thread::get_id();
    // fetch_add returns the old count, so the first run alone signals; a second set_value would
    // throw, while this way a repeat shows up as runs == 2.
    if (probe->runs.fetch_add(1) == 0) probe->done.set_value();
}

void signalDone(void* arg)
{
    static_cast<std::promise<void>*>(arg)->set_value();
}

// Keeps the worker busy until released.
struct Blocker
{
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released{release.get_future().share()};
};

void block(void* arg)
{
    auto* b = static_cast<Blocker*>(arg);
    b->started.set_value();
    b->released.wait();
}

// Waits until every job posted to the worker before this call has run.
void drain(KvWorker& worker)
{
    std::promise<void> done;
    while (!worker.post(signalDone, &done)) // full for a moment: the worker is emptying it
        std::this_thread::yield();
    done.get_future().wait();
}

TEST(KvWorker, StartThreadRunsTheEntryOnceOnAnotherThread)
{
    Probe probe;
    ASSERT_TRUE(startThread(recordRun, &probe));
    probe.done.get_future().wait();
    drain(kvWorker());
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_NE(probe.ranOn, std::this_thread::get_id());
    EXPECT_FALSE(kvWorker().isWorkerThread());
    EXPECT_FALSE(startThread(nullptr, nullptr));
}

TEST(KvWorker, RunsJobsInOrderAndRefusesWhenFull)
{
    KvWorker worker;
    Blocker blocker;
    ASSERT_TRUE(worker.post(block, &blocker));
    // Once the blocking job is running it no longer waits in the queue, so the loop below can fill
    // all queueSize places.
    blocker.started.get_future().wait();

    std::vector<int> order;
    struct Job
    {
        std::vector<int>* order;
        int index;
    };
    std::vector<Job> jobs;
    for (int i = 0; i < int(KvWorker::queueSize); ++i)
        jobs.push_back({&order, i});
    // Pointers into jobs are taken only now that it has stopped growing, as push_back may move the
    // elements.
    for (Job& job : jobs)
        ASSERT_TRUE(worker.post(
            [](void* arg)
            {
                auto* j = static_cast<Job*>(arg);
                j->order->push_back(j->index);
            },
            &job));
    EXPECT_FALSE(worker.post(signalDone, nullptr)); // queue full: refused, not lost later

    blocker.release.set_value();
    drain(worker);
    ASSERT_EQ(order.size(), KvWorker::queueSize);
    for (int i = 0; i < int(order.size()); ++i)
        EXPECT_EQ(order[i], i);
}

TEST(KvWorker, ManyThreadsPostingAtOnce)
{
    KvWorker worker;
    std::atomic<int> ran{0};
    std::atomic<int> accepted{0};
    // A refused post is not retried, so accepted may end below 4 * 2000 = 8000; ran must match
    // accepted, not the attempts.
    auto poster = [&]
    {
        for (int i = 0; i < 2000; ++i)
            if (worker.post([](void* arg) { static_cast<std::atomic<int>*>(arg)->fetch_add(1); },
                            &ran))
                accepted.fetch_add(1);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(poster);
    for (std::thread& t : threads)
        t.join();
    drain(worker);
    EXPECT_GT(accepted.load(), 0);
    EXPECT_EQ(ran.load(), accepted.load());
}

// A "latest wins" request: the audio thread stores the newest value and wakes
// the task; the task takes whatever is newest when it runs.
struct LatestRequest
{
    std::atomic<int> pending{-1};
    std::vector<int> loaded;
    std::promise<void>* onLoad = nullptr;

    static void run(void* arg)
    {
        auto* self = static_cast<LatestRequest*>(arg);
        // Takes and clears the request in one step: a value stored just after stays for the next
        // run, and a run that finds -1 loads nothing.
        int value = self->pending.exchange(-1);
        if (value >= 0) self->loaded.push_back(value);
        // onLoad is cleared before the signal, since the waiting test may set a new one as soon as
        // it wakes.
        if (self->onLoad != nullptr) std::exchange(self->onLoad, nullptr)->set_value();
    }
};

TEST(KvWorker, WokenTaskTakesTheLatestRequestAndLosesNone)
{
    KvWorker worker;
    LatestRequest request;
    KvWorkerTask task(worker, LatestRequest::run, &request);

    Blocker blocker;
    ASSERT_TRUE(worker.post(block, &blocker));
    blocker.started.get_future().wait();
    std::promise<void> firstLoad;
    request.onLoad = &firstLoad;
    std::thread audio(
        [&]
        {
            for (int program = 0; program < 100; ++program)
            {
                // Stored before the wake, or the task could run too early and miss the value.
                request.pending.store(program);
                task.wake();
            }
        });
    audio.join();
    blocker.release.set_value();
    firstLoad.get_future().wait();
    // The worker was held through all 100 stores, so only the last, 99, was left to take.
    EXPECT_EQ(request.loaded, std::vector<int>{99});

    std::promise<void> loaded;
    request.onLoad = &loaded;
    request.pending.store(7);
    task.wake();
    loaded.get_future().wait();
    EXPECT_EQ(request.loaded, (std::vector<int>{99, 7}));
}
} // namespace
