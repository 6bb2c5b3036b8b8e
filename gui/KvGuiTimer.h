#pragma once
// The editor's periodic tick on the host's UI run loop. A timer that is started
// before a run loop is there stays pending and registers when one arrives (its
// tick would do nothing without a window anyway). A receiver answering false
// stops its timer.

#include "core/plugin/KvRunLoop.h"

#include <cstdint>

class KvGuiTimer;

class KvTimerReceiver
{
public:
    virtual ~KvTimerReceiver() = default;
    /// true keeps the timer running.
    virtual bool onTimer(KvGuiTimer* timer) = 0;
};

class KvGuiTimer : private KvRunLoopTimerHandler
{
public:
    KvGuiTimer(KvTimerReceiver* receiver, int32_t interval);
    virtual ~KvGuiTimer();
    KvGuiTimer(const KvGuiTimer&) = delete;
    KvGuiTimer& operator=(const KvGuiTimer&) = delete;

    /// true when the timer runs afterwards (possibly pending a run loop).
    virtual bool start();
    /// Whether it was running.
    virtual bool stop();
    virtual void setReceiver(KvTimerReceiver* receiver, int32_t interval);
    /// An unchanged interval answers false and changes nothing.
    virtual bool setInterval(int32_t interval);

    /// The run loop to tick on; null takes the registration back (the timer stays
    /// started and pending).
    void setRunLoop(KvRunLoop* loop);
    bool isRunning() const { return running; }
    bool isRegistered() const { return registered; }
    int32_t getInterval() const { return interval; }

private:
    void onRunLoopTimer() override;
    void registerWithLoop();
    void unregisterFromLoop();

    KvTimerReceiver* receiver;
    int32_t interval;
    KvRunLoop* loop = nullptr;
    bool running = false;
    bool registered = false;
};
