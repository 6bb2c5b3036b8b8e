#include "platform/KvUpdateChecker.h"

#include "platform/KvTlsConnection.h"

#include <atomic>
#include <system_error>
#include <thread>

namespace
{
// Taken by start, released by the check's thread when its exchange is over.
std::atomic<bool> checkRunning{false};
} // namespace

struct KvUpdateChecker::Run
{
    KvCancelSignal cancel;
    /// Set by the check's thread after it wrote result; the UI thread reads
    /// result only after seeing it.
    std::atomic<bool> finished{false};
    UpdateCheckResult result;
    /// UI thread only: cancelled, its result is dropped.
    bool abandoned = false;
    std::thread thread;
};

KvUpdateChecker::KvUpdateChecker() = default;

KvUpdateChecker::~KvUpdateChecker()
{
    if (!run) return;
    run->cancel.raise();
    run->thread.join();
}

bool KvUpdateChecker::start(const std::string& name, const std::string& version,
                            const KvUpdateEndpoint& endpoint)
{
    reapFinished();
    if (run || checkRunning.exchange(true, std::memory_order_acq_rel)) return false;
    auto next = std::make_unique<Run>();
    Run* r = next.get();
    try
    {
        r->thread = std::thread(
            [r, name, version, endpoint]
            {
                r->result = runUpdateCheck(endpoint, name, version, &r->cancel);
                checkRunning.store(false, std::memory_order_release);
                r->finished.store(true, std::memory_order_release);
            });
    }
    catch (const std::system_error&)
    {
        checkRunning.store(false, std::memory_order_release);
        return false;
    }
    run = std::move(next);
    return true;
}

bool KvUpdateChecker::poll(UpdateCheckResult& result)
{
    if (!run || !run->finished.load(std::memory_order_acquire)) return false;
    const bool delivered = !run->abandoned;
    if (delivered) result = std::move(run->result);
    reapFinished();
    return delivered;
}

void KvUpdateChecker::cancel()
{
    if (!run) return;
    run->abandoned = true;
    run->cancel.raise();
}

bool KvUpdateChecker::pending() const
{
    return run && !run->abandoned;
}

void KvUpdateChecker::reapFinished()
{
    if (!run || !run->finished.load(std::memory_order_acquire)) return;
    // The thread has only its return left to run.
    run->thread.join();
    run.reset();
}
