// Program changes through the adapter: the preset loads on the core's worker, and
// the host hears of it only at its next UI-thread call.
#include "support/KvLoaderWait.h"
#include "support/KvProgramBankFixture.h"
#include "vst3/KvModule.h"
#include "vst3/KvText.h"
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditController.h"

#include "tools/KvTestHost.h"

#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstunits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
std::string text8(const String128 text)
{
    char out[256];
    utf16ToUtf8(text, out, sizeof out);
    return out;
}

constexpr ParamID kSwingId = 2;

class ProgramChangeLoad : public KvProgramBankFixture
{
protected:
    // One block on a thread of its own, as a host's audio thread.
    void processOnAudioThread()
    {
        std::vector<float> l(256), r(256);
        float* out[2] = {l.data(), r.data()};
        std::thread([&] { host->process(nullptr, out, 256); }).join();
    }
    void waitForLoader() { ASSERT_TRUE(kvLoaderIdle(core()->handOver)); }
};
} // namespace

TEST_F(ProgramChangeLoad, LoadsOnTheWorkerAndRestartsOnTheNextUiCall)
{
    ASSERT_GE(core()->presetLibrary->midiProgramsBank(), 0);
    for (int program : {2, 0, 3})
    {
        const size_t restarts = host->record().restartFlags.size();
        // As a host does: the controller's value and the processor's queue.
        host->controller()->setParamNormalized(kProgramChangeTag, program / 127.0);
        const size_t afterEdit = host->record().restartFlags.size();
        host->parameterChanges().add(kProgramChangeTag, 7, program / 127.0);
        processOnAudioThread();
        waitForLoader();
        ASSERT_NO_FATAL_FAILURE();
        EXPECT_EQ(afterEdit, restarts);
        EXPECT_FLOAT_EQ(core()->patternEngine->swing, kSwings[program]) << program;
        // Neither the audio thread nor the worker called the host.
        EXPECT_EQ(host->record().restartFlags.size(), restarts) << program;

        // The host's next UI-thread call delivers one refresh with the loaded values.
        EXPECT_NEAR(host->controller()->getParamNormalized(kSwingId), kSwings[program], 1e-6);
        ASSERT_EQ(host->record().restartFlags.size(), restarts + 1) << program;
        EXPECT_EQ(host->record().restartFlags.back(), kParamValuesChanged | kParamTitlesChanged);
        // The rebuilt list keeps the host's program value.
        EXPECT_NEAR(host->controller()->getParamNormalized(kProgramChangeTag), program / 127.0,
                    1e-6);
        // Asked for once only.
        host->controller()->getParameterCount();
        EXPECT_EQ(host->record().restartFlags.size(), restarts + 1) << program;
    }
}

TEST_F(ProgramChangeLoad, ProgramWithoutEntryLoadsNothingAndAsksNothing)
{
    const float before = core()->patternEngine->swing;
    const size_t restarts = host->record().restartFlags.size();
    host->parameterChanges().add(kProgramChangeTag, 0, 9 / 127.0);
    processOnAudioThread();
    waitForLoader();
    host->controller()->getParameterCount();
    EXPECT_EQ(core()->patternEngine->swing, before);
    EXPECT_EQ(host->record().restartFlags.size(), restarts);
}

TEST_F(ProgramChangeLoad, ProgramNamesAreTheMidiProgramsPresets)
{
    FUnknownPtr<IUnitInfo> units(host->controller());
    ASSERT_TRUE(units);
    const struct
    {
        int program;
        const char* name;
    } cases[] = {{0, "0: p0"}, {3, "3: p3"}, {4, "empty"}, {127, "empty"}};
    for (const auto& c : cases)
    {
        String128 text{};
        ASSERT_EQ(
            host->controller()->getParamStringByValue(kProgramChangeTag, c.program / 127.0, text),
            kResultOk);
        EXPECT_EQ(text8(text), c.name) << c.program;
        String128 listed{};
        ASSERT_EQ(units->getProgramName(kProgramChangeTag, c.program, listed), kResultOk);
        EXPECT_EQ(text8(listed), c.name) << c.program;
    }
}

TEST_F(ProgramChangeLoad, ControllerShowsTheCoresValuesAndAnEchoChangesNone)
{
    int nonZero = 0;
    std::vector<ParamValue> shown;
    for (int32 i = 0; i < KvUniClient::kNumParams; ++i)
    {
        shown.push_back(host->controller()->getParamNormalized(ParamID(i)));
        EXPECT_NEAR(shown.back(), core()->getParameter(i), 1e-6) << i;
        nonZero += i >= core()->laneParamBase[0] && shown.back() != 0.0;
    }
    EXPECT_GT(nonZero, 14); // effect parameters, not only the lane switches
    const float swing = core()->patternEngine->swing;
    for (int32 i = 0; i < KvUniClient::kNumParams; ++i)
        host->parameterChanges().add(ParamID(i), 0, shown[size_t(i)]);
    processOnAudioThread();
    for (int32 i = 0; i < KvUniClient::kNumParams; ++i)
        EXPECT_NEAR(core()->getParameter(i), shown[size_t(i)], 1e-6) << i;
    EXPECT_EQ(core()->patternEngine->swing, swing);
}

TEST_F(ProgramChangeLoad, TheViewsRunLoopTimerDeliversTheRefresh)
{
    IPtr<IPlugView> view = owned(host->controller()->createView(ViewType::kEditor));
    ASSERT_TRUE(view);
    FUnknownPtr<Linux::ITimerHandler> timer(view);
    ASSERT_TRUE(timer);
    const size_t restarts = host->record().restartFlags.size();
    host->parameterChanges().add(kProgramChangeTag, 0, 1 / 127.0);
    processOnAudioThread();
    waitForLoader();
    EXPECT_EQ(host->record().restartFlags.size(), restarts);
    // A tick of the timer on another thread does nothing; on the UI thread it refreshes.
    std::thread([&] { timer->onTimer(); }).join();
    EXPECT_EQ(host->record().restartFlags.size(), restarts);
    timer->onTimer();
    EXPECT_EQ(host->record().restartFlags.size(), restarts + 1);
    EXPECT_FLOAT_EQ(core()->patternEngine->swing, kSwings[1]);
}
