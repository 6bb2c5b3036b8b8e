// The component, controller and host callback in-process, through the
// module's own factory, so the core's side of the host callback can be driven.
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditController.h"
#include "vst3/KvVST3WrapperEditor.h"

#include "support/KvBundleFixture.h"
#include "support/KvInProcessFixture.h"
#include "tools/KvTestHost.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Adds typed access to the in-process controller and a direct line into the host callback, so a
// test can act as the core and then look at what the component, the controller and the host's
// record made of it.
class InProcess : public KvInProcessTest
{
protected:
    KvVST3WrapperEditController* controller() const
    {
        // A static_cast checks nothing at run time, so this holds only while the host's controller
        // is this module's own class living in the same process.
        return static_cast<KvVST3WrapperEditController*>(host->controller());
    }
    // The AEffect is fetched anew on each call, so a core replaced by a new create() is picked up.
    // It needs a live core: after terminate() getCore() is null and this would dereference it.
    VstIntPtr call(int32_t opcode, int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                   float opt = 0.0f)
    {
        return wrapperHostCallback(component()->getCore()->getAeffect(), opcode, index, value, ptr,
                                   opt);
    }
};

// A host application with a name of its own.
class NamedHost : public IHostApplication
{
public:
    explicit NamedHost(std::u16string n) : name(std::move(n)) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        QUERY_INTERFACE(iid, obj, FUnknown::iid, IHostApplication)
        QUERY_INTERFACE(iid, obj, IHostApplication::iid, IHostApplication)
        *obj = nullptr;
        return kNoInterface;
    }
    // No counting: the object's lifetime is the test's business, so it must outlive whoever was
    // handed the pointer.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getName(String128 out) override
    {
        // Clearing all 128 units first and copying at most 127 leaves a terminator whatever the
        // length. The factor 2 turns UTF-16 units into bytes: 70 characters copy 140 bytes.
        std::memset(out, 0, sizeof(String128));
        std::memcpy(out, name.c_str(), std::min<size_t>(name.size(), 127) * 2);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance(TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }
    std::u16string name;
};
} // namespace

TEST_F(InProcess, CoreIsAlignedAndFindsItsComponent)
{
    ASSERT_NE(component()->getCore(), nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(component()->getCore()) % 32, 0u);
    // The record's user field leads from a bare AEffect back to its component; the zeroed record
    // below has null there.
    EXPECT_EQ(component()->getCore()->getAeffect()->user, component());
    EXPECT_EQ(controller()->boundComponent(), component());
    EXPECT_EQ(component()->boundController(), controller());
    // No adapter behind an unknown record: every opcode answers 0.
    AEffect stranger{};
    // A real core answers 2 to opcode 1, as the next test shows, so a 0 here can only mean that no
    // component was found.
    EXPECT_EQ(wrapperHostCallback(&stranger, 1, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(wrapperHostCallback(nullptr, 1, 0, 0, nullptr, 0), 0);
}

TEST_F(InProcess, HostCallbackAnswers)
{
    EXPECT_EQ(call(1), 2);
    EXPECT_EQ(call(6), 0);
    EXPECT_EQ(call(45), 0);
    EXPECT_EQ(call(1234567), 0);
    // The rate before any setup. After the setup below, 48000.9 comes back as 48000: the fraction
    // is cut, not rounded up to 48001.
    EXPECT_EQ(call(16), 44100);
    EXPECT_EQ(call(23), 0);
    char sizeWindow[] = "sizeWindow";
    char midiOut[] = "sendVstMidiEvent";
    char foo[] = "foo";
    EXPECT_EQ(call(37, 0, 0, sizeWindow), 1);
    EXPECT_EQ(call(37, 0, 0, midiOut), 1);
    EXPECT_EQ(call(37, 0, 0, foo), 0);
    // The same query without a string must answer 0 and not read through the null pointer.
    EXPECT_EQ(call(37), 0);
    ASSERT_TRUE(host->setup(48000.9, 256));
    EXPECT_EQ(call(16), 48000);
    char name[64];
    EXPECT_EQ(call(32, 0, 0, name), 1);
    EXPECT_STREQ(name, "My VST3 HostApplication");
    // Without an output event list there is nowhere to send MIDI.
    EXPECT_EQ(call(8), 0);
}

TEST_F(InProcess, TimeInfoFollowsTheProcessContext)
{
    ASSERT_TRUE(host->setup(48000.0, 256));
    ASSERT_TRUE(host->setActive(true));
    // The answer is a pointer carried in an integer. It is already valid here, with a tempo of
    // 120, though no block has been processed yet.
    auto* time = reinterpret_cast<VstTimeInfo*>(call(7));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->tempo, 120.0);
    EXPECT_TRUE(time->flags & 0x1000);
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    host->transport.tempo = 133.0;
    host->transport.cycle = true;
    host->transport.cycleStart = 4.0;
    host->transport.cycleEnd = 8.0;
    host->transport.samplePos = 48000; // two quarter notes at 133 BPM and some
    ASSERT_EQ(host->process(nullptr, out, 256), kResultOk);
    // The same record is updated in place, which is why the checks below read through the old
    // pointer without asking again.
    EXPECT_EQ(reinterpret_cast<VstTimeInfo*>(call(7)), time);
    EXPECT_EQ(time->tempo, 133.0);
    // Sample 48000 at 48 kHz is one second, and 133 / 60 gives about 2.2167 quarter notes.
    EXPECT_NEAR(time->ppqPos, 48000.0 / 48000.0 * 133.0 / 60.0, 1e-9);
    EXPECT_EQ(time->cycleStartPos, 4.0);
    EXPECT_EQ(time->cycleEndPos, 8.0);
    EXPECT_EQ(time->flags & 0x1006, 0x1006);
    host->transport.playing = false;
    host->transport.cycle = false;
    ASSERT_EQ(host->process(nullptr, out, 256), kResultOk);
    // With playing and cycle both off, bits 2 and 4 must clear while 0x1000 stays set. Masking
    // with 0x1006 leaves other flags out of the comparison.
    EXPECT_EQ(time->flags & 0x1006, 0x1000);
}

TEST_F(InProcess, HostNameCutAtSixtyThreeBytes)
{
    // Static, so it still exists for the fixture's teardown if the ASSERT below leaves the test
    // before destroy() is reached.
    static NamedHost named(std::u16string(70, u'h'));
    host->useHostContext(&named);
    std::string error;
    ASSERT_TRUE(host->create(error)) << error;
    char name[64];
    // Filling with 'X' leaves no zero byte behind, so a length of 63 proves that the callback
    // itself wrote the terminator into the last of the 64 bytes.
    std::memset(name, 'X', sizeof(name));
    EXPECT_EQ(call(33, 0, 0, name), 1);
    EXPECT_EQ(std::strlen(name), 63u);
    host->destroy(); // before the host application goes
}

TEST_F(InProcess, AutomationAndGesturesReachTheBoundController)
{
    EXPECT_EQ(call(43, 10000), 1);
    // The new value travels in the float argument, between the begin (43) and end (44) of one
    // gesture. The index reaches the host unchanged as the parameter id, here 10000.
    EXPECT_EQ(call(0, 10000, 0, nullptr, 1.0f), 1);
    EXPECT_EQ(call(44, 10000), 1);
    EXPECT_EQ(host->record().beginEdits, 1);
    EXPECT_EQ(host->record().endEdits, 1);
    ASSERT_EQ(host->record().edits.size(), 1u);
    EXPECT_EQ(host->record().edits[0].first, 10000u);
    EXPECT_EQ(controller()->getParamNormalized(10000), 1.0);
    // From another thread nothing touches the controller.
    VstIntPtr answer = -1;
    // Joining before the check makes the read of answer free of a race, and the starting -1 tells
    // a thread that got 0 from one that never stored anything.
    std::thread([&] { answer = call(43, 5); }).join();
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(host->record().beginEdits, 1);
}

TEST_F(InProcess, TwoInstancesReachTheirOwnControllers)
{
    KvTestHost other(factory);
    std::string error;
    ASSERT_TRUE(other.create(error)) << error;
    auto* otherComponent = static_cast<KvVST3WrapperComponent*>(other.component());
    // Both instances share one factory and one process, so the callback must find the controller
    // through the AEffect it is given. A shared "current" controller would put this gesture in the
    // first host's record.
    EXPECT_EQ(wrapperHostCallback(otherComponent->getCore()->getAeffect(), 43, 5, 0, nullptr, 0),
              1);
    EXPECT_EQ(other.record().beginEdits, 1);
    EXPECT_EQ(host->record().beginEdits, 0);
}

TEST_F(InProcess, DisplayRefreshFromAnotherThreadWaitsForTheUiThread)
{
    controller()->setParamNormalized(20000, 5.0 / 127.0);
    // A reference, not a copy: the sizes read later must show flags added after this point.
    const auto& flags = host->record().restartFlags;
    const size_t before = flags.size(); // the binding and the first state asked already
    VstIntPtr answer = 0;
    std::thread([&] { answer = call(42); }).join();
    // The answer is 1 although the refresh is still pending; the unchanged size below shows that
    // nothing reached the host from the other thread.
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(flags.size(), before);
    // The host's next UI-thread call performs it.
    EXPECT_GT(controller()->getParameterCount(), 0);
    ASSERT_EQ(flags.size(), before + 1);
    EXPECT_EQ(flags.back(), 0x14);
    // The refresh only asks the host to read again. It must not move the parameter from the 5 /
    // 127 set at the start.
    EXPECT_DOUBLE_EQ(controller()->getParamNormalized(20000), 5.0 / 127.0);
    // On the UI thread it happens at once.
    EXPECT_EQ(call(42), 1);
    EXPECT_EQ(flags.size(), before + 2);
    EXPECT_DOUBLE_EQ(controller()->getParamNormalized(20000), 5.0 / 127.0);
}

TEST_F(InProcess, BindingOnlyThroughALiveController)
{
    // A second connect is refused.
    FUnknownPtr<IConnectionPoint> controllerPoint(host->controller());
    FUnknownPtr<IConnectionPoint> componentPoint(host->component());
    // The fixture has already connected the pair, so this is the second connect.
    EXPECT_EQ(controllerPoint->connect(componentPoint), kResultFalse);
    // Disconnecting the component drops the binding: automation answers 0.
    componentPoint->disconnect(controllerPoint);
    EXPECT_EQ(component()->boundController(), nullptr);
    EXPECT_EQ(call(0, 1, 0, nullptr, 0.5f), 0);
    // A message naming something that is no controller binds nothing.
    IPtr<IMessage> message = owned(new HostMessage);
    message->setMessageID(kBindingMessageId);
    // The attribute carries an address as a plain integer, so it has to be checked against the
    // live controllers before use. 0x1234 matches none.
    message->getAttributes()->setInt(kBindingMessageId, 0x1234);
    // notify() answers kResultOk whether or not it binds, so only boundController() tells the two
    // cases apart.
    EXPECT_EQ(componentPoint->notify(message), kResultOk);
    EXPECT_EQ(component()->boundController(), nullptr);
    message->getAttributes()->setInt(kBindingMessageId,
                                     int64(reinterpret_cast<intptr_t>(controller())));
    // A live controller binds again.
    EXPECT_EQ(componentPoint->notify(message), kResultOk);
    EXPECT_EQ(component()->boundController(), controller());
}

TEST_F(InProcess, TerminateReleasesEverythingAndInitializeStartsClean)
{
    IComponent* c = host->component();
    EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c->terminate(), kResultOk);
    EXPECT_EQ(component()->getCore(), nullptr);
    // Both directions of the binding matter here: a controller left with the old pointer would
    // reach into a component without a core.
    EXPECT_EQ(controller()->boundComponent(), nullptr);
    // A terminated component still takes calls and reports no buses.
    EXPECT_EQ(c->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(c->initialize(host->hostContext()), kResultOk);
    EXPECT_EQ(c->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(c->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(c->getBusCount(kEvent, kInput), 1);
    EXPECT_NE(component()->getCore(), nullptr);
}

TEST_F(InProcess, ViewRules)
{
    IEditController* c = host->controller();
    EXPECT_EQ(c->createView("foo"), nullptr);
    EXPECT_EQ(c->createView(nullptr), nullptr);
    // createView() hands over one reference, which the release() below gives back.
    IPlugView* view = c->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(nullptr), kResultFalse);
    EXPECT_EQ(view->canResize(), kResultFalse);
    EXPECT_EQ(view->onFocus(true), kResultFalse);
    ViewRect r;
    EXPECT_EQ(view->checkSizeConstraint(&r), kResultFalse);
    // A null parent is refused even with the right platform type, and the next attach is refused
    // for its type even with a non-null parent.
    EXPECT_EQ(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultFalse);
    int fakeWindow = 0;
    EXPECT_EQ(view->attached(&fakeWindow, kPlatformTypeHWND), kResultFalse);
    // The cast compares both sides as IPlugView pointers, since a class with several bases may
    // hold that interface at another address.
    EXPECT_EQ(static_cast<IPlugView*>(controller()->currentView()), view);
    view->release();
    EXPECT_EQ(controller()->currentView(), nullptr);

    // Before any binding there is no view.
    KvTestHost unbound(factory);
    std::string error;
    ASSERT_TRUE(unbound.create(error)) << error;
    // Creating the pair binds it, so the binding has to be undone first. The null argument is
    // enough for that.
    FUnknownPtr<IConnectionPoint>(unbound.component())->disconnect(nullptr);
    EXPECT_EQ(unbound.controller()->createView(ViewType::kEditor), nullptr);
}
