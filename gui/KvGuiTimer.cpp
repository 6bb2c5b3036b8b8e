/*
 * Keeps the started flag apart from the registration, so start and setRunLoop may come in either
 * order and the later one registers. Each tick goes to the receiver, whose false answer stops the
 * timer.
 */
#include "gui/KvGuiTimer.h"

KvGuiTimer::KvGuiTimer(KvTimerReceiver* r, int32_t i) : receiver(r), interval(i) {}

KvGuiTimer::~KvGuiTimer()
{
    stop();
}

void KvGuiTimer::registerWithLoop()
{
    // An interval of zero or less registers as 1. A refused registration leaves the timer running
    // but unregistered.
    if (loop && running && !registered)
        registered = loop->registerTimer(this, uint32_t(interval > 0 ? interval : 1));
}

void KvGuiTimer::unregisterFromLoop()
{
    if (loop && registered) loop->unregisterTimer(this);
    registered = false;
}

bool KvGuiTimer::start()
{
    if (!running)
    {
        running = true;
        registerWithLoop();
    }
    return running;
}

bool KvGuiTimer::stop()
{
    if (!running) return false;
    unregisterFromLoop();
    running = false;
    return true;
}

void KvGuiTimer::setReceiver(KvTimerReceiver* r, int32_t i)
{
    receiver = r;
    interval = i;
    if (running)
    {
        stop();
        start();
    }
}

bool KvGuiTimer::setInterval(int32_t i)
{
    if (i == interval) return false;
    const bool wasRunning = stop();
    interval = i;
    return wasRunning ? start() : true;
}

void KvGuiTimer::setRunLoop(KvRunLoop* l)
{
    if (l == loop) return;
    // Must come before loop changes, because it unregisters from the loop still stored.
    unregisterFromLoop();
    loop = l;
    registerWithLoop();
}

void KvGuiTimer::onRunLoopTimer()
{
    if (running && receiver && !receiver->onTimer(this)) stop();
}
