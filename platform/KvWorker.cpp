/*
 * Runs jobs and tasks on one thread that sleeps on a semaphore. post puts a job in a ring of cells
 * and KvWorkerTask::wake sets a flag; both then signal the semaphore without taking tasksMutex,
 * which guards only the task list and runningTask. Once awake, the thread empties the ring first
 * and then runs the pending tasks.
 */
#include "platform/KvWorker.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

KvWorker::KvWorker()
{
    for (std::size_t i = 0; i < queueSize; ++i)
        cells[i].sequence.store(i, std::memory_order_relaxed);
    ::sem_init(&wakeups, 0, 0);
    thread = std::thread([this] { run(); });
}

KvWorker::~KvWorker()
{
    stopping.store(true, std::memory_order_release);
    // Wakes a sleeping thread so that it sees stopping, which must be set before this.
    signal();
    if (thread.joinable()) thread.join();
    ::sem_destroy(&wakeups);
}

void KvWorker::signal()
{
    ::sem_post(&wakeups);
} // async-signal-safe, no lock

// Bounded multi-producer queue: a cell is free for position p when its
// sequence is p, and holds a job for p when its sequence is p + 1.
bool KvWorker::post(KvJobEntry entry, void* arg)
{
    if (entry == nullptr || stopping.load(std::memory_order_acquire)) return false;
    std::size_t pos = pushPos.load(std::memory_order_relaxed);
    for (;;)
    {
        Cell& cell = cells[pos % queueSize];
        std::size_t seq = cell.sequence.load(std::memory_order_acquire);
        auto diff = std::intptr_t(seq) - std::intptr_t(pos);
        // Position 64 maps to cell 0. While the job of position 0 is still there, the sequence is
        // 1 and the difference is -63: full. Once popped, the sequence is 64 and the cell is free
        // again.
        if (diff == 0)
        {
            if (pushPos.compare_exchange_weak(pos, pos + 1, std::memory_order_relaxed)) break;
        }
        else if (diff < 0)
            return false; // full
        else
            pos = pushPos.load(std::memory_order_relaxed);
    }
    Cell& cell = cells[pos % queueSize];
    cell.entry = entry;
    cell.arg = arg;
    // Publishes the job: popJob reads entry and arg only after it sees this value.
    cell.sequence.store(pos + 1, std::memory_order_release);
    signal();
    return true;
}

bool KvWorker::popJob(KvJobEntry& entry, void*& arg)
{
    Cell& cell = cells[popPos % queueSize];
    // A cell that is claimed but not yet published also ends the search; its producer signals
    // after publishing, so the job is not missed.
    if (cell.sequence.load(std::memory_order_acquire) != popPos + 1) return false;
    entry = cell.entry;
    arg = cell.arg;
    cell.sequence.store(popPos + queueSize, std::memory_order_release);
    ++popPos;
    return true;
}

bool KvWorker::runOnePendingTask()
{
    std::unique_lock<std::mutex> lock(tasksMutex);
    // The flag is cleared before the task runs, so a wake during the run sets it again and leads
    // to another run.
    auto it = std::find_if(tasks.begin(), tasks.end(),
                           [](KvWorkerTask* t)
                           { return t->pending.exchange(false, std::memory_order_acq_rel); });
    if (it == tasks.end()) return false;
    KvWorkerTask* task = *it;
    runningTask = task;
    lock.unlock();
    // Runs unlocked, so the entry may register or destroy tasks, even its own; task is not touched
    // afterwards.
    task->entry(task->arg);
    lock.lock();
    runningTask = nullptr;
    taskDone.notify_all();
    return true;
}

void KvWorker::run()
{
    workerId.store(std::this_thread::get_id(), std::memory_order_release);
    for (;;)
    {
        while (::sem_wait(&wakeups) != 0 && errno == EINTR)
        {
        }
        if (stopping.load(std::memory_order_acquire)) return;
        KvJobEntry entry = nullptr;
        void* arg = nullptr;
        while (!stopping.load(std::memory_order_acquire) && popJob(entry, arg))
            entry(arg);
        while (!stopping.load(std::memory_order_acquire) && runOnePendingTask())
        {
        }
    }
}

KvWorkerTask::KvWorkerTask(KvWorker& w, KvJobEntry e, void* a) : worker(w), entry(e), arg(a)
{
    std::lock_guard<std::mutex> lock(worker.tasksMutex);
    worker.tasks.push_back(this);
}

KvWorkerTask::~KvWorkerTask()
{
    std::unique_lock<std::mutex> lock(worker.tasksMutex);
    worker.tasks.erase(std::remove(worker.tasks.begin(), worker.tasks.end(), this),
                       worker.tasks.end());
    // On the worker's own thread this wait would never end, since runningTask is cleared only
    // after the entry returns.
    if (!worker.isWorkerThread())
        worker.taskDone.wait(lock, [this] { return worker.runningTask != this; });
}

void KvWorkerTask::wake()
{
    // Only the wake that turns the flag on signals.
    if (entry != nullptr && !pending.exchange(true, std::memory_order_acq_rel)) worker.signal();
}

KvWorker& kvWorker()
{
    static KvWorker worker;
    return worker;
}

bool startThread(KvJobEntry entry, void* arg)
{
    return kvWorker().post(entry, arg);
}
