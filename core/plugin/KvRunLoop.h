#pragma once
// The host's UI run loop as the editor sees it: periodic timers and handlers
// for readable file descriptors, all called on the host's UI thread. The
// adapter wraps the host's run loop in it; tests pass a fake. No VST3 type
// appears here, so the GUI layer needs no SDK header.

#include <cstdint>

class KvRunLoopTimerHandler
{
public:
    virtual ~KvRunLoopTimerHandler() = default;
    virtual void onRunLoopTimer() = 0;
};

class KvRunLoopEventHandler
{
public:
    virtual ~KvRunLoopEventHandler() = default;
    /// fd has become readable (or hung up).
    virtual void onRunLoopEvent(int fd) = 0;
};

class KvRunLoop
{
public:
    virtual ~KvRunLoop() = default;
    /// One registration per handler; registering again replaces the interval.
    virtual bool registerTimer(KvRunLoopTimerHandler* handler, uint32_t milliseconds) = 0;
    /// Safe from inside the handler's own tick; unknown handlers are ignored.
    virtual void unregisterTimer(KvRunLoopTimerHandler* handler) = 0;
    virtual bool registerEventHandler(KvRunLoopEventHandler* handler, int fd) = 0;
    virtual void unregisterEventHandler(KvRunLoopEventHandler* handler) = 0;
};
