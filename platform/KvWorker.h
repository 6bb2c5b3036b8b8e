#pragma once
// The one background worker of the process: a thread created up front that
// runs posted jobs and woken tasks, so nothing ever starts a thread from the
// audio thread. Jobs run one at a time, in the order posted.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <vector>

using KvJobEntry = void (*)(void*);

class KvWorkerTask;

class KvWorker
{
public:
    /// Starts the thread. Not on the audio thread.
    KvWorker();
    /// Stops after the job or task that is running; queued jobs are dropped.
    ~KvWorker();
    KvWorker(const KvWorker&) = delete;
    KvWorker& operator=(const KvWorker&) = delete;

    /// Queues entry(arg). Lock- and allocation-free, so the audio thread may
    /// call it. False when the queue is full or the worker is stopping.
    bool post(KvJobEntry entry, void* arg);
    /// True on the worker's own thread.
    bool isWorkerThread() const
    {
        return std::this_thread::get_id() == workerId.load(std::memory_order_acquire);
    }

    static constexpr std::size_t queueSize = 64;

private:
    friend class KvWorkerTask;
    struct Cell
    {
        std::atomic<std::size_t> sequence{0};
        KvJobEntry entry = nullptr;
        void* arg = nullptr;
    };

    void run();
    bool popJob(KvJobEntry& entry, void*& arg);
    bool runOnePendingTask();
    void signal();

    std::array<Cell, queueSize> cells;
    std::atomic<std::size_t> pushPos{0};
    std::size_t popPos = 0; // worker thread only
    std::atomic<bool> stopping{false};
    std::atomic<std::thread::id> workerId{};
    sem_t wakeups;

    std::mutex tasksMutex;
    std::condition_variable taskDone;
    std::vector<KvWorkerTask*> tasks;
    KvWorkerTask* runningTask = nullptr;

    std::thread thread; // last: starts once everything above exists
};

/// A job registered once and woken any number of times: each wake runs
/// entry(arg) on the worker soon after. Wakes while it is pending coalesce; a
/// wake while it runs runs it once more afterwards. With a "latest wins" value
/// in an atomic, this hands requests from the audio thread to the worker.
class KvWorkerTask
{
public:
    /// Registers with the worker. Not on the audio thread.
    KvWorkerTask(KvWorker& worker, KvJobEntry entry, void* arg);
    /// Unregisters and waits while the task runs (unless called from it).
    ~KvWorkerTask();
    KvWorkerTask(const KvWorkerTask&) = delete;
    KvWorkerTask& operator=(const KvWorkerTask&) = delete;

    /// Lock- and allocation-free: safe on the audio thread.
    void wake();

private:
    friend class KvWorker;
    KvWorker& worker;
    KvJobEntry entry;
    void* arg;
    std::atomic<bool> pending{false};
};

/// The process's worker, created at the first call. Make the first call off
/// the audio thread (the base library's start-up does).
KvWorker& kvWorker();

/// Runs entry(arg) once on the worker thread; true when it was queued.
/// Safe on the audio thread once the worker exists.
bool startThread(KvJobEntry entry, void* arg);
