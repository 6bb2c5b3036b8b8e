// The bundle loaded and unloaded again and again in one process, as hosts that
// scan or close projects do: each round starts clean and leaves nothing behind
// (the sanitizer builds report what an unload left on the heap).
#include "support/KvBundleFixture.h"

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
/// Set in the fresh run of this binary that does the rounds.
constexpr char kFreshRun[] = "PT_MODULE_RELOAD_FRESH";

void reloadRounds()
{
    usePrivateHome();
    const std::string so = KvPluginModule::binaryPath(builtBundlePath());
    std::vector<uint8_t> firstState;
    for (int round = 0; round < 3; ++round)
    {
        KvPluginModule module;
        std::string error;
        ASSERT_TRUE(module.load(builtBundlePath(), error)) << error;
        {
            KvTestHost host(module);
            ASSERT_TRUE(host.create(error)) << error;
            ASSERT_TRUE(host.setup(44100.0, 128));
            ASSERT_TRUE(host.setActive(true));
            std::vector<float> l(128, 0.25f), r(128, -0.25f);
            const float* in[2] = {l.data(), r.data()};
            std::vector<float> ol(128), orr(128);
            float* out[2] = {ol.data(), orr.data()};
            EXPECT_EQ(host.process(in, out, 128), kResultOk) << round;
            std::vector<uint8_t> state;
            ASSERT_TRUE(host.getState(state)) << round;
            // A fresh module makes the same fresh plug-in.
            if (round == 0)
                firstState = state;
            else
                EXPECT_EQ(state, firstState) << round;
        }
        module.unload();
        // Nobody else holds it: the unload really unmapped the module.
        EXPECT_EQ(dlopen(so.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << round;
    }
}
} // namespace

TEST(ModuleReload, EveryRoundWorksAndTheModuleIsUnmapped)
{
    if (std::getenv(kFreshRun) != nullptr)
    {
        reloadRounds();
        return;
    }
    // A module that drew an editor's text stays mapped for good (cairo's font caches may
    // call back into it), and earlier tests of this process may have opened one. The
    // rounds run in a fresh run of this binary with this test alone, where the first load
    // is the host's first; its exit runs the sanitizers' leak check over the rounds.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string filter =
        std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    std::string self = "/proc/self/exe";
    std::vector<char*> args = {self.data(), filter.data(), nullptr};
    std::string fresh = std::string(kFreshRun) + "=1";
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e)
        env.push_back(*e);
    env.push_back(fresh.data());
    env.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, args.data(), env.data()), 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the fresh run failed";
}
