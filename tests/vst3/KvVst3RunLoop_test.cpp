/*
 * Drives KvVst3RunLoop over a fake host loop that keeps its timers in a vector, so the test
 * decides when a tick happens and can count what is registered. A passenger shares the tick of a
 * registered timer that is fast enough, and otherwise gets a host timer of its own. Counters
 * record who was called as timers come, go and stop themselves. The host is declared before the
 * loop, so it still exists when the loop's destructor unregisters from it.
 */
#include "vst3/KvVst3RunLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Steinberg;

namespace
{
class FakeHostLoop : public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override
    {
        return kResultFalse;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override
    {
        return kResultFalse;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* h, Linux::TimerInterval ms) override
    {
        // The host holds a reference while the timer is registered. unregisterTimer() gives it
        // back after the erase, since the release may destroy the handler.
        h->addRef();
        timers.push_back({h, ms});
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* h) override
    {
        auto it = std::find_if(timers.begin(), timers.end(),
                               [h](const Timer& t) { return t.handler == h; });
        if (it == timers.end()) return kResultFalse;
        timers.erase(it);
        h->release();
        return kResultOk;
    }
    // Each registered timer once, as a host's loop does when all are due.
    void tickAll()
    {
        // A handler may register or unregister during its tick, which would invalidate iterators
        // into timers. Walking a copy avoids that, and the lookup skips handlers removed earlier
        // in the round.
        std::vector<Timer> due = timers;
        for (const Timer& t : due)
            if (std::any_of(timers.begin(), timers.end(),
                            [&](const Timer& r) { return r.handler == t.handler; }))
                t.handler->onTimer();
    }
    struct Timer
    {
        Linux::ITimerHandler* handler;
        Linux::TimerInterval ms;
    };
    std::vector<Timer> timers;
};

struct Counter : KvRunLoopTimerHandler
{
    void onRunLoopTimer() override
    {
        ++ticks;
        // Unregisters from inside its own callback, the hardest moment for the loop. A stopAfter
        // of 0 means it keeps running.
        if (loop && stopAfter && ticks == stopAfter) loop->unregisterTimer(this);
    }
    int ticks = 0;
    int stopAfter = 0;
    KvRunLoop* loop = nullptr;
};
} // namespace

TEST(Vst3RunLoopTest, PassengerRidesOnAFastEnoughTimerAndFallsBackToItsOwn)
{
    FakeHostLoop host;
    Counter editorTick, service, slow;
    {
        KvVst3RunLoop loop(&host);
        ASSERT_TRUE(loop.registerTimer(&editorTick, 25));
        loop.setPassenger(&service, 50);
        // One wake-up serves both.
        ASSERT_EQ(host.timers.size(), 1u);
        host.tickAll();
        EXPECT_EQ(editorTick.ticks, 1);
        EXPECT_EQ(service.ticks, 1);

        // A slower timer cannot carry it: once the tick stops, the service has its own.
        ASSERT_TRUE(loop.registerTimer(&slow, 100));
        loop.unregisterTimer(&editorTick);
        ASSERT_EQ(host.timers.size(), 2u);
        // The 100 ms timer is slower than the 50 ms asked for, so a second host timer appears with
        // exactly that interval.
        EXPECT_EQ(host.timers.back().ms, 50u);
        host.tickAll();
        EXPECT_EQ(service.ticks, 2);
        EXPECT_EQ(slow.ticks, 1);
        EXPECT_EQ(editorTick.ticks, 1);

        // A tick that stops itself hands the service back to its own timer at once.
        editorTick.loop = &loop;
        editorTick.stopAfter = 2;
        ASSERT_TRUE(loop.registerTimer(&editorTick, 25));
        ASSERT_EQ(host.timers.size(), 2u); // its own timer went away again
        host.tickAll();
        EXPECT_EQ(editorTick.ticks, 2);
        // One more tick, not two: the replacement timer is added during the round and is not in
        // the copy being walked.
        EXPECT_EQ(service.ticks, 3);
        ASSERT_EQ(host.timers.size(), 2u);
        host.tickAll();
        EXPECT_EQ(service.ticks, 4);
        EXPECT_EQ(editorTick.ticks, 2);

        loop.setPassenger(nullptr, 0);
        // Only the slow timer is left; the passenger's own timer went with it.
        EXPECT_EQ(loop.registeredCount(), 1u);
        host.tickAll();
        EXPECT_EQ(service.ticks, 4);
        // Set again so that the destructor has both a normal timer and the passenger's own to
        // remove.
        loop.setPassenger(&service, 50);
    }
    // Nothing of ours stays with the host.
    EXPECT_TRUE(host.timers.empty());
}
