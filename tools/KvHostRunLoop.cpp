/*
 * Runs a plug-in's file descriptor and timer handlers on the calling thread. Each registered
 * handler has a reference held for it. runOnce() sleeps in poll until a descriptor is ready, the
 * next timer is due or the limit is reached, then calls descriptor handlers before timers. A
 * callback may register or unregister handlers, so dispatch works on copies and checks the live
 * lists before each call. clear() gives back the remaining references.
 */
#include "tools/KvHostRunLoop.h"

#include <poll.h>

#include <algorithm>

using namespace Steinberg;

tresult PLUGIN_API KvHostRunLoop::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, Linux::IRunLoop)
    QUERY_INTERFACE(iid, obj, Linux::IRunLoop::iid, Linux::IRunLoop)
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API KvHostRunLoop::registerEventHandler(Linux::IEventHandler* h,
                                                       Linux::FileDescriptor fd)
{
    // A handler can be registered only once, so one handler cannot watch two descriptors.
    if (!h || hasEvent(h)) return kInvalidArgument;
    h->addRef();
    events.push_back({h, fd});
    return kResultOk;
}

tresult PLUGIN_API KvHostRunLoop::unregisterEventHandler(Linux::IEventHandler* h)
{
    auto it =
        std::find_if(events.begin(), events.end(), [h](const Event& e) { return e.handler == h; });
    if (it == events.end()) return kInvalidArgument;
    // Erased before the release, which may destroy the handler or call back into this loop.
    events.erase(it);
    h->release();
    return kResultOk;
}

tresult PLUGIN_API KvHostRunLoop::registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms)
{
    if (!h || ms == 0 || hasTimer(h)) return kInvalidArgument;
    h->addRef();
    timers.push_back({h, ms, Clock::now() + std::chrono::milliseconds(ms)});
    return kResultOk;
}

tresult PLUGIN_API KvHostRunLoop::unregisterTimer(Linux::ITimerHandler* h)
{
    auto it =
        std::find_if(timers.begin(), timers.end(), [h](const Timer& t) { return t.handler == h; });
    if (it == timers.end()) return kInvalidArgument;
    timers.erase(it);
    h->release();
    return kResultOk;
}

bool KvHostRunLoop::hasTimer(Linux::ITimerHandler* h) const
{
    return std::any_of(timers.begin(), timers.end(),
                       [h](const Timer& t) { return t.handler == h; });
}

bool KvHostRunLoop::hasEvent(Linux::IEventHandler* h) const
{
    return std::any_of(events.begin(), events.end(),
                       [h](const Event& e) { return e.handler == h; });
}

void KvHostRunLoop::clear()
{
    while (!timers.empty())
        unregisterTimer(timers.back().handler);
    while (!events.empty())
        unregisterEventHandler(events.back().handler);
}

void KvHostRunLoop::runOnce(int maxWaitMs)
{
    auto now = Clock::now();
    // A negative limit would make poll wait without end; an overdue timer brings the wait down to
    // 0.
    int wait = maxWaitMs;
    // Rounded up: a timer due in under a millisecond must not turn the wait into a spin.
    for (const Timer& t : timers)
        wait = std::min(wait,
                        int(std::max<int64_t>(
                            0, std::chrono::ceil<std::chrono::milliseconds>(t.due - now).count())));
    std::vector<pollfd> fds;
    std::vector<Event> polled = events;
    for (const Event& e : polled)
        fds.push_back({e.fd, POLLIN, 0});
    // revents starts at 0, so if poll is interrupted, no handler is called.
    poll(fds.data(), fds.size(), wait);
    for (size_t i = 0; i < fds.size(); ++i)
    {
        // Skip handlers an earlier one took away.
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || !hasEvent(polled[i].handler))
            continue;
        Linux::IEventHandler* h = polled[i].handler;
        // Keeps the handler alive if it unregisters itself inside the callback.
        h->addRef();
        h->onFDIsSet(polled[i].fd);
        h->release();
    }
    now = Clock::now();
    std::vector<Timer> due;
    for (Timer& t : timers)
        if (t.due <= now)
        {
            due.push_back(t);
            // Counted from now, not from the old due time, so missed ticks are not made up: with
            // interval 10, due 100 and now 135, the timer fires once and is next due at 145.
            t.due = now + std::chrono::milliseconds(t.interval);
        }
    for (const Timer& t : due)
    {
        if (!hasTimer(t.handler)) continue;
        t.handler->addRef();
        t.handler->onTimer();
        t.handler->release();
    }
}

void KvHostRunLoop::runFor(int ms)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (true)
    {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        // Waits at most 10 ms at a time; the time left is worked out anew after each pass.
        runOnce(int(std::min<int64_t>(left, 10)));
    }
}
