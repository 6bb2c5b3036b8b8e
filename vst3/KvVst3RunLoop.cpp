#include "vst3/KvVst3RunLoop.h"

#include "base/source/fobject.h"

#include <algorithm>

using namespace Steinberg;

class KvVst3RunLoop::TimerBridge : public FObject, public Linux::ITimerHandler
{
public:
    explicit TimerBridge(KvRunLoopTimerHandler* h) : handler(h) {}
    void PLUGIN_API onTimer() override
    {
        if (handler) handler->onRunLoopTimer();
    }
    KvRunLoopTimerHandler* handler;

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
    while (!timers.empty())
        unregisterTimer(timers.back()->handler);
    while (!events.empty())
        unregisterEventHandler(events.back()->handler);
}

bool KvVst3RunLoop::registerTimer(KvRunLoopTimerHandler* handler, uint32_t ms)
{
    if (!host || !handler) return false;
    unregisterTimer(handler);
    auto* bridge = new TimerBridge(handler);
    if (host->registerTimer(bridge, ms) != kResultOk)
    {
        bridge->release();
        return false;
    }
    timers.push_back(bridge);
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
