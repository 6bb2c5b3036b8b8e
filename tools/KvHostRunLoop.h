#pragma once
// A host's UI run loop for the test host: timers and descriptor handlers, polled
// on the calling (main) thread. Handlers may unregister themselves or others
// while the loop walks them.
#include "pluginterfaces/gui/iplugview.h"

#include <chrono>
#include <cstdint>
#include <vector>

class KvHostRunLoop : public Steinberg::Linux::IRunLoop
{
public:
    ~KvHostRunLoop() { clear(); }

    Steinberg::tresult PLUGIN_API registerEventHandler(
        Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) override;
    Steinberg::tresult PLUGIN_API
    unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval ms) override;
    Steinberg::tresult PLUGIN_API
    unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }

    /// Runs timers and handlers for ms milliseconds.
    void runFor(int ms);
    /// One pass: waits at most maxWaitMs for a descriptor, then runs what is due.
    void runOnce(int maxWaitMs);
    size_t handlerCount() const { return timers.size() + events.size(); }
    /// Drops (and releases) every registration.
    void clear();

private:
    using Clock = std::chrono::steady_clock;
    struct Timer
    {
        Steinberg::Linux::ITimerHandler* handler;
        Steinberg::Linux::TimerInterval interval;
        Clock::time_point due;
    };
    struct Event
    {
        Steinberg::Linux::IEventHandler* handler;
        int fd;
    };
    bool hasTimer(Steinberg::Linux::ITimerHandler* h) const;
    bool hasEvent(Steinberg::Linux::IEventHandler* h) const;

    std::vector<Timer> timers;
    std::vector<Event> events;
};
