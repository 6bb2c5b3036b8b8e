#pragma once
// The host's Linux run loop as the editor's KvRunLoop: one small SDK handler
// object per registered handler of ours. Whatever is still registered when it is
// destroyed is unregistered, so after the view is removed the host holds nothing
// of ours.
#include "core/plugin/KvRunLoop.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

#include <memory>
#include <vector>

class KvVst3RunLoop : public KvRunLoop
{
public:
    explicit KvVst3RunLoop(Steinberg::Linux::IRunLoop* hostLoop);
    ~KvVst3RunLoop() override;

    bool registerTimer(KvRunLoopTimerHandler* handler, uint32_t milliseconds) override;
    void unregisterTimer(KvRunLoopTimerHandler* handler) override;
    bool registerEventHandler(KvRunLoopEventHandler* handler, int fd) override;
    void unregisterEventHandler(KvRunLoopEventHandler* handler) override;

    /// Work that must run at least every `milliseconds`. It rides on one of our
    /// timers that ticks as often, so the host's loop wakes once for both; while
    /// none does, it has its own registration. Null takes it back.
    void setPassenger(KvRunLoopTimerHandler* work, uint32_t milliseconds);

    size_t registeredCount() const
    {
        return timers.size() + events.size() + (passengerTimer ? 1 : 0);
    }

private:
    class TimerBridge;
    class EventBridge;
    void seatPassenger();
    void dropPassengerTimer();
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> host;
    std::vector<TimerBridge*> timers;
    std::vector<EventBridge*> events;
    KvRunLoopTimerHandler* passenger = nullptr;
    uint32_t passengerMilliseconds = 0;
    TimerBridge* passengerTimer = nullptr;
};
