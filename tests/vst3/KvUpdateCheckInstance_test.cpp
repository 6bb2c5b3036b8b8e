// The update check inside a plug-in instance, driven as a host would: program
// changes keep loading while a check hangs on a silent server, and destroying
// the instance during such a check neither waits for the server nor leaks.
#include "support/KvLoaderWait.h"
#include "support/KvProgramBankFixture.h"
#include "support/KvTlsTestServer.h"
#include "vst3/KvModule.h"
#include "vst3/KvVST3WrapperComponent.h"
#include "vst3/KvVST3WrapperEditController.h"

#include "core/plugin/AEffEditor.h"
#include "tools/KvTestHost.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <thread>

using namespace Steinberg;
using namespace std::chrono_literals;

namespace
{
using Clock = std::chrono::steady_clock;

class UpdateCheckInstance : public KvProgramBankFixture
{
protected:
    static void SetUpTestSuite() { pki = new KvTestPki; }
    static void TearDownTestSuite()
    {
        delete pki;
        pki = nullptr;
    }
    KvUpdateChecker& checker() const { return core()->getEditor()->updateChecker(); }
    KvUpdateEndpoint silentEndpoint(const KvTlsTestServer& server) const
    {
        KvUpdateEndpoint e;
        e.host = "127.0.0.1";
        e.port = server.port;
        e.caFile = pki->caFile;
        e.timeLimit = 30s; // far longer than anything below may take
        return e;
    }
    // Requests a program change in one block on an audio thread and answers how
    // long it took until the preset's swing was in place.
    Clock::duration timeProgramChange(int program)
    {
        std::vector<float> l(256), r(256);
        float* out[2] = {l.data(), r.data()};
        host->parameterChanges().add(kProgramChangeTag, 0, program / 127.0);
        const auto start = Clock::now();
        std::thread([&] { host->process(nullptr, out, 256); }).join();
        while (core()->patternEngine->swing != kSwings[program] && Clock::now() - start < 20s)
            std::this_thread::yield();
        const auto took = Clock::now() - start;
        EXPECT_TRUE(kvLoaderIdle(core()->handOver));
        EXPECT_FLOAT_EQ(core()->patternEngine->swing, kSwings[program]);
        return took;
    }

    static KvTestPki* pki;
};
KvTestPki* UpdateCheckInstance::pki = nullptr;

TEST_F(UpdateCheckInstance, ProgramChangesNeverWaitBehindACheck)
{
    Clock::duration quiet{}, duringCheck{};
    for (int i = 0; i < 8; ++i)
        quiet = std::max(quiet, timeProgramChange(i % 4));
    KvTlsTestServer silent(pki->server, KvTlsTestServer::Mode::silent, {});
    ASSERT_TRUE(checker().start("Parvatone2", "2.0.4", silentEndpoint(silent)));
    std::this_thread::sleep_for(50ms);
    for (int i = 0; i < 8; ++i)
        duringCheck = std::max(duringCheck, timeProgramChange((i + 1) % 4));
    EXPECT_TRUE(checker().pending()); // still waiting on the server throughout
    using std::chrono::duration;
    std::printf("[ figures  ] worst program change: %.2f ms without a check, %.2f ms during a "
                "check against a silent server\n",
                duration<double, std::milli>(quiet).count(),
                duration<double, std::milli>(duringCheck).count());
    EXPECT_LT(duringCheck, 5s);
}

TEST_F(UpdateCheckInstance, DestroyingTheInstanceEndsARunningCheck)
{
    KvTlsTestServer silent(pki->server, KvTlsTestServer::Mode::silent, {});
    ASSERT_TRUE(checker().start("Parvatone2", "2.0.4", silentEndpoint(silent)));
    std::this_thread::sleep_for(100ms);
    const auto start = Clock::now();
    host.reset();
    EXPECT_LT(Clock::now() - start, 2s);
}
} // namespace
