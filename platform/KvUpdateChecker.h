#pragma once
// The editor's handle on the update check: start it (returns at once), poll
// for its result from the UI thread's idle tick, cancel it. The check runs on a
// short-lived thread of its own, never on the preset loader's worker, so a
// program change never waits behind the network. At most one check runs in the
// module at a time. All members are for the UI thread.

#include "platform/KvUpdateCheck.h"

#include <memory>
#include <string>

class KvUpdateChecker
{
public:
    KvUpdateChecker();
    /// Cancels a running check and joins its thread; the cancel wakes it, so
    /// this does not wait for the network.
    ~KvUpdateChecker();
    KvUpdateChecker(const KvUpdateChecker&) = delete;
    KvUpdateChecker& operator=(const KvUpdateChecker&) = delete;

    /// Starts a check of name and version against endpoint. False while a check
    /// (this one's or another editor's) is still running, or when no thread
    /// could be started.
    bool start(const std::string& name, const std::string& version,
               const KvUpdateEndpoint& endpoint = kvDefaultUpdateEndpoint());
    /// True once per finished check, with its result in result. Never blocks.
    bool poll(UpdateCheckResult& result);
    /// Stops the running check and drops its result (the editor closes, the
    /// panel goes away). Never blocks.
    void cancel();
    /// A started check whose result has not been polled yet.
    bool pending() const;

private:
    struct Run;
    /// Joins a run whose thread has finished.
    void reapFinished();

    std::unique_ptr<Run> run;
};
