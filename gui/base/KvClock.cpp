/*
 * Reads milliseconds from the steady clock unless a replacement function is installed; the switch
 * is a plain pointer without locking.
 */
#include "gui/base/KvClock.h"

#include <chrono>

namespace
{
int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

KvClockSource clockSource = nullptr;
} // namespace

int64_t currentTimeMs()
{
    return clockSource ? clockSource() : steadyMs();
}

KvClockSource setClockSource(KvClockSource source)
{
    // The previous source is handed back so that a caller can restore it afterwards.
    KvClockSource old = clockSource;
    clockSource = source;
    return old;
}
