// The GUI timer over a fake run loop.
#include "gui/KvGuiTimer.h"

#include "support/KvFakeRunLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
class Receiver : public KvTimerReceiver
{
public:
    bool onTimer(KvGuiTimer* t) override
    {
        // Counts before running the action, so a tick that stops the timer is counted too. With no
        // action the answer is true, which keeps the timer going.
        ++ticks;
        return action ? action(t) : true;
    }
    int ticks = 0;
    std::function<bool(KvGuiTimer*)> action;
};
} // namespace

TEST(KvGuiTimer, PendingUntilARunLoopArrivesThenTicksAtItsInterval)
{
    Receiver r;
    KvGuiTimer timer(&r, 25);
    // start() succeeds without a run loop and just marks the timer as running; the registration
    // follows once setRunLoop() supplies one.
    EXPECT_TRUE(timer.start());
    EXPECT_FALSE(timer.isRegistered());
    KvFakeRunLoop loop;
    timer.setRunLoop(&loop);
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(loop.timers[0].interval, 25u);
    loop.advance(100);
    EXPECT_EQ(r.ticks, 4);
    timer.setRunLoop(nullptr); // taken back: started, but nothing registered
    EXPECT_TRUE(loop.empty());
    EXPECT_TRUE(timer.isRunning());
    loop.advance(100);
    EXPECT_EQ(r.ticks, 4);
}

TEST(KvGuiTimer, IntervalChanges)
{
    Receiver r;
    KvFakeRunLoop loop;
    KvGuiTimer timer(&r, 25);
    timer.setRunLoop(&loop);
    timer.start();
    ASSERT_EQ(loop.timerRegistrations, 1);
    // The answer tells whether the interval changed. An equal value must not register again.
    EXPECT_FALSE(timer.setInterval(25));
    EXPECT_EQ(loop.timerRegistrations, 1);
    // A new interval on a running timer registers it afresh. The count rises to 2 while one entry
    // remains, so the old one was removed.
    EXPECT_TRUE(timer.setInterval(40));
    EXPECT_EQ(loop.timerRegistrations, 2);
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_EQ(loop.timers[0].interval, 40u);
    timer.stop();
    EXPECT_TRUE(timer.setInterval(10)); // stopped: stored, nothing registered
    EXPECT_TRUE(loop.empty());
}

TEST(KvGuiTimer, AReceiverAnsweringFalseStopsItsTimer)
{
    Receiver r;
    r.action = [](KvGuiTimer*) { return false; };
    KvFakeRunLoop loop;
    KvGuiTimer timer(&r, 25);
    timer.setRunLoop(&loop);
    timer.start();
    // 200 at an interval of 25 has room for eight ticks, but the first answer of false ends the
    // run.
    loop.advance(200);
    EXPECT_EQ(r.ticks, 1);
    EXPECT_FALSE(timer.isRunning());
    EXPECT_TRUE(loop.empty());
    EXPECT_TRUE(timer.start()); // can start again
    loop.advance(25);
    EXPECT_EQ(r.ticks, 2);
}

TEST(KvGuiTimer, StopInsideItsOwnTickAndTwoTimers)
{
    Receiver a, b;
    KvFakeRunLoop loop;
    KvGuiTimer ta(&a, 25);
    auto tb = std::make_unique<KvGuiTimer>(&b, 10);
    // The action stops the timer and still answers true; that answer must not bring it back.
    a.action = [](KvGuiTimer* t)
    {
        t->stop();
        return true;
    };
    for (KvGuiTimer* t : {&ta, tb.get()})
    {
        t->setRunLoop(&loop);
        t->start();
    }
    // ta removes itself at 25, in the middle of the run, and tb must still get all of its 50 / 10
    // = 5 ticks.
    loop.advance(50);
    EXPECT_EQ(a.ticks, 1);
    EXPECT_EQ(b.ticks, 5);
    tb.reset(); // destroying a running timer unregisters it
    loop.advance(100);
    EXPECT_EQ(b.ticks, 5);
    EXPECT_TRUE(loop.empty());
}
