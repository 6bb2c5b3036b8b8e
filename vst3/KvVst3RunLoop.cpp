/*
 * Lends the host's run loop to the core's editor by wrapping handlers in reference-counted bridge
 * objects that the host can hold. A bridge starts with one reference, kept here until it is
 * unregistered; then its handler pointer is cleared, so a late call from the host does nothing.
 * One passenger shares the tick of a registered timer that is quick enough, or gets its own, and
 * seatPassenger chooses again whenever the timers or the passenger change.
 */
#include "vst3/KvVst3RunLoop.h"

#include "base/source/fobject.h"

#include <algorithm>

using namespace Steinberg;

class KvVst3RunLoop::TimerBridge : public FObject, public Linux::ITimerHandler
{
public:
    TimerBridge(KvRunLoopTimerHandler* h, uint32_t ms) : handler(h), milliseconds(ms) {}
    void PLUGIN_API onTimer() override
    {
        // Either call may take this bridge back from the host.
        addRef();
        // The rider goes first and handler is read only after it returns: if the rider's work
        // unregistered this timer, handler is null by then and the second call is skipped.
        if (rider) rider->onRunLoopTimer();
        if (handler) handler->onRunLoopTimer();
        release();
    }
    KvRunLoopTimerHandler* handler;
    uint32_t milliseconds;
    KvRunLoopTimerHandler* rider = nullptr;

    OBJ_METHODS(TimerBridge, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Linux::ITimerHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

class KvVst3RunLoop::EventBridge : public FObject, public Linux::IEventHandler
{
public:
    explicit EventBridge(KvRunLoopEventHandler* h) : handler(h) {}
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor fd) override
    {
        // Nothing of the bridge is read after this call, which may unregister it; code added below
        // would need the extra reference that TimerBridge takes.
        if (handler) handler->onRunLoopEvent(fd);
    }
    KvRunLoopEventHandler* handler;

    OBJ_METHODS(EventBridge, FObject)
    DEFINE_INTERFACES
    DEF_INTERFACE(Linux::IEventHandler)
    END_DEFINE_INTERFACES(FObject)
    REFCOUNT_METHODS(FObject)
};

KvVst3RunLoop::KvVst3RunLoop(Linux::IRunLoop* h) : host(h) {}

KvVst3RunLoop::~KvVst3RunLoop()
{
    // The passenger goes first; otherwise removing the timer that carries it could make
    // seatPassenger register a new one in the middle of the teardown.
    setPassenger(nullptr, 0);
    while (!timers.empty())
        unregisterTimer(timers.back()->handler);
    while (!events.empty())
        unregisterEventHandler(events.back()->handler);
}

bool KvVst3RunLoop::registerTimer(KvRunLoopTimerHandler* handler, uint32_t ms)
{
    if (!host || !handler) return false;
    // One timer per handler: registering again replaces the old interval. The old timer goes
    // before the host is asked, so a refusal leaves the handler with none.
    unregisterTimer(handler);
    auto* bridge = new TimerBridge(handler, ms);
    if (host->registerTimer(bridge, ms) != kResultOk)
    {
        bridge->release();
        seatPassenger();
        return false;
    }
    timers.push_back(bridge);
    seatPassenger();
    return true;
}

void KvVst3RunLoop::unregisterTimer(KvRunLoopTimerHandler* handler)
{
    auto it = std::find_if(timers.begin(), timers.end(),
                           [handler](TimerBridge* b) { return b->handler == handler; });
    if (it == timers.end()) return;
    TimerBridge* bridge = *it;
    timers.erase(it);
    host->unregisterTimer(bridge);
    // The host may still be walking its handlers: the bridge stays alive (and
    // mute) until the host has let go of its own reference.
    bridge->handler = nullptr;
    bridge->rider = nullptr;
    bridge->release();
    seatPassenger();
}

void KvVst3RunLoop::setPassenger(KvRunLoopTimerHandler* work, uint32_t ms)
{
    passenger = work;
    passengerMilliseconds = ms;
    dropPassengerTimer(); // a new interval needs a new registration
    seatPassenger();
}

void KvVst3RunLoop::seatPassenger()
{
    // The first timer that ticks at least as often as the passenger needs carries it: for a 50 ms
    // passenger, timers of 100 and 40 ms give the 40 ms one.
    TimerBridge* carrier = nullptr;
    for (TimerBridge* b : timers)
    {
        b->rider = nullptr;
        if (passenger && !carrier && b->milliseconds <= passengerMilliseconds) carrier = b;
    }
    if (carrier) carrier->rider = passenger;
    if (carrier || !passenger)
    {
        dropPassengerTimer();
        return;
    }
    if (passengerTimer || !host) return;
    auto* bridge = new TimerBridge(passenger, passengerMilliseconds);
    if (host->registerTimer(bridge, passengerMilliseconds) != kResultOk)
    {
        bridge->release();
        // The passenger stays without a tick until the next change of timers or passenger tries
        // again.
        return;
    }
    passengerTimer = bridge;
}

void KvVst3RunLoop::dropPassengerTimer()
{
    TimerBridge* bridge = passengerTimer;
    if (!bridge) return;
    passengerTimer = nullptr;
    host->unregisterTimer(bridge);
    bridge->handler = nullptr;
    bridge->release();
}

bool KvVst3RunLoop::registerEventHandler(KvRunLoopEventHandler* handler, int fd)
{
    if (!host || !handler) return false;
    unregisterEventHandler(handler);
    auto* bridge = new EventBridge(handler);
    if (host->registerEventHandler(bridge, fd) != kResultOk)
    {
        bridge->release();
        return false;
    }
    events.push_back(bridge);
    return true;
}

void KvVst3RunLoop::unregisterEventHandler(KvRunLoopEventHandler* handler)
{
    auto it = std::find_if(events.begin(), events.end(),
                           [handler](EventBridge* b) { return b->handler == handler; });
    if (it == events.end()) return;
    EventBridge* bridge = *it;
    events.erase(it);
    host->unregisterEventHandler(bridge);
    bridge->handler = nullptr;
    bridge->release();
}
