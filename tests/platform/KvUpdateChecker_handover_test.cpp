// The editor's update-check hook: a fake UI tick starts, polls and cancels
// checks while the check's own thread talks to a local TLS server. The UI
// thread must never wait for the network.
#include "platform/KvUpdateChecker.h"

#include "support/KvTlsTestServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
using Mode = KvTlsTestServer::Mode;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kReply = "HTTP/1.1 200 OK\r\n\r\nversion\n2.0.4\nbuild\n602\r\n";
// Far beyond any wait a test accepts: a call that returns sooner did not wait for it.
constexpr auto kLongLimit = 30s;
// What a UI-thread call may take at most; generous for loaded CI machines.
constexpr auto kUiCallLimit = 250ms;

class UpdateChecker : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { pki = new KvTestPki; }
    static void TearDownTestSuite()
    {
        delete pki;
        pki = nullptr;
    }

    static KvUpdateEndpoint endpoint(std::uint16_t port, std::chrono::milliseconds limit = 5s)
    {
        KvUpdateEndpoint e;
        e.host = "127.0.0.1";
        e.port = port;
        e.caFile = pki->caFile;
        e.timeLimit = limit;
        return e;
    }

    // Runs f as a UI-thread call and records the longest one.
    template <typename F> auto uiCall(F f)
    {
        const auto start = Clock::now();
        auto answer = f();
        longestUiCall = std::max(longestUiCall, Clock::now() - start);
        return answer;
    }

    // The idle tick: polls every 5 ms until a result arrives or `limit` passes.
    bool tickUntilResult(KvUpdateChecker& checker, UpdateCheckResult& result,
                         std::chrono::milliseconds limit = 10s)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end)
        {
            if (uiCall([&] { return checker.poll(result); })) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    Clock::duration longestUiCall{};
    static KvTestPki* pki;
};
KvTestPki* UpdateChecker::pki = nullptr;

TEST_F(UpdateChecker, DeliversTheResultOnceToTheTick)
{
    KvTlsTestServer server(pki->server, Mode::reply, {kReply});
    KvUpdateChecker checker;
    ASSERT_TRUE(
        uiCall([&] { return checker.start("Parvatone2", "2.0.4", endpoint(server.port)); }));
    EXPECT_TRUE(checker.pending());
    UpdateCheckResult result;
    ASSERT_TRUE(tickUntilResult(checker, result));
    EXPECT_EQ(result.status, 2);
    EXPECT_FALSE(checker.pending());
    EXPECT_FALSE(checker.poll(result));
    EXPECT_LT(longestUiCall, kUiCallLimit);
}

TEST_F(UpdateChecker, NoServerAnswersAtOnceWithoutNetwork)
{
    KvUpdateChecker checker;
    KvUpdateEndpoint none;
    ASSERT_TRUE(checker.start("Parvatone2", "2.0.4", none));
    UpdateCheckResult result;
    ASSERT_TRUE(tickUntilResult(checker, result, 2s));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.message,
              "Unable to check for updates.\nMake sure you are connected to the Internet.");
}

TEST_F(UpdateChecker, OneCheckAtATimeInTheModule)
{
    KvTlsTestServer silent(pki->server, Mode::silent, {});
    KvUpdateChecker first, second;
    ASSERT_TRUE(first.start("Parvatone2", "2.0.4", endpoint(silent.port, kLongLimit)));
    EXPECT_FALSE(first.start("Parvatone2", "2.0.4", endpoint(silent.port)));
    EXPECT_FALSE(second.start("Parvatone2", "2.0.4", endpoint(silent.port)));
    first.cancel();
    // Once the cancelled check wound down, a new one may start.
    KvTlsTestServer server(pki->server, Mode::reply, {kReply});
    const auto end = Clock::now() + 10s;
    UpdateCheckResult result;
    bool started = false;
    while (!started && Clock::now() < end)
    {
        EXPECT_FALSE(first.poll(result)); // a cancelled result is never delivered
        started = second.start("Parvatone2", "2.0.4", endpoint(server.port));
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(started);
    ASSERT_TRUE(tickUntilResult(second, result));
    EXPECT_EQ(result.status, 2);
}

TEST_F(UpdateChecker, CancelDropsTheResultAndNeverBlocks)
{
    KvTlsTestServer server(pki->server, Mode::reply, {kReply});
    KvUpdateChecker checker;
    ASSERT_TRUE(checker.start("Parvatone2", "2.0.4", endpoint(server.port)));
    uiCall(
        [&]
        {
            checker.cancel();
            return 0;
        });
    EXPECT_FALSE(checker.pending());
    UpdateCheckResult result;
    EXPECT_FALSE(tickUntilResult(checker, result, 1s));
    EXPECT_LT(longestUiCall, kUiCallLimit);
}

TEST_F(UpdateChecker, CancelledAgainstASilentServerWindsDownQuickly)
{
    KvTlsTestServer silent(pki->server, Mode::silent, {});
    KvUpdateChecker checker;
    ASSERT_TRUE(checker.start("Parvatone2", "2.0.4", endpoint(silent.port, kLongLimit)));
    std::this_thread::sleep_for(50ms); // connected; waiting for the handshake
    checker.cancel();
    const auto start = Clock::now();
    bool restarted = false;
    KvUpdateEndpoint none;
    while (!restarted && Clock::now() - start < 5s)
    {
        UpdateCheckResult ignored;
        EXPECT_FALSE(checker.poll(ignored));
        restarted = checker.start("Parvatone2", "2.0.4", none);
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(restarted);
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(UpdateChecker, EditorClosingDuringACheckReturnsAtOnce)
{
    // Destroyed while its check waits on a peer that never answers: the cancel
    // wakes the check, and ASan sees nothing left of socket, TLS object or context.
    for (Mode mode : {Mode::silent, Mode::replyAndStayOpen})
    {
        KvTlsTestServer server(pki->server, mode, {"HTTP/1.1 200 OK\r\n\r\n"});
        auto checker = std::make_unique<KvUpdateChecker>();
        ASSERT_TRUE(checker->start("Parvatone2", "2.0.4", endpoint(server.port, kLongLimit)));
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(uiCall(
            [&]
            {
                checker.reset();
                return true;
            }));
    }
    EXPECT_LT(longestUiCall, kUiCallLimit);
}
} // namespace
