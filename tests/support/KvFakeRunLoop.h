#pragma once
// A run loop driven by the test: timers fire when the test advances its clock,
// event handlers when it says a descriptor is readable. Handlers may unregister
// themselves (or others) from inside their own call.

#include "core/plugin/KvRunLoop.h"

#include <algorithm>
#include <cstdint>
#include <vector>

class KvFakeRunLoop : public KvRunLoop
{
public:
    struct Timer
    {
        KvRunLoopTimerHandler* handler;
        uint32_t interval;
        uint64_t due;
    };
    struct Event
    {
        KvRunLoopEventHandler* handler;
        int fd;
    };

    bool registerTimer(KvRunLoopTimerHandler* h, uint32_t ms) override
    {
        ++timerRegistrations;
        std::erase_if(timers, [h](const Timer& t) { return t.handler == h; });
        timers.push_back({h, ms, now + ms});
        return true;
    }
    void unregisterTimer(KvRunLoopTimerHandler* h) override
    {
        std::erase_if(timers, [h](const Timer& t) { return t.handler == h; });
    }
    bool registerEventHandler(KvRunLoopEventHandler* h, int fd) override
    {
        events.push_back({h, fd});
        return true;
    }
    void unregisterEventHandler(KvRunLoopEventHandler* h) override
    {
        std::erase_if(events, [h](const Event& e) { return e.handler == h; });
    }

    /// Moves the clock on by ms, firing every timer that falls due on the way.
    void advance(uint64_t ms)
    {
        const uint64_t end = now + ms;
        while (true)
        {
            uint64_t next = end + 1;
            for (const Timer& t : timers)
                next = std::min(next, t.due);
            if (next > end) break;
            now = next;
            // A copy: handlers may unregister while we walk.
            std::vector<Timer> due;
            for (const Timer& t : timers)
                if (t.due == now) due.push_back(t);
            for (const Timer& t : due)
            {
                auto it = std::find_if(timers.begin(), timers.end(),
                                       [&](const Timer& x)
                                       { return x.handler == t.handler && x.due == t.due; });
                if (it == timers.end()) continue;
                it->due = now + it->interval;
                t.handler->onRunLoopTimer();
            }
        }
        now = end;
    }

    const Timer* timerOf(const KvRunLoopTimerHandler* h) const
    {
        for (const Timer& t : timers)
            if (t.handler == h) return &t;
        return nullptr;
    }
    bool empty() const { return timers.empty() && events.empty(); }

    std::vector<Timer> timers;
    std::vector<Event> events;
    uint64_t now = 0;
    int timerRegistrations = 0;
};
