#pragma once
// The host's Linux run loop as the editor's KvRunLoop: one small SDK handler
// object per registered handler of ours. Whatever is still registered when it is
// destroyed is unregistered, so after the view is removed the host holds nothing
// of ours.
#include "core/plugin/KvRunLoop.h"

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

#include <memory>
#include <vector>

class KvVst3RunLoop : public KvRunLoop
{
public:
    explicit KvVst3RunLoop(Steinberg::Linux::IRunLoop* hostLoop);
    ~KvVst3RunLoop() override;

    bool registerTimer(KvRunLoopTimerHandler* handler, uint32_t milliseconds) override;
    void unregisterTimer(KvRunLoopTimerHandler* handler) override;
    bool registerEventHandler(KvRunLoopEventHandler* handler, int fd) override;
    void unregisterEventHandler(KvRunLoopEventHandler* handler) override;

    size_t registeredCount() const { return timers.size() + events.size(); }

private:
    class TimerBridge;
    class EventBridge;
    Steinberg::IPtr<Steinberg::Linux::IRunLoop> host;
    std::vector<TimerBridge*> timers;
    std::vector<EventBridge*> events;
};
